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
    B_BEGIN_TRANSACTION = 19,
    B_END_TRANSACTION = 20,
    B_ABORT_TRANSACTION = 21,
    B_GET_POSITION = 22, /* the id of the row the block stands on: 4 bytes, little-endian */
    B_STOP = 25,
    B_CONCURRENT = 1000 /* added to begin transaction: taken as a plain begin */
};

/* Statuses. */
enum {
    BTR_OK = 0,
    BTR_INVALID_OPERATION = 1,
    BTR_IO_ERROR = 2,
    BTR_FILE_NOT_OPEN = 3,
    BTR_KEY_NOT_FOUND = 4,
    BTR_DUPLICATE_KEY = 5,
    BTR_INVALID_KEY_NUMBER = 6,
    BTR_KEY_NUMBER_CHANGED = 7,
    BTR_INVALID_POSITIONING = 8,
    BTR_END_OF_FILE = 9,
    BTR_INVALID_FILE_NAME = 11,
    BTR_FILE_NOT_FOUND = 12,
    BTR_DISK_FULL = 18,
    BTR_KEY_BUFFER_TOO_SHORT = 21,
    BTR_DATA_BUFFER_TOO_SHORT = 22,
    BTR_INVALID_PAGE_SIZE = 24,
    BTR_INVALID_KEY_COUNT = 26,
    BTR_INVALID_KEY_POSITION = 27,
    BTR_INVALID_RECORD_LENGTH = 28,
    BTR_INVALID_KEY_LENGTH = 29,
    BTR_NOT_A_BTRIEVE_FILE = 30,
    BTR_TRANSACTION_ACTIVE = 37,
    BTR_NO_TRANSACTION = 39,
    BTR_ACCESS_DENIED = 46,
    BTR_FILE_EXISTS = 59,
    BTR_RECORD_IN_USE = 84,
    BTR_FILE_IN_USE = 85
};

/* Key segment flags. */
enum {
    BTR_KEY_DUPLICATES = 1,
    BTR_KEY_MODIFIABLE = 2,
    BTR_KEY_SEGMENTED = 16, /* the key goes on in the next segment */
    BTR_KEY_NO_CASE = 1024
};

/* Data buffer of the create operation: little-endian 16-bit values, no
 * padding (64 bytes). Segments in key order; a key takes consecutive
 * segments up to the first without BTR_KEY_SEGMENTED; unused segments are
 * all zero. Key number -1 on create refuses an existing file (status 59);
 * any other key number replaces it, unless a process has it open (85). */
enum { BTR_CREATE_SEGMENTS = 8 };
#pragma pack(push, 1)
typedef struct BtrCreateSegment {
    int16_t position; /* first byte in the record, from 1 */
    int16_t length;
    int16_t flags;
    uint8_t extendedType; /* 0: string */
} BtrCreateSegment;
typedef struct BtrCreateSpec {
    int16_t recordLength;
    int16_t pageSize;
    int16_t keyCount;
    int16_t fileFlags;
    BtrCreateSegment segments[BTR_CREATE_SEGMENTS];
} BtrCreateSpec;
#pragma pack(pop)
enum { BTR_CREATE_SPEC_SIZE = 64 };

/* operation, position block (128 bytes), data buffer, data length (in: buffer
 * size, out: bytes moved), key buffer, key buffer length, key number.
 * Returns the status (0 = success).
 * Begin, end and abort transaction need no position block: between a begin
 * and its end, the writes of this process to each data file go into one
 * transaction of that file, and end commits them all or none, across a
 * crash too. A file held by another process while the transaction holds
 * another file is not waited for beyond a moment: the call answers 85, the
 * transaction has failed and its end answers 85 and rolls it back. */
int16_t BTRCALL(uint16_t operation, void *positionBlock, void *dataBuffer, uint32_t *dataLength,
                void *keyBuffer, uint8_t keyLength, int8_t keyNumber);

/* How long a call waits for a file held by another process before it
 * answers status 85 (default 2000 ms). */
void BTRSetBusyTimeout(int milliseconds);

/* How long this process's failed transactions over a set of files stay all
 * finished, none failing anew, before a notice says so (default 60000 ms):
 * a full disk that fails each try of a change is told as one condition. */
void BTRSetSettleTime(int milliseconds);

/* A number that changes whenever another connection, of this process or
 * another, commits to the file the position block was opened on; -1 when
 * it cannot be told (the block is not open, the file not read yet). This
 * process's own writes through the block do not change it. */
long long BTRDataVersion(const void *positionBlock);

/* 1 when the last call of this process that answered 85 did so because its
 * file waits for its format carry-over (another program has it open, which
 * may last until that program stops), else 0. */
int BTRHeldForCarryOver(void);

/* 1 when the last call of this process that answered 85 did so because a
 * file it needs holds part of a transaction over several files that is
 * being finished by another program, or that cannot be finished yet (a
 * file it needs is held), else 0. Such a file is neither read nor written
 * until the transaction is whole or absent. */
int BTRHeldForHalf(void);

/* 1 when the last call of this process that answered 2 did so because its
 * data file's content is damaged (cut short, or overwritten in part), not
 * because the disk or the system failed a read or a write; else 0. */
int BTRDamaged(void);

/* Tries at once to finish this process's transactions over several files
 * that failed and are not undone yet (their undo met a full disk, say),
 * without waiting for a file another program holds. For a program's timer,
 * so that they end as soon as the disk takes writes, without waiting for
 * the next call. Answers how many are still unfinished. */
int BTRFinishPending(void);

#ifdef __cplusplus
}

#include <string>

/* Takes the oldest notice of the record manager not yet taken: a transaction
 * over several files that failed and is not undone yet, or one half
 * committed by a process that died which cannot be finished here (its
 * control file damaged, missing or another user's). Each is given once,
 * whole, however long. Answers false when none is left. */
bool BTRTakeNotice(std::string &notice);
#endif

#endif
