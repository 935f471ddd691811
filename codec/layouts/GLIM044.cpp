/*
 * Exchanges rows as text, keyed on the first eight characters of Texte1. Five Integers add three
 * characters each and two Longs add six each, so 4000 stored bytes become 4027 characters.
 */
#include "codec/layouts/GLIM044.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM044Record, GLIM044_FIELDS)

const Layout kGLIM044{
    .NoFic = 44,
    .Serialiser = "ConcateneGLIMx44",
    .Applier = "GLIMx44Insert",
    .Fields = table_GLIM044Record::Fields,
    .RecordSize = sizeof(GLIM044Record),
    .StoredLength = 4000,
    .TextLength = 4027,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx44()
{
    return codec::Concatener(codec::kGLIM044);
}

bool GLIMx44Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM044, NoStation, Chaine, PosCle, LngCle);
}
