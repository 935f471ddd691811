#include "codec/layouts/GLIM037.h"

#include "codec/RecordCodec.h"
#include "foundation/Lib_Public.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM037Record, GLIM037_FIELDS)

const Layout kGLIM037{
    .NoFic = 37,
    .Applier = "GLIMx37Insert",
    .Fields = table_GLIM037Record::Fields,
    .RecordSize = sizeof(GLIM037Record),
    .StoredLength = 500,
    .TextLength = 623,
    .KeyPos = 1,
    .KeyLen = 8,
};

} // namespace codec

bool GLIMx37Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    // This computer never opens GLIM037: a row that a peer sends all the same
    // is refused with a report, and the program goes on.
    std::string cle;
    if (PosCle >= 1 && LngCle > 0 && static_cast<size_t>(PosCle - 1) < Chaine.size())
        cle = Chaine.substr(static_cast<size_t>(PosCle - 1), static_cast<size_t>(LngCle));
    TraceLog(-1, -1, -1,
             "Err: Lib_Tandrel:GLIMx37Insert: GLIM037 is not kept on this computer, row refused |NoStation: " +
                 std::to_string(NoStation) + " |Cle: " + cle);
    return false;
}
