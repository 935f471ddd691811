/*
 * Describes file 65 to the codec: 500-character records keyed on their first 18 characters, Status
 * through NN.
 */
#include "codec/layouts/GLIM065.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM065Record, GLIM065_FIELDS)

const Layout kGLIM065{
    .NoFic = 65,
    .Fields = table_GLIM065Record::Fields,
    .RecordSize = sizeof(GLIM065Record),
    .StoredLength = 500,
    .TextLength = 500,
    .KeyPos = 1,
    .KeyLen = 18,
};

} // namespace codec
