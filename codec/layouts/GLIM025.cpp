/*
 * Exchanges 250-character rows as text in both directions, keyed on their first ten characters.
 * The record is a single text field, so StoredLength and TextLength must change together with the
 * width in GLIM025_FIELDS.
 */
#include "codec/layouts/GLIM025.h"

#include "codec/RecordCodec.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM025Record, GLIM025_FIELDS)

const Layout kGLIM025{
    .NoFic = 25,
    .Serialiser = "ConcateneGLIMx25",
    .Applier = "GLIMx25Insert",
    .Fields = table_GLIM025Record::Fields,
    .RecordSize = sizeof(GLIM025Record),
    .StoredLength = 250,
    .TextLength = 250,
    .KeyPos = 1,
    .KeyLen = 10,
};

} // namespace codec

std::string ConcateneGLIMx25()
{
    return codec::Concatener(codec::kGLIM025);
}

bool GLIMx25Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM025, NoStation, Chaine, PosCle, LngCle);
}
