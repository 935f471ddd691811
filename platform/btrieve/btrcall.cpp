// The Btrieve call over SQLite: one database per data file, one table of
// fixed-length record images, one BLOB column per key (its segment bytes,
// folded where the key ignores case) with a sequence column that keeps
// duplicates in insertion order. Every call is one autocommit statement, so a
// write that answered 0 is in the WAL, synced; inside a begin/end transaction
// each file written has one SQLite transaction, committed (synced) at the end
// (Transaction.cpp: all or none, and never a half of another process's).
//
// A row's place in a duplicate group comes from the file's own counter (the
// table's AUTOINCREMENT sequence): an insert takes the next number as its id
// and as its place on every duplicate key, and an update that moves a row to
// another group takes the next number and raises the counter. Every place is
// thus at most the counter, and a new number sorts after every row of any
// group without looking the group up. Rows of one place follow in id order.
// Files of format 1 placed rows after their group's last member; the first
// connection that may write raises their counter past every place and marks
// them format 2, while no other connection has the file open.
#include "platform/btrieve/btrcall.h"

#include "platform/btrieve/ControlFile.h"
#include "platform/btrieve/Database.h"
#include "platform/btrieve/Transaction.h"
#include "platform/btrieve/KeySpec.h"
#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/Statements.h"
#include "platform/paths/Paths.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::btrieve {

int g_busyTimeoutMs = 2000;
std::map<std::string, std::unique_ptr<Db>> g_dbs;

namespace {

// Marks a database as one of ours ("TDRB").
constexpr int kFormat = 2;
constexpr int kFormatGroupPlaces = 1; // places counted per duplicate group
constexpr char kBlockMagic[4] = {'B', 'T', 'Q', '1'};
constexpr int kPositionsKept = 8;
// Reads of one get whose looks meet halves being finished (see Read).
constexpr int kMostReads = 4;

std::mutex g_mutex;
bool g_heldForCarryOver = false; // the last 85 came from the carry-over
bool g_heldForHalf = false;      // the last 85 came from a half transaction
bool g_damaged = false;          // the last 2 came from a damaged file


std::string Col(char c, int n)
{
    return std::string(1, c) + std::to_string(n);
}

} // namespace

std::string GetSql(const FileSpec &spec, int n, GetKind kind)
{
    // On a key with duplicates rows go by place, then by id: rows that share
    // a place (left by a writer of the former format) are each met once.
    const bool dup = spec.keys[static_cast<size_t>(n)].duplicates;
    const std::string k = Col('k', n), s = Col('s', n);
    const std::string asc = dup ? k + ", " + s + ", id" : k;
    const std::string desc = dup ? k + " DESC, " + s + " DESC, id DESC" : k + " DESC";
    std::string sql = "SELECT id, data, " + k + ", " + s + " FROM records ";
    switch (kind) {
    case kEqual: return sql + "WHERE " + k + " = ?1 ORDER BY " + asc + " LIMIT 1";
    case kGreater: return sql + "WHERE " + k + " > ?1 ORDER BY " + asc + " LIMIT 1";
    case kGreaterEq: return sql + "WHERE " + k + " >= ?1 ORDER BY " + asc + " LIMIT 1";
    case kLess: return sql + "WHERE " + k + " < ?1 ORDER BY " + desc + " LIMIT 1";
    case kLessEq: return sql + "WHERE " + k + " <= ?1 ORDER BY " + desc + " LIMIT 1";
    case kFirst: return sql + "ORDER BY " + asc + " LIMIT 1";
    case kLast: return sql + "ORDER BY " + desc + " LIMIT 1";
    case kNext:
        return sql + "WHERE " + (dup ? "(" + k + ", " + s + ", id) > (?1, ?2, ?3)" : k + " > ?1") + " ORDER BY " +
               asc + " LIMIT 1";
    case kPrevious:
        return sql + "WHERE " + (dup ? "(" + k + ", " + s + ", id) < (?1, ?2, ?3)" : k + " < ?1") + " ORDER BY " +
               desc + " LIMIT 1";
    default: return {};
    }
}

// The file's counter and its highest id, as arguments of max().
#define TANDREL_COUNTER_AND_IDS \
    "coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'records'), 0), " \
    "coalesce((SELECT max(id) FROM records), 0)"

// The file's next number: past the counter and every id.
const char *const kNextNumberSql = "SELECT max(" TANDREL_COUNTER_AND_IDS ") + 1";

// Parameters: ?1 row id. The places of a written row (a RETURNING clause
// would make every write keep a statement journal inside a transaction).
std::string SeqsSql(const FileSpec &spec)
{
    std::string r = "SELECT id";
    for (size_t n = 0; n < spec.keys.size(); ++n)
        r += ", " + Col('s', static_cast<int>(n));
    return r + " FROM records WHERE id = ?1";
}

// Parameters: ?1 data, ?(2+n) key n, ?11 the file's next number (null
// where no key allows duplicates: the table numbers the row).
std::string InsertSql(const FileSpec &spec)
{
    std::string cols = "id, data", vals = "?11, ?1";
    for (size_t i = 0; i < spec.keys.size(); ++i) {
        const int n = static_cast<int>(i);
        cols += ", " + Col('k', n) + ", " + Col('s', n);
        vals += ", ?" + std::to_string(2 + n) + (spec.keys[i].duplicates ? ", ?11" : ", 0");
    }
    return "INSERT INTO records(" + cols + ") VALUES(" + vals + ")";
}

// Parameters: ?1 data, ?(2+n) key n, ?10 row id, ?11 the file's next number.
// A key that changes moves the row to the end of its new duplicate group; an
// unchanged one keeps its place.
std::string UpdateSql(const FileSpec &spec)
{
    std::string set = "data = ?1";
    for (size_t i = 0; i < spec.keys.size(); ++i) {
        const int n = static_cast<int>(i);
        const std::string k = Col('k', n), s = Col('s', n), p = "?" + std::to_string(2 + n);
        set += ", " + k + " = " + p;
        if (spec.keys[i].duplicates)
            set += ", " + s + " = CASE WHEN " + k + " = " + p + " THEN " + s + " ELSE ?11 END";
    }
    return "UPDATE records SET " + set + " WHERE id = ?10";
}

namespace {

// Parameters: ?1 the number a moved row took.
constexpr const char *kRaiseCounterSql = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'records' AND seq < ?1";

std::string SchemaSql(const FileSpec &spec)
{
    std::string sql = "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
    for (size_t i = 0; i < spec.keys.size(); ++i) {
        const int n = static_cast<int>(i);
        sql += ", " + Col('k', n) + " BLOB NOT NULL, " + Col('s', n) + " INTEGER NOT NULL";
    }
    sql += ");";
    for (size_t i = 0; i < spec.keys.size(); ++i) {
        const int n = static_cast<int>(i);
        sql += spec.keys[i].duplicates
                   ? "CREATE INDEX key" + std::to_string(n) + " ON records(" + Col('k', n) + ", " + Col('s', n) + ");"
                   : "CREATE UNIQUE INDEX key" + std::to_string(n) + " ON records(" + Col('k', n) + ");";
    }
    return sql;
}

struct Position {
    uint64_t id = 0;
    int key = -1;
    std::string k; // the key column's bytes
    int64_t seq = 0;
    int64_t row = 0;
    bool current = false; // false once the row was deleted
};

struct Handle {
    uint32_t id = 0;
    Db *db = nullptr;
    uint64_t nextPosition = 1;
    std::array<Position, kPositionsKept> positions;
    Position found; // the row a get found, until the get answers
};

std::unordered_map<uint32_t, std::unique_ptr<Handle>> g_handles;
uint32_t g_nextHandle = 1;

void PutHex(char *out, uint64_t v, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[i] = hex[v & 0xF];
}

bool GetHex(const char *in, int digits, uint64_t &v)
{
    v = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = in[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

// The block holds, as text, the handle and the position it stood on, so a
// copy of a block keeps its own place (as far as the last few positions).
void WriteBlock(void *block, uint32_t handle, uint64_t position)
{
    char *b = static_cast<char *>(block);
    std::memcpy(b, kBlockMagic, 4);
    PutHex(b + 4, handle, 8);
    PutHex(b + 12, position, 16);
}

Handle *HandleOf(const void *block, uint64_t *position)
{
    if (!block)
        return nullptr;
    const char *b = static_cast<const char *>(block);
    uint64_t h, p;
    if (std::memcmp(b, kBlockMagic, 4) != 0 || !GetHex(b + 4, 8, h) || !GetHex(b + 12, 16, p))
        return nullptr;
    auto it = g_handles.find(static_cast<uint32_t>(h));
    if (it == g_handles.end())
        return nullptr;
    *position = p;
    return it->second.get();
}

const Position *FindPosition(const Handle &h, uint64_t id)
{
    if (id == 0)
        return nullptr;
    const Position &p = h.positions[id % kPositionsKept];
    return p.id == id ? &p : nullptr;
}

Position &NewPosition(Handle &h, void *block)
{
    const uint64_t id = h.nextPosition++;
    Position &p = h.positions[id % kPositionsKept];
    p.id = id;
    WriteBlock(block, h.id, id);
    return p;
}

void RaiseFileLimitOnce()
{
    // Start-up opens each file once per station: well past the usual 1024
    // descriptors with three a database (file, WAL, shared memory).
    static bool done = false;
    if (done)
        return;
    done = true;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

std::string PathFromKey(const void *key, uint8_t keyLength)
{
    if (!key)
        return {};
    const char *k = static_cast<const char *>(key);
    return std::string(k, strnlen(k, keyLength));
}


// Runs `alone`, which needs the file alone, without the open's own hold on
// it (SQLite counts the hold as another connection), then holds it again
// once it is done. One that failed leaves the file unheld, as a failed
// carry-over does: a process that makes no call after it would keep every
// other process's own try off. A file not held again is left unconnected,
// and the next call holds it first.
template <typename F> int WithoutOwnHold(Db &d, F alone)
{
    if (!d.hold.Held())
        return alone();
    d.hold.Release();
    const int status = alone();
    return status != BTR_OK ? status : d.hold.Take(d.path, g_busyTimeoutMs);
}

// Makes a file of format 1 one of format 2: its counter past every id and
// every place, in one write with the format's change. It runs on a
// connection of its own that holds the file alone (exclusive locking: every
// other connection keeps a shared lock on a WAL database while it is open),
// so that no writer of format 1, which numbers places per group and never
// reads the format again, stays connected beside a carried-over file; one
// that connects later refuses format 2. Another connection open answers 85.
int CarryOver(const std::string &path, const FileSpec &spec)
{
    std::string highest = "SELECT max(" TANDREL_COUNTER_AND_IDS;
    for (size_t n = 0; n < spec.keys.size(); ++n)
        if (spec.keys[n].duplicates)
            highest += ", coalesce((SELECT max(" + Col('s', static_cast<int>(n)) + ") FROM records), 0)";
    highest += ")";
    const std::string sql = "INSERT INTO sqlite_sequence(name, seq) SELECT 'records', 0 WHERE NOT EXISTS "
                            "(SELECT 1 FROM sqlite_sequence WHERE name = 'records'); "
                            "UPDATE sqlite_sequence SET seq = (" + highest + ") WHERE name = 'records'; "
                            "UPDATE btr_file SET format = " + std::to_string(kFormat) + " WHERE format = " +
                            std::to_string(kFormatGroupPlaces) + "; PRAGMA user_version = " + std::to_string(kFormat) +
                            "; COMMIT";
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr);
    int status = rc == SQLITE_OK ? BTR_OK : OpenFailure(db, path);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, g_busyTimeoutMs);
        rc = ExecSql(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=FULL; BEGIN EXCLUSIVE");
        if (rc == SQLITE_OK && (status = SetAsideLeftovers(db, path, false)) == BTR_OK)
            rc = ExecSql(db, sql);
    }
    sqlite3_close_v2(db); // rolls back what did not commit
    return status != BTR_OK ? status : rc == SQLITE_OK ? BTR_OK : StatusOf(rc);
}

// A file of format 2 made before its header carried the format gets it
// when nobody else writes it, so that its opens hold it (see CheckHeader);
// tried again at the next connection otherwise.
void StampFormat(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    bool stamped = false;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        stamped = sqlite3_column_int(st, 0) == kFormat;
    sqlite3_finalize(st);
    if (stamped)
        return;
    sqlite3_busy_timeout(db, 0);
    ExecSql(db, "PRAGMA user_version = " + std::to_string(kFormat));
    sqlite3_busy_timeout(db, g_busyTimeoutMs);
}

// Connects a database of ours at d.path and reads its key description and
// its format; d is left without a connection on failure.
int Connect(Db &d, int flags, int &format)
{
    const int status = [&] {
        // The name was looked at by the open; it may have been replaced since.
        if (const int refused = RefuseLinks(d.path, d.path); refused != BTR_OK)
            return refused;
        int rc = sqlite3_open_v2(d.path.c_str(), &d.db, flags | kNoFollow, nullptr);
        if (rc != SQLITE_OK)
            return OpenFailure(d.db, d.path);
        sqlite3_extended_result_codes(d.db, 1);
        sqlite3_busy_timeout(d.db, g_busyTimeoutMs);
        if ((rc = ExecSql(d.db, "PRAGMA synchronous=FULL")) != SQLITE_OK)
            return StatusOf(rc);

        sqlite3_stmt *st = nullptr;
        rc = sqlite3_prepare_v2(d.db, "PRAGMA application_id", -1, &st, nullptr);
        int appId = 0;
        if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            appId = sqlite3_column_int(st, 0);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_OK)
            return StatusOf(rc);
        if (appId != kApplicationId)
            return static_cast<int>(BTR_NOT_A_BTRIEVE_FILE);
        // A file whose create was cut short before it switched to WAL;
        // switched before its key description is read, which a create may
        // change while the file is not held.
        if ((flags & SQLITE_OPEN_READWRITE) && JournalMode(d.db) != "wal")
            if (const int switched =
                    WithoutOwnHold(d, [&] { return StatusOf(ExecSql(d.db, "PRAGMA journal_mode=WAL")); });
                switched != BTR_OK)
                return switched;

        st = nullptr;
        rc = sqlite3_prepare_v2(d.db, "SELECT format, spec FROM btr_file", -1, &st, nullptr);
        int status = BTR_NOT_A_BTRIEVE_FILE;
        if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW &&
            ((format = sqlite3_column_int(st, 0)) == kFormat || format == kFormatGroupPlaces)) {
            const void *raw = sqlite3_column_blob(st, 1);
            const int len = sqlite3_column_bytes(st, 1);
            status = ParseCreateSpec(raw, static_cast<uint32_t>(len), d.spec) == BTR_OK ? BTR_OK
                                                                                      : BTR_NOT_A_BTRIEVE_FILE;
        } else if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED || (rc & 0xFF) == SQLITE_IOERR) {
            status = StatusOf(rc);
        }
        sqlite3_finalize(st);
        if (status != BTR_OK)
            return status;
        if ((flags & SQLITE_OPEN_READWRITE) && format == kFormat)
            StampFormat(d.db);
        d.hasDuplicates = false;
        for (const Key &k : d.spec.keys)
            d.hasDuplicates = d.hasDuplicates || k.duplicates;
        d.gets.resize(d.spec.keys.size());
        for (auto &a : d.gets)
            a.fill(nullptr);
        return static_cast<int>(BTR_OK);
    }();
    if (status != BTR_OK)
        d.Disconnect();
    return status;
}

// Connects a database of ours; a file of format 1 is carried over first when
// the connection may write.
int ConnectDatabase(Db &d, int flags)
{
    int format = 0;
    int status = Connect(d, flags, format);
    if (status == BTR_OK && (flags & SQLITE_OPEN_READWRITE) && format == kFormatGroupPlaces) {
        // Not held again until it is carried over: another process's hold
        // would keep its own carry-over off, and each would wait on the other.
        d.Disconnect();
        d.hold.Release();
        status = CarryOver(d.path, d.spec);
        g_heldForCarryOver = status == BTR_FILE_IN_USE;
        if (status == BTR_OK && (status = d.hold.Take(d.path, g_busyTimeoutMs)) == BTR_OK)
            status = Connect(d, flags, format);
    }
    return status;
}

// Opens a database of ours and reads its key description.
int OpenDatabase(const std::string &nativePath, int flags, std::unique_ptr<Db> &out)
{
    auto d = std::make_unique<Db>();
    d->path = nativePath;
    const int status = ConnectDatabase(*d, flags);
    if (status == BTR_OK)
        out = std::move(d);
    return status;
}

bool Exists(const std::string &nativePath, bool *isFile = nullptr)
{
    struct stat st{};
    if (lstat(nativePath.c_str(), &st) != 0)
        return false;
    if (isFile)
        *isFile = S_ISREG(st.st_mode);
    return true;
}

bool g_typedPaths = false;

// The native path of a file as this process names it.
std::string NativeOf(const std::string &path)
{
    return g_typedPaths ? paths::TypedToNativePath(path) : paths::ToNativePath(path);
}

// The path of an existing regular file (see DataFilePath): 0, 12, 30, or
// 46 for a link at one of its names.
int ExistingFile(const std::string &path, std::string &file)
{
    if (const int status = DataFilePath(NativeOf(path), file); status != BTR_OK)
        return status;
    bool isFile = false;
    if (!Exists(file, &isFile))
        return BTR_FILE_NOT_FOUND;
    return isFile ? BTR_OK : BTR_NOT_A_BTRIEVE_FILE;
}

int OpenFile(void *block, const void *key, uint8_t keyLength)
{
    const std::string path = PathFromKey(key, keyLength);
    if (path.empty() || !block)
        return BTR_INVALID_FILE_NAME;
    std::string canonical;
    if (const int status = ExistingFile(path, canonical); status != BTR_OK)
        return status;
    // Every write would be refused: the open is refused instead, so that it
    // is reported when the files are opened.
    if (ReadOnlyFile(canonical))
        return BTR_ACCESS_DENIED;
    Db *db;
    auto it = g_dbs.find(canonical);
    if (it != g_dbs.end()) {
        db = it->second.get();
    } else {
        // The connection waits for the first call on the file: a site opens
        // some 850 files at start-up and uses few of them. The file is held
        // from now on, so that no create empties it before that call.
        RaiseFileLimitOnce();
        auto d = std::make_unique<Db>();
        if (const int status = CheckHeader(canonical, &d->hold, g_busyTimeoutMs, kFormat); status != BTR_OK)
            return status;
        d->path = canonical;
        db = d.get();
        g_dbs.emplace(canonical, std::move(d));
    }
    auto h = std::make_unique<Handle>();
    h->id = g_nextHandle++;
    h->db = db;
    ++db->refs;
    WriteBlock(block, h->id, 0);
    g_handles.emplace(h->id, std::move(h));
    return BTR_OK;
}

void CloseHandle(Handle *h)
{
    Db *db = h->db;
    g_handles.erase(h->id);
    if (--db->refs == 0 && !db->inTransaction)
        g_dbs.erase(db->path);
}

// The status of a failed call of the system on a data file's name.
int StatusOfErrno(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return BTR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return BTR_FILE_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return BTR_DISK_FULL;
    case ENAMETOOLONG:
        return BTR_INVALID_FILE_NAME;
    default:
        return BTR_IO_ERROR;
    }
}

// The file a create made, by its device and inode, and which of its -wal
// and -shm were there before it: a failed create removes only what it made.
struct Made {
    dev_t dev = 0;
    ino_t ino = 0;
    bool walThere = false, shmThere = false;

    // Whether the name still holds that file, as it was made (empty) when
    // `empty`: else another create took it meanwhile.
    bool At(const std::string &native, bool empty) const
    {
        struct stat st{};
        return lstat(native.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino && (!empty || st.st_size == 0);
    }
    void Remove(const std::string &native) const
    {
        if (!At(native, false))
            return;
        unlink(native.c_str());
        for (const auto &[suffix, there] : {std::pair{"-wal", walThere}, std::pair{"-shm", shmThere}}) {
            struct stat st{};
            if (!there && lstat((native + suffix).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                unlink((native + suffix).c_str());
        }
    }
};

// A create over a file that is there: 0 when it may empty it (59 for key
// number -1, 85 while this process has it open, 46 for no regular file or
// a read-only one, whoever runs).
int MayReplace(const std::string &native, int8_t keyNumber)
{
    if (keyNumber == -1)
        return BTR_FILE_EXISTS;
    if (g_dbs.count(native))
        return BTR_FILE_IN_USE;
    struct stat st{};
    if (lstat(native.c_str(), &st) != 0)
        return StatusOfErrno(errno);
    if (S_ISLNK(st.st_mode)) {
        const int refused = RefuseLinks(native, native);
        return refused != BTR_OK ? refused : static_cast<int>(BTR_ACCESS_DENIED);
    }
    if (!S_ISREG(st.st_mode) || ReadOnlyFile(native))
        return BTR_ACCESS_DENIED;
    return BTR_OK;
}

// Builds the file on a connection that holds it alone from before its
// first read to its close (exclusive locking: every open, connected or not,
// keeps a shared lock on the file): while any process has it open, 85 and
// nothing changed. A file that was there is emptied in place, never removed
// and made anew: a process whose open came just before would hold the
// removed file. What the file's holders wrote while this create waited for
// it, which this connection never read, is set aside before the file is
// emptied. `made` is the file this create made, if any.
int Build(sqlite3 *db, const std::string &native, const FileSpec &spec, int8_t keyNumber, const Made *made)
{
    // Another create may have taken the file made here before this one held
    // it: it is then a file that was there.
    const auto takenMeanwhile = [&] {
        if (!made || made->At(native, true))
            return static_cast<int>(BTR_OK);
        made = nullptr;
        return MayReplace(native, keyNumber);
    };
    if (const int status = takenMeanwhile(); status != BTR_OK)
        return status;
    // Reset: a file that is no database is emptied too. In memory, the
    // journal of the emptying and of the build leaves no file behind.
    int rc = ExecSql(db, "PRAGMA locking_mode=EXCLUSIVE");
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
    // Held by an empty transaction (the lock stays after it ends), then
    // looked at again, before anything is written: a file that was there is
    // let alone by that transaction, whose commit would write and sync a
    // page the emptying writes again.
    if (rc == SQLITE_OK)
        rc = ExecSql(db, "PRAGMA journal_mode=MEMORY; BEGIN EXCLUSIVE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    if (const int status = takenMeanwhile(); status != BTR_OK)
        return status;
    if (const int status = SetAsideLeftovers(db, native, true); status != BTR_OK) {
        if (made)
            made->Remove(native);
        return status;
    }
    rc = ExecSql(db, made ? "COMMIT" : "ROLLBACK; VACUUM");
    sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    // Built unsynced in one transaction, then switched to WAL, which syncs
    // the file once: a base's few hundred files are made in seconds. A file
    // cut short by a crash here lacks its key description and opens as "not ours".
    if (rc == SQLITE_OK)
        rc = ExecSql(db, "PRAGMA synchronous=OFF; BEGIN IMMEDIATE; PRAGMA application_id=" + std::to_string(kApplicationId) +
                             "; PRAGMA user_version=" + std::to_string(kFormat) +
                             "; CREATE TABLE btr_file(format INTEGER NOT NULL, record_length INTEGER NOT NULL, "
                             "page_size INTEGER NOT NULL, key_count INTEGER NOT NULL, spec BLOB NOT NULL);" +
                             control::kMarkTableSql + ";" + SchemaSql(spec));
    if (rc == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        rc = sqlite3_prepare_v2(db, "INSERT INTO btr_file VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int(st, 1, kFormat);
            sqlite3_bind_int(st, 2, spec.recordLength);
            sqlite3_bind_int(st, 3, spec.pageSize);
            sqlite3_bind_int(st, 4, static_cast<int>(spec.keys.size()));
            sqlite3_bind_blob(st, 5, spec.raw.data(), static_cast<int>(spec.raw.size()), SQLITE_STATIC);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        }
        sqlite3_finalize(st);
    }
    if (rc == SQLITE_OK)
        rc = ExecSql(db, "COMMIT; PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL");
    int status = rc == SQLITE_OK ? SyncFolder(native) : StatusOfCall(db, rc);
    // Still held alone: nobody opened what is removed.
    if (status != BTR_OK && made)
        made->Remove(native);
    return status;
}

int CreateFile(const void *data, const uint32_t *dataLength, const void *key, uint8_t keyLength,
               int8_t keyNumber)
{
    const std::string path = PathFromKey(key, keyLength);
    if (path.empty())
        return BTR_INVALID_FILE_NAME;
    FileSpec spec;
    int status = ParseCreateSpec(data, dataLength ? *dataLength : 0, spec);
    if (status != BTR_OK)
        return status;
    std::string native;
    if ((status = DataFilePath(NativeOf(path), native)) != BTR_OK)
        return status;
    // Made exclusively at its very name: a file another process made a
    // moment before is that process's, never taken for this create's own.
    Made made;
    struct stat st{};
    made.walThere = lstat((native + "-wal").c_str(), &st) == 0;
    made.shmThere = lstat((native + "-shm").c_str(), &st) == 0;
    const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST)
        return StatusOfErrno(errno);
    if (fd >= 0) {
        if (fstat(fd, &st) == 0) {
            made.dev = st.st_dev;
            made.ino = st.st_ino;
        }
        ::close(fd); // a file just made: no lock of this process on it goes with the descriptor
    } else if ((status = MayReplace(native, keyNumber)) != BTR_OK) {
        return status;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | kNoFollow, nullptr) != SQLITE_OK) {
        status = OpenFailure(db, native);
        sqlite3_close_v2(db);
        return status;
    }
    sqlite3_busy_timeout(db, g_busyTimeoutMs);
    status = Build(db, native, spec, keyNumber, fd >= 0 ? &made : nullptr);
    sqlite3_close_v2(db);
    return status;
}

// Copies the found row to the caller; `found` gets the position the
// caller's block stands on once the read is done.
int TakeRow(const FileSpec &spec, sqlite3_stmt *st, int keyNumber, void *data, uint32_t *dataLength, void *key,
            Position &found)
{
    const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(st, 1));
    const int len = sqlite3_column_bytes(st, 1);
    if (!blob || len != spec.recordLength)
        return BTR_IO_ERROR;
    std::memcpy(data, blob, static_cast<size_t>(len));
    *dataLength = static_cast<uint32_t>(spec.recordLength);
    unsigned char *out = static_cast<unsigned char *>(key);
    for (const Segment &s : spec.keys[static_cast<size_t>(keyNumber)].segments) {
        std::memcpy(out, blob + s.position - 1, static_cast<size_t>(s.length));
        out += s.length;
    }
    found.key = keyNumber;
    found.k.assign(static_cast<const char *>(sqlite3_column_blob(st, 2)),
                   static_cast<size_t>(sqlite3_column_bytes(st, 2)));
    found.seq = sqlite3_column_int64(st, 3);
    found.row = sqlite3_column_int64(st, 0);
    found.current = true;
    return BTR_OK;
}

int Get(Handle &h, uint64_t positionId, uint16_t op, void *data, uint32_t *dataLength, void *key, uint8_t keyLength,
        int8_t keyNumber, Position &found)
{
    Db &db = *h.db;
    const FileSpec &spec = db.spec;
    if (keyNumber < 0 || keyNumber >= static_cast<int>(spec.keys.size()))
        return BTR_INVALID_KEY_NUMBER;
    GetKind kind;
    switch (op) {
    case B_GET_EQUAL: kind = kEqual; break;
    case B_GET_NEXT: kind = kNext; break;
    case B_GET_PREVIOUS: kind = kPrevious; break;
    case B_GET_GREATER: kind = kGreater; break;
    case B_GET_GT_OR_EQ: kind = kGreaterEq; break;
    case B_GET_LESS: kind = kLess; break;
    case B_GET_LE_OR_EQ: kind = kLessEq; break;
    case B_GET_FIRST: kind = kFirst; break;
    default: kind = kLast; break;
    }
    const Position *pos = nullptr;
    if (kind == kNext || kind == kPrevious) {
        pos = FindPosition(h, positionId);
        if (!pos)
            return BTR_INVALID_POSITIONING;
        if (pos->key != keyNumber)
            return BTR_KEY_NUMBER_CHANGED;
    }
    if (!data || !dataLength || *dataLength < static_cast<uint32_t>(spec.recordLength))
        return BTR_DATA_BUFFER_TOO_SHORT;
    const int keyLen = spec.keys[static_cast<size_t>(keyNumber)].length;
    if (!key || keyLength < keyLen)
        return BTR_KEY_BUFFER_TOO_SHORT;

    sqlite3_stmt *&slot = db.gets[static_cast<size_t>(keyNumber)][kind];
    int rc = slot ? SQLITE_OK : db.prepare(slot, GetSql(spec, keyNumber, kind));
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    StmtUse use{slot};
    std::string search;
    if (pos) {
        sqlite3_bind_blob(slot, 1, pos->k.data(), static_cast<int>(pos->k.size()), SQLITE_STATIC);
        if (spec.keys[static_cast<size_t>(keyNumber)].duplicates) {
            sqlite3_bind_int64(slot, 2, pos->seq);
            sqlite3_bind_int64(slot, 3, pos->row);
        }
    } else if (kind != kFirst && kind != kLast) {
        search = spec.foldKey(static_cast<const unsigned char *>(key), keyNumber);
        sqlite3_bind_blob(slot, 1, search.data(), static_cast<int>(search.size()), SQLITE_STATIC);
    }
    rc = sqlite3_step(slot);
    if (rc == SQLITE_ROW)
        return TakeRow(spec, slot, keyNumber, data, dataLength, key, found);
    if (rc == SQLITE_DONE)
        return kind == kEqual ? BTR_KEY_NOT_FOUND : BTR_END_OF_FILE;
    return StatusOf(rc);
}

// Binds the record and its key columns (?1 data, ?(2+n) key n).
void BindRecord(sqlite3_stmt *st, const FileSpec &spec, const void *data, std::vector<std::string> &keys)
{
    const auto *rec = static_cast<const unsigned char *>(data);
    keys.resize(spec.keys.size());
    sqlite3_bind_blob(st, 1, data, spec.recordLength, SQLITE_STATIC);
    for (size_t n = 0; n < spec.keys.size(); ++n) {
        keys[n] = spec.keyOf(rec, static_cast<int>(n), true);
        sqlite3_bind_blob(st, static_cast<int>(2 + n), keys[n].data(), static_cast<int>(keys[n].size()),
                          SQLITE_STATIC);
    }
}

// Steps a prepared one-row statement that answers one number.
int StepNumber(sqlite3_stmt *st, int64_t &out)
{
    StmtUse use{st};
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? BTR_IO_ERROR : StatusOf(rc);
    out = sqlite3_column_int64(st, 0);
    return BTR_OK;
}

// A write to a file with duplicate keys: the file's next number, the
// insert or update that takes it, and the counter raised when an update
// moved the row, under the write lock the caller holds (its transaction's,
// or this write's own). Inside a transaction the next number is known
// after the first write.
int WriteWithPlaces(Db &db, sqlite3_stmt *st, bool insert, int keyNumber, int64_t &row, int64_t &seq)
{
    const FileSpec &spec = db.spec;
    const bool own = !db.inTransaction;
    int64_t next = own ? 0 : db.nextKnown;
    if (next == 0)
        if (const int got = StepNumber(db.nextNumber, next); got != BTR_OK)
            return got;
    sqlite3_bind_int64(st, 11, next);
    if (const int rc = sqlite3_step(st); rc != SQLITE_DONE)
        return StatusOf(rc);
    if (sqlite3_changes(db.db) == 0)
        return BTR_INVALID_POSITIONING;
    if (insert) {
        row = next;
        seq = spec.keys[static_cast<size_t>(keyNumber)].duplicates ? next : 0;
        db.nextKnown = own ? 0 : next + 1;
        return BTR_OK;
    }
    db.nextKnown = own ? 0 : next;
    StmtUse use{db.seqs};
    sqlite3_bind_int64(db.seqs, 1, row);
    if (const int rc = sqlite3_step(db.seqs); rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? BTR_INVALID_POSITIONING : StatusOf(rc);
    seq = sqlite3_column_int64(db.seqs, 1 + keyNumber);
    bool moved = false;
    for (size_t n = 0; n < spec.keys.size(); ++n)
        moved = moved || (spec.keys[n].duplicates && sqlite3_column_int64(db.seqs, 1 + static_cast<int>(n)) == next);
    if (!moved)
        return BTR_OK;
    StmtUse raise{db.raiseCounter};
    sqlite3_bind_int64(db.raiseCounter, 1, next);
    if (const int rc = sqlite3_step(db.raiseCounter); rc != SQLITE_DONE)
        return StatusOf(rc);
    db.nextKnown = own ? 0 : next + 1;
    return BTR_OK;
}

// The statements a write to a file with duplicate keys needs besides its own,
// made before it takes the write lock.
int PreparePlaces(Db &db)
{
    for (auto [slot, sql] : {std::pair{&db.nextNumber, kNextNumberSql}, std::pair{&db.raiseCounter, kRaiseCounterSql}})
        if (const int rc = *slot ? SQLITE_OK : db.prepare(*slot, sql); rc != SQLITE_OK)
            return StatusOf(rc);
    const int rc = db.seqs ? SQLITE_OK : db.prepare(db.seqs, SeqsSql(db.spec));
    return rc == SQLITE_OK ? static_cast<int>(BTR_OK) : StatusOf(rc);
}

// Runs an insert, or the update of `row`; `row` gets the row written and
// `seq` its place on `keyNumber`. Returns the status (8 when no row was touched).
int RunWrite(Db &db, sqlite3_stmt *st, bool insert, int keyNumber, int64_t &row, int64_t &seq)
{
    seq = 0;
    if (db.hasDuplicates)
        return WriteWithPlaces(db, st, insert, keyNumber, row, seq);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE)
        return StatusOf(rc);
    if (sqlite3_changes(db.db) == 0)
        return BTR_INVALID_POSITIONING;
    if (insert)
        row = sqlite3_last_insert_rowid(db.db);
    return BTR_OK;
}

void ReturnKey(const FileSpec &spec, const void *data, void *key, uint8_t keyLength, int keyNumber)
{
    if (key && keyLength >= spec.keys[static_cast<size_t>(keyNumber)].length) {
        const std::string k = spec.keyOf(static_cast<const unsigned char *>(data), keyNumber, false);
        std::memcpy(key, k.data(), k.size());
    }
}

int Write(Handle &h, uint64_t positionId, uint16_t op, void *block, const void *data, const uint32_t *dataLength,
          void *key, uint8_t keyLength, int8_t keyNumber)
{
    Db &db = *h.db;
    const FileSpec &spec = db.spec;
    const Position *pos = FindPosition(h, positionId);
    if (op == B_DELETE) {
        if (!pos || !pos->current)
            return BTR_INVALID_POSITIONING;
        const int rc = db.remove ? SQLITE_OK : db.prepare(db.remove, "DELETE FROM records WHERE id = ?1");
        if (rc != SQLITE_OK)
            return StatusOf(rc);
        if (const int joined = transaction::Join(db); joined != BTR_OK)
            return joined;
        const int status = transaction::Leave(db, [&] {
            StmtUse use{db.remove};
            sqlite3_bind_int64(db.remove, 1, pos->row);
            if (const int step = sqlite3_step(db.remove); step != SQLITE_DONE)
                return StatusOf(step);
            return sqlite3_changes(db.db) == 0 ? static_cast<int>(BTR_INVALID_POSITIONING) : static_cast<int>(BTR_OK);
        }());
        if (status != BTR_OK)
            return status;
        // The place (and the row's id) stays, so next and previous go on
        // from the deleted row.
        const Position kept = *pos;
        Position &p = NewPosition(h, block);
        p.key = kept.key;
        p.k = kept.k;
        p.seq = kept.seq;
        p.row = kept.row;
        p.current = false;
        return BTR_OK;
    }

    if (keyNumber < 0 || keyNumber >= static_cast<int>(spec.keys.size()))
        return BTR_INVALID_KEY_NUMBER;
    if (op == B_UPDATE) {
        if (!pos || !pos->current)
            return BTR_INVALID_POSITIONING;
        if (pos->key != keyNumber)
            return BTR_KEY_NUMBER_CHANGED;
    }
    if (!data || !dataLength || *dataLength < static_cast<uint32_t>(spec.recordLength))
        return BTR_DATA_BUFFER_TOO_SHORT;

    sqlite3_stmt *&slot = op == B_INSERT ? db.insert : db.update;
    const int rc = slot ? SQLITE_OK : db.prepare(slot, op == B_INSERT ? InsertSql(spec) : UpdateSql(spec));
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    if (db.hasDuplicates)
        if (const int prepared = PreparePlaces(db); prepared != BTR_OK)
            return prepared;
    if (const int joined = transaction::Join(db); joined != BTR_OK)
        return joined;
    std::vector<std::string> keys;
    int64_t row = op == B_UPDATE ? pos->row : 0, seq = 0;
    const int status = transaction::Leave(db, [&] {
        StmtUse use{slot};
        BindRecord(slot, spec, data, keys);
        if (op == B_UPDATE)
            sqlite3_bind_int64(slot, 10, pos->row);
        return RunWrite(db, slot, op == B_INSERT, keyNumber, row, seq);
    }());
    if (status != BTR_OK)
        return status;
    Position &p = NewPosition(h, block);
    p.key = keyNumber;
    p.k = keys[static_cast<size_t>(keyNumber)];
    p.seq = seq;
    p.row = row;
    p.current = true;
    ReturnKey(spec, data, key, keyLength, keyNumber);
    return BTR_OK;
}

// The id of the row the block stands on, as Btrieve's get position hands
// back a record's place (4 bytes in the data buffer). Rows are numbered as
// they are inserted and an update keeps the number.
int GetPosition(Handle &h, uint64_t positionId, void *data, uint32_t *dataLength)
{
    const Position *pos = FindPosition(h, positionId);
    if (!pos || !pos->current)
        return BTR_INVALID_POSITIONING;
    if (!data || !dataLength || *dataLength < 4)
        return BTR_DATA_BUFFER_TOO_SHORT;
    if (pos->row <= 0 || pos->row > static_cast<int64_t>(UINT32_MAX))
        return BTR_IO_ERROR;
    auto *out = static_cast<unsigned char *>(data);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(static_cast<uint64_t>(pos->row) >> (8 * i));
    *dataLength = 4;
    return BTR_OK;
}

int FinishPending()
{
    transaction::FinishUnfinished(true, 0);
    return transaction::UnfinishedCount();
}

// The block of a get answered 0 stands on the row it found.
int StandOn(Handle &h, void *block, int status)
{
    if (status == BTR_OK) {
        Position &p = NewPosition(h, block);
        const uint64_t id = p.id;
        std::swap(p, h.found); // no copy of the key's bytes
        p.id = id;
    }
    return status;
}

// A read, and the look at the file's marks that tells whether it met a
// half, in one read transaction of the file: a half finished by another
// process between the two is never handed back. The marks are looked at
// only when the file changed since the last look; a state that may hold a
// half finished by the look, or gone from the file since, is read again, in
// a read transaction and a look of its own: another writer may have
// committed the file meanwhile. A mark proven whole is no reason to read
// again. Reads done again take no position of the handle: the caller's
// block stands on its row until the read that is answered, which alone
// moves it.
int Read(Handle &h, uint64_t positionId, uint16_t op, void *block, void *data, uint32_t *dataLength, void *key,
         uint8_t keyLength, int8_t keyNumber, bool &refused)
{
    Db &db = *h.db;
    refused = true;
    if (const int held = transaction::HeldBack(db); held != BTR_OK)
        return held;
    // The key buffer and the data length are in and out: kept for a read
    // done again. Only the key's own bytes: the buffer may be shorter than
    // it says.
    std::array<char, 256> keyIn;
    const FileSpec &spec = db.spec;
    const size_t keyBytes = key && keyNumber >= 0 && keyNumber < static_cast<int>(spec.keys.size())
                                ? std::min<size_t>(keyLength, spec.keys[static_cast<size_t>(keyNumber)].length)
                                : 0;
    if (keyBytes)
        std::memcpy(keyIn.data(), key, keyBytes);
    const uint32_t lengthIn = dataLength ? *dataLength : 0;
    const auto asCame = [&] {
        if (keyBytes)
            std::memcpy(key, keyIn.data(), keyBytes);
        if (dataLength)
            *dataLength = lengthIn;
    };
    refused = false;
    int status = Get(h, positionId, op, data, dataLength, key, keyLength, keyNumber, h.found);
    if (!transaction::MarksToLook(db))
        return StandOn(h, block, status);
    // A get reads at most kMostReads times while its looks meet halves
    // being finished. Marks that only went from the file beside it (a
    // writer that commits without pause takes each out at its next
    // transaction) are read again past that within the busy time. Then 85,
    // its key, length and block as they came.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_busyTimeoutMs);
    int reads = 0, halves = 0; // halves: looks that met one
    for (bool again = true; again;) {
        ++reads;
        asCame();
        int half = StatusOf(ExecSql(db.db, "BEGIN"));
        bool metHalf = false;
        if (half == BTR_OK) {
            status = Get(h, positionId, op, data, dataLength, key, keyLength, keyNumber, h.found);
            half = transaction::LookAtReadMarks(db, again, metHalf);
            ExecSql(db.db, "COMMIT");
        }
        if (half != BTR_OK) {
            asCame();
            refused = true;
            return half;
        }
        halves += metHalf ? 1 : 0;
        if (again && (halves >= kMostReads || (reads >= kMostReads && std::chrono::steady_clock::now() >= until))) {
            asCame();
            return transaction::ReadNoMore(halves > 0);
        }
    }
    return StandOn(h, block, status);
}

int Call(uint16_t op, void *block, void *data, uint32_t *dataLength, void *key, uint8_t keyLength, int8_t keyNumber)
{
    const bool begin = op == B_BEGIN_TRANSACTION || op == B_BEGIN_TRANSACTION + B_CONCURRENT;
    // Between calls a file held by another program is not waited for.
    transaction::FinishUnfinished(begin || op == B_STOP, begin || op == B_STOP ? g_busyTimeoutMs : 0);
    switch (op) {
    case B_OPEN:
        return OpenFile(block, key, keyLength);
    case B_CREATE:
        return CreateFile(data, dataLength, key, keyLength, keyNumber);
    case B_STOP:
        // Ends the session: an open transaction is rolled back, every file of
        // this process closes.
        transaction::End(false);
        transaction::FinishUnfinished(true, g_busyTimeoutMs);
        transaction::ForgetUnfinished(); // their records stay active: the next process that meets them finishes them
        g_handles.clear();
        g_dbs.clear();
        control::ReleaseAll();
        return BTR_OK;
    case B_BEGIN_TRANSACTION:
    case B_BEGIN_TRANSACTION + B_CONCURRENT:
        return transaction::Begin();
    case B_END_TRANSACTION:
        return transaction::End(true);
    case B_ABORT_TRANSACTION:
        return transaction::End(false);
    case B_CLOSE:
    case B_INSERT:
    case B_UPDATE:
    case B_DELETE:
    case B_GET_EQUAL:
    case B_GET_NEXT:
    case B_GET_PREVIOUS:
    case B_GET_GREATER:
    case B_GET_GT_OR_EQ:
    case B_GET_LESS:
    case B_GET_LE_OR_EQ:
    case B_GET_FIRST:
    case B_GET_LAST:
    case B_GET_POSITION:
        break;
    default:
        return BTR_INVALID_OPERATION;
    }
    uint64_t positionId = 0;
    Handle *h = HandleOf(block, &positionId);
    if (!h)
        return BTR_FILE_NOT_OPEN;
    if (op == B_CLOSE) {
        CloseHandle(h);
        return BTR_OK;
    }
    // Connected at its first call; a failure is tried again at the next.
    if (!h->db->db) {
        Db &d = *h->db;
        int status = d.hold.Held() ? static_cast<int>(BTR_OK) : d.hold.Take(d.path, g_busyTimeoutMs);
        if (status == BTR_OK)
            status = ConnectDatabase(d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (status != BTR_OK)
            return status == BTR_IO_ERROR && NoRoomFor(d.path) ? static_cast<int>(BTR_DISK_FULL) : status;
    }
    if (op == B_GET_POSITION) // reads nothing from the file: the row the block stands on
        return GetPosition(*h, positionId, data, dataLength);
    // A half transaction is never used: looked for before a write, with a
    // read. A transaction that meets one has failed.
    const auto refuseHalf = [](int half) {
        transaction::Fail(half);
        return half;
    };
    int status;
    switch (op) {
    case B_INSERT:
    case B_UPDATE:
    case B_DELETE:
        if (transaction::Failed() != BTR_OK)
            return transaction::Failed();
        // The file's marks are looked at once the write holds the file (Join).
        if (transaction::UnfinishedOver(*h->db) != BTR_OK) {
            transaction::FinishUnfinished(true, g_busyTimeoutMs);
            if (const int unfinished = transaction::UnfinishedOver(*h->db); unfinished != BTR_OK) {
                transaction::Fail(unfinished);
                return unfinished;
            }
        }
        status = Write(*h, positionId, op, block, data, dataLength, key, keyLength, keyNumber);
        break;
    default: {
        bool refused = false;
        status = Read(*h, positionId, op, block, data, dataLength, key, keyLength, keyNumber, refused);
        if (refused)
            return refuseHalf(status);
        break;
    }
    }
    if (status == BTR_IO_ERROR)
        status = StatusOfCall(h->db->db, SQLITE_IOERR);
    transaction::NoteLost(*h->db, status);
    return status;
}

} // namespace

namespace {

// A private read-only connection, apart from the files the process has open.
int OpenForReading(const std::string &path, std::unique_ptr<Db> &d)
{
    std::string native;
    if (const int status = ExistingFile(path, native); status != BTR_OK)
        return status;
    return OpenDatabase(native, SQLITE_OPEN_READONLY, d);
}

} // namespace

void TakeTypedPaths()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_typedPaths = true;
}

int ReadFileSpec(const std::string &path, FileSpec &out)
{
    ForgetLastCall();
    std::unique_ptr<Db> d;
    const int status = OpenForReading(path, d);
    if (status == BTR_OK)
        out = d->spec;
    return status;
}

int AcceptMarks(const std::string &path, std::vector<std::string> &accepted)
{
    ForgetLastCall();
    std::string native;
    std::unique_ptr<Db> d;
    int status = ExistingFile(path, native);
    if (status == BTR_OK)
        status = OpenDatabase(native, SQLITE_OPEN_READWRITE, d);
    return status == BTR_OK ? control::AcceptUnproven(d->db, accepted) : status;
}

int CheckFile(const std::string &path, std::vector<std::string> &problems)
{
    ForgetLastCall();
    std::unique_ptr<Db> d;
    int status = OpenForReading(path, d);
    if (status != BTR_OK)
        return status;
    const FileSpec &spec = d->spec;

    auto rows = [&](const std::string &sql, auto &&each) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(d->db, sql.c_str(), -1, &st, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            each(st);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? BTR_OK : StatusOf(rc);
    };
    auto text = [](sqlite3_stmt *st, int i) {
        const unsigned char *t = sqlite3_column_text(st, i);
        return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
    };

    if ((status = rows("PRAGMA integrity_check", [&](sqlite3_stmt *st) {
             const std::string t = text(st, 0);
             if (t != "ok")
                 problems.push_back("database: " + t);
         })) != BTR_OK)
        return status;

    if ((status = rows("SELECT record_length, key_count FROM btr_file", [&](sqlite3_stmt *st) {
             if (sqlite3_column_int(st, 0) != spec.recordLength ||
                 sqlite3_column_int(st, 1) != static_cast<int>(spec.keys.size()))
                 problems.push_back("key description: record length or key count disagrees with the create buffer");
         })) != BTR_OK)
        return status;

    // Each key must have its index, unique where the key allows no duplicates.
    std::map<std::string, bool> indexes;
    if ((status = rows("PRAGMA index_list(records)", [&](sqlite3_stmt *st) {
             indexes[text(st, 1)] = sqlite3_column_int(st, 2) != 0;
         })) != BTR_OK)
        return status;
    for (size_t n = 0; n < spec.keys.size(); ++n) {
        const std::string name = "key" + std::to_string(n);
        auto it = indexes.find(name);
        if (it == indexes.end())
            problems.push_back("key " + std::to_string(n) + ": index missing");
        else if (it->second == spec.keys[n].duplicates)
            problems.push_back("key " + std::to_string(n) + ": index uniqueness disagrees with the key");
    }

    // Places: at most the counter from format 2 on. Rows that share a place
    // are no fault: they follow each other in id order.
    int format = 0;
    int64_t counter = 0;
    if ((status = rows("SELECT format, coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'records'), 0) "
                       "FROM btr_file",
                       [&](sqlite3_stmt *st) {
                           format = sqlite3_column_int(st, 0);
                           counter = sqlite3_column_int64(st, 1);
                       })) != BTR_OK)
        return status;
    for (size_t n = 0; n < spec.keys.size(); ++n) {
        if (!spec.keys[n].duplicates || indexes.find("key" + std::to_string(n)) == indexes.end())
            continue;
        const std::string sq = Col('s', static_cast<int>(n));
        if (format == kFormat &&
            (status = rows("SELECT max(" + sq + ") FROM records", [&](sqlite3_stmt *st) {
                 if (const int64_t m = sqlite3_column_int64(st, 0); m > counter)
                     problems.push_back("key " + std::to_string(n) + ": place " + std::to_string(m) +
                                        " beyond the file's counter " + std::to_string(counter));
             })) != BTR_OK)
            return status;
    }

    // A transaction over several files left half done by a process that
    // died, or one that can no longer be finished.
    control::UnfinishedMarks(d->db, problems);

    std::string cols = "id, data";
    for (size_t n = 0; n < spec.keys.size(); ++n)
        cols += ", " + Col('k', static_cast<int>(n)) + ", " + Col('s', static_cast<int>(n));
    return rows("SELECT " + cols + " FROM records ORDER BY id", [&](sqlite3_stmt *st) {
        const std::string row = "row " + std::to_string(sqlite3_column_int64(st, 0));
        const auto *rec = static_cast<const unsigned char *>(sqlite3_column_blob(st, 1));
        if (!rec || sqlite3_column_bytes(st, 1) != spec.recordLength) {
            problems.push_back(row + ": record length " + std::to_string(sqlite3_column_bytes(st, 1)));
            return;
        }
        for (size_t n = 0; n < spec.keys.size(); ++n) {
            const int c = 2 + 2 * static_cast<int>(n);
            const std::string want = spec.keyOf(rec, static_cast<int>(n), true);
            const std::string have(static_cast<const char *>(sqlite3_column_blob(st, c)) ? static_cast<const char *>(sqlite3_column_blob(st, c)) : "",
                                   static_cast<size_t>(sqlite3_column_bytes(st, c)));
            if (have != want)
                problems.push_back(row + ": key " + std::to_string(n) + " column disagrees with the record");
            const int64_t seq = sqlite3_column_int64(st, c + 1);
            if (spec.keys[n].duplicates ? seq < 1 : seq != 0)
                problems.push_back(row + ": key " + std::to_string(n) + " sequence " + std::to_string(seq));
        }
    });
}

} // namespace platform::btrieve

extern "C" int16_t BTRCALL(uint16_t operation, void *positionBlock, void *dataBuffer, uint32_t *dataLength,
                           void *keyBuffer, uint8_t keyLength, int8_t keyNumber)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    try {
        const bool before = platform::btrieve::g_heldForCarryOver;
        const bool beforeHalf = platform::btrieve::g_heldForHalf;
        platform::btrieve::g_heldForCarryOver = false;
        platform::btrieve::ForgetLastCall();
        platform::btrieve::transaction::NewCall();
        const int status =
            platform::btrieve::Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength, keyNumber);
        platform::btrieve::g_heldForHalf = status == BTR_FILE_IN_USE && platform::btrieve::transaction::MetHalf();
        if (status != BTR_FILE_IN_USE) { // they tell of the last 85 only
            platform::btrieve::g_heldForCarryOver = before;
            platform::btrieve::g_heldForHalf = beforeHalf;
        }
        if (status == BTR_IO_ERROR)
            platform::btrieve::g_damaged = platform::btrieve::MetDamage();
        return static_cast<int16_t>(status);
    } catch (...) {
        return BTR_IO_ERROR; // out of memory: nothing may cross the C boundary
    }
}

extern "C" long long BTRDataVersion(const void *positionBlock)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    uint64_t position = 0;
    const platform::btrieve::Handle *h = platform::btrieve::HandleOf(positionBlock, &position);
    return h ? platform::btrieve::transaction::OthersVersion(*h->db) : -1;
}

extern "C" int BTRHeldForCarryOver(void)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    return platform::btrieve::g_heldForCarryOver ? 1 : 0;
}

extern "C" int BTRHeldForHalf(void)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    return platform::btrieve::g_heldForHalf ? 1 : 0;
}

extern "C" int BTRDamaged(void)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    return platform::btrieve::g_damaged ? 1 : 0;
}

extern "C" int BTRFinishPending(void)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    try {
        return platform::btrieve::FinishPending();
    } catch (...) {
        return 0;
    }
}

bool BTRTakeNotice(std::string &notice)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    try {
        return platform::btrieve::control::TakeNotice(notice);
    } catch (...) {
        return false;
    }
}

extern "C" void BTRSetSettleTime(int milliseconds)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    platform::btrieve::transaction::SetSettleTime(std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
}

extern "C" void BTRSetBusyTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> lock(platform::btrieve::g_mutex);
    platform::btrieve::g_busyTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    for (auto &entry : platform::btrieve::g_dbs)
        if (entry.second->db) // one not yet connected takes it when it connects
            sqlite3_busy_timeout(entry.second->db, platform::btrieve::g_busyTimeoutMs);
}
