/*
 * Describes file 67 to the codec: 200-character records keyed on GUID and NoOrdre, 36 + 6
 * characters.
 */
#include "codec/layouts/GLIM067.h"

namespace codec {

TANDREL_RECORD_TABLE(GLIM067Record, GLIM067_FIELDS)

const Layout kGLIM067{
    .NoFic = 67,
    .Fields = table_GLIM067Record::Fields,
    .RecordSize = sizeof(GLIM067Record),
    .StoredLength = 200,
    .TextLength = 200,
    .KeyPos = 1,
    .KeyLen = 42,
};

} // namespace codec
