/*
 * Describes file 12 as one 300-character text, the same length in memory, stored and sent, for the
 * shared codec.
 */
#include "codec/layouts/GLIM012.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM012Record, GLIM012_FIELDS)

const Layout kGLIM012{
    .NoFic = 12,
    .Serialiser = "ConcateneGLIMx12",
    .Applier = "GLIMx12Insert",
    .Fields = table_GLIM012Record::Fields,
    .RecordSize = sizeof(GLIM012Record),
    .StoredLength = 300,
    .TextLength = 300,
    .KeyPos = 1,
    .KeyLen = 18,
};

} // namespace codec

std::string ConcateneGLIMx12()
{
    return codec::Concatener(codec::kGLIM012);
}

// The key position and length come from the caller, besides those the layout holds (1 and 18).
bool GLIMx12Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM012, NoStation, Chaine, PosCle, LngCle);
}
