/*
 * Describes file 14, two texts around an Integer, and gives that layout to the shared codec.
 */
#include "codec/layouts/GLIM014.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 303 is 128 + 5 + 170: Entier1 takes 5 characters in the text but 2 bytes in
// the 300 stored.
TANDREL_RECORD_TABLE(GLIM014Record, GLIM014_FIELDS)

const Layout kGLIM014{
    .NoFic = 14,
    .Serialiser = "ConcateneGLIMx14",
    .Applier = "GLIMx14Insert",
    .Fields = table_GLIM014Record::Fields,
    .RecordSize = sizeof(GLIM014Record),
    .StoredLength = 300,
    .TextLength = 303,
    .KeyPos = 1,
    .KeyLen = 18,
};

} // namespace codec

std::string ConcateneGLIMx14()
{
    return codec::Concatener(codec::kGLIM014);
}

bool GLIMx14Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM014, NoStation, Chaine, PosCle, LngCle);
}
