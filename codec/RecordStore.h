#pragma once
// The data files as the record codec reaches them: one Btrieve call through
// a file's record buffer (a byte image of the catalogue record length), the
// Btrieve error report, and the catalogue's record lengths and keys.
// The program's store goes through the site-data wrapper; tests put a fake
// in its place.
#include "sitedata/Lib_Data_BTRieve.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace codec {

struct KeySegment {
    int32_t Position = 1; // 1-based in the stored record
    int32_t Length = 0;
    bool CaseInsensitive = false;
    bool operator==(const KeySegment &) const = default;
};

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // One operation on file `noFic` of station `noStation`, through the
    // file's record buffer; a get returns the found row's key in `key`.
    // Answers the status (also left in the request globals).
    virtual int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                         const std::string &context) = 0;
    // The record buffer of a file: its stored image (record length bytes).
    virtual std::span<uint8_t> Buffer(int16_t noFic) = 0;
    // Reports the status of the last call (nothing when it is 0).
    virtual void Erreur(int16_t noFic, const std::string &key, const std::string &context) = 0;
    // Whether the last call's status belongs to a lasting condition (a full
    // disk) the store told before that call: a caller's own line would
    // repeat it at every call while it lasts.
    virtual bool StatusToldBefore() { return false; }
    virtual int32_t RecordLength(int16_t noFic) = 0;
    // A number that stays the same only while the file's rows stay as they
    // were: what remembers a walk of a file may trust it while it does. A
    // store that cannot tell answers a new number each time.
    virtual uint64_t Version(int16_t noFic);
    // The segments of key `keyNo` of the file, in order; empty when the file has no such key.
    virtual std::vector<KeySegment> KeySegments(int16_t noFic, int16_t keyNo) = 0;
};

RecordStore &Store();
// Replaces the store (tests); null brings back the program's own, over the
// Btrieve wrapper.
void SetStore(RecordStore *store);

// Statuses the codec tells apart.
namespace status {
constexpr int16_t Ok = 0;
constexpr int16_t KeyNotFound = 4;
constexpr int16_t DuplicateKey = 5;
constexpr int16_t EndOfFile = 9;
constexpr int16_t FileInUse = 85; // held by another program
} // namespace status

} // namespace codec
