/*
 * Exchanges rows of about 4000 characters as text, keyed on the first eight characters of Texte1.
 * The three Integers grow from two bytes to five characters each, which takes 4000 to 4009.
 */
#include "codec/layouts/GLIM043.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM043Record, GLIM043_FIELDS)

const Layout kGLIM043{
    .NoFic = 43,
    .Serialiser = "ConcateneGLIMx43",
    .Applier = "GLIMx43Insert",
    .Fields = table_GLIM043Record::Fields,
    .RecordSize = sizeof(GLIM043Record),
    .StoredLength = 4000,
    .TextLength = 4009,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx43()
{
    return codec::Concatener(codec::kGLIM043);
}

bool GLIMx43Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM043, NoStation, Chaine, PosCle, LngCle);
}
