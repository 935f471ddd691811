/*
 * Describes file 49 and hands both directions to the shared codec. Its 450 stored bytes travel as
 * 1026 characters: 66 are text, and the 8 x 24 = 192 integers take the other 960, five each.
 */
#include "codec/layouts/GLIM049.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM049Record, GLIM049_FIELDS)

const Layout kGLIM049{
    .NoFic = 49,
    .Serialiser = "ConcateneGLIMx49",
    .Applier = "GLIMx49Insert",
    .Fields = table_GLIM049Record::Fields,
    .RecordSize = sizeof(GLIM049Record),
    .StoredLength = 450,
    .TextLength = 1026,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx49()
{
    return codec::Concatener(codec::kGLIM049);
}

bool GLIMx49Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM049, NoStation, Chaine, PosCle, LngCle);
}
