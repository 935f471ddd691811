/*
 * Turns the fixed-size binary create buffer into a checked FileSpec and builds such a buffer from
 * a segment list. A parsed spec then cuts keys out of record images and folds search keys. Both
 * key methods walk the segments in the same order and fold with the same helper, so a folded
 * record key and a folded search key can be compared byte for byte.
 */
#include "platform/btrieve/KeySpec.h"

#include "platform/btrieve/btrcall.h"

#include <cstring>

namespace platform::btrieve {

namespace {

// Low byte first and signed: 00 02 reads as 512, FF FF as -1. A record length above 32767
// therefore reads negative and is refused by the parser.
int16_t readInt16(const unsigned char *p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

void putInt16(std::string &out, int v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Only ASCII letters change; bytes above 0x7F pass through, whatever the locale.
inline unsigned char upper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

bool Segment::noCase() const
{
    return (flags & BTR_KEY_NO_CASE) != 0;
}

// keyNumber counts from 0 and is not range-checked; the record must hold recordLength bytes.
std::string FileSpec::keyOf(const unsigned char *record, int keyNumber, bool fold) const
{
    const Key &k = keys[static_cast<size_t>(keyNumber)];
    std::string out;
    out.resize(static_cast<size_t>(k.length));
    size_t at = 0;
    for (const Segment &s : k.segments) {
        // Positions count from 1, hence the -1.
        const unsigned char *src = record + s.position - 1;
        if (fold && s.noCase()) {
            for (int i = 0; i < s.length; ++i)
                out[at + static_cast<size_t>(i)] = static_cast<char>(upper(src[i]));
        } else {
            std::memcpy(out.data() + at, src, static_cast<size_t>(s.length));
        }
        at += static_cast<size_t>(s.length);
    }
    return out;
}

// The key must supply the full k.length bytes, as they are copied before any folding.
std::string FileSpec::foldKey(const unsigned char *key, int keyNumber) const
{
    const Key &k = keys[static_cast<size_t>(keyNumber)];
    std::string out(reinterpret_cast<const char *>(key), static_cast<size_t>(k.length));
    size_t at = 0;
    for (const Segment &s : k.segments) {
        if (s.noCase())
            for (int i = 0; i < s.length; ++i)
                out[at + static_cast<size_t>(i)] =
                    static_cast<char>(upper(static_cast<unsigned char>(out[at + static_cast<size_t>(i)])));
        // Advances past case-sensitive segments too, so later ones stay aligned.
        at += static_cast<size_t>(s.length);
    }
    return out;
}

int ParseCreateSpec(const void *buffer, uint32_t length, FileSpec &out)
{
    if (buffer == nullptr || length < BTR_CREATE_SPEC_SIZE)
        return BTR_DATA_BUFFER_TOO_SHORT;
    const auto *p = static_cast<const unsigned char *>(buffer);
    FileSpec spec;
    spec.raw.assign(reinterpret_cast<const char *>(p), BTR_CREATE_SPEC_SIZE);
    spec.recordLength = readInt16(p);
    spec.pageSize = readInt16(p + 2);
    const int keyCount = readInt16(p + 4);
    spec.fileFlags = readInt16(p + 6);
    if (spec.recordLength < 1)
        return BTR_INVALID_RECORD_LENGTH;
    if (spec.pageSize < 512 || spec.pageSize > 16384 || spec.pageSize % 512 != 0)
        return BTR_INVALID_PAGE_SIZE;

    Key current;
    bool open = false;
    for (int i = 0; i < BTR_CREATE_SEGMENTS; ++i) {
        // Slots of 7 bytes follow the 8-byte header, so slot 2 starts at byte 22; the seventh byte
        // is not read.
        const unsigned char *s = p + 8 + i * 7;
        Segment seg{readInt16(s), readInt16(s + 2), readInt16(s + 4)};
        if (seg.position == 0 && seg.length == 0 && seg.flags == 0) {
            if (open)
                return BTR_INVALID_KEY_COUNT; // a key that never ends
            continue; // unused
        }
        if (seg.length < 1)
            return BTR_INVALID_KEY_LENGTH;
        // With a record length of 8, position 5 and length 4 end at byte 8 and pass; position 6
        // would end at 9.
        if (seg.position < 1 || seg.position + seg.length - 1 > spec.recordLength)
            return BTR_INVALID_KEY_POSITION;
        current.segments.push_back(seg);
        current.length += seg.length;
        // the first segment carries the key's duplicates rule
        current.duplicates = (current.segments.front().flags & BTR_KEY_DUPLICATES) != 0;
        open = (seg.flags & BTR_KEY_SEGMENTED) != 0;
        if (!open) {
            // The limit applies to the sum of the key's segments, known only once its last one is
            // read.
            if (current.length > BTR_KEY_BUFFER_SIZE)
                return BTR_INVALID_KEY_LENGTH;
            spec.keys.push_back(current);
            current = Key{};
        }
    }
    // Still open here means the last slot promised a further segment.
    if (open || spec.keys.empty() || static_cast<int>(spec.keys.size()) != keyCount)
        return BTR_INVALID_KEY_COUNT;
    // Assigned only on success, so a refused buffer leaves the caller's spec untouched.
    out = std::move(spec);
    return BTR_OK;
}

std::string MakeCreateSpec(int recordLength, int pageSize, const std::vector<Segment> &segments,
                           int fileFlags)
{
    int keys = 0;
    // A key is counted at its last segment, the one without the flag: flags set, clear, clear make
    // two keys.
    for (const Segment &s : segments)
        if (!(s.flags & BTR_KEY_SEGMENTED))
            ++keys;
    std::string out;
    putInt16(out, recordLength);
    putInt16(out, pageSize);
    putInt16(out, keys);
    putInt16(out, fileFlags);
    for (int i = 0; i < BTR_CREATE_SEGMENTS; ++i) {
        // Unused slots are written as zeros, which the parser skips.
        Segment s = i < static_cast<int>(segments.size()) ? segments[static_cast<size_t>(i)] : Segment{};
        putInt16(out, s.position);
        putInt16(out, s.length);
        putInt16(out, s.flags);
        out.push_back('\0');
    }
    return out;
}

} // namespace platform::btrieve
