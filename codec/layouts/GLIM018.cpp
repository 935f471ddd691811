/*
 * Describes file 18 for the shared codec, with StartEnd tracing and, unlike a plain layout, an
 * InsertWhenFound test for a key that is already present.
 */
#include "codec/layouts/GLIM018.h"

#include "codec/RecordCodec.h"
#include "codec/layouts/LignesDoublons.h"

namespace codec {

// The text length of 280 is 95 + 135 characters of text and five Longs at 10.
TANDREL_RECORD_TABLE(GLIM018Record, GLIM018_FIELDS)

const Layout kGLIM018{
    .NoFic = 18,
    .Serialiser = "ConcateneGLIMx18",
    .Applier = "GLIMx18Insert",
    .Fields = table_GLIM018Record::Fields,
    .RecordSize = sizeof(GLIM018Record),
    .StoredLength = 250,
    .TextLength = 280,
    .KeyPos = 1,
    .KeyLen = 14,
    .Trace = TraceMode::StartEnd,
    .InsertWhenFound = AutreLigneQue<15, 16>, // key 1
};

} // namespace codec

std::string ConcateneGLIMx18()
{
    return codec::Concatener(codec::kGLIM018);
}

bool GLIMx18Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM018, NoStation, Chaine, PosCle, LngCle);
}
