/*
 * Describes file 13 for the shared codec and renumbers its station flags when the text is built
 * for a link. The flags lie in two runs of ten with a foreign character between, so they are
 * joined, converted by TranspoStation and put back in place.
 */
#include "codec/layouts/GLIM013.h"

#include "codec/RecordCodec.h"
#include "codec/TranspoStation.h"

#include <algorithm>

namespace codec {

TANDREL_RECORD_TABLE(GLIM013Record, GLIM013_FIELDS)

namespace {
// The flags of stations 1-10 (characters 194-203 of the spot text) and 11-20
// (205-214) are renumbered as one 20-character form; character 204 between
// them travels as it stands.
void RenumeroterGLIM013(const Layout &layout, const uint8_t *, std::string &text, const LinkArgs &link)
{
    // debut is a zero-based index: 64 + 5 + 5 characters precede Texte2, so it is 74 + 193 = 267,
    // and the second run starts at 278.
    const size_t debut = static_cast<size_t>(TextPosition(layout, "Texte2") - 1 + 193);
    // Both runs and the character between them must be there; a shorter text is left as it is.
    if (text.size() < debut + 21)
        return;
    const std::string flags = text.substr(debut, 10) + text.substr(debut + 11, 10);
    const std::string r = TranspoStation(link.NoTandrel, link.NoStationSource, link.NoStationCible, flags, layout.NoFic);
    // Ten characters replace ten, so the second run does not move.
    text.replace(debut, std::min<size_t>(r.size(), 10), r.substr(0, 10));
    // Guards substr, which throws when its start lies past the end.
    if (r.size() > 10)
        text.replace(debut + 11, std::min<size_t>(r.size() - 10, 10), r.substr(10, 10));
}
} // namespace

const Layout kGLIM013{
    .NoFic = 13,
    .Serialiser = "ConcateneGLIMx13",
    .Applier = "GLIMx13Insert",
    .Fields = table_GLIM013Record::Fields,
    .RecordSize = sizeof(GLIM013Record),
    .StoredLength = 300,
    .TextLength = 306,
    .KeyPos = 1,
    .KeyLen = 33,
    .Renumber = RenumeroterGLIM013,
};

} // namespace codec

std::string ConcateneGLIMx13(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible)
{
    return codec::Concatener(codec::kGLIM013, {NoTandrel, NoStationSource, NoStationCible});
}

bool GLIMx13Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM013, NoStation, Chaine, PosCle, LngCle);
}
