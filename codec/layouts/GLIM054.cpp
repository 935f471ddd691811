/*
 * Describes file 54 as a single 150-character text keyed on its first 16 characters, and applies
 * received text through the shared codec; the layout names no serialiser.
 */
#include "codec/layouts/GLIM054.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM054Record, GLIM054_FIELDS)

const Layout kGLIM054{
    .NoFic = 54,
    .Applier = "GLIMx54Insert",
    .Fields = table_GLIM054Record::Fields,
    .RecordSize = sizeof(GLIM054Record),
    .StoredLength = 150,
    .TextLength = 150,
    .KeyPos = 1,
    .KeyLen = 16,
};

} // namespace codec

bool GLIMx54Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM054, NoStation, Chaine, PosCle, LngCle);
}
