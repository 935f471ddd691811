/*
 * Carries 100-character rows to and from text with no change of length, matched on their first
 * eight characters.
 */
#include "codec/layouts/GLIM023.h"

#include "codec/RecordCodec.h"
#include "codec/layouts/LignesDoublons.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM023Record, GLIM023_FIELDS)

const Layout kGLIM023{
    .NoFic = 23,
    .Serialiser = "ConcateneGLIMx23",
    .Applier = "GLIMx23Insert",
    .Fields = table_GLIM023Record::Fields,
    .RecordSize = sizeof(GLIM023Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 8,
    .InsertWhenFound = AutreLigneQue<9, 11>, // key 1
};

} // namespace codec

std::string ConcateneGLIMx23()
{
    return codec::Concatener(codec::kGLIM023);
}

// A row whose key is already present is put to the AutreLigneQue<9, 11> test through
// InsertWhenFound, so the key alone does not settle its fate.
bool GLIMx23Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM023, NoStation, Chaine, PosCle, LngCle);
}
