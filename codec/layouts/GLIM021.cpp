/*
 * Describes file 21 as one 980-character text for the shared codec. Its rows differ in kind, so
 * the renumbering step looks at the row's prefix before it touches any flags.
 */
#include "codec/layouts/GLIM021.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM021Record, GLIM021_FIELDS)

namespace {
// Only "CAT_2" and "THE_2" rows hold a mask (10-character form, 849-858).
void RenumeroterGLIM021(const Layout &layout, const uint8_t *, std::string &text, const LinkArgs &link)
{
    // A text shorter than five characters simply fails to match. With a single text field,
    // position 849 is the same in the record and in the text.
    if (text.compare(0, 5, "CAT_2") == 0 || text.compare(0, 5, "THE_2") == 0)
        RenumeroterTexte(text, 849, 10, link, layout.NoFic);
}
} // namespace

const Layout kGLIM021{
    .NoFic = 21,
    .Serialiser = "ConcateneGLIMx21",
    .Applier = "GLIMx21Insert",
    .Fields = table_GLIM021Record::Fields,
    .RecordSize = sizeof(GLIM021Record),
    .StoredLength = 980,
    .TextLength = 980,
    .KeyPos = 1,
    .KeyLen = 10,
    .Renumber = RenumeroterGLIM021,
};

} // namespace codec

std::string ConcateneGLIMx21(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible)
{
    return codec::Concatener(codec::kGLIM021, {NoTandrel, NoStationSource, NoStationCible});
}

// No link is passed here, unlike when the text is built.
bool GLIMx21Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM021, NoStation, Chaine, PosCle, LngCle);
}
