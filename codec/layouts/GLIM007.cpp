/*
 * Describes file 7 for the shared codec, with the Arguments trace mode and a 21-character key
 * inside Texte1.
 */
#include "codec/layouts/GLIM007.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 118 is 88 characters of text, two Integers at 5, and a Single and a Long at
// 10.
TANDREL_RECORD_TABLE(GLIM007Record, GLIM007_FIELDS)

const Layout kGLIM007{
    .NoFic = 7,
    .Serialiser = "ConcateneGLIMx07",
    .Applier = "GLIMx07Insert",
    .Fields = table_GLIM007Record::Fields,
    .RecordSize = sizeof(GLIM007Record),
    .StoredLength = 100,
    .TextLength = 118,
    .KeyPos = 1,
    .KeyLen = 21,
    .Trace = TraceMode::Arguments,
};

} // namespace codec

std::string ConcateneGLIMx07()
{
    return codec::Concatener(codec::kGLIM007);
}

bool GLIMx07Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM007, NoStation, Chaine, PosCle, LngCle);
}
