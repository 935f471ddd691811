/*
 * Exchanges 100-character rows as text, looking them up by key 1 instead of the usual key.
 */
#include "codec/layouts/GLIM036.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM036Record, GLIM036_FIELDS)

const Layout kGLIM036{
    .NoFic = 36,
    .Serialiser = "ConcateneGLIMx36",
    .Applier = "GLIMx36Insert",
    .Fields = table_GLIM036Record::Fields,
    .RecordSize = sizeof(GLIM036Record),
    .StoredLength = 100,
    .TextLength = 100,
    // Rows are found by key 1 (characters 1-10), which the caller passes.
    .KeyPos = 1,
    .KeyLen = 10,
    .LookupKeyNo = 1,
};

} // namespace codec

std::string ConcateneGLIMx36()
{
    return codec::Concatener(codec::kGLIM036);
}

// PosCle and LngCle must describe the same ten characters as KeyPos and KeyLen, since LookupKeyNo
// 1 is fixed in the layout and does not follow the caller.
bool GLIMx36Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM036, NoStation, Chaine, PosCle, LngCle);
}
