/*
 * Exchanges rows of two texts with a Long between them, using an AutreLigneQue<10, 10> test when
 * the key is found.
 */
#include "codec/layouts/GLIM026.h"

#include "codec/RecordCodec.h"
#include "codec/layouts/LignesDoublons.h"

namespace codec {

// The lengths differ by case: 113 + 4 + 33 is 150 stored, 113 + 10 + 33 is 156 as text.
TANDREL_RECORD_TABLE(GLIM026Record, GLIM026_FIELDS)

const Layout kGLIM026{
    .NoFic = 26,
    .Serialiser = "ConcateneGLIMx26",
    .Applier = "GLIMx26Insert",
    .Fields = table_GLIM026Record::Fields,
    .RecordSize = sizeof(GLIM026Record),
    .StoredLength = 150,
    .TextLength = 156,
    .KeyPos = 1,
    .KeyLen = 8,
    .InsertWhenFound = AutreLigneQue<10, 10>,
};

} // namespace codec

std::string ConcateneGLIMx26()
{
    return codec::Concatener(codec::kGLIM026);
}

bool GLIMx26Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM026, NoStation, Chaine, PosCle, LngCle);
}
