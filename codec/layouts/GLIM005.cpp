/*
 * Describes file 5 for the shared codec and adds a step that renumbers its station flags for the
 * receiving peer.
 */
#include "codec/layouts/GLIM005.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM005Record, GLIM005_FIELDS)

namespace {
// Characters 2-6 of the station text: the flags in their 5-character form.
void RenumeroterGLIM005(const Layout &layout, const uint8_t *, std::string &text, const LinkArgs &link)
{
    // 88 + 5 + 5 characters come before TexteStations, so it starts at 99 and the flags are
    // characters 100-104 of the whole text.
    RenumeroterTexte(text, TextPosition(layout, "TexteStations") + 1, 5, link, layout.NoFic);
}
} // namespace

const Layout kGLIM005{
    .NoFic = 5,
    .Serialiser = "ConcateneGLIMx05",
    .Applier = "GLIMx05Insert",
    .Fields = table_GLIM005Record::Fields,
    .RecordSize = sizeof(GLIM005Record),
    .StoredLength = 150,
    .TextLength = 168,
    .KeyPos = 1,
    .KeyLen = 16,
    .Renumber = RenumeroterGLIM005,
};

} // namespace codec

// The link is needed to choose the station pairs for the flags.
std::string ConcateneGLIMx05(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible)
{
    return codec::Concatener(codec::kGLIM005, {NoTandrel, NoStationSource, NoStationCible});
}

bool GLIMx05Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM005, NoStation, Chaine, PosCle, LngCle);
}
