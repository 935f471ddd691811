/*
 * Holds one plain pointer, null until DefinirGrilles sets it, never deleted here.
 */
#include "engine/GrillesJournal.h"

namespace engine {

namespace {
GrillesJournal *installees = nullptr;
}

GrillesJournal *Grilles() { return installees; }
void DefinirGrilles(GrillesJournal *grilles) { installees = grilles; }

} // namespace engine
