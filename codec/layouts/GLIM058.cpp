/*
 * Describes file 58 as a single 150-character text keyed on its first 16 characters. With no
 * numbers to write out, stored and travelling lengths are equal; the shared codec handles both
 * directions.
 */
#include "codec/layouts/GLIM058.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM058Record, GLIM058_FIELDS)

const Layout kGLIM058{
    .NoFic = 58,
    .Serialiser = "ConcateneGLIMx58",
    .Applier = "GLIMx58Insert",
    .Fields = table_GLIM058Record::Fields,
    .RecordSize = sizeof(GLIM058Record),
    .StoredLength = 150,
    .TextLength = 150,
    .KeyPos = 1,
    .KeyLen = 16,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx58()
{
    return codec::Concatener(codec::kGLIM058);
}

bool GLIMx58Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM058, NoStation, Chaine, PosCle, LngCle);
}
