/*
 * Describes file 48 as a single 100-character text keyed on its first 8 characters, and binds that
 * layout to the shared codec, which does the work for both the serialising and the applying entry
 * point.
 */
#include "codec/layouts/GLIM048.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM048Record, GLIM048_FIELDS)

const Layout kGLIM048{
    .NoFic = 48,
    .Serialiser = "ConcateneGLIMx48",
    .Applier = "GLIMx48Insert",
    .Fields = table_GLIM048Record::Fields,
    .RecordSize = sizeof(GLIM048Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 8,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx48()
{
    return codec::Concatener(codec::kGLIM048);
}

bool GLIMx48Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM048, NoStation, Chaine, PosCle, LngCle);
}
