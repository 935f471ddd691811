#include "platform/btrieve/ControlFile.h"

#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>

namespace platform::btrieve::control {
namespace {

constexpr char kMagic[8] = {'T', 'D', 'R', 'B', 'T', 'X', '1', '\0'};
constexpr size_t kStateAt = sizeof kMagic;
constexpr size_t kTxAt = kStateAt + 4;
constexpr size_t kHeaderSize = kTxAt + 8;
constexpr uint32_t kActive = 1, kSettled = 0;
constexpr int kSlots = 64;
// The commit lock: one byte far past any record, locked by the writer's
// open file description only between its commits.
constexpr off_t kCommitLockAt = off_t{1} << 40;

struct Control {
    int fd = -1;
    std::string path;
    uint64_t lastTx = 0; // the control file's last transaction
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

// The record's state and transaction, without its parts: what decides
// whether a mark's transaction is still active. A settled record keeps the
// number of its last transaction.
bool ReadHeader(int fd, bool &active, uint64_t &tx)
{
    active = false;
    tx = 0;
    std::string raw;
    if (!ReadAt(fd, raw, kHeaderSize))
        return false;
    if (raw.size() < kHeaderSize || std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0)
        return true;
    Reader r{raw, kStateAt};
    active = r.Number(4) == kActive;
    tx = r.Number(8);
    return true;
}

enum class RecordState { None, Active, Damaged };

// The transaction a control file holds. A record that fails its checksum
// (or cannot be read) is Damaged: `tx` then holds what its number field
// says, 0 when even that is gone. A record cut short by a crash was never
// followed by a commit, so no file holds its mark.
RecordState ReadRecord(int fd, uint64_t &tx, std::vector<Part> &parts)
{
    tx = 0;
    parts.clear();
    std::string raw;
    if (!ReadAt(fd, raw, SIZE_MAX))
        return RecordState::Damaged;
    if (raw.size() < kStateAt + 4 || std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0)
        return RecordState::None;
    Reader r{raw, kStateAt};
    if (r.Number(4) != kActive)
        return RecordState::None;
    tx = r.Number(8);
    const uint64_t count = r.Number(4);
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        Part p;
        p.path = r.Bytes();
        p.undo = r.Bytes();
        parts.push_back(std::move(p));
    }
    const size_t end = r.at;
    const uint64_t sum = r.Number(8);
    if (r.ok && sum == Checksum(raw.data() + kStateAt, end - kStateAt))
        return RecordState::Active;
    parts.clear();
    return RecordState::Damaged;
}

int SettleFd(int fd)
{
    std::string state;
    Put32(state, kSettled);
    return WriteAll(fd, state, static_cast<off_t>(kStateAt)) ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
}

bool CommitLock(int fd, short type)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool CommitLockHeld(int fd)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kCommitLockAt;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Rows another writer changed since (or a row a later insert took) keep
// that writer's version: the undo only takes back what is still ours.
int KeepTheirs(void *, int, sqlite3_changeset_iter *) { return SQLITE_CHANGESET_OMIT; }

// Only a file of this user is trusted to say what to write in our files.
bool OwnFile(int fd)
{
    struct stat st{};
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

// How a file's mark names a control file: by its name when both are in one
// folder (a copy of the folder then names its own), else by its path.
std::string MarkName(const std::string &file, const std::string &controlFile)
{
    return FolderOf(file) == FolderOf(controlFile) ? FileName(controlFile) : controlFile;
}

// The control file a file's mark names.
std::string ControlOfMark(const std::string &file, const std::string &name)
{
    return name.find('/') == std::string::npos ? FolderOf(file) + "/" + name : name;
}

// The transaction of a control file in a file's marks: 0 when it holds
// none. A mark written by an older copy names the control file by path.
int MarkOf(sqlite3 *db, const std::string &file, const std::string &controlFile, uint64_t &tx)
{
    tx = 0;
    const std::string name = MarkName(file, controlFile);
    for (const std::string &key : {name, controlFile}) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT tx FROM btr_tx WHERE journal = ?1", -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return NoSuchName(db, rc) ? static_cast<int>(BTR_OK) : StatusOf(rc); // no table: never marked
        }
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            tx = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return StatusOf(rc);
        if (rc == SQLITE_ROW || key == controlFile)
            return BTR_OK;
    }
    return BTR_OK;
}

struct MarkRow {
    std::string name; // the control file, as the mark names it
    uint64_t tx = 0;
    std::string decider; // the deciding file's name ("" in an older mark)
};

// Every mark of a file; false without a mark table.
bool MarksOf(sqlite3 *db, std::vector<MarkRow> &marks)
{
    marks.clear();
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT journal, tx, decider FROM btr_tx", -1, &st, nullptr);
    if (rc != SQLITE_OK) { // a table of an older copy
        sqlite3_finalize(st);
        st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT journal, tx, NULL FROM btr_tx", -1, &st, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char *t = sqlite3_column_text(st, 0)) {
            const unsigned char *d = sqlite3_column_text(st, 2);
            marks.push_back({reinterpret_cast<const char *>(t), static_cast<uint64_t>(sqlite3_column_int64(st, 1)),
                             d ? reinterpret_cast<const char *>(d) : ""});
        }
    sqlite3_finalize(st);
    return true;
}

// The mark table, with the deciding file's column (added to a table an
// older copy made), inside the file's open write transaction.
int MarkTable(sqlite3 *db)
{
    int rc = ExecSql(db, kMarkTableSql);
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT decider FROM btr_tx LIMIT 0", -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK && NoSuchName(db, rc))
        rc = ExecSql(db, "ALTER TABLE btr_tx ADD COLUMN decider TEXT");
    return StatusOf(rc);
}

// Writes the file's mark row again inside the open transaction, so that
// its commit writes the WAL past whatever a failed commit left there.
int Fence(sqlite3 *db, const std::string &file, const std::string &controlFile)
{
    int status = MarkTable(db);
    if (status != BTR_OK)
        return status;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "INSERT OR REPLACE INTO btr_tx(journal, tx, decider) VALUES(?1, "
                                "coalesce((SELECT tx FROM btr_tx WHERE journal = ?1), 0), "
                                "(SELECT decider FROM btr_tx WHERE journal = ?1))",
                                -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const std::string name = MarkName(file, controlFile);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
    return StatusOf(rc);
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

// Undoes the part in `db` when the file's mark still names `tx` and clears
// the mark; a file without the mark is fenced. One transaction.
int UndoPart(sqlite3 *db, const Part &part, const std::string &controlFile, uint64_t tx)
{
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    uint64_t mark = 0;
    int status = MarkOf(db, part.path, controlFile, mark);
    if (status == BTR_OK && mark == tx) {
        int arc = part.undo.empty() ? SQLITE_OK
                                    : sqlite3changeset_apply(db, static_cast<int>(part.undo.size()),
                                                             const_cast<char *>(part.undo.data()), nullptr, KeepTheirs,
                                                             nullptr);
        sqlite3_stmt *st = nullptr;
        if (arc == SQLITE_OK)
            arc = sqlite3_prepare_v2(db, "DELETE FROM btr_tx WHERE journal IN (?1, ?2) AND tx = ?3", -1, &st,
                                     nullptr);
        if (arc == SQLITE_OK) {
            const std::string name = MarkName(part.path, controlFile);
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, controlFile.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 3, static_cast<int64_t>(tx));
            arc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        }
        sqlite3_finalize(st);
        status = StatusOf(arc);
    } else if (status == BTR_OK) {
        status = Fence(db, part.path, controlFile);
    }
    return CommitOrRollBack(db, status);
}

// Whether the deciding file holds the mark: then the transaction committed
// whole. One without it is fenced first, so that it never gains the mark
// later from a commit a failed sync left in its WAL.
int Decide(sqlite3 *db, const std::string &file, const std::string &controlFile, uint64_t tx, bool &whole)
{
    whole = false;
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    uint64_t mark = 0;
    int status = MarkOf(db, file, controlFile, mark);
    if (status == BTR_OK) {
        whole = mark == tx;
        if (!whole)
            status = Fence(db, file, controlFile);
    }
    return CommitOrRollBack(db, status);
}

// A connection of its own to a file of a transaction (none when it is gone).
int Connection(const std::string &path, int busyMs, sqlite3 *&db)
{
    db = nullptr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        return StatusOf(rc);
    }
    sqlite3_busy_timeout(db, busyMs);
    ExecSql(db, "PRAGMA synchronous=FULL");
    return BTR_OK;
}

std::string Names(const std::vector<Part> &parts)
{
    std::string names;
    for (const Part &p : parts)
        names += (names.empty() ? "" : ", ") + FileName(p.path);
    return names;
}

// Finishes the active transaction of a control file whose owner lock this
// process holds: when its deciding file (the first part, committed last)
// holds its mark, it committed whole and stays; otherwise the deciding file
// is fenced and the transaction undone in every other file, on connections
// of its own. Settled once done; a damaged record is said and left as it is.
int RecoverHeld(int fd, const std::string &controlFile, int busyMs)
{
    uint64_t tx = 0;
    std::vector<Part> parts;
    const RecordState state = ReadRecord(fd, tx, parts);
    if (state == RecordState::None)
        return BTR_OK;
    if (state == RecordState::Damaged) {
        Say(controlFile + " damaged " + std::to_string(tx),
            "transaction " + std::to_string(tx) + " of " + controlFile +
                " cannot be finished: its control file is damaged; the files marked with it may hold part of it");
        return BTR_IO_ERROR;
    }
    sqlite3 *db = nullptr;
    bool whole = true;
    int status = parts.empty() ? static_cast<int>(BTR_OK) : Connection(parts.front().path, busyMs, db);
    if (status == BTR_OK && db)
        status = Decide(db, parts.front().path, controlFile, tx, whole);
    else if (!parts.empty())
        whole = false; // the deciding file is gone: nothing says it committed
    sqlite3_close_v2(db);
    for (size_t i = 1; status == BTR_OK && !whole && i < parts.size(); ++i) {
        status = Connection(parts[i].path, busyMs, db);
        if (status == BTR_OK && db)
            status = UndoPart(db, parts[i], controlFile, tx);
        sqlite3_close_v2(db);
    }
    if (status == BTR_OK)
        status = SettleFd(fd);
    return status;
}

// Takes the owner lock of an open control file, waiting up to `busyMs` for
// the process that holds it.
bool TakeOwnerLock(int fd, int busyMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

std::deque<std::string> g_notices;
std::set<std::string> g_said;

int HeldFd(const std::string &controlFile)
{
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            return c.fd;
    return -1;
}

Control *HeldControl(const std::string &controlFile)
{
    for (auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            return &c;
    return nullptr;
}

// Transaction numbers of this process: each past the last one, from a
// random start so that two processes hardly ever meet (the control file's
// own last transaction keeps them rising there). A quarter of the range
// leaves room to rise.
uint64_t NextOfProcess()
{
    static uint64_t base = [] {
        uint64_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            r = static_cast<uint64_t>(ts.tv_sec) * 1000000007ULL ^ static_cast<uint64_t>(ts.tv_nsec) ^
                (static_cast<uint64_t>(getpid()) << 40);
        }
        return r >> 2;
    }();
    static uint64_t next = 0;
    return base + ++next;
}

} // namespace

void Say(const std::string &key, const std::string &text)
{
    if (!g_said.insert(key).second)
        return;
    if (g_notices.size() >= 100)
        g_notices.pop_front();
    g_notices.push_back(text);
}

bool TakeNotice(std::string &text)
{
    if (g_notices.empty())
        return false;
    text = std::move(g_notices.front());
    g_notices.pop_front();
    return true;
}

uint64_t NewTransaction(const std::string &controlFile)
{
    Control *c = HeldControl(controlFile);
    uint64_t tx = NextOfProcess();
    if (c && tx <= c->lastTx)
        tx = c->lastTx + 1;
    if (tx == 0) // 0 marks a fenced file, never a transaction
        tx = NextOfProcess();
    if (c)
        c->lastTx = tx;
    return tx;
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

int FinishSetAside(const std::string &controlFile, uint64_t tx, int busyMs)
{
    const int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    const bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool active = false;
    uint64_t current = 0;
    int status = ReadHeader(fd, active, current) ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    if (status == BTR_OK && active && current == tx)
        status = owner ? RecoverHeld(fd, controlFile, busyMs) : static_cast<int>(BTR_FILE_IN_USE);
    ::close(fd);
    return status;
}

std::string ControlFileFor(const std::string &firstFile, int &status)
{
    status = BTR_OK;
    const std::string folder = FolderOf(firstFile);
    if (const auto it = g_controls.find(folder); it != g_controls.end())
        return it->second.path;
    // Readable where the data files are, so that another user can tell why
    // a transaction of ours cannot be finished; written by its owner only.
    struct stat data{};
    const mode_t mode = stat(firstFile.c_str(), &data) == 0 ? (data.st_mode & 0644) | 0600 : 0600;
    for (int i = 0; i < kSlots; ++i) {
        const std::string path = folder + "/.btrtx-" + std::to_string(i);
        bool created = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue; // another user's
        }
        if (fd < 0) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EROFS) {
                status = errno == EACCES || errno == EROFS ? BTR_ACCESS_DENIED : BTR_DISK_FULL;
                return {};
            }
            continue;
        }
        if (!OwnFile(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
        // A previous owner's transaction that is not finished (it died, or
        // set it aside) is finished first; one that cannot be yet keeps its
        // slot.
        if (const int st = RecoverHeld(fd, path, 0); st != BTR_OK) {
            ::close(fd);
            continue;
        }
        bool active = false;
        uint64_t last = 0;
        ReadHeader(fd, active, last);
        g_controls[folder] = {fd, path, last};
        return path;
    }
    status = BTR_FILE_IN_USE;
    return {};
}

int Record(const std::string &controlFile, uint64_t tx, const std::vector<Part> &parts)
{
    const int fd = HeldFd(controlFile);
    if (fd < 0)
        return BTR_FILE_NOT_OPEN;
    std::string out(kMagic, sizeof kMagic);
    Put32(out, kActive);
    Put64(out, tx);
    Put32(out, static_cast<uint32_t>(parts.size()));
    for (const Part &p : parts) {
        Put32(out, static_cast<uint32_t>(p.path.size()));
        out += p.path;
        Put32(out, static_cast<uint32_t>(p.undo.size()));
        out += p.undo;
    }
    Put64(out, Checksum(out.data() + kStateAt, out.size() - kStateAt));
    if (!WriteAll(fd, out, 0) || fdatasync(fd) != 0) {
        const int e = errno;
        SettleFd(fd); // no file has committed: nothing to undo
        return StatusOfErrno(e);
    }
    return BTR_OK;
}

int Mark(sqlite3 *db, const std::string &file, const std::string &controlFile, uint64_t tx,
         const std::string &decider)
{
    static const char *const kMarkSql = "INSERT OR REPLACE INTO btr_tx(journal, tx, decider) VALUES(?1, ?2, ?3)";
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, kMarkSql, -1, &st, nullptr);
    if (rc != SQLITE_OK && NoSuchName(db, rc)) { // a file never marked, or marked by an older copy
        sqlite3_finalize(st);
        st = nullptr;
        if (const int status = MarkTable(db); status != BTR_OK)
            return status;
        rc = sqlite3_prepare_v2(db, kMarkSql, -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        const std::string name = MarkName(file, controlFile), deciderName = FileName(decider);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, static_cast<int64_t>(tx));
        sqlite3_bind_text(st, 3, deciderName.c_str(), -1, SQLITE_TRANSIENT);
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
    Finished,   // nothing left of the mark's transaction to do here
    InFlight,   // its writer is between its commits
    Finishing,  // another process is finishing it (or holds it to): not used meanwhile
    Unknown,    // the control file cannot be read for now (no descriptor left)
    Missing,    // the control file is gone
    Unfinished, // active and free: to be finished now
    Lost        // cannot be finished here (said)
};

// What a mark's control file says of the mark's transaction, waiting up to
// `busyMs` for a process that is finishing it. `fd` stays open, with the
// owner lock, when the verdict is Unfinished, for the caller. Only the
// header is read while another process holds the file.
Verdict Examine(const std::string &controlFile, uint64_t tx, int busyMs, int &fd, std::string &why)
{
    fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES)
        fd = ::open(controlFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return Verdict::Missing;
        if (errno != EACCES)
            return Verdict::Unknown; // a passing failure: looked at again, not read meanwhile
        why = "its control file " + controlFile + " cannot be read (" + std::strerror(errno) + ")";
        return Verdict::Lost;
    }
    const auto done = [&fd](Verdict v) {
        ::close(fd);
        fd = -1;
        return v;
    };
    bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!owner) {
        // Looked at before the record: a writer settles before it lets go of
        // the commit lock, so an active record read after a free commit lock
        // is not a live writer's.
        const bool committing = CommitLockHeld(fd);
        bool active = false;
        uint64_t current = 0;
        if (!ReadHeader(fd, active, current))
            return done(Verdict::Unknown);
        if (!active || current != tx)
            return done(Verdict::Finished);
        if (committing)
            return done(Verdict::InFlight);
        if (!(owner = TakeOwnerLock(fd, busyMs)))
            return done(Verdict::Finishing);
    }
    uint64_t active = 0;
    std::vector<Part> parts;
    const RecordState state = ReadRecord(fd, active, parts);
    if (state == RecordState::None || (active != tx && active != 0))
        return done(Verdict::Finished);
    if (state == RecordState::Damaged) {
        why = "its control file " + controlFile + " is damaged";
        return done(Verdict::Lost);
    }
    if (!OwnFile(fd)) {
        struct stat st{};
        fstat(fd, &st);
        why = "its control file " + controlFile + " belongs to another user (uid " + std::to_string(st.st_uid) +
              "), who alone can finish it";
        return done(Verdict::Lost);
    }
    why = "half committed over " + Names(parts);
    return Verdict::Unfinished;
}

// Whether the mark's transaction is known whole without its control file:
// the file is its deciding file, or the deciding file holds that mark or
// one of a later transaction of the same control file (which began only
// once this one was finished, and an undo clears the marks it undoes).
bool KnownWhole(const std::string &file, const std::string &controlFile, const MarkRow &mark)
{
    if (mark.decider.empty())
        return false; // an older mark: its deciding file is not named
    const std::string decider = FolderOf(controlFile) + "/" + mark.decider;
    if (decider == file)
        return true;
    sqlite3 *db = nullptr;
    if (Connection(decider, 0, db) != BTR_OK || !db) {
        sqlite3_close_v2(db);
        return false;
    }
    uint64_t held = 0;
    const bool read = MarkOf(db, decider, controlFile, held) == BTR_OK;
    sqlite3_close_v2(db);
    return read && held != 0 && held >= mark.tx;
}

std::string LostText(const std::string &file, uint64_t tx, const std::string &why)
{
    return FileName(file) + " holds part of transaction " + std::to_string(tx) + ", which cannot be finished: " + why;
}

// How long a finish that failed (a full disk, a file held) is left before
// the next use of the file tries it again; meanwhile the file answers the
// failure at once.
constexpr auto kRetryFinishAfter = std::chrono::milliseconds(200);

} // namespace

int RecoverMarked(sqlite3 *db, int busyMs, MarksSeen &seen)
{
    std::vector<MarkRow> marks;
    seen.again = false;
    seen.refused = 0;
    seen.heldForHalf = false;
    if (!MarksOf(db, marks))
        return BTR_OK; // no mark table: no part ever committed here
    int status = BTR_OK;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    const auto refuse = [&](int st, bool retryLater) {
        seen.again = true;
        if (status == BTR_OK)
            status = st;
        seen.retryAt = std::chrono::steady_clock::now() + (retryLater ? kRetryFinishAfter : std::chrono::milliseconds(0));
    };
    for (const MarkRow &mark : marks) {
        if (mark.tx == 0)
            continue; // fenced
        const std::string path = ControlOfMark(file, mark.name);
        if (HeldFd(path) >= 0)
            continue; // this process's own slot: it finishes its own
        if (const auto it = seen.finished.find(mark.name); it != seen.finished.end() && it->second == mark.tx)
            continue;
        int fd = -1;
        std::string why;
        switch (Examine(path, mark.tx, busyMs, fd, why)) {
        case Verdict::InFlight:
            seen.again = true;
            break;
        case Verdict::Finishing:
            seen.heldForHalf = true;
            refuse(BTR_FILE_IN_USE, false);
            break;
        case Verdict::Unknown:
            refuse(BTR_FILE_IN_USE, false); // the file is not read until its marks can be told
            break;
        case Verdict::Missing:
            if (!KnownWhole(file, path, mark))
                Say(file + " " + path + " " + std::to_string(mark.tx),
                    LostText(file, mark.tx, "its control file " + path + " is missing"));
            seen.finished[mark.name] = mark.tx;
            break;
        case Verdict::Lost:
            Say(file + " " + path + " " + std::to_string(mark.tx), LostText(file, mark.tx, why));
            seen.finished[mark.name] = mark.tx;
            break;
        case Verdict::Unfinished:
            if (const int st = RecoverHeld(fd, path, busyMs); st == BTR_OK) {
                seen.finished[mark.name] = mark.tx;
                ++seen.newlyFinished;
            } else {
                seen.heldForHalf = seen.heldForHalf || st == BTR_FILE_IN_USE;
                refuse(st, true);
            }
            ::close(fd);
            break;
        case Verdict::Finished:
            // Perhaps by another process since the state read: an undo of this
            // file is then not in it.
            seen.finished[mark.name] = mark.tx;
            ++seen.newlyFinished;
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
        if (mark.tx == 0)
            continue;
        const std::string path = ControlOfMark(file, mark.name);
        int fd = -1;
        std::string why;
        const Verdict v = Examine(path, mark.tx, 0, fd, why);
        if (fd >= 0)
            ::close(fd);
        const std::string tx = "transaction " + std::to_string(mark.tx);
        if (v == Verdict::Lost)
            problems.push_back(tx + " cannot be finished: " + why);
        else if (v == Verdict::Missing && !KnownWhole(file, path, mark))
            problems.push_back(tx + " cannot be finished: its control file " + path + " is missing");
        else if (v == Verdict::Unknown)
            problems.push_back(tx + ": its control file " + path + " cannot be read now");
        else if (v == Verdict::Finishing)
            problems.push_back(tx + " of " + path + " is being finished by another program");
        else if (v == Verdict::Unfinished)
            problems.push_back(tx + " of " + path + " " + why + ": finished at the next connection that may write");
    }
}

void ReleaseAll()
{
    for (auto &[folder, c] : g_controls)
        ::close(c.fd);
    g_controls.clear();
}

} // namespace platform::btrieve::control
