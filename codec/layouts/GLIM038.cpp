/*
 * Exchanges rows of many field types as text, keyed on IdFTP1 and IdFTP2, two and six characters.
 */
#include "codec/layouts/GLIM038.h"

#include "codec/RecordCodec.h"

namespace codec {

// SingleRounding::Direct in the layout concerns one field, Nombre41, the record's sole Single.
TANDREL_RECORD_TABLE(GLIM038Record, GLIM038_FIELDS)

const Layout kGLIM038{
    .NoFic = 38,
    .Serialiser = "ConcateneGLIMx38",
    .Applier = "GLIMx38Insert",
    .Fields = table_GLIM038Record::Fields,
    .RecordSize = sizeof(GLIM038Record),
    .StoredLength = 900,
    .TextLength = 1008,
    .KeyPos = 1,
    .KeyLen = 8,
    .Rounding = SingleRounding::Direct,
};

} // namespace codec

std::string ConcateneGLIMx38()
{
    return codec::Concatener(codec::kGLIM038);
}

bool GLIMx38Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM038, NoStation, Chaine, PosCle, LngCle);
}
