/*
 * Exchanges 100-character rows as text, keyed on their first 18 characters.
 */
#include "codec/layouts/GLIM029.h"

#include "codec/RecordCodec.h"
#include "codec/layouts/LignesDoublons.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM029Record, GLIM029_FIELDS)

const Layout kGLIM029{
    .NoFic = 29,
    .Serialiser = "ConcateneGLIMx29",
    .Applier = "GLIMx29Insert",
    .Fields = table_GLIM029Record::Fields,
    .RecordSize = sizeof(GLIM029Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 18,
    .InsertWhenFound = AutreLigneQue<19, 20>, // key 1 past key 0
};

} // namespace codec

std::string ConcateneGLIMx29()
{
    return codec::Concatener(codec::kGLIM029);
}

// The 18-character key may be found and the row still be a different one; the AutreLigneQue<19,
// 20> test in the layout looks past that key, so keep its 19 one above KeyLen.
bool GLIMx29Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM029, NoStation, Chaine, PosCle, LngCle);
}
