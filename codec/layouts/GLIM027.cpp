/*
 * Exchanges 50-character rows as text in both directions. The key is their first 14 characters,
 * more than a quarter of the row, and the single text field keeps the same length stored and sent.
 */
#include "codec/layouts/GLIM027.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM027Record, GLIM027_FIELDS)

const Layout kGLIM027{
    .NoFic = 27,
    .Serialiser = "ConcateneGLIMx27",
    .Applier = "GLIMx27Insert",
    .Fields = table_GLIM027Record::Fields,
    .RecordSize = sizeof(GLIM027Record),
    .StoredLength = 50,
    .TextLength = 50,
    .KeyPos = 1,
    .KeyLen = 14,
};

} // namespace codec

std::string ConcateneGLIMx27()
{
    return codec::Concatener(codec::kGLIM027);
}

bool GLIMx27Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM027, NoStation, Chaine, PosCle, LngCle);
}
