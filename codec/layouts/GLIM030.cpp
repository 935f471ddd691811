/*
 * Exchanges rows that mix text and numbers, keyed on CleHorloge. Three Integers take six bytes in
 * the file but five characters each in the text, so 244 characters of text plus 15 give 259.
 */
#include "codec/layouts/GLIM030.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM030Record, GLIM030_FIELDS)

const Layout kGLIM030{
    .NoFic = 30,
    .Serialiser = "ConcateneGLIMx30",
    .Applier = "GLIMx30Insert",
    .Fields = table_GLIM030Record::Fields,
    .RecordSize = sizeof(GLIM030Record),
    .StoredLength = 250,
    .TextLength = 259,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx30()
{
    return codec::Concatener(codec::kGLIM030);
}

bool GLIMx30Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM030, NoStation, Chaine, PosCle, LngCle);
}
