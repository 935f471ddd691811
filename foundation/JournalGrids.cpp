/*
 * Defines the one set of journal grids shared across the program.
 */
#include "foundation/JournalGrids.h"

namespace state {
std::array<platform::ui::Spread, journal::NbGrilles> fpSpreadMain;
} // namespace state
