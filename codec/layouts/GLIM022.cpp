/*
 * Sends song records to a peer as text and applies the texts that come in. Both directions are
 * driven by the one description kGLIM022. The outgoing side also passes its three link numbers
 * along, because RenumeroterGLIM022 needs them to rewrite part of the text.
 */
#include "codec/layouts/GLIM022.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM022Record, GLIM022_FIELDS)

namespace {
// The station-validity mask travels renumbered for the peer.
void RenumeroterGLIM022(const Layout &layout, const uint8_t *, std::string &text, const LinkArgs &link)
{
    // The 5 must equal the width of StationValidite in GLIM022_FIELDS. The position is found by
    // field name, so a renamed field must be renamed here too.
    RenumeroterTexte(text, TextPosition(layout, "StationValidite"), 5, link, layout.NoFic);
}
} // namespace

const Layout kGLIM022{
    .NoFic = 22,
    .Serialiser = "ConcateneGLIMx22",
    .Applier = "GLIMx22Insert",
    .Fields = table_GLIM022Record::Fields,
    .RecordSize = sizeof(GLIM022Record),
    .StoredLength = 900,
    .TextLength = 903,
    .KeyPos = 1,
    .KeyLen = 8,
    .Renumber = RenumeroterGLIM022,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx22(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible)
{
    return codec::Concatener(codec::kGLIM022, {NoTandrel, NoStationSource, NoStationCible});
}

bool GLIMx22Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM022, NoStation, Chaine, PosCle, LngCle);
}
