#pragma once
// The shape of one data file as its create buffer gives it: record
// length and keys. The record manager keeps the description inside each
// database, so that an open and a check need nothing else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::btrieve {

struct Segment {
    int position = 0; // from 1
    int length = 0;
    int flags = 0;
    bool noCase() const;
};

struct Key {
    std::vector<Segment> segments;
    int length = 0;
    bool duplicates = false;
};

struct FileSpec {
    int recordLength = 0;
    int pageSize = 0;
    int fileFlags = 0;
    std::vector<Key> keys;
    std::string raw; // the create buffer as given

    // The key's bytes taken from a record image, in segment order; folded
    // a-z -> A-Z on case-insensitive segments when `fold`.
    std::string keyOf(const unsigned char *record, int keyNumber, bool fold) const;
    // A search key as the file orders it (folded where the key ignores case).
    std::string foldKey(const unsigned char *key, int keyNumber) const;
};

// Reads a create buffer (BtrCreateSpec); returns 0 or the Btrieve status of
// the fault (22, 24, 26, 27, 28, 29).
int ParseCreateSpec(const void *buffer, uint32_t length, FileSpec &out);

// The create buffer of a spec given as text: "recordLength pageSize" then one
// "position/length/flags" a segment. For tests and the maintenance command.
std::string MakeCreateSpec(int recordLength, int pageSize,
                           const std::vector<Segment> &segments, int fileFlags = 0);

} // namespace platform::btrieve
