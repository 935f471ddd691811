/*
 * Exchanges event rows as text and applies them in InsertOnly mode, keyed on the first 19
 * characters of CleEvenement. The text is 366 characters, three Integers of 5 and seven Longs of
 * 10, 451 in all.
 */
#include "codec/layouts/GLIM035.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM035Record, GLIM035_FIELDS)

const Layout kGLIM035{
    .NoFic = 35,
    .Serialiser = "ConcateneGLIMx35",
    .Applier = "GLIMx35Insert",
    .Fields = table_GLIM035Record::Fields,
    .RecordSize = sizeof(GLIM035Record),
    .StoredLength = 400,
    .TextLength = 451,
    .KeyPos = 1,
    .KeyLen = 19,
    .Mode = ApplyMode::InsertOnly,
};

} // namespace codec

std::string ConcateneGLIMx35()
{
    return codec::Concatener(codec::kGLIM035);
}

bool GLIMx35Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM035, NoStation, Chaine, PosCle, LngCle);
}
