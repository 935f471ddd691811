/*
 * Describes file 4, three texts with an Integer and a Long between them, for the shared codec.
 */
#include "codec/layouts/GLIM004.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 109 is 94 characters of text, 5 for Entier1 and 10 for Long1; stored, the
// numbers take 2 and 4 bytes, giving 100.
TANDREL_RECORD_TABLE(GLIM004Record, GLIM004_FIELDS)

const Layout kGLIM004{
    .NoFic = 4,
    .Serialiser = "ConcateneGLIMx04",
    .Applier = "GLIMx04Insert",
    .Fields = table_GLIM004Record::Fields,
    .RecordSize = sizeof(GLIM004Record),
    .StoredLength = 100,
    .TextLength = 109,
    .KeyPos = 1,
    .KeyLen = 10,
};

} // namespace codec

std::string ConcateneGLIMx04()
{
    return codec::Concatener(codec::kGLIM004);
}

bool GLIMx04Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM004, NoStation, Chaine, PosCle, LngCle);
}
