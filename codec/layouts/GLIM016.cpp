/*
 * Describes file 16 as one 100-character text with a 53-character key, and passes it to the shared
 * codec.
 */
#include "codec/layouts/GLIM016.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM016Record, GLIM016_FIELDS)

const Layout kGLIM016{
    .NoFic = 16,
    .Serialiser = "ConcateneGLIMx16",
    .Applier = "GLIMx16Insert",
    .Fields = table_GLIM016Record::Fields,
    .RecordSize = sizeof(GLIM016Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 53,
};

} // namespace codec

// Neither a record nor a link is passed; the layout is the only thing this call gives the codec.
std::string ConcateneGLIMx16()
{
    return codec::Concatener(codec::kGLIM016);
}

bool GLIMx16Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM016, NoStation, Chaine, PosCle, LngCle);
}
