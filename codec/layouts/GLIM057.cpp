/*
 * Describes file 57 as a single 100-character text keyed on its first 16 characters. With no
 * numbers to write out, stored and travelling lengths are equal; the shared codec handles both
 * directions.
 */
#include "codec/layouts/GLIM057.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM057Record, GLIM057_FIELDS)

const Layout kGLIM057{
    .NoFic = 57,
    .Serialiser = "ConcateneGLIMx57",
    .Applier = "GLIMx57Insert",
    .Fields = table_GLIM057Record::Fields,
    .RecordSize = sizeof(GLIM057Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 16,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx57()
{
    return codec::Concatener(codec::kGLIM057);
}

bool GLIMx57Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM057, NoStation, Chaine, PosCle, LngCle);
}
