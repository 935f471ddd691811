/*
 * Exchanges rows as text, keyed on their first 68 characters: IdFTP1, IdFTP2 and Texte3, or 2 + 6
 * + 60. As text, 290 characters plus two Longs of 10 and an Integer of 5 make 315.
 */
#include "codec/layouts/GLIM039.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM039Record, GLIM039_FIELDS)

const Layout kGLIM039{
    .NoFic = 39,
    .Serialiser = "ConcateneGLIMx39",
    .Applier = "GLIMx39Insert",
    .Fields = table_GLIM039Record::Fields,
    .RecordSize = sizeof(GLIM039Record),
    .StoredLength = 300,
    .TextLength = 315,
    .KeyPos = 1,
    .KeyLen = 68,
};

} // namespace codec

std::string ConcateneGLIMx39()
{
    return codec::Concatener(codec::kGLIM039);
}

bool GLIMx39Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM039, NoStation, Chaine, PosCle, LngCle);
}
