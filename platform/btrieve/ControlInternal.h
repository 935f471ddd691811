#pragma once

// What the parts of the control file (ControlRecord.cpp, ControlMarks.cpp,
// ControlVerdict.cpp, ControlFinish.cpp, ControlAdvice.cpp, ControlState.cpp)
// share: not for use outside them; the record manager uses ControlFile.h.

#include "platform/btrieve/ControlFile.h"

#include "platform/text/Cp1252.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::btrieve::control::detail {

// A record names its transaction by its identity (16 bytes); one written by
// an older copy (magic ...1) by a number, read as "#<number>".
inline constexpr char kMagic[8] = {'T', 'D', 'R', 'B', 'T', 'X', '2', '\0'};
inline constexpr char kMagicNumbered[8] = {'T', 'D', 'R', 'B', 'T', 'X', '1', '\0'};
inline constexpr size_t kStateAt = sizeof kMagic;
inline constexpr size_t kIdAt = kStateAt + 4;
inline constexpr size_t kIdBytes = 16;
inline constexpr size_t kHeaderSize = kIdAt + kIdBytes;
struct Control {
    int fd = -1;
    std::string path;
};

// Reads little-endian numbers and byte strings; `ok` turns false past the end.
struct Reader {
    const std::string &in;
    size_t at = 0;
    bool ok = true;
    uint64_t Number(int bytes)
    {
        if (!ok || in.size() - at < static_cast<size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + static_cast<size_t>(i)])) << (8 * i);
        at += static_cast<size_t>(bytes);
        return v;
    }
    std::string Bytes()
    {
        const uint64_t n = Number(4);
        if (!ok || in.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s = in.substr(at, n);
        at += n;
        return s;
    }
};
enum class RecordState { None, Active, Damaged };

// A file of another folder is named by the path it had, then "/./", then
// its path relative to the naming file's folder: "/s/other/./../site/A.bt6".
// Canonical paths never hold "/./", and a reader that knows only paths
// still opens the file where it was.
inline constexpr const char *kRelativeFrom = "/./";

// Identities of marks, kept small: a file put back from an older copy may
// hold thousands, each remembered by every process that opens it. A
// transaction's identity (32 hex digits, as Hex writes them) is kept as its
// 16 bytes; any other (an older copy's "#<n>") as it is.
class MarkIds {
    struct Packed {
        uint64_t high = 0, low = 0;
        bool operator==(const Packed &) const = default;
    };

public:
    // An identity made ready to be looked for in several sets.
    class Key {
        friend class MarkIds;
        Packed packed_;
        bool isPacked_ = false;
        std::string_view text_;
    };
    static Key KeyOf(std::string_view id)
    {
        Key key;
        key.text_ = id;
        key.isPacked_ = Pack(id, key.packed_);
        return key;
    }
    size_t count(const Key &key) const
    {
        size_t at = 0;
        return key.isPacked_ ? (key.packed_ == Packed{} ? zero_ : Find(key.packed_, at))
                             : other_.count(std::string(key.text_));
    }
    size_t count(std::string_view id) const { return count(KeyOf(id)); }
    bool insert(const std::string &id)
    {
        Packed p;
        return Pack(id, p) ? InsertPacked(p) : other_.insert(id).second;
    }
    size_t size() const { return used_ + zero_ + other_.size(); }
    // Keeps those that `gone` does not name.
    template <class P> void EraseIf(P gone)
    {
        std::vector<Packed> kept;
        for (const Packed &p : slots_)
            if (!(p == Packed{}) && !gone(Unpack(p)))
                kept.push_back(p);
        const bool zero = zero_ && !gone(Unpack(Packed{}));
        slots_.clear();
        used_ = 0;
        zero_ = zero;
        for (const Packed &p : kept)
            InsertPacked(p);
        std::erase_if(other_, gone);
    }

private:
    // One array, probed in line: no allocation per identity (thousands of
    // them, in a process that just started). The identity of 32 zeros
    // marks a free slot, so it is kept apart.
    std::vector<Packed> slots_;
    size_t used_ = 0;
    bool zero_ = false;
    std::unordered_set<std::string> other_;

    size_t Home(const Packed &p) const
    {
        uint64_t x = p.high ^ (p.low * 0x9E3779B97F4A7C15ull);
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        x ^= x >> 32;
        return static_cast<size_t>(x) & (slots_.size() - 1);
    }
    // Where `p` is, or the free slot where it would go.
    bool Find(const Packed &p, size_t &at) const
    {
        if (slots_.empty())
            return false;
        for (at = Home(p);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at] == p)
                return true;
            if (slots_[at] == Packed{})
                return false;
        }
    }
    bool InsertPacked(const Packed &p)
    {
        if (p == Packed{})
            return !std::exchange(zero_, true);
        if ((used_ + 1) * 4 > slots_.size() * 3) {
            // Fourfold once large: each new array is memory touched first.
            const size_t grown = slots_.size() < 1024 ? std::max<size_t>(16, slots_.size() * 2) : slots_.size() * 4;
            std::vector<Packed> old = std::exchange(slots_, std::vector<Packed>(grown));
            used_ = 0;
            for (const Packed &q : old)
                if (!(q == Packed{}))
                    InsertPacked(q);
        }
        size_t at = 0;
        if (Find(p, at))
            return false;
        slots_[at] = p;
        ++used_;
        return true;
    }
    // Eight digits at once, not one by one: a process that just started
    // reads thousands of identities.
    static bool Pack(std::string_view id, Packed &p)
    {
        if (id.size() != 32)
            return false;
        bool ok = true;
        const auto eight = [&](size_t from) {
            constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
            uint64_t x = 0;
            std::memcpy(&x, id.data() + from, sizeof x);
            if constexpr (std::endian::native == std::endian::big)
                x = __builtin_bswap64(x); // the first digit in the lowest byte
            // Each byte's top bit set where the byte is at least n; only
            // bytes below 0x80 are told right, the others fail anyway.
            const auto atLeast = [x](uint64_t n) { return (x + kOnes * (0x80 - n)) & kHigh; };
            const uint64_t digit = atLeast('0') & ~atLeast('9' + 1), letter = atLeast('a') & ~atLeast('f' + 1);
            ok = ok && (x & kHigh) == 0 && (digit | letter) == kHigh;
            uint64_t v = (x & kOnes * 0x0F) + ((x >> 6) & kOnes) * 9; // each byte its digit's value
            v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;        // pairs
            v = ((v << 8) | (v >> 16)) & 0x0000FFFF0000FFFFull;       // fours
            return ((v << 16) | (v >> 32)) & 0xFFFFFFFFull;
        };
        p.high = eight(0) << 32 | eight(8);
        p.low = eight(16) << 32 | eight(24);
        return ok;
    }
    static std::string Unpack(const Packed &p)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string id(32, '0');
        for (size_t i = 0; i < 16; ++i) {
            id[15 - i] = kDigits[(p.high >> (4 * i)) & 15];
            id[31 - i] = kDigits[(p.low >> (4 * i)) & 15];
        }
        return id;
    }
};

// One mark of a file. An older copy's mark (table btr_tx) names its
// transaction by number ("#<n>"), its control file by name or path, and
// perhaps its deciding file; its other parts are not named.
struct MarkRow {
    std::string id;
    std::string control;            // as the mark names it
    std::string decider;            // as the mark names it ("" in the oldest marks)
    std::vector<std::string> parts; // the other files, as the mark names them
    bool numbered = false;
    int64_t number = 0;
    int64_t row = 0; // its rowid in btr_mark (0: another table's)
};

// Connections kept for looking at other files' marks (deciding files, the
// parts of a transaction): a reader looks at the same few files again and
// again. One whose file was replaced is made again.
struct Looker {
    sqlite3 *db = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
};
inline constexpr int kLookerWaitMs = 500;

// What other files hold, read once for the many marks of a file whose
// control file is missing (see RecoverMarked) rather than once per mark. A
// mark is proven from reads made after its control file was looked at, each
// after the one before, as when it is looked at alone: a read made earlier
// is made again.
struct Glance {
    long clock = 0;
    long after = 0; // the mark's latest read
    struct Look {
        long at = 0;      // when found missing (0: there)
        std::string half; // what Prove says of it
    };
    std::map<std::string, Look> missing; // by control file
    struct Held {
        long at = 0;
        std::unordered_set<std::string> ids;
    };
    std::map<std::string, Held> files;
};

// Internal: a record that cannot be finished here (a file it needs is
// gone), said and kept: the marked files are used as they are.
inline constexpr int kCannotFinish = -1;
inline constexpr size_t kMostNotices = 100; // the oldest go beyond
enum class Verdict {
    Finished,   // whole, or nothing of it left to do here
    Committing, // its writer is between its commits, beyond the wait
    Finishing,  // another process is finishing it (or holds it to), beyond the
                // wait
    Unknown,    // cannot be told for now (no descriptor left, a file that cannot be
                // read)
    Unfinished, // active and free: to be finished now (the owner lock taken)
    Elsewhere,  // active, over files this one is not (a copy, or moved): finished
                // only where it was written
    Unproven,   // no record of it, and its deciding file does not hold it: the
                // file was put back from an older copy, or holds a half whose
                // record is gone (said)
    Away,       // its deciding file is missing (its folder moved away, or a copy
                // of it whose original went away): held until it is back, or
                // accepted (said)
    Unreadable, // its control file cannot be read, and its deciding file does not
                // hold it: the record may be there (said, held)
    Untrusted,  // its record cannot be read whole and trusted (damaged, cut short,
                // another user's, no regular file, a mark naming no control file or
                // data file), and its deciding file does not hold it: held until its
                // owner finishes it or a person accepts it (said)
    Lost        // the oldest marks without a control file: cannot be finished (said)
};
inline constexpr const char *kAcceptOnceChecked = "accept this file once its rows are checked (glimdb accept)";

// What changes when a data file is written otherwise than by a commit (a
// copy put back in place, a file replaced), and by a few things that leave
// its marks as they were (a chmod, a checkpoint): its identity and the time
// its inode last changed, which commits leave alone until a checkpoint; its
// WAL's identity and the salts of its head, new at each restart of the WAL.
struct Fingerprint {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec changed{};
    dev_t walDev = 0;
    ino_t walIno = 0;
    char salts[8]{};
    bool operator==(const Fingerprint &o) const
    {
        return dev == o.dev && ino == o.ino && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && walDev == o.walDev && walIno == o.walIno &&
               std::memcmp(salts, o.salts, sizeof salts) == 0;
    }
};

// The marks found finished in each file, for the process's next connection
// to it (a file that took part in many transactions is not looked at anew
// at every open), while the file is the one they were found in and the
// deciding files that proved them still hold them: what proved a mark is
// its deciding file's mark, not that file's bytes nor its inode's times.
struct KnownMarks {
    dev_t dev = 0; // the file they were found in
    ino_t ino = 0;
    MarkIds finished; // by the file itself, or by nothing else
    struct Proof {
        Fingerprint as; // the deciding file when its marks were last looked at
        MarkIds marks;
    };
    std::map<std::string, Proof> provedBy; // by deciding file
    bool Knows(std::string_view id) const
    {
        const MarkIds::Key key = MarkIds::KeyOf(id);
        return finished.count(key) ||
               std::any_of(provedBy.begin(), provedBy.end(), [&](const auto &p) { return p.second.marks.count(key); });
    }
    size_t Size() const
    {
        size_t n = finished.size();
        for (const auto &[decider, proof] : provedBy)
            n += proof.marks.size();
        return n;
    }
};

// ControlRecord.cpp
int StatusOfErrno(int e);
bool ReadAt(int fd, std::string &out, size_t most);
bool ReadHeader(int fd, bool &active, std::string &id, bool *damaged = nullptr);
bool IsControlName(const std::string &name);
RecordState ReadRecord(int fd, const std::string &controlFile, std::string &id, std::vector<Part> &parts,
                       std::string *writtenAs = nullptr);
int SettleFd(int fd);
bool CommitLockHeld(int fd);
bool OwnFile(int fd);
bool SameFile(const std::string &path, int fd);

// ControlMarks.cpp
std::string Lexical(const std::string &path);
std::string PathFrom(const std::string &file, const std::string &name);
std::string WrittenPath(const std::string &file, const std::string &name);
std::string OtherPlace(const std::string &file, const std::string &name);
bool NoSuchName(sqlite3 *db, int rc);
std::string NameFrom(const std::string &file, const std::string &other);
std::string Text(sqlite3_stmt *st, int column);
struct MarkChunk {
    size_t most = 1000;
    int64_t after = 0; // the last row read
    bool done = false;
    sqlite3_stmt *st = nullptr; // made once for every chunk
    MarkChunk() = default;
    MarkChunk(const MarkChunk &) = delete;
    MarkChunk &operator=(const MarkChunk &) = delete;
    ~MarkChunk() { sqlite3_finalize(st); }
};
bool MarksOf(sqlite3 *db, std::vector<MarkRow> &marks, bool numberedToo = true, const KnownMarks *skip = nullptr,
             size_t *skipped = nullptr, MarkChunk *chunk = nullptr);
int Holds(sqlite3 *db, const std::string &path, const MarkRow &mark, bool asProof = false);
int Drop(sqlite3 *db, const std::string &path, const MarkRow &mark);
int MarkTable(sqlite3 *db);
int Fence(sqlite3 *db);
MarkRow MarkOfRecord(const std::string &id, const std::string &controlFile);

// ControlVerdict.cpp
int FileHolds(const std::string &path, const MarkRow &mark, bool asProof = false);
std::string DeciderOf(const std::string &file, const MarkRow &mark);
int DeciderHolds(const std::string &file, const MarkRow &mark);
std::string ControlOf(const std::string &file, const MarkRow &mark);
bool IsPart(const std::string &file, const std::vector<Part> &parts);
const std::string *MovedFrom(const std::string &file, const std::vector<Part> &parts);
Verdict Examine(const std::string &file, const std::string &controlFile, const MarkRow &mark, int busyMs,
                int commitWaitMs, int &fd, std::string &why);

// ControlFinish.cpp
// What a finish tried without writing met: the file whose undo would lose
// a row another writer wrote since (that finish holds it), and what the
// finish says of it.
struct Trial {
    std::string heldIn;
    std::string said;
};
int CommitOrRollBack(sqlite3 *db, int status, bool trial = false);
int RecoverHeld(int fd, const std::string &controlFile, int busyMs, const std::string &accepted = "",
                std::vector<std::string> *kept = nullptr, const std::string &keptIn = "", Trial *trial = nullptr);

// ControlAdvice.cpp
std::string Word(const std::string &path);
std::string Names(const std::vector<Part> &parts);
std::string Paths(const std::vector<Part> &parts);
std::string Shown(const std::string &id);
void Queue(const std::string &text);
void SayOfMark(const std::string &file, const std::string &id, const std::string &text);
std::string LinkedText(const std::string &decider);
std::string LostText(const std::string &file, const std::string &id, const std::string &why);
std::string ElsewhereText(const std::string &file, const std::string &id, const std::string &why);
std::string UnreadableText(const std::string &file, const std::string &id, const std::string &why);
std::string UnprovenText(const std::string &file, const std::string &id, const std::string &why);

// ControlState.cpp
void CloseLookers();
int HeldFd(const std::string &controlFile);
// Whether a mark of transaction `id` naming `controlFile` is this process's
// own: the transaction its slot there holds, which it finishes itself. Its
// slot's other marks (a file put back from an older copy) are anybody's.
bool OwnTransaction(const std::string &controlFile, const std::string &id);
extern std::map<std::string, Control> g_controls;
extern std::map<std::string, Looker> g_lookers;
extern Glance *g_glance;
extern std::deque<std::string> g_notices;
extern std::unordered_set<std::string> g_said;
extern std::map<std::string, MarkIds> g_saidMarks;
extern std::set<std::string> g_notOurs;
extern std::set<std::string> g_waitedOut;
extern std::map<std::string, KnownMarks> g_known;

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {
// Each part reaches what they share as its own.
using namespace detail;
} // namespace platform::btrieve::control
