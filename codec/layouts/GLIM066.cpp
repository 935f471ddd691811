/*
 * Describes file 66 to the codec: 500-character records keyed on their first 24, Status through
 * NoStationCible.
 */
#include "codec/layouts/GLIM066.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM066Record, GLIM066_FIELDS)

const Layout kGLIM066{
    .NoFic = 66,
    .Fields = table_GLIM066Record::Fields,
    .RecordSize = sizeof(GLIM066Record),
    .StoredLength = 500,
    .TextLength = 500,
    .KeyPos = 1,
    .KeyLen = 24,
};

} // namespace codec
