/*
 * Describes file 2 as one 100-character text keyed on its first 10 characters, and passes that
 * layout to the shared routines that build and apply the text.
 */
#include "codec/layouts/GLIM002.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM002Record, GLIM002_FIELDS)

const Layout kGLIM002{
    .NoFic = 2,
    .Serialiser = "ConcateneGLIMx02",
    .Applier = "GLIMx02Insert",
    .Fields = table_GLIM002Record::Fields,
    .RecordSize = sizeof(GLIM002Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 10,
};

} // namespace codec

// No link is taken: the layout sets no Renumber step.
std::string ConcateneGLIMx02()
{
    return codec::Concatener(codec::kGLIM002);
}

bool GLIMx02Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM002, NoStation, Chaine, PosCle, LngCle);
}
