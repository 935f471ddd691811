/*
 * Exchanges 250-character rows as text in both directions through one layout, found by their first
 * ten characters. A new width in GLIM032_FIELDS must be repeated in both StoredLength and
 * TextLength.
 */
#include "codec/layouts/GLIM032.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM032Record, GLIM032_FIELDS)

const Layout kGLIM032{
    .NoFic = 32,
    .Serialiser = "ConcateneGLIMx32",
    .Applier = "GLIMx32Insert",
    .Fields = table_GLIM032Record::Fields,
    .RecordSize = sizeof(GLIM032Record),
    .StoredLength = 250,
    .TextLength = 250,
    .KeyPos = 1,
    .KeyLen = 10,
};

} // namespace codec

std::string ConcateneGLIMx32()
{
    return codec::Concatener(codec::kGLIM032);
}

bool GLIMx32Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM032, NoStation, Chaine, PosCle, LngCle);
}
