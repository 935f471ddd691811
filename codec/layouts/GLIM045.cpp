/*
 * Exchanges rows as text, keyed on the first eight characters of Texte1. The struct is 4004 bytes
 * with filler, 4000 stored without it, and 4024 as text once four Integers and two Longs are
 * spelled out.
 */
#include "codec/layouts/GLIM045.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM045Record, GLIM045_FIELDS)

const Layout kGLIM045{
    .NoFic = 45,
    .Serialiser = "ConcateneGLIMx45",
    .Applier = "GLIMx45Insert",
    .Fields = table_GLIM045Record::Fields,
    .RecordSize = sizeof(GLIM045Record),
    .StoredLength = 4000,
    .TextLength = 4024,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx45()
{
    return codec::Concatener(codec::kGLIM045);
}

bool GLIMx45Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM045, NoStation, Chaine, PosCle, LngCle);
}
