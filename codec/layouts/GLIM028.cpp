/*
 * Applies incoming 150-character rows, keyed on their first 16 characters. There is no sending
 * side: the layout names no Serialiser and no Concatene function exists for it.
 */
#include "codec/layouts/GLIM028.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM028Record, GLIM028_FIELDS)

const Layout kGLIM028{
    .NoFic = 28,
    .Applier = "GLIMx28Insert",
    .Fields = table_GLIM028Record::Fields,
    .RecordSize = sizeof(GLIM028Record),
    .StoredLength = 150,
    .TextLength = 150,
    .KeyPos = 1,
    .KeyLen = 16,
};

} // namespace codec

bool GLIMx28Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM028, NoStation, Chaine, PosCle, LngCle);
}
