/*
 * Describes file 15 as one 100-character text for the shared codec, which uses the same layout to
 * build the text and to apply it.
 */
#include "codec/layouts/GLIM015.h"

#include "codec/RecordCodec.h"

namespace codec {

// The key of 53 characters takes more than half of this one field.
TANDREL_RECORD_TABLE(GLIM015Record, GLIM015_FIELDS)

const Layout kGLIM015{
    .NoFic = 15,
    .Serialiser = "ConcateneGLIMx15",
    .Applier = "GLIMx15Insert",
    .Fields = table_GLIM015Record::Fields,
    .RecordSize = sizeof(GLIM015Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 53,
};

} // namespace codec

std::string ConcateneGLIMx15()
{
    return codec::Concatener(codec::kGLIM015);
}

bool GLIMx15Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM015, NoStation, Chaine, PosCle, LngCle);
}
