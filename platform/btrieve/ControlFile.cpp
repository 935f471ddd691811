#include "platform/btrieve/ControlFile.h"

#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace platform::btrieve::control {
namespace {

// A path in a line for a person: the word a shell takes for it, so that a
// command of the handbook works with it pasted as written; in the texts'
// encoding (Windows-1252), which every letter of such a word has.
std::string Word(const std::string &path) { return platform::text::fromUtf8(platform::text::ShellWord(path)); }

// A record names its transaction by its identity (16 bytes); one written by
// an older copy (magic ...1) by a number, read as "#<number>".
constexpr char kMagic[8] = {'T', 'D', 'R', 'B', 'T', 'X', '2', '\0'};
constexpr char kMagicNumbered[8] = {'T', 'D', 'R', 'B', 'T', 'X', '1', '\0'};
// After the checksum of a record over several folders: the path it was
// written as, bound to its identity (bytes a longer record left behind are
// never taken for it). Readers that do not know it stop at the checksum.
constexpr char kMagicWrittenAs[8] = {'T', 'D', 'R', 'B', 'T', 'X', 'P', '\0'};
constexpr size_t kStateAt = sizeof kMagic;
constexpr size_t kIdAt = kStateAt + 4;
constexpr size_t kIdBytes = 16;
constexpr size_t kHeaderSize = kIdAt + kIdBytes;
constexpr uint32_t kActive = 1, kSettled = 0;
constexpr int kSlots = 64;
// The previous format's programs take any ".btrtx-N" whose record is not
// of their format for a free slot and write over it: a record of this
// format lives under a name of its own. Records of that format are still
// read where their marks name them.
constexpr const char *kSlotName = ".btrtx2-";
// The commit lock: one byte far past any record, locked by the writer's
// open file description only between its commits.
constexpr off_t kCommitLockAt = off_t{1} << 40;

struct Control {
    int fd = -1;
    std::string path;
};
std::map<std::string, Control> g_controls; // by folder

int StatusOfErrno(int e) { return e == ENOSPC || e == EDQUOT ? BTR_DISK_FULL : BTR_IO_ERROR; }

void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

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

uint64_t Checksum(const char *p, size_t n)
{
    uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

bool ReadAt(int fd, std::string &out, size_t most)
{
    out.clear();
    char buf[65536];
    for (off_t at = 0; out.size() < most;) {
        const ssize_t n = pread(fd, buf, std::min(sizeof buf, most - out.size()), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return true;
}

bool WriteAll(int fd, const std::string &data, off_t at)
{
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out;
}

bool Unhex(const std::string &hex, std::string &out)
{
    out.clear();
    if (hex.size() != 2 * kIdBytes)
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Whether a record's head (its magic, state and identity) is damaged: a
// slot never written is empty (or, its first record failed, holds a settled
// state alone), and a settled record keeps its head, so one cut short, of
// no magic or of no state known, says nothing true of its transaction.
bool HeadDamaged(const std::string &raw)
{
    if (raw.empty())
        return false;
    const bool sized = raw.size() >= sizeof kMagic;
    const bool numbered = sized && std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    const bool ours = sized && std::memcmp(raw.data(), kMagic, sizeof kMagic) == 0;
    const uint64_t state = Reader{raw, kStateAt}.Number(4);
    if (!numbered && !ours)
        return !(raw.size() == kStateAt + 4 && state == kSettled && raw.find_first_not_of('\0') == std::string::npos);
    return raw.size() < (numbered ? kIdAt + 8 : kHeaderSize) || (state != kActive && state != kSettled);
}

// What the identity field of a record's head says ("" when it is cut off).
std::string IdField(const std::string &raw)
{
    if (raw.size() >= kIdAt + 8 && std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0)
        return "#" + std::to_string(Reader{raw, kIdAt}.Number(8));
    return raw.size() >= kHeaderSize ? Hex(reinterpret_cast<const unsigned char *>(raw.data()) + kIdAt, kIdBytes)
                                     : std::string();
}

// The state and transaction of a record, without its parts: what decides
// whether a mark's transaction is the one the control file holds. A settled
// record keeps the identity of its last transaction. `damaged` tells a head
// that says nothing true (then neither active nor of a transaction).
bool ReadHeader(int fd, bool &active, std::string &id, bool *damaged = nullptr)
{
    active = false;
    id.clear();
    std::string raw;
    if (!ReadAt(fd, raw, kHeaderSize))
        return false;
    const bool harmed = HeadDamaged(raw);
    if (damaged)
        *damaged = harmed;
    if (harmed || raw.size() < kIdAt + 8)
        return true;
    active = Reader{raw, kStateAt}.Number(4) == kActive;
    id = IdField(raw);
    return true;
}

enum class RecordState { None, Active, Damaged };

// A file of another folder is named by the path it had, then "/./", then
// its path relative to the naming file's folder: "/s/other/./../site/A.bt6".
// Canonical paths never hold "/./", and a reader that knows only paths
// still opens the file where it was.
constexpr const char *kRelativeFrom = "/./";

// A path with its "." and ".." taken out, as written: the folder it starts
// from is canonical, so no link stands between.
std::string Lexical(const std::string &path)
{
    std::vector<std::string> kept;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : kept)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// The path of a file that a mark of `file`, or a record of control file
// `file`, names: a name alone is a file of its own folder, and a file of
// another folder is found from `file`'s folder, wherever the two went
// together, else where it was written (`file` reached through another path,
// a bind mount say, or its folder gone elsewhere alone). A bare path is a
// name written before that.
std::string PathFrom(const std::string &file, const std::string &name)
{
    if (name.find('/') == std::string::npos)
        return FolderOf(file) + "/" + name;
    if (const size_t at = name.find(kRelativeFrom); at != std::string::npos) {
        const std::string tail = name.substr(at + std::strlen(kRelativeFrom));
        const std::string here = Lexical(FolderOf(file) + "/" + tail);
        struct stat st {};
        if (lstat(here.c_str(), &st) == 0)
            return here;
        const std::string written = Lexical(name.substr(0, at) + "/" + tail);
        return lstat(written.c_str(), &st) == 0 ? written : here;
    }
    return name;
}

// Where a file named so was when it was written: what a person is told to
// put back.
std::string WrittenPath(const std::string &file, const std::string &name)
{
    if (const size_t at = name.find(kRelativeFrom); at != std::string::npos && name.front() == '/')
        return Lexical(name.substr(0, at) + "/" + name.substr(at + std::strlen(kRelativeFrom)));
    return PathFrom(file, name);
}

// The other file a name of another folder may mean: the place it was
// written, when something else than PathFrom's choice stands there (a
// folder reached through a bind mount beside a folder of its own); ""
// otherwise.
std::string OtherPlace(const std::string &file, const std::string &name)
{
    const std::string chosen = PathFrom(file, name), written = WrittenPath(file, name);
    struct stat a {}, b {};
    if (written == chosen || lstat(written.c_str(), &b) != 0 ||
        (lstat(chosen.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino))
        return {};
    return written;
}

// Control files are ".btrtx2-N" (".btrtx-N" of the previous format): a mark
// naming anything else is not followed.
bool IsControlName(const std::string &name)
{
    for (const char *head : {kSlotName, ".btrtx-"}) {
        const std::string h = head;
        if (name.size() > h.size() && name.compare(0, h.size(), h) == 0 &&
            name.find_first_not_of("0123456789", h.size()) == std::string::npos)
            return true;
    }
    return false;
}

// What binds the path a record was written as to its transaction.
uint64_t WrittenAsSum(const char *id, const std::string &path)
{
    std::string bound(id, kIdBytes);
    bound += path;
    return Checksum(bound.data(), bound.size());
}

// The transaction a control file holds. A record whose head is damaged or
// that fails its checksum (or cannot be read) is Damaged: `id` then holds
// what its identity field says, "" when even that is gone. `writtenAs` gets the
// path the record was written as, when it says it (a record over several
// folders), else "".
RecordState ReadRecord(int fd, const std::string &controlFile, std::string &id, std::vector<Part> &parts,
                       std::string *writtenAs = nullptr)
{
    id.clear();
    parts.clear();
    if (writtenAs)
        writtenAs->clear();
    std::string raw;
    // A settled record is read no further than its head, however long the
    // transaction it last held.
    for (const size_t most : {kHeaderSize, SIZE_MAX}) {
        if (!ReadAt(fd, raw, most))
            return RecordState::Damaged;
        if (HeadDamaged(raw)) {
            id = IdField(raw);
            return RecordState::Damaged;
        }
        if (raw.size() < kStateAt + 4 || Reader{raw, kStateAt}.Number(4) != kActive)
            return RecordState::None;
    }
    const bool numbered = std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    Reader r{raw, kStateAt + 4};
    if (numbered) {
        id = "#" + std::to_string(r.Number(8));
    } else if (raw.size() >= kHeaderSize) {
        id = Hex(reinterpret_cast<const unsigned char *>(raw.data()) + kIdAt, kIdBytes);
        r.at = kHeaderSize;
    } else {
        r.ok = false;
    }
    const uint64_t count = r.Number(4);
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        Part p;
        p.path = PathFrom(controlFile, r.Bytes());
        p.undo = r.Bytes();
        parts.push_back(std::move(p));
    }
    const size_t end = r.at;
    const uint64_t sum = r.Number(8);
    if (!r.ok || sum != Checksum(raw.data() + kStateAt, end - kStateAt)) {
        parts.clear();
        return RecordState::Damaged;
    }
    if (writtenAs && !numbered && raw.size() - r.at >= sizeof kMagicWrittenAs &&
        std::memcmp(raw.data() + r.at, kMagicWrittenAs, sizeof kMagicWrittenAs) == 0) {
        r.at += sizeof kMagicWrittenAs;
        const std::string path = r.Bytes();
        if (r.Number(8) == WrittenAsSum(raw.data() + kIdAt, path) && r.ok)
            *writtenAs = path;
    }
    return RecordState::Active;
}

// Past this, a settled record of this format is cut back to its head.
constexpr off_t kLongRecord = 64 * 1024;

int SettleFd(int fd)
{
    std::string state;
    Put32(state, kSettled);
    if (!WriteAll(fd, state, static_cast<off_t>(kStateAt)))
        return StatusOfErrno(errno);
    // A settled slot costs what a fresh one does: a long record goes, its
    // head kept (the identity of its last transaction), once the settling
    // is on disk, so that no crash leaves an active record cut short.
    struct stat st {};
    std::string head;
    if (fstat(fd, &st) == 0 && st.st_size > kLongRecord && ReadAt(fd, head, sizeof kMagic) &&
        head == std::string(kMagic, sizeof kMagic) && fdatasync(fd) == 0) {
        const int cut = ftruncate(fd, static_cast<off_t>(kHeaderSize)); // or left long: read to its state only
        (void)cut;
    }
    return BTR_OK;
}

bool CommitLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool CommitLockHeld(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A row of the part that another writer wrote since the part's commit (one
// that does not look at the marks: a program of the previous format): the
// undo would lose it. Held until a person has looked at it; once told to
// (`keep`), the undo leaves that writer's rows as they are.
struct Theirs {
    bool keep = false;
    std::vector<std::string> rows; // as a person reads them
};

std::string Printable(const unsigned char *p, int n)
{
    while (n > 0 && p[n - 1] == ' ')
        --n;
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\' && p[i] != '\'') {
            out += static_cast<char>(p[i]);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            out += hex;
        }
    }
    return out;
}

// The row a conflict is about: by its first key (column k0), else by its id.
std::string ConflictRow(int conflict, sqlite3_changeset_iter *it)
{
    const char *table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    if (sqlite3changeset_op(it, &table, &columns, &op, &indirect) != SQLITE_OK)
        return "a row";
    const auto value = [&](int column) {
        sqlite3_value *v = nullptr;
        if (column < columns) {
            if (op == SQLITE_INSERT)
                sqlite3changeset_new(it, column, &v);
            else
                sqlite3changeset_old(it, column, &v);
            if (!v && (conflict == SQLITE_CHANGESET_DATA || conflict == SQLITE_CHANGESET_CONFLICT))
                sqlite3changeset_conflict(it, column, &v);
        }
        return v;
    };
    if (sqlite3_value *key = value(2); key && sqlite3_value_type(key) == SQLITE_BLOB)
        return "the row of key '" +
               Printable(static_cast<const unsigned char *>(sqlite3_value_blob(key)), sqlite3_value_bytes(key)) + "'";
    if (sqlite3_value *id = value(0); id && sqlite3_value_type(id) == SQLITE_INTEGER)
        return "row " + std::to_string(sqlite3_value_int64(id));
    return "a row";
}

int OnTheirs(void *context, int conflict, sqlite3_changeset_iter *it)
{
    auto *theirs = static_cast<Theirs *>(context);
    theirs->rows.push_back(ConflictRow(conflict, it));
    return theirs->keep ? SQLITE_CHANGESET_OMIT : SQLITE_CHANGESET_ABORT;
}

// Only a file of this user is trusted to say what to write in our files.
bool OwnFile(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Whether a failed prepare failed for want of the mark table or of a
// column (a file never marked, or marked by an older copy), not for a
// passing error.
bool NoSuchName(sqlite3 *db, int rc)
{
    const char *message = sqlite3_errmsg(db);
    return (rc & 0xFF) == SQLITE_ERROR && message &&
           (std::strstr(message, "no such table") || std::strstr(message, "no such column") ||
            std::strstr(message, "has no column"));
}

// How a file's mark (or a control file's record) names another file: by
// its name when both are in one folder, else relative to the folder (see
// kRelativeFrom), so that folders moved or copied together name their own.
std::string NameFrom(const std::string &file, const std::string &other)
{
    const std::string from = FolderOf(file), to = FolderOf(other);
    if (from == to)
        return FileName(other);
    size_t common = 0; // the folders' common head, up to a separator of both
    for (size_t i = 1; i <= std::min(from.size(), to.size()) && from[i - 1] == to[i - 1]; ++i)
        if ((i == from.size() || from[i] == '/') && (i == to.size() || to[i] == '/'))
            common = i;
    std::string up;
    for (size_t i = common; i < from.size(); ++i)
        if (from[i] == '/')
            up += "../";
    return from + kRelativeFrom + up + other.substr(common + (common < other.size() && other[common] == '/'));
}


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
};

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string Text(sqlite3_stmt *st, int column)
{
    const unsigned char *t = sqlite3_column_text(st, column);
    return t ? reinterpret_cast<const char *>(t) : "";
}

// Every mark of a file; false without a mark table. The fence row (no
// identity) is no mark. Marks in `skip` are counted in `skipped`, not read.
bool MarksOf(sqlite3 *db, std::vector<MarkRow> &marks, bool numberedToo = true,
             const std::unordered_set<std::string> *skip = nullptr, size_t *skipped = nullptr)
{
    marks.clear();
    bool tables = false;
    sqlite3_stmt *st = nullptr;
    const auto kept = [&](const std::string &id) {
        if (!skip || !skip->count(id))
            return true;
        ++*skipped;
        return false;
    };
    if (sqlite3_prepare_v2(db, "SELECT id, control, decider, parts FROM btr_mark WHERE id <> ''", -1, &st, nullptr) ==
        SQLITE_OK) {
        tables = true;
        while (sqlite3_step(st) == SQLITE_ROW)
            if (std::string id = Text(st, 0); kept(id))
                marks.push_back({std::move(id), Text(st, 1), Text(st, 2), SplitLines(Text(st, 3)), false, 0});
    }
    sqlite3_finalize(st);
    if (!numberedToo)
        return tables;
    st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT journal, tx, decider FROM btr_tx WHERE tx <> 0", -1, &st, nullptr);
    if (rc != SQLITE_OK) { // the oldest table names no deciding file
        sqlite3_finalize(st);
        st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT journal, tx, NULL FROM btr_tx WHERE tx <> 0", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        tables = true;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int64_t n = sqlite3_column_int64(st, 1);
            if (std::string id = "#" + std::to_string(n); kept(id))
                marks.push_back({std::move(id), Text(st, 0), Text(st, 2), {}, true, n});
        }
    }
    sqlite3_finalize(st);
    return tables;
}

// Prepares a statement on a file's mark, bound to it: `numberedSql` for an
// older copy's mark (?1 its number, ?2-?4 the ways it may name its control
// file), `sql` for a mark (?1 its identity).
int OnMark(sqlite3 *db, const std::string &path, const MarkRow &mark, const char *numberedSql, const char *sql,
           sqlite3_stmt *&st)
{
    st = nullptr;
    const int rc = sqlite3_prepare_v2(db, mark.numbered ? numberedSql : sql, -1, &st, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    if (mark.numbered) {
        const std::string control = PathFrom(path, mark.control);
        const std::string name = NameFrom(path, control);
        sqlite3_bind_int64(st, 1, mark.number);
        sqlite3_bind_text(st, 2, mark.control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
    }
    return SQLITE_OK;
}

// Whether `db` (the file at `path`) holds the mark: 1, 0, or -1 when it
// cannot be told. As proof from a deciding file, a mark of the previous
// format counts as held when that file's mark of the same control file is
// of that transaction or a later one: that format kept one mark per control
// file, whose numbers rise, and a later transaction of it began only once
// this one was finished (an undo takes out the marks it undoes).
int Holds(sqlite3 *db, const std::string &path, const MarkRow &mark, bool asProof = false)
{
    sqlite3_stmt *st = nullptr;
    int rc = OnMark(db, path, mark,
                    asProof ? "SELECT 1 FROM btr_tx WHERE tx >= ?1 AND journal IN (?2, ?3, ?4)"
                            : "SELECT 1 FROM btr_tx WHERE tx = ?1 AND journal IN (?2, ?3, ?4)",
                    "SELECT 1 FROM btr_mark WHERE id = ?1", st);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return NoSuchName(db, rc) ? 0 : -1; // no table: never marked
    }
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? 1 : rc == SQLITE_DONE ? 0 : -1;
}

int Drop(sqlite3 *db, const std::string &path, const MarkRow &mark)
{
    sqlite3_stmt *st = nullptr;
    int rc = OnMark(db, path, mark, "DELETE FROM btr_tx WHERE tx = ?1 AND journal IN (?2, ?3, ?4)",
                    "DELETE FROM btr_mark WHERE id = ?1", st);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    sqlite3_finalize(st);
    return rc == SQLITE_OK || NoSuchName(db, rc) ? static_cast<int>(BTR_OK) : StatusOf(rc);
}

// The mark table inside the file's open write transaction.
int MarkTable(sqlite3 *db) { return StatusOf(ExecSql(db, kMarkTableSql)); }

// Writes the file's fence row inside the open transaction, so that its
// commit writes the WAL past whatever a failed commit left there.
int Fence(sqlite3 *db)
{
    int status = MarkTable(db);
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "INSERT OR REPLACE INTO btr_mark(id, control, decider, parts) "
                                      "VALUES('', '', '', hex(randomblob(8)))"));
    return status;
}

// Ends a write transaction opened on a connection of our own.
int CommitOrRollBack(sqlite3 *db, int status)
{
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "COMMIT"));
    if (status != BTR_OK && !sqlite3_get_autocommit(db))
        ExecSql(db, "ROLLBACK");
    return status;
}

// The mark of transaction `id` as a record's finisher looks for it.
MarkRow MarkOfRecord(const std::string &id, const std::string &controlFile)
{
    MarkRow m;
    m.id = id;
    m.control = controlFile;
    if (id.size() > 1 && id[0] == '#') {
        m.numbered = true;
        m.number = std::stoll(id.substr(1));
    }
    return m;
}

// Undoes the part in `db` when the file holds the transaction's mark and
// drops the mark; a file without the mark is fenced. One transaction. A
// row written since by another writer holds the undo (85, the rows in
// `theirs`) unless `theirs` keeps them.
int UndoPart(sqlite3 *db, const Part &part, const MarkRow &mark, Theirs &theirs)
{
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    const int held = Holds(db, part.path, mark);
    int status = held < 0 ? static_cast<int>(BTR_IO_ERROR) : static_cast<int>(BTR_OK);
    if (held > 0) {
        theirs.rows.clear();
        const int arc = part.undo.empty() ? SQLITE_OK
                                          : sqlite3changeset_apply(db, static_cast<int>(part.undo.size()),
                                                                   const_cast<char *>(part.undo.data()), nullptr,
                                                                   OnTheirs, &theirs);
        status = !theirs.keep && !theirs.rows.empty() ? static_cast<int>(BTR_FILE_IN_USE) : StatusOf(arc);
        if (status == BTR_OK)
            status = Drop(db, part.path, mark);
    } else if (held == 0) {
        status = Fence(db);
    }
    return CommitOrRollBack(db, status);
}

// Whether the deciding file holds the mark: then the transaction committed
// whole. One without it is fenced first, so that it never gains the mark
// later from a commit a failed sync left in its WAL.
int Decide(sqlite3 *db, const std::string &file, const MarkRow &mark, bool &whole)
{
    whole = false;
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    const int held = Holds(db, file, mark);
    int status = held < 0 ? static_cast<int>(BTR_IO_ERROR) : static_cast<int>(BTR_OK);
    whole = held > 0;
    if (held == 0)
        status = Fence(db);
    return CommitOrRollBack(db, status);
}

// A connection of its own to a file of a transaction; none, with `gone`
// set, when the file is not there. A link at its name is not followed (46).
int Connection(const std::string &path, int busyMs, sqlite3 *&db, bool &gone)
{
    db = nullptr;
    gone = false;
    std::string file;
    if (const int status = DataFilePath(path, file); status != BTR_OK) {
        gone = status == BTR_FILE_NOT_FOUND;
        return gone ? static_cast<int>(BTR_OK) : status;
    }
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        gone = errno == ENOENT || errno == ENOTDIR;
        return gone ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    }
    if (const int status = CheckHeader(file); status != BTR_OK)
        return status; // never a file that is not a data file, whatever a record names
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr);
    if (rc != SQLITE_OK) {
        const int status = OpenFailure(db, file);
        sqlite3_close_v2(db);
        db = nullptr;
        return status;
    }
    sqlite3_busy_timeout(db, busyMs);
    ExecSql(db, "PRAGMA synchronous=FULL");
    return BTR_OK;
}

// Connections kept for looking at other files' marks (deciding files, the
// parts of a transaction): a reader looks at the same few files again and
// again. One whose file was replaced is made again.
struct Looker {
    sqlite3 *db = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
};
std::map<std::string, Looker> g_lookers;
constexpr size_t kMostLookers = 32;
constexpr int kLookerWaitMs = 500;

void CloseLookers()
{
    for (auto &[path, l] : g_lookers)
        sqlite3_close_v2(l.db);
    g_lookers.clear();
}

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
Glance *g_glance = nullptr;

// Every mark's identity in a file, as last committed; false when it cannot
// be told.
bool IdsOf(sqlite3 *db, std::unordered_set<std::string> &ids)
{
    ids.clear();
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id FROM btr_mark", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return NoSuchName(db, rc); // never marked
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids.insert(Text(st, 0));
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

// Whether the file at `path` holds the mark, as last committed: 1, 0, -1
// when it cannot be told, -2 when the file is not there, -3 when it is no
// data file (never opened to write, whatever a mark names), -4 when a
// symbolic link stands at its name (never followed).
int FileHolds(const std::string &path, const MarkRow &mark, bool asProof = false)
{
    Glance::Held *glanced = g_glance && !mark.numbered ? &g_glance->files[path] : nullptr;
    if (glanced && glanced->at > g_glance->after) {
        g_glance->after = glanced->at;
        return glanced->ids.count(mark.id) ? 1 : 0;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? -2 : -1;
    auto it = g_lookers.find(path);
    if (it != g_lookers.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
        sqlite3_close_v2(it->second.db);
        g_lookers.erase(it);
        it = g_lookers.end();
    }
    if (it == g_lookers.end()) {
        if (g_lookers.size() >= kMostLookers)
            CloseLookers();
        sqlite3 *db = nullptr;
        std::string file;
        if (struct stat at {}; lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode))
            return -4;
        if (DataFilePath(path, file) != BTR_OK)
            return -1;
        if (const int header = CheckHeader(file); header != BTR_OK)
            return header == BTR_NOT_A_BTRIEVE_FILE ? -3 : -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr) !=
            SQLITE_OK) {
            sqlite3_close_v2(db);
            return -1;
        }
        // A reader waits only while a WAL is reset or recovered (its last
        // connection closing, say), which takes a moment.
        sqlite3_busy_timeout(db, kLookerWaitMs);
        it = g_lookers.emplace(path, Looker{db, st.st_dev, st.st_ino}).first;
    }
    if (glanced && IdsOf(it->second.db, glanced->ids)) {
        glanced->at = g_glance->after = ++g_glance->clock;
        return glanced->ids.count(mark.id) ? 1 : 0;
    }
    return Holds(it->second.db, path, mark, asProof);
}

// The deciding file a mark names. The previous format named it by its name
// in the folder of the control file (the transaction's first file's).
std::string DeciderOf(const std::string &file, const MarkRow &mark)
{
    if (mark.numbered)
        return FolderOf(PathFrom(file, mark.control)) + "/" + FileName(mark.decider);
    return PathFrom(file, mark.decider);
}

// Whether the marked file is also the file at the place its mark was
// written from (another path to its folder, a bind mount): a copy or a
// moved file is not.
bool AlsoWhereWritten(const std::string &file, const std::string &name)
{
    const size_t at = name.find(kRelativeFrom);
    if (at == std::string::npos || name.front() != '/')
        return false;
    const std::string was = Lexical(name.substr(0, at) + "/" + FileName(file));
    struct stat a {}, b {};
    return stat(file.c_str(), &a) == 0 && stat(was.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the mark's deciding file proves it whole: as FileHolds; for a
// file that is also where its mark was written, at either place the name
// of its deciding file may mean (see OtherPlace).
int DeciderHolds(const std::string &file, const MarkRow &mark)
{
    const std::string decider = DeciderOf(file, mark);
    if (decider == file)
        return 1;
    const int holds = FileHolds(decider, mark, true);
    if (holds > 0 || mark.numbered || !AlsoWhereWritten(file, mark.decider))
        return holds;
    const std::string there = OtherPlace(file, mark.decider);
    return !there.empty() && FileHolds(there, mark, true) > 0 ? 1 : holds;
}

// The control file of a mark. Where the place written in the mark and the
// place relative to the file are two control files, the one that holds the
// mark's active record decides, a live one first (its writer between its
// commits, or someone finishing it), then one that cannot be read: either
// may be the writer's.
std::string ControlOf(const std::string &file, const MarkRow &mark)
{
    const std::string here = PathFrom(file, mark.control), there = OtherPlace(file, mark.control);
    if (there.empty())
        return here;
    std::string chosen = here;
    int best = 0;
    for (const std::string &place : {here, there}) {
        int rank = 0;
        const int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        bool active = false;
        std::string current;
        if (fd < 0)
            rank = errno == EACCES || errno == EPERM ? 1 : 0;
        else if (ReadHeader(fd, active, current) && active && current == mark.id)
            rank = CommitLockHeld(fd) || flock(fd, LOCK_SH | LOCK_NB) != 0 ? 3 : 2;
        if (fd >= 0)
            ::close(fd);
        if (rank > best) {
            best = rank;
            chosen = place;
        }
    }
    return chosen;
}

// Whether a record's files include the file where its mark was met (a copy
// of one of them, or one moved since, is not it).
bool IsPart(const std::string &file, const std::vector<Part> &parts)
{
    struct stat mine {};
    const bool known = stat(file.c_str(), &mine) == 0;
    for (const Part &p : parts) {
        struct stat st {};
        if (p.path == file ||
            (known && stat(p.path.c_str(), &st) == 0 && st.st_dev == mine.st_dev && st.st_ino == mine.st_ino))
            return true;
    }
    return false;
}

// The file of a record, of the same name as `file`, that is not there: the
// place `file` may have been moved from.
const std::string *MovedFrom(const std::string &file, const std::vector<Part> &parts)
{
    for (const Part &p : parts) {
        struct stat st {};
        if (FileName(p.path) == FileName(file) && stat(p.path.c_str(), &st) != 0 &&
            (errno == ENOENT || errno == ENOTDIR))
            return &p.path;
    }
    return nullptr;
}

std::string Names(const std::vector<Part> &parts)
{
    std::string names;
    for (const Part &p : parts)
        names += (names.empty() ? "" : ", ") + FileName(p.path);
    return names;
}

std::string Paths(const std::vector<Part> &parts)
{
    std::string paths;
    for (const Part &p : parts)
        paths += (paths.empty() ? "" : ", ") + Word(p.path);
    return paths;
}

// A transaction as a person reads it: the first half of its identity is
// plenty to tell it; an older copy's by its number.
std::string Shown(const std::string &id) { return !id.empty() && id[0] == '#' ? id.substr(1) : id.substr(0, 16); }

bool SameFile(const std::string &path, int fd)
{
    struct stat named {}, open {};
    return stat(path.c_str(), &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// What a file of another folder than a record's says, by its own mark, of
// whose part it holds: none; this record's (its mark names this control
// file: the two stayed, or went, together); another record's that is there
// (this record is a copy's, the file the original's); or a record that is
// not there, whose folder went away or of which this record is a copy
// whose original went away: nothing tells, and nothing is written.
enum class Owner { None, This, Another, Away };

// `named` gets the control file the mark names where it was written.
Owner OwnerOf(sqlite3 *db, const std::string &path, const MarkRow &mark, int fd, std::string &named)
{
    named.clear();
    std::string written;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT control FROM btr_mark WHERE id = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            named = PathFrom(path, Text(st, 0));
            written = WrittenPath(path, Text(st, 0));
        }
    }
    sqlite3_finalize(st);
    struct stat there {};
    if (named.empty())
        return Owner::None;
    if (SameFile(named, fd))
        return Owner::This;
    const bool another = stat(named.c_str(), &there) == 0;
    named = written;
    return another ? Owner::Another : Owner::Away;
}

// Internal: a record that cannot be finished here (a file it needs is
// gone), said and kept: the marked files are used as they are.
constexpr int kCannotFinish = -1;

// Finishes the active transaction of a control file whose owner lock this
// process holds: when its deciding file (the first part, committed last)
// holds its mark, it committed whole and stays; otherwise the deciding file
// is fenced and the transaction undone in every other file, on connections
// of its own. Settled once done. A damaged record, or one whose files are
// not all there, is said and left as it is.
// `accepted` is a file of the record, missing, whose part a person
// accepted where it went: nothing is left to do for it. `kept` (a person
// accepted file `keptIn`) lets the undo keep that file's rows another
// writer wrote since, and gets them; any other such row holds the record,
// said.
int RecoverHeld(int fd, const std::string &controlFile, int busyMs, const std::string &accepted = "",
                std::vector<std::string> *kept = nullptr, const std::string &keptIn = "")
{
    std::string id, writtenAs;
    std::vector<Part> parts;
    const RecordState state = ReadRecord(fd, controlFile, id, parts, &writtenAs);
    if (state == RecordState::None)
        return BTR_OK;
    if (state == RecordState::Damaged) {
        Say(controlFile + " damaged " + id,
            "transaction " + Shown(id) + " of " + Word(controlFile) +
                " cannot be finished: its control file is damaged; the files marked with it may hold part of it");
        return BTR_IO_ERROR;
    }
    const MarkRow mark = MarkOfRecord(id, controlFile);
    const auto gone = [&](const std::string &file, const char *what, const char *orElse) {
        Say(controlFile + " gone " + id + " " + file, "transaction " + Shown(id) + " over " + Names(parts) + " of " +
                                                          Word(controlFile) + " cannot be finished: " + what + " " +
                                                          Word(file) + " is missing; its record is kept until it is back" +
                                                          orElse);
        return kCannotFinish;
    };
    sqlite3 *db = nullptr;
    bool whole = true, missing = false;
    int status = BTR_OK;
    if (!parts.empty()) {
        status = Connection(parts.front().path, busyMs, db, missing);
        if (missing)
            return gone(parts.front().path, "its deciding file", "");
        if (status == BTR_OK)
            status = Decide(db, parts.front().path, mark, whole);
        sqlite3_close_v2(db);
    }
    // A file of another folder is written only when its own mark names this
    // record, or, without a mark, to fence it where the record was written.
    const bool here = writtenAs.empty() || SameFile(writtenAs, fd);
    bool anyGone = false;
    for (size_t i = 1; status == BTR_OK && !whole && i < parts.size(); ++i) {
        status = Connection(parts[i].path, busyMs, db, missing);
        if (missing) {
            if (parts[i].path != accepted)
                anyGone = gone(parts[i].path, "its file",
                               "; if it went elsewhere for good, accept it where it is once its rows are checked "
                               "(glimdb accept)") != BTR_OK;
        } else if (status == BTR_OK) {
            std::string named;
            const Owner owner = mark.numbered || FolderOf(parts[i].path) == FolderOf(controlFile)
                                    ? Owner::This
                                    : OwnerOf(db, parts[i].path, mark, fd, named);
            if (owner == Owner::This || (owner == Owner::None && here)) {
                Theirs theirs{kept && IsPart(keptIn, {parts[i]}), {}};
                status = UndoPart(db, parts[i], mark, theirs);
                if (theirs.keep)
                    for (const std::string &row : theirs.rows)
                        kept->push_back(Word(parts[i].path) + ": " + row);
                else if (!theirs.rows.empty())
                    Say(controlFile + " theirs " + id + " " + parts[i].path,
                        "transaction " + Shown(id) + " over " + Names(parts) + " of " + Word(controlFile) +
                            " cannot be undone in " + Word(parts[i].path) + ": " + theirs.rows.front() +
                            " was written there since by a program that does not look at the marks (an older copy "
                            "of the record manager), and the undo would lose it; the file is held until a person "
                            "has checked that row: glimdb accept " + Word(parts[i].path) +
                            " then finishes the transaction and keeps it");
            } else if (owner == Owner::Away) {
                Say(controlFile + " away " + id + " " + parts[i].path,
                    "transaction " + Shown(id) + " over " + Names(parts) + " of " + Word(controlFile) +
                        " is not finished in " + Word(parts[i].path) + ": its mark there names the control file " +
                        Word(named) + ", which is missing; put its folder back at " + Word(FolderOf(named)) +
                        " (the next program finishes it)");
                anyGone = true;
            }
        }
        sqlite3_close_v2(db);
    }
    if (status == BTR_OK && anyGone)
        return kCannotFinish;
    if (status == BTR_OK)
        status = SettleFd(fd);
    return status;
}

std::deque<std::string> g_notices;
std::unordered_set<std::string> g_said;
constexpr size_t kMostNotices = 100; // the oldest go beyond

void Queue(const std::string &text)
{
    if (g_notices.size() >= kMostNotices)
        g_notices.pop_front();
    g_notices.push_back(text);
}

int HeldFd(const std::string &controlFile)
{
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            return c.fd;
    return -1;
}

} // namespace

void Say(const std::string &key, const std::string &text)
{
    if (g_said.insert(key).second)
        Queue(text);
}

bool TakeNotice(std::string &text)
{
    if (g_notices.empty())
        return false;
    text = std::move(g_notices.front());
    g_notices.pop_front();
    return true;
}

std::string NewTransaction()
{
    unsigned char bytes[kIdBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        // No entropy to be had: the clock, the process and a count, hashed.
        static uint64_t count = 0;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const std::string seed = std::to_string(ts.tv_sec) + "." + std::to_string(ts.tv_nsec) + "." +
                                 std::to_string(getpid()) + "." + std::to_string(++count);
        const uint64_t a = Checksum(seed.data(), seed.size());
        const uint64_t b = Checksum(reinterpret_cast<const char *>(&a), sizeof a) ^ static_cast<uint64_t>(ts.tv_nsec);
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    return Hex(bytes, sizeof bytes);
}

int BeginCommits(const std::string &controlFile)
{
    const int fd = HeldFd(controlFile);
    return fd >= 0 && CommitLock(fd, F_WRLCK) ? static_cast<int>(BTR_OK) : static_cast<int>(BTR_IO_ERROR);
}

void EndCommits(const std::string &controlFile)
{
    if (const int fd = HeldFd(controlFile); fd >= 0)
        CommitLock(fd, F_UNLCK);
}

int Recover(const std::string &controlFile, int busyMs)
{
    const int fd = HeldFd(controlFile);
    return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : RecoverHeld(fd, controlFile, busyMs);
}

void SetAside(const std::string &controlFile)
{
    for (auto it = g_controls.begin(); it != g_controls.end(); ++it)
        if (it->second.path == controlFile) {
            ::close(it->second.fd); // the owner lock goes with it
            g_controls.erase(it);
            return;
        }
}

int FinishSetAside(const std::string &controlFile, const std::string &id, int busyMs)
{
    int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Given to another user meanwhile (root's way out for that user): read
    // to learn whether anyone finished it.
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(controlFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    const bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool active = false;
    std::string current;
    int status = ReadHeader(fd, active, current) ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    if (status == BTR_OK && active && current == id)
        status = owner && OwnFile(fd) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR
                     ? RecoverHeld(fd, controlFile, busyMs)
                     : static_cast<int>(BTR_FILE_IN_USE);
    ::close(fd);
    return status == kCannotFinish ? static_cast<int>(BTR_OK) : status; // said: nothing more this process can do
}

std::string ControlFileFor(const std::string &firstFile, int &status)
{
    status = BTR_OK;
    const std::string folder = FolderOf(firstFile);
    if (const auto it = g_controls.find(folder); it != g_controls.end())
        return it->second.path;
    // Readable where the data files are, so that another user can tell why
    // a transaction of ours cannot be finished; written by its owner only.
    struct stat data {};
    const mode_t mode = stat(firstFile.c_str(), &data) == 0 ? (data.st_mode & 0644) | 0600 : 0600;
    // A slot that no transaction can use (a damaged record, no regular file
    // at its name) is passed by without counting: only slots in use count.
    for (int i = 0, counted = 0; counted < kSlots && i < kSlots * 64; ++i, ++counted) {
        const std::string path = folder + "/" + kSlotName + std::to_string(i);
        bool created = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 && (errno == ELOOP || errno == EISDIR || errno == EACCES || errno == EPERM))
                --counted; // no slot of this user's: another user's slots take none of its own
            if (fd < 0)
                continue;
        }
        if (fd < 0) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EROFS) {
                status = errno == EACCES || errno == EROFS ? BTR_ACCESS_DENIED : BTR_DISK_FULL;
                return {};
            }
            continue;
        }
        if (!OwnFile(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            counted -= !OwnFile(fd);
            ::close(fd); // another user's, or another process's for now
            continue;
        }
        if (created) {
            fchmod(fd, mode); // the umask took its share at the open
            // A new name lasts only once its folder is synced.
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool synced = dir >= 0 && fsync(dir) == 0;
            const int e = errno;
            if (dir >= 0)
                ::close(dir);
            if (!synced) {
                ::close(fd);
                unlink(path.c_str());
                status = StatusOfErrno(e);
                return {};
            }
        }
        if (struct stat st {}; !created && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            --counted;
            continue;
        }
        std::string id;
        std::vector<Part> parts;
        if (!created && ReadRecord(fd, path, id, parts) == RecordState::Damaged) {
            ::close(fd); // the files of its marks say so, and are accepted
            --counted;
            continue;
        }
        // A previous owner's transaction that is not finished (it died, or
        // set it aside) is finished first; one that cannot be yet keeps its
        // slot.
        if (const int st = RecoverHeld(fd, path, 0); st != BTR_OK) {
            ::close(fd);
            continue;
        }
        g_controls[folder] = {fd, path};
        return path;
    }
    Say("no slot " + folder, "transactions over several data files of " + Word(folder) +
                                 " cannot begin: each of its control files (" + kSlotName +
                                 "N) is held by another program of this user; they are tried again, and begin as "
                                 "those programs end (fuser names them)");
    status = BTR_FILE_IN_USE;
    return {};
}

int Record(const std::string &controlFile, const std::string &id, const std::vector<Part> &parts)
{
    const int fd = HeldFd(controlFile);
    std::string raw;
    if (fd < 0 || !Unhex(id, raw))
        return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : static_cast<int>(BTR_IO_ERROR);
    std::string out(kMagic, sizeof kMagic);
    Put32(out, kActive);
    out += raw;
    Put32(out, static_cast<uint32_t>(parts.size()));
    bool folders = false;
    for (const Part &p : parts) {
        const std::string name = NameFrom(controlFile, p.path);
        folders = folders || name.find('/') != std::string::npos;
        Put32(out, static_cast<uint32_t>(name.size()));
        out += name;
        Put32(out, static_cast<uint32_t>(p.undo.size()));
        out += p.undo;
    }
    Put64(out, Checksum(out.data() + kStateAt, out.size() - kStateAt));
    if (folders) { // so that a copy of this folder tells itself from it
        out.append(kMagicWrittenAs, sizeof kMagicWrittenAs);
        Put32(out, static_cast<uint32_t>(controlFile.size()));
        out += controlFile;
        Put64(out, WrittenAsSum(raw.data(), controlFile));
    }
    if (!WriteAll(fd, out, 0) || fdatasync(fd) != 0) {
        const int e = errno;
        SettleFd(fd); // no file has committed: nothing to undo
        return StatusOfErrno(e);
    }
    return BTR_OK;
}

namespace {

// How many files of other transactions one commit takes proven marks out
// of, at most: a file that took part in many keeps its commit short, and
// its backlog goes over its next transactions.
constexpr int kTidiedElsewhereAtMost = 8;

// Takes a mark proven whole out of another file of its transaction (its
// deciding file holds it), before the deciding file takes out its own:
// through the transaction's own connection when it writes that file (the
// deciding file's own then goes only when that file commits first, the
// marking file committing last), else on a connection of its own, never
// waiting for the file, and only where its mark names the same control
// file as `file`'s (a copy of one folder never writes the original's
// files). Answers whether the file may still hold it.
// Marks found in a file that holds another record's mark of the same
// transaction (a copy's): never taken out from here, nor tried again.
std::set<std::string> g_notOurs;

bool TakeOutOf(const std::string &file, const std::string &path, const MarkRow &mark, OwnConnection own,
               bool commitsLast, int &budget)
{
    if (sqlite3 *db = own(path)) {
        const int holds = Holds(db, path, mark);
        if (holds != 0 && (holds < 0 || Drop(db, path, mark) != BTR_OK))
            return true;
        // Taken out in this transaction (here, or by that file's own tidy):
        // gone for good only once that file commits, which is before this
        // one only when this one commits last; until then its last commit
        // says.
        return !commitsLast && FileHolds(path, mark) != 0;
    }
    const std::string key = path + "\n" + mark.id;
    if (g_notOurs.count(key))
        return true;
    // A file that takes no writes keeps the mark, whoever runs: said once,
    // it costs a look at the file, and goes at the first commit once the
    // file is writable again.
    if (struct stat st {}; stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadOnlyFile(path)) {
        Say("read-only " + path, FileName(file) + " keeps marks of transactions over several files, proven whole, "
                                 "that cannot be taken out of " + Word(path) +
                                     " while it is read-only; they cost nothing, and go at the first transaction "
                                     "over " + FileName(file) + " once it is writable again");
        return true;
    }
    if (budget <= 0)
        return true;
    --budget;
    sqlite3 *db = nullptr;
    bool gone = false;
    int status = Connection(path, 0, db, gone);
    // A file that is not there may be back (its folder renamed away for a
    // while) with the mark: only a file that holds none no longer needs it.
    if (gone)
        return true;
    if (status == BTR_NOT_A_BTRIEVE_FILE)
        return false;
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "BEGIN IMMEDIATE"));
    std::string named;
    bool same = false;
    if (status == BTR_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT control FROM btr_mark WHERE id = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                named = PathFrom(path, Text(st, 0));
            else if (rc != SQLITE_DONE)
                status = BTR_IO_ERROR;
        } else if (!NoSuchName(db, sqlite3_errcode(db))) {
            status = BTR_IO_ERROR;
        }
        sqlite3_finalize(st);
        const std::string mine = PathFrom(file, mark.control);
        struct stat a {}, b {};
        const bool there = stat(mine.c_str(), &a) == 0, namedThere = stat(named.c_str(), &b) == 0;
        same = there && namedThere ? a.st_dev == b.st_dev && a.st_ino == b.st_ino : !there && !namedThere && mine == named;
    }
    if (status == BTR_OK && same)
        status = Drop(db, path, mark);
    if (db)
        status = CommitOrRollBack(db, status);
    sqlite3_close_v2(db);
    if (status == BTR_OK && !named.empty() && !same)
        g_notOurs.insert(key);
    return status != BTR_OK || (!named.empty() && !same);
}

// Takes out of a file the marks of transactions proven whole: one whose
// deciding file holds it; the deciding file's own once the other files no
// longer hold it, taken out of them first, so that a file's marks do not
// outlive its next transaction. A deciding file keeps its marks of the
// previous format, which name no other file: they prove the others'.
// Inside the file's open transaction; `commitsLast` when the file decides
// the transaction being committed.
int Tidy(sqlite3 *db, const std::string &file, OwnConnection own, bool commitsLast)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return BTR_OK;
    int budget = kTidiedElsewhereAtMost;
    for (const MarkRow &mark : marks) {
        if (mark.decider.empty())
            continue; // the oldest marks: nothing proves them
        const std::string decider = DeciderOf(file, mark);
        bool whole = false;
        if (decider != file) {
            sqlite3 *d = own(decider);
            whole = (d ? Holds(d, decider, mark, true) : FileHolds(decider, mark, true)) > 0;
        } else if (!mark.numbered) {
            whole = true;
            for (const std::string &part : mark.parts)
                whole = !TakeOutOf(file, PathFrom(file, part), mark, own, commitsLast, budget) && whole;
        }
        if (!whole)
            continue;
        if (const int status = Drop(db, file, mark); status != BTR_OK)
            return status;
    }
    return BTR_OK;
}

} // namespace

int Mark(sqlite3 *db, const std::string &file, const std::string &controlFile, const std::string &id,
         const std::vector<std::string> &files, OwnConnection own)
{
    if (const int status = MarkTable(db); status != BTR_OK)
        return status;
    if (const int status = Tidy(db, file, own, file == files.front()); status != BTR_OK)
        return status;
    std::string parts;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i] != file)
            parts += NameFrom(file, files[i]) + "\n";
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "INSERT OR REPLACE INTO btr_mark(id, control, decider, parts) VALUES(?1, ?2, ?3, ?4)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const std::string control = NameFrom(file, controlFile), decider = NameFrom(file, files.front());
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, decider.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, parts.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
    return StatusOf(rc);
}

int Settle(const std::string &controlFile)
{
    const int fd = HeldFd(controlFile);
    return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : SettleFd(fd);
}

namespace {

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

// Whether the file still holds the mark as last committed: a mark gone
// since the state the caller read (an undo, a tidy) was no half.
bool StillMarked(const std::string &file, const MarkRow &mark) { return FileHolds(file, mark) != 0; }

constexpr const char *kAcceptOnceChecked = "accept this file once its rows are checked (glimdb accept)";

// A deciding file moved away, a symbolic link left at its name: what is
// wrong, and the way out.
std::string LinkedText(const std::string &decider)
{
    char target[4096];
    const ssize_t n = readlink(decider.c_str(), target, sizeof target - 1);
    std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    if (!to.empty() && to.front() != '/')
        to = FolderOf(decider) + "/" + to;
    // Its WAL first, while the link still keeps every program from the
    // file: the file without it would lose what it holds of the commits.
    return "its deciding file " + Word(decider) +
           " is a symbolic link, through which no data file is opened: put the file itself back at its name with its "
           "-wal (the next program finishes it): [ ! -e " + Word(to + "-wal") + " ] || mv -- " + Word(to + "-wal") +
           " " + Word(decider + "-wal") + " && mv -- " + Word(to) + " " + Word(decider) +
           "; or, if it cannot be, " + kAcceptOnceChecked;
}

bool IsLink(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A mark whose record cannot be trusted to say what to write: whole when
// its deciding file holds it (its work kept), else held.
Verdict Distrust(const std::string &file, const MarkRow &mark)
{
    if (!mark.decider.empty()) {
        const int holds = DeciderHolds(file, mark);
        if (holds > 0)
            return Verdict::Finished;
        if (holds == -1)
            return Verdict::Unknown;
    }
    return StillMarked(file, mark) ? Verdict::Untrusted : Verdict::Finished;
}

// A mark whose control file holds no active record of it: whole when its
// deciding file holds it. Otherwise nothing tells a file put back alone
// from an older copy (its deciding file took its own mark out once the
// transaction was proven whole) from a half whose record is gone: said as
// both.
Verdict Prove(const std::string &file, const MarkRow &mark, const std::string &half, std::string &why)
{
    if (mark.decider.empty()) {
        // The oldest marks name no deciding file: only a missing control
        // file leaves them undecided.
        if (half.find("is missing") == std::string::npos)
            return Verdict::Finished;
        why = half;
        return Verdict::Lost;
    }
    const std::string decider = DeciderOf(file, mark);
    if (decider == file)
        return Verdict::Finished;
    const int holds = DeciderHolds(file, mark);
    if (holds > 0)
        return Verdict::Finished;
    if (holds == -1)
        return Verdict::Unknown;
    if (!StillMarked(file, mark))
        return Verdict::Finished;
    if (holds == -3) {
        why = "its deciding file " + Word(decider) + " is not a data file; " + kAcceptOnceChecked;
        return Verdict::Untrusted;
    }
    if (holds == -4) {
        why = LinkedText(decider);
        return Verdict::Away;
    }
    if (holds == -2) {
        const std::string was = mark.numbered ? decider : WrittenPath(file, mark.decider);
        why = "its deciding file " + Word(was) + " is missing, and " + half + ": put its folder back at " +
              Word(FolderOf(was)) + " (the next program finishes it), or, if it cannot be, " + kAcceptOnceChecked;
        return Verdict::Away;
    }
    why = "its deciding file " + FileName(decider) + " lacks it and " + half;
    return Verdict::Unproven;
}

// What decides a mark's transaction, waiting up to `busyMs` for a process
// that is finishing it and up to `commitWaitMs` for its writer between its
// commits. `fd` stays open, with the owner lock, when the verdict is
// Unfinished, for the caller. Only the head of the control file is read
// while another process holds it.
// `controlFile` is the mark's, as ControlOf chose it.
Verdict Examine(const std::string &file, const std::string &controlFile, const MarkRow &mark, int busyMs,
                int commitWaitMs, int &fd, std::string &why)
{
    const auto start = std::chrono::steady_clock::now();
    fd = -1;
    if (!IsControlName(FileName(controlFile))) {
        why = "its mark names " + Word(controlFile) + " as its control file, which is not a control file; " +
              kAcceptOnceChecked;
        return Distrust(file, mark);
    }
    if (struct stat st {}; lstat(controlFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "its control file " + Word(controlFile) + " is not a regular file (a link or a folder at its name); " +
              kAcceptOnceChecked;
        return Distrust(file, mark);
    }
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == EACCES)
            fd = ::open(controlFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT || e == ENOTDIR)
                return Prove(file, mark, "its control file " + Word(controlFile) + " is missing", why);
            if (e != EACCES && e != EPERM)
                return Verdict::Unknown; // a passing failure: looked at again, not read
                                         // meanwhile
            // Its record may be there: only its deciding file can prove it.
            why = "its control file " + Word(controlFile) + " cannot be read (" + std::strerror(e) + ")";
            const int holds = mark.decider.empty() ? 0 : DeciderHolds(file, mark);
            if (holds > 0 || !StillMarked(file, mark))
                return Verdict::Finished;
            return holds == -1 ? Verdict::Unknown : Verdict::Unreadable;
        }
        const auto done = [&fd](Verdict v) {
            ::close(fd);
            fd = -1;
            return v;
        };
        // The commit lock is looked at before the record: a writer settles
        // before it lets go of it, so an active record read after a free
        // commit lock is not a live writer's.
        const bool committing = CommitLockHeld(fd);
        bool active = false, damaged = false;
        std::string current;
        if (!ReadHeader(fd, active, current, &damaged))
            return done(Verdict::Unknown);
        // A damaged record may be this mark's whatever its head says, and
        // so may an active one of another transaction that fails its
        // checksum (its identity may be the damaged bytes). Read whole only
        // once nobody holds it: its owner is writing it.
        const bool free = !committing && (damaged || (active && current != mark.id)) &&
                          flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free) {
            std::string id;
            std::vector<Part> parts;
            if (damaged || ReadRecord(fd, controlFile, id, parts) == RecordState::Damaged) {
                why = "its control file " + Word(controlFile) + " is damaged; " + kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
        } else if (damaged) {
            ::close(fd); // its owner is writing it: waited for as one finishing it
            fd = -1;
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(committing ? commitWaitMs : busyMs))
                return committing ? Verdict::Committing : Verdict::Finishing;
            std::this_thread::sleep_for(pause);
            continue;
        }
        if (!active || current != mark.id) {
            done(Verdict::Finished);
            if (controlFile != PathFrom(file, mark.control))
                return Verdict::Unknown; // chosen for its record, finished meanwhile: chosen again
            return Prove(file, mark, "its control file " + Word(controlFile) + " holds no record of it", why);
        }
        if (!committing && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::string id;
            std::vector<Part> parts;
            const RecordState state = ReadRecord(fd, controlFile, id, parts);
            if (state == RecordState::Damaged) {
                why = "its control file " + Word(controlFile) + " is damaged; " + kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
            if (state == RecordState::None || id != mark.id) {
                done(Verdict::Finished);
                if (controlFile != PathFrom(file, mark.control))
                    return Verdict::Unknown;
                return Prove(file, mark, "its control file " + Word(controlFile) + " holds no record of it", why);
            }
            if (!OwnFile(fd)) {
                struct stat st {};
                fstat(fd, &st);
                why = "its control file " + Word(controlFile) + " belongs to another user (uid " +
                      std::to_string(st.st_uid) +
                      "), who alone can finish it: that user's next program that opens this file does; if it "
                      "cannot be, " +
                      kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
            if (!IsPart(file, parts)) {
                // Its record names where it was written: what is done there
                // proves nothing of this file, and nothing is written there
                // from here. Whole when its deciding file holds it.
                done(Verdict::Elsewhere);
                const int holds = parts.empty() ? 0 : FileHolds(parts.front().path, mark);
                if (holds > 0)
                    return Verdict::Finished;
                if (holds == -1)
                    return Verdict::Unknown;
                why = "its record in " + Word(controlFile) + " is over " + Paths(parts) + ", where it is finished";
                if (const std::string *from = MovedFrom(file, parts))
                    why += "; " + Word(*from) + " is missing: if this file was moved from there, put it back (the next "
                                          "program finishes it), or, if it cannot be, " +
                           kAcceptOnceChecked;
                return Verdict::Elsewhere;
            }
            if (!parts.empty() && IsLink(parts.front().path)) {
                // Finished only once the file itself is back at its name.
                why = LinkedText(parts.front().path);
                done(Verdict::Away);
                return Verdict::Away;
            }
            why = "half committed over " + Names(parts);
            return Verdict::Unfinished;
        }
        ::close(fd);
        fd = -1;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(committing ? commitWaitMs : busyMs))
            return committing ? Verdict::Committing : Verdict::Finishing;
        std::this_thread::sleep_for(pause);
    }
}

std::string LostText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) + ", which cannot be finished: " + why;
}

std::string ElsewhereText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) + ", which is not finished in this copy: " + why;
}

std::string UnreadableText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + Shown(id) +
           ", which cannot be finished or proven whole while " + why +
           ": the file is held until the site's user can read and write it again";
}

std::string UnprovenText(const std::string &file, const std::string &id, const std::string &why)
{
    return FileName(file) + " holds a mark of transaction " + Shown(id) + " that nothing proves whole: " + why +
           ". Either a file of it was put back alone from an older copy, or it holds part of a transaction whose "
           "record is gone";
}

// Transactions waited for the busy time in vain, in whatever file: not
// waited for again at every call, in this file or another of theirs.
std::set<std::string> g_waitedOut;

// What changes when a data file is written otherwise than by a commit (a
// copy put back in place, a file replaced): its identity and the time its
// inode last changed, which commits leave alone until a checkpoint; its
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

Fingerprint FingerprintOf(const std::string &file)
{
    Fingerprint f;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        f = {st.st_dev, st.st_ino, st.st_ctim, 0, 0, {}};
    if (const int wal = ::open((file + "-wal").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); wal >= 0) {
        // A WAL without frames holds nothing (the last connection's close
        // removes it, the next open makes it anew).
        if (fstat(wal, &st) == 0 && st.st_size > 32 &&
            pread(wal, f.salts, sizeof f.salts, 16) == static_cast<ssize_t>(sizeof f.salts)) {
            f.walDev = st.st_dev;
            f.walIno = st.st_ino;
        } else {
            std::memset(f.salts, 0, sizeof f.salts);
        }
        ::close(wal);
    }
    return f;
}

// A mark whose control file is missing, proven as Examine proves it: the
// control file looked at once for all its marks, the files that prove them
// read once for all (see Glance). False when the control file is there, or
// the mark names no control file: Examine tells.
bool ProvenWithoutRecord(Glance &glance, const std::string &file, const std::string &controlFile,
                         const MarkRow &mark, Verdict &verdict, std::string &why)
{
    auto [look, isNew] = glance.missing.try_emplace(controlFile);
    if (struct stat st {}; isNew && IsControlName(FileName(controlFile)) && lstat(controlFile.c_str(), &st) != 0 &&
                           (errno == ENOENT || errno == ENOTDIR))
        look->second = {++glance.clock, "its control file " + Word(controlFile) + " is missing"};
    if (look->second.at == 0)
        return false;
    glance.after = look->second.at;
    g_glance = &glance;
    verdict = Prove(file, mark, look->second.half, why);
    g_glance = nullptr;
    return true;
}

// The marks of a file whose control file, named as a file of its folder, is
// missing, and whose deciding file, of its folder too, is a data file: none
// holds the file (see Prove). A file put back from an older copy may hold
// thousands: the control files are looked at once, then each deciding file
// and the file read once for all, and of the notices of those nothing
// proves, said first, only those the queue keeps are written. Answers for
// each mark 1 when proven whole, 0 when said, -1 when it was not told here.
std::vector<int> TellWithoutRecord(const std::string &file, const std::vector<MarkRow> &marks, Glance &glance)
{
    std::vector<int> told(marks.size(), -1);
    const std::string folder = FolderOf(file), name = FileName(file);
    const auto plain = [&](const MarkRow &m) {
        return !m.numbered && !m.decider.empty() && m.decider != name && m.decider.find('/') == std::string::npos &&
               m.control.find('/') == std::string::npos;
    };
    std::map<std::string, bool> missing; // control file's name -> missing
    for (size_t i = 0; i < marks.size(); ++i)
        if (plain(marks[i]) && missing.try_emplace(marks[i].control).second) {
            const std::string path = folder + "/" + marks[i].control;
            struct stat st {};
            if (IsControlName(marks[i].control) && HeldFd(path) < 0 && lstat(path.c_str(), &st) != 0 &&
                (errno == ENOENT || errno == ENOTDIR))
                missing[marks[i].control] = true;
        }
    glance.after = ++glance.clock; // every control file looked at: what follows is read after
    g_glance = &glance;
    // Each file read once, the deciding files before the file (as Prove reads them).
    const auto read = [&](const std::string &path) {
        return FileHolds(path, MarkRow{}) >= 0 && glance.files[path].at > 0 ? &glance.files[path].ids : nullptr;
    };
    std::map<std::string, const std::unordered_set<std::string> *> held;
    for (size_t i = 0; i < marks.size(); ++i)
        if (plain(marks[i]) && missing[marks[i].control] && !held.count(marks[i].decider))
            held[marks[i].decider] = read(folder + "/" + marks[i].decider);
    const long deciders = glance.clock;
    const std::unordered_set<std::string> *own = nullptr;
    if (!held.empty()) {
        glance.after = deciders;
        own = read(file);
    }
    std::vector<size_t> unproven;
    for (size_t i = 0; own && i < marks.size(); ++i) {
        const MarkRow &m = marks[i];
        if (!plain(m) || !missing[m.control] || !held[m.decider])
            continue;
        told[i] = held[m.decider]->count(m.id) || !own->count(m.id) ? 1 : 0;
        if (told[i] == 0 && g_said.insert(file + " " + m.id).second)
            unproven.push_back(i);
    }
    // Those the queue keeps, in their order, with what Prove says of each.
    const size_t kept = std::min(unproven.size(), kMostNotices);
    for (size_t k = unproven.size() - kept; k < unproven.size(); ++k) {
        const MarkRow &m = marks[unproven[k]];
        std::string why;
        glance.after = 0;
        if (Prove(file, m, "its control file " + Word(folder + "/" + m.control) + " is missing", why) ==
            Verdict::Unproven)
            Queue(UnprovenText(file, m.id, why));
    }
    g_glance = nullptr;
    return told;
}

// The marks found finished in each file, for the process's next connection
// to it (a file that took part in many transactions is not looked at anew
// at every open), while the file and the deciding files that proved them
// are as they were then.
struct KnownMarks {
    Fingerprint self;
    std::unordered_set<std::string> finished;
    std::unordered_map<std::string, std::string> provedBy; // mark -> its deciding file
    std::map<std::string, Fingerprint> proofs;            // deciding file -> as it was
};

// Keeps of `known` only the marks the file still holds.
void ForgetGone(sqlite3 *db, KnownMarks &known)
{
    std::vector<MarkRow> marks;
    MarksOf(db, marks);
    std::unordered_set<std::string> held;
    for (const MarkRow &m : marks)
        if (known.finished.count(m.id))
            held.insert(m.id);
    known.finished.swap(held);
    std::erase_if(known.provedBy, [&](const auto &p) { return !known.finished.count(p.first); });
}

// Forgets the marks whose deciding file changed since it proved them.
void ForgetChanged(KnownMarks &known)
{
    for (auto it = known.proofs.begin(); it != known.proofs.end();) {
        if (FingerprintOf(it->first) == it->second) {
            ++it;
            continue;
        }
        std::erase_if(known.provedBy, [&](const auto &p) {
            if (p.second != it->first)
                return false;
            known.finished.erase(p.first);
            return true;
        });
        it = known.proofs.erase(it);
    }
}
std::map<std::string, KnownMarks> g_known;

// How long a finish that failed (a full disk, a file held) is left before
// the next use of the file tries it again; meanwhile the file answers the
// failure at once.
constexpr auto kRetryFinishAfter = std::chrono::milliseconds(200);

} // namespace

Shape ShapeOf(const std::string &file)
{
    Shape shape;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        shape = {st.st_dev, st.st_ino, st.st_ctim, st.st_size, 0, 0};
    if (stat((file + "-wal").c_str(), &st) == 0) {
        shape.walDev = st.st_dev;
        shape.walIno = st.st_ino;
    }
    return shape;
}

int RecoverMarked(sqlite3 *db, int busyMs, int commitWaitMs, MarksSeen &seen)
{
    std::vector<MarkRow> marks;
    seen.again = false;
    seen.refused = 0;
    seen.heldForHalf = false;
    seen.held = false;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    KnownMarks &memo = g_known[file];
    if (const Fingerprint now = FingerprintOf(file); !(memo.self == now))
        memo = {now, {}, {}, {}};
    ForgetChanged(memo);
    size_t stillKnown = 0;
    if (!MarksOf(db, marks, true, &memo.finished, &stillKnown))
        return BTR_OK; // no mark table: no part ever committed here
    seen.held = !marks.empty() || stillKnown > 0;
    // Only the marks the file still holds are worth remembering: a reader
    // of a busy file meets a new transaction at every commit.
    if (stillKnown != memo.finished.size())
        ForgetGone(db, memo);
    int status = BTR_OK;
    const auto refuse = [&](int st, bool retryLater) {
        seen.again = true;
        if (status == BTR_OK)
            status = st;
        seen.retryAt =
            std::chrono::steady_clock::now() + (retryLater ? kRetryFinishAfter : std::chrono::milliseconds(0));
    };
    const auto finished = [&](const MarkRow &mark, bool newly) {
        memo.finished.insert(mark.id);
        if (const std::string decider = mark.decider.empty() ? file : DeciderOf(file, mark); decider != file) {
            memo.provedBy[mark.id] = decider;
            if (!memo.proofs.count(decider))
                memo.proofs.emplace(decider, FingerprintOf(decider));
        }
        g_waitedOut.erase(mark.id);
        if (newly)
            ++seen.newlyFinished;
    };
    Glance glance;
    const std::vector<int> told = TellWithoutRecord(file, marks, glance);
    for (const MarkRow &mark : marks) {
        if (const int t = told[static_cast<size_t>(&mark - marks.data())]; t >= 0) {
            finished(mark, t > 0);
            continue;
        }
        // Committed last, once every other file was: a deciding file's own
        // mark proves its transaction whole.
        if (!mark.numbered && !mark.decider.empty() && mark.decider.find('/') == std::string::npos &&
            mark.decider == FileName(file)) {
            finished(mark, false);
            continue;
        }
        const std::string path = ControlOf(file, mark);
        if (HeldFd(path) >= 0)
            continue; // this process's own slot: it finishes its own
        // A wait that came to nothing is not made again at every call: the
        // file answers at once until the one that holds it lets it go.
        const bool waitedOut = g_waitedOut.count(mark.id) > 0;
        int fd = -1;
        std::string why;
        Verdict v = Verdict::Unknown;
        if (!ProvenWithoutRecord(glance, file, path, mark, v, why))
            v = Examine(file, path, mark, waitedOut ? 0 : busyMs, waitedOut ? 0 : commitWaitMs, fd, why);
        switch (v) {
        case Verdict::Committing:
        case Verdict::Finishing:
            seen.heldForHalf = true;
            // Not waited for at all (a writer that holds the file): the next
            // look waits.
            if ((v == Verdict::Committing ? commitWaitMs : busyMs) > 0)
                g_waitedOut.insert(mark.id);
            refuse(BTR_FILE_IN_USE, false);
            break;
        case Verdict::Unknown:
            refuse(BTR_FILE_IN_USE,
                   false); // the file is not read until its marks can be told
            break;
        case Verdict::Lost:
            Say(file + " " + mark.id, LostText(file, mark.id, why));
            finished(mark, false);
            break;
        case Verdict::Unproven:
            Say(file + " " + mark.id, UnprovenText(file, mark.id, why));
            finished(mark, false);
            break;
        case Verdict::Unreadable:
            Say(file + " unreadable " + mark.id, UnreadableText(file, mark.id, why));
            seen.heldForHalf = true;
            refuse(BTR_FILE_IN_USE, true);
            break;
        case Verdict::Untrusted:
            Say(file + " " + mark.id, LostText(file, mark.id, why));
            seen.heldForHalf = true;
            refuse(BTR_FILE_IN_USE, true);
            break;
        case Verdict::Away:
        case Verdict::Elsewhere:
            Say(file + " " + mark.id, (v == Verdict::Away ? LostText : ElsewhereText)(file, mark.id, why));
            seen.heldForHalf = true;
            refuse(BTR_FILE_IN_USE, true);
            break;
        case Verdict::Unfinished:
            glance = {}; // what the finish writes is read anew
            if (const int st = RecoverHeld(fd, path, busyMs); st == BTR_OK && !StillMarked(file, mark)) {
                finished(mark, true);
            } else if (st == BTR_OK) {
                // Whole, or a part of it this finish did not reach: never
                // handed back unless its deciding file proves it.
                const Verdict proven = Prove(file, mark, "its control file " + Word(path) + " holds no record of it", why);
                if (proven == Verdict::Finished) {
                    finished(mark, true);
                } else {
                    if (proven != Verdict::Unknown)
                        Say(file + " " + mark.id,
                            (proven == Verdict::Unproven ? UnprovenText : LostText)(file, mark.id, why));
                    seen.heldForHalf = true;
                    refuse(BTR_FILE_IN_USE, true);
                }
            } else if (st == kCannotFinish && !StillMarked(file, mark)) {
                finished(mark,
                         true); // undone here; the record waits for its missing files
            } else if (st == kCannotFinish) {
                seen.heldForHalf = true; // said; never handed back while a file of it is missing
                refuse(BTR_FILE_IN_USE, true);
            } else {
                seen.heldForHalf = seen.heldForHalf || st == BTR_FILE_IN_USE;
                refuse(st, true);
            }
            ::close(fd);
            break;
        case Verdict::Finished:
            // Perhaps by another process since the state read: an undo of this
            // file is then not in it.
            finished(mark, true);
            break;
        }
    }
    seen.refused = status;
    return status;
}

void UnfinishedMarks(sqlite3 *db, std::vector<std::string> &problems)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    for (const MarkRow &mark : marks) {
        const std::string path = ControlOf(file, mark);
        int fd = -1;
        std::string why;
        const Verdict v = HeldFd(path) >= 0 ? Verdict::Finished : Examine(file, path, mark, 0, 0, fd, why);
        if (fd >= 0)
            ::close(fd);
        const std::string tx = "transaction " + Shown(mark.id);
        if (v == Verdict::Lost || v == Verdict::Away || v == Verdict::Untrusted)
            problems.push_back(tx + " cannot be finished: " + why);
        else if (v == Verdict::Unproven)
            problems.push_back(tx + " is not proven whole: " + why +
                               ": a file of it was put back alone from an older copy, or this one holds part of a "
                               "transaction whose record is gone (glimdb accept, once its rows are checked)");
        else if (v == Verdict::Elsewhere)
            problems.push_back(tx + " is not finished in this copy: " + why);
        else if (v == Verdict::Unreadable)
            problems.push_back(tx + " cannot be finished or proven whole while " + why +
                               ": the file is held until the site's user can read and write it again");
        else if (v == Verdict::Unknown)
            problems.push_back(tx + ": its control file " + Word(path) + " or deciding file cannot be read now");
        else if (v == Verdict::Finishing)
            problems.push_back(tx + " of " + Word(path) + " is being finished by another program");
        else if (v == Verdict::Committing)
            problems.push_back(tx + " of " + Word(path) + " is being committed by another program");
        else if (v == Verdict::Unfinished)
            problems.push_back(tx + " of " + Word(path) + " " + why + ": finished at the next connection that may write");
    }
}

namespace {

// The control file of a mark, open with its owner lock, when its active
// record of the mark has a file of `file`'s name that is missing (`from`
// gets its path); else -1.
int RecordMissing(const std::string &file, const MarkRow &mark, std::string &from)
{
    const std::string controlFile = ControlOf(file, mark);
    const int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    std::string id;
    std::vector<Part> parts;
    const std::string *moved = nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && OwnFile(fd) &&
        ReadRecord(fd, controlFile, id, parts) == RecordState::Active && id == mark.id)
        moved = MovedFrom(file, parts);
    if (!moved) {
        ::close(fd);
        return -1;
    }
    from = *moved;
    return fd;
}

// Once a person accepted a file's mark, its record is settled when no file
// that it or the mark names still holds the mark (the record's files also
// looked for beside it, its folder renamed whole): no slot stays taken by a
// transaction nobody can finish.
void SettleUnheld(const std::string &file, const MarkRow &mark)
{
    const std::string controlFile = ControlOf(file, mark);
    if (!IsControlName(FileName(controlFile)))
        return;
    const int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    bool active = false;
    std::string current;
    if (OwnFile(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && !CommitLockHeld(fd) && ReadHeader(fd, active, current) &&
        active && current == mark.id) {
        std::vector<std::string> named;
        if (!mark.decider.empty())
            named.push_back(DeciderOf(file, mark));
        for (const std::string &part : mark.parts)
            named.push_back(PathFrom(file, part));
        std::string id;
        std::vector<Part> parts;
        ReadRecord(fd, controlFile, id, parts);
        for (const Part &p : parts) {
            named.push_back(p.path);
            named.push_back(FolderOf(controlFile) + "/" + FileName(p.path));
        }
        const bool held = std::any_of(named.begin(), named.end(), [&](const std::string &f) {
            const int holds = f == file ? 0 : FileHolds(f, mark);
            return holds == 1 || holds == -1;
        });
        if (!held)
            SettleFd(fd);
    }
    ::close(fd);
}

} // namespace

namespace {

// Whether the undo of the record's part in `file` (its own connection `db`)
// meets rows another writer wrote since: tried, and rolled back.
bool MeetsTheirs(sqlite3 *db, const std::string &file, int fd, const std::string &controlFile, const MarkRow &mark)
{
    std::string id;
    std::vector<Part> parts;
    if (ReadRecord(fd, controlFile, id, parts) != RecordState::Active)
        return false;
    const auto part = std::find_if(parts.begin() + (parts.empty() ? 0 : 1), parts.end(),
                                   [&](const Part &p) { return IsPart(file, {p}); });
    if (part == parts.end() || part->undo.empty() || ExecSql(db, "BEGIN IMMEDIATE") != SQLITE_OK)
        return false;
    Theirs theirs;
    if (Holds(db, file, mark) > 0)
        sqlite3changeset_apply(db, static_cast<int>(part->undo.size()), const_cast<char *>(part->undo.data()),
                               nullptr, OnTheirs, &theirs);
    ExecSql(db, "ROLLBACK");
    return !theirs.rows.empty();
}

} // namespace

int AcceptUnproven(sqlite3 *db, std::vector<std::string> &accepted)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return BTR_OK;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    for (const MarkRow &mark : marks) {
        int fd = -1;
        std::string why;
        const std::string controlFile = ControlOf(file, mark);
        const Verdict v = Examine(file, controlFile, mark, 0, 0, fd, why);
        if (fd >= 0 && v != Verdict::Unfinished)
            ::close(fd);
        if (v == Verdict::Unreadable) { // its record may be there: kept, and said
            Say(file + " unreadable " + mark.id, UnreadableText(file, mark.id, why));
            continue;
        }
        if (v == Verdict::Elsewhere) {
            // Accepted only where its record's file of this name is missing:
            // this one may be it, gone elsewhere for good. The record then
            // finishes its other files without it first.
            std::string from;
            const int record = RecordMissing(file, mark, from);
            if (record < 0)
                continue;
            // A file of it missing too (its deciding file, its folder renamed
            // whole): nothing can be finished from there, this file is
            // accepted as it is.
            const int status = RecoverHeld(record, controlFile, kLookerWaitMs, from);
            ::close(record);
            if (status != BTR_OK && status != kCannotFinish)
                return status;
        } else if (v == Verdict::Unfinished) {
            // A half whose undo here would lose rows another writer wrote
            // since: finished now, keeping them, the person having checked
            // them. Any other is left to the next program.
            std::vector<std::string> kept;
            const int status = MeetsTheirs(db, file, fd, controlFile, mark)
                                   ? RecoverHeld(fd, controlFile, kLookerWaitMs, "", &kept, file)
                                   : static_cast<int>(BTR_OK);
            ::close(fd);
            if (status != BTR_OK && status != kCannotFinish)
                return status;
            for (const std::string &row : kept)
                accepted.push_back("transaction " + Shown(mark.id) + ": finished, keeping " + row +
                                   ", written since by another program");
            continue;
        } else if (v != Verdict::Unproven && v != Verdict::Away && v != Verdict::Untrusted) {
            continue;
        }
        int status = StatusOf(ExecSql(db, "BEGIN IMMEDIATE"));
        if (status == BTR_OK)
            status = Drop(db, file, mark);
        if ((status = CommitOrRollBack(db, status)) != BTR_OK)
            return status;
        SettleUnheld(file, mark);
        accepted.push_back("transaction " + Shown(mark.id) + ": " + why);
    }
    return BTR_OK;
}

void ReleaseAll()
{
    for (auto &[folder, c] : g_controls)
        ::close(c.fd);
    g_controls.clear();
    g_known.clear();
    CloseLookers();
}

} // namespace platform::btrieve::control

namespace platform::btrieve {
namespace {

// The names a record's bytes give, read on past a failed checksum: what a
// check can still tell of a damaged record. `complete` when every part's
// name was read.
std::vector<std::string> NamesRead(int fd, bool &complete)
{
    using namespace control;
    std::vector<std::string> names;
    complete = false;
    std::string raw;
    if (!ReadAt(fd, raw, SIZE_MAX) || raw.size() < kHeaderSize)
        return names;
    const bool numbered = std::memcmp(raw.data(), kMagicNumbered, sizeof kMagic) == 0;
    Reader r{raw, numbered ? kStateAt + 12 : kHeaderSize};
    const uint64_t count = r.Number(4);
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        std::string name = r.Bytes();
        r.Bytes();
        if (r.ok)
            names.push_back(std::move(name));
    }
    complete = r.ok && names.size() == count;
    return names;
}

bool SameEntry(const std::string &a, const std::string &b)
{
    struct stat x {}, y {};
    return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Whether the data file `file` holds a mark that may be of the damaged
// record of control file `path`: one naming that control file that its
// deciding file does not prove whole, whatever its identity (the record's
// may be the bytes damaged). 1, 0, or -1 when it cannot be told (missing,
// unreadable, a link, no data file).
int MayHoldMarkOf(const std::string &file, const std::string &path)
{
    using namespace control;
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || CheckHeader(file) != BTR_OK)
        return -1;
    sqlite3 *db = nullptr;
    std::vector<MarkRow> marks;
    const bool read = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | kNoFollow, nullptr) == SQLITE_OK;
    if (read)
        MarksOf(db, marks);
    sqlite3_close_v2(db);
    if (!read)
        return -1;
    return std::any_of(marks.begin(), marks.end(), [&](const MarkRow &m) {
        return (SameEntry(PathFrom(file, m.control), path) || SameEntry(OtherPlace(file, m.control), path)) &&
               (m.decider.empty() || DeciderHolds(file, m) <= 0);
    });
}

// Judges the control file `name` of `folder` beside the folder's data
// files: false when it is no fault. A record goes only where no file, of
// this folder or another, may still hold its mark: the files its record
// names are looked at where they are, at either place a name of another
// folder may mean; one that cannot be read or is missing may hold it, and
// a record whose names cannot all be read may be over any file.
bool Judge(const std::string &folder, const std::string &name, const std::vector<std::string> &dataFiles,
           ControlFault &fault)
{
    using namespace control;
    const std::string path = folder + "/" + name;
    fault = ControlFault{name, "", false, false, {}, {}};
    std::string id;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        fault.what = "no regular file (a link or a folder at a control file's name): new transactions pass it by";
        fault.untold = true;
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0) { // in use: its owner reads it whole
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        std::vector<Part> parts;
        const RecordState state = ReadRecord(fd, path, id, parts);
        bool complete = false;
        const std::vector<std::string> names = state == RecordState::Damaged ? NamesRead(fd, complete)
                                                                              : std::vector<std::string>{};
        ::close(fd);
        if (state != RecordState::Damaged)
            return false;
        fault.what = (id.empty() ? std::string("a record") : "the record of transaction " + Shown(id)) +
                     " over several data files is damaged: new transactions pass it by";
        fault.untold = !complete || id.empty();
        for (const std::string &n : names) {
            for (const std::string &place : {PathFrom(path, n), OtherPlace(path, n)}) {
                if (place.empty() || std::any_of(dataFiles.begin(), dataFiles.end(),
                                                 [&](const std::string &f) { return SameEntry(f, place); }))
                    continue; // the folder's own data files are looked at below
                if (const int holds = MayHoldMarkOf(place, path); holds != 0)
                    (holds > 0 ? fault.holders : fault.mayHold).push_back(place);
            }
        }
    }
    for (const std::string &f : dataFiles)
        fault.marked = fault.marked || MayHoldMarkOf(f, path) > 0;
    return true;
}

std::vector<std::string> DataFilesOf(const std::string &folder, std::vector<std::string> *controls = nullptr)
{
    std::vector<std::string> dataFiles;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (control::IsControlName(name)) {
            if (controls)
                controls->push_back(name);
        } else if (!name.starts_with(".") && e.is_regular_file(ec) && CheckHeader(e.path().string()) == BTR_OK) {
            dataFiles.push_back(e.path().string());
        }
    }
    return dataFiles;
}

} // namespace

void CheckControlFiles(const std::string &folder, std::vector<ControlFault> &faults)
{
    std::vector<std::string> controls;
    const std::vector<std::string> dataFiles = DataFilesOf(folder, &controls);
    std::sort(controls.begin(), controls.end());
    for (const std::string &name : controls)
        if (ControlFault fault; Judge(folder, name, dataFiles, fault))
            faults.push_back(std::move(fault));
    control::CloseLookers();
}

int AcceptControlFile(const std::string &path, std::vector<std::string> &accepted, std::string &kept)
{
    using namespace control;
    const std::string folder = FolderOf(path), name = FileName(path);
    struct stat st {};
    if (!IsControlName(name) || lstat(path.c_str(), &st) != 0)
        return BTR_FILE_NOT_FOUND;
    // Held while it is judged and removed: a live owner keeps it.
    const int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK) : -1;
    if (S_ISREG(st.st_mode) && (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return fd < 0 ? StatusOfErrno(errno) : static_cast<int>(BTR_FILE_IN_USE);
    }
    ControlFault fault;
    if (fd >= 0)
        flock(fd, LOCK_SH); // the judge's look shares it
    bool faulty = Judge(folder, name, DataFilesOf(folder), fault);
    if (fd >= 0)
        faulty = faulty && flock(fd, LOCK_EX | LOCK_NB) == 0;
    CloseLookers();
    int status = BTR_OK;
    if (faulty && (fault.marked || !fault.holders.empty())) {
        for (const std::string &h : fault.holders)
            kept += (kept.empty() ? "" : ", ") + Word(h);
        kept = fault.marked ? "a data file of its folder holds its mark"
                            : kept + (fault.holders.size() == 1 ? " holds" : " hold") + " its mark";
    } else if (faulty) {
        if ((S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) != 0)
            status = StatusOfErrno(errno);
        else
            accepted.push_back(fault.what);
    }
    if (fd >= 0)
        ::close(fd);
    return status;
}

} // namespace platform::btrieve
