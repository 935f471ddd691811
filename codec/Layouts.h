#pragma once
// Every record layout of the codec, and the start-up check of their text
// lengths against the lengths the peers agree on.
#include "codec/RecordLayout.h"

#include <span>
#include <string>
#include <vector>

namespace codec {

std::span<const Layout *const> TousLesLayouts();
// The layout of a data file; null when the codec has none.
const Layout *TrouverLayout(int16_t noFic);

struct LongueurConvenue {
    int16_t NoFic;
    int32_t Longueur; // record text characters
};
// The record text length of every file that travels.
std::span<const LongueurConvenue> LongueursConvenues();

// One line per layout whose text length differs from the agreed one or from
// the sum of its fields, or whose stored length differs from the catalogue's.
std::vector<std::string> EcartsLayouts();
std::vector<std::string> EcartsDuLayout(const Layout &layout);
// Logs every difference as an "Err:" line; answers true when there is none.
bool VerifierLayouts();

} // namespace codec
