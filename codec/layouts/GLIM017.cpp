/*
 * Describes file 17, a long record of texts, Integers and Longs, for the shared codec.
 */
#include "codec/layouts/GLIM017.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 1144 is 904 characters of text, 18 Integers at 5 (90) and 15 Longs at 10
// (150).
TANDREL_RECORD_TABLE(GLIM017Record, GLIM017_FIELDS)

const Layout kGLIM017{
    .NoFic = 17,
    .Serialiser = "ConcateneGLIMx17",
    .Applier = "GLIMx17Insert",
    .Fields = table_GLIM017Record::Fields,
    .RecordSize = sizeof(GLIM017Record),
    .StoredLength = 1000,
    .TextLength = 1144,
    .KeyPos = 1,
    .KeyLen = 14,
};

} // namespace codec

std::string ConcateneGLIMx17()
{
    return codec::Concatener(codec::kGLIM017);
}

bool GLIMx17Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM017, NoStation, Chaine, PosCle, LngCle);
}
