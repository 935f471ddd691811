/*
 * Moves one 100-character text field per row between file and peer; stored and sent lengths are
 * equal because no number has to be spelled out.
 */
#include "codec/layouts/GLIM024.h"

#include "codec/RecordCodec.h"
#include "codec/layouts/LignesDoublons.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM024Record, GLIM024_FIELDS)

const Layout kGLIM024{
    .NoFic = 24,
    .Serialiser = "ConcateneGLIMx24",
    .Applier = "GLIMx24Insert",
    .Fields = table_GLIM024Record::Fields,
    .RecordSize = sizeof(GLIM024Record),
    .StoredLength = 100,
    .TextLength = 100,
    .KeyPos = 1,
    .KeyLen = 8,
    .InsertWhenFound = AutreLigneQue<9, 11>, // key 1
};

} // namespace codec

std::string ConcateneGLIMx24()
{
    return codec::Concatener(codec::kGLIM024);
}

// As the layout sets InsertWhenFound, finding the eight-character key does not by itself decide
// between a new row and an existing one.
bool GLIMx24Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM024, NoStation, Chaine, PosCle, LngCle);
}
