#ifndef TANDREL_BTRCALL_H
#define TANDREL_BTRCALL_H
/* The record manager's one entry point, with a C interface so that the
 * site's other programs can link the same library. Records are fixed-length
 * byte images; keys are byte strings compared bytewise. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BTR_POS_BLOCK_SIZE = 128,
    BTR_KEY_BUFFER_SIZE = 255
};

/* Operations. */
enum {
    B_OPEN = 0,
    B_CLOSE = 1,
    B_INSERT = 2,
    B_UPDATE = 3,
    B_DELETE = 4,
    B_GET_EQUAL = 5,
    B_GET_NEXT = 6,
    B_GET_PREVIOUS = 7,
    B_GET_GREATER = 8,
    B_GET_GT_OR_EQ = 9,
    B_GET_LESS = 10,
    B_GET_LE_OR_EQ = 11,
    B_GET_FIRST = 12,
    B_GET_LAST = 13,
    B_CREATE = 14,
    B_STOP = 25
};

/* operation, position block (128 bytes), data buffer, data length (in: buffer
 * size, out: bytes moved), key buffer, key buffer length, key number.
 * Returns the status (0 = success). */
int16_t BTRCALL(uint16_t operation, void *positionBlock, void *dataBuffer, uint32_t *dataLength,
                void *keyBuffer, uint8_t keyLength, int8_t keyNumber);

#ifdef __cplusplus
}
#endif

#endif
