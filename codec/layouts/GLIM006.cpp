/*
 * Describes file 6, a mix of texts, Integers, Longs and Singles, for the shared codec.
 */
#include "codec/layouts/GLIM006.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 448 is 368 characters of text, 8 Integers at 5, and 2 Longs and 2 Singles at
// 10 each.
TANDREL_RECORD_TABLE(GLIM006Record, GLIM006_FIELDS)

const Layout kGLIM006{
    .NoFic = 6,
    .Serialiser = "ConcateneGLIMx06",
    .Applier = "GLIMx06Insert",
    .Fields = table_GLIM006Record::Fields,
    .RecordSize = sizeof(GLIM006Record),
    .StoredLength = 400,
    .TextLength = 448,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx06()
{
    return codec::Concatener(codec::kGLIM006);
}

bool GLIMx06Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM006, NoStation, Chaine, PosCle, LngCle);
}
