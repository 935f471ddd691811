#pragma once
// Renumbering of per-station flags from this computer's stations to a send
// peer's, by the peer's six station pairs.
#include <cstdint>
#include <string>

namespace codec {

// Flags of 5, 10 or 20 characters come back in the same form; any other
// length gives an empty text. Only the link and the flags matter; the
// stations and the file number are kept for the callers' sake.
std::string TranspoStation(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible,
                           const std::string &Flags, int16_t NoFic);

} // namespace codec
