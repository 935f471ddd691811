/*
 * Exchanges 50-character rows as text in both directions, found by their first 11 characters. With
 * one text field and no numbers, a row has the same length in the file and on the way.
 */
#include "codec/layouts/GLIM031.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM031Record, GLIM031_FIELDS)

const Layout kGLIM031{
    .NoFic = 31,
    .Serialiser = "ConcateneGLIMx31",
    .Applier = "GLIMx31Insert",
    .Fields = table_GLIM031Record::Fields,
    .RecordSize = sizeof(GLIM031Record),
    .StoredLength = 50,
    .TextLength = 50,
    .KeyPos = 1,
    .KeyLen = 11,
};

} // namespace codec

std::string ConcateneGLIMx31()
{
    return codec::Concatener(codec::kGLIM031);
}

bool GLIMx31Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM031, NoStation, Chaine, PosCle, LngCle);
}
