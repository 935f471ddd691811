/*
 * Describes file 3, two texts around a Long, and gives that layout to the shared codec.
 */
#include "codec/layouts/GLIM003.h"

#include "codec/RecordCodec.h"

namespace codec {

// The text length of 906 is 737 + 10 + 159, Long1 taking 10 characters; the stored length of 900
// counts it as 4 bytes.
TANDREL_RECORD_TABLE(GLIM003Record, GLIM003_FIELDS)

const Layout kGLIM003{
    .NoFic = 3,
    .Serialiser = "ConcateneGLIMx03",
    .Applier = "GLIMx03Insert",
    .Fields = table_GLIM003Record::Fields,
    .RecordSize = sizeof(GLIM003Record),
    .StoredLength = 900,
    .TextLength = 906,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

std::string ConcateneGLIMx03()
{
    return codec::Concatener(codec::kGLIM003);
}

bool GLIMx03Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM003, NoStation, Chaine, PosCle, LngCle);
}
