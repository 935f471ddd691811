/*
 * Describes file 1 as a single 300-character text, so the record, stored and text lengths
 * coincide, and hands that layout to the shared codec in both directions.
 */
#include "codec/layouts/GLIM001.h"

#include "codec/RecordCodec.h"

namespace codec {

// Must precede kGLIM001, which names the table defined here.
TANDREL_RECORD_TABLE(GLIM001Record, GLIM001_FIELDS)

const Layout kGLIM001{
    .NoFic = 1,
    .Serialiser = "ConcateneGLIMx01",
    .Applier = "GLIMx01Insert",
    .Fields = table_GLIM001Record::Fields,
    .RecordSize = sizeof(GLIM001Record),
    .StoredLength = 300,
    .TextLength = 300,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx01()
{
    return codec::Concatener(codec::kGLIM001);
}

bool GLIMx01Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM001, NoStation, Chaine, PosCle, LngCle);
}
