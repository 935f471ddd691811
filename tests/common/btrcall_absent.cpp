// Linked only while the record manager is not part of the tree: every call
// answers "invalid operation".
#include "platform/btrieve/btrcall.h"

extern "C" int16_t BTRCALL(uint16_t, void *, void *, uint32_t *, void *, uint8_t, int8_t) { return 1; }
