/*
 * Describes file 20, texts and lists of texts with a single Integer, for the shared codec, with
 * StartEnd tracing.
 */
#include "codec/layouts/GLIM020.h"

#include "codec/RecordCodec.h"

namespace codec {

// Nombre22 takes 5 characters in the text and 2 bytes stored, hence 303 against 300.
TANDREL_RECORD_TABLE(GLIM020Record, GLIM020_FIELDS)

const Layout kGLIM020{
    .NoFic = 20,
    .Serialiser = "ConcateneGLIMx20",
    .Applier = "GLIMx20Insert",
    .Fields = table_GLIM020Record::Fields,
    .RecordSize = sizeof(GLIM020Record),
    .StoredLength = 300,
    .TextLength = 303,
    .KeyPos = 1,
    .KeyLen = 5,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx20()
{
    return codec::Concatener(codec::kGLIM020);
}

bool GLIMx20Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM020, NoStation, Chaine, PosCle, LngCle);
}
