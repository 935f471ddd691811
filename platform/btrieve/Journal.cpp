/*
 * Makes one transaction over several SQLite files end whole or not at all, by way of a control
 * file in the folder of the first file. ControlFileFor claims and locks such a file, Record puts
 * the undo changeset of each part in it on disk, Mark notes the transaction inside a data file,
 * and Settle retires the record. If the sequence breaks off, the recovery functions compare the
 * recorded number with the marks and take back the parts that had been committed. The claimed
 * control files, kept by folder, are the state these functions share, and their locks tell a live
 * owner from a dead one.
 */
#include "platform/btrieve/Journal.h"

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
#include <map>
#include <memory>

namespace platform::btrieve::journal {
namespace {

constexpr char kMagic[8] = {'T', 'D', 'R', 'B', 'T', 'X', '1', '\0'};
// Settling overwrites just the four bytes here, and the checksum covers everything from here up to
// itself.
constexpr size_t kStateAt = sizeof kMagic;
constexpr uint32_t kActive = 1, kSettled = 0;
constexpr int kSlots = 64;

// The flock belongs to the open descriptor, so fd stays open for as long as this process owns the
// control file.
struct Control {
    int fd = -1;
    std::string path;
};
std::map<std::string, Control> g_controls; // by folder

// "/d/a.dat" gives "/d", "/a.dat" gives "/", and a bare "a.dat" gives ".".
std::string FolderOf(const std::string &file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

int StatusOfErrno(int e) { return e == ENOSPC || e == EDQUOT ? BTR_DISK_FULL : BTR_IO_ERROR; }

// The byte order is fixed whatever the host: 0x01020304 is stored as 04 03 02 01.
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
        // Comparing with what is left, rather than adding to at, cannot overflow, because at never
        // passes in.size().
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
        // Without the cast a byte such as 0xFF could be sign-extended and change the upper bits of
        // the hash too.
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Reads by explicit offset, so the same descriptor can be read again from the start whatever was
// done with it before.
bool ReadAll(int fd, std::string &out)
{
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, at);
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
}

// Goes on after a short write. The file is never truncated, so a shorter record leaves the tail of
// a longer one behind it; ActiveTransaction stops at the checksum and ignores that tail.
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

// The active transaction a control file holds; false when it holds none (a
// record cut short by a crash was never followed by a commit).
bool ActiveTransaction(int fd, uint64_t &tx, std::vector<Part> &parts)
{
    std::string raw;
    if (!ReadAll(fd, raw) || raw.size() < sizeof kMagic + 4 + 8 + 4 + 8 ||
        std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0)
        return false;
    Reader r{raw, kStateAt};
    if (r.Number(4) != kActive)
        return false;
    tx = r.Number(8);
    const uint64_t count = r.Number(4);
    parts.clear();
    // A short field clears r.ok and ends the loop, so a damaged count cannot keep it running.
    for (uint64_t i = 0; r.ok && i < count; ++i) {
        Part p;
        p.path = r.Bytes();
        p.undo = r.Bytes();
        parts.push_back(std::move(p));
    }
    // Taken before the sum is read, since the sum does not cover itself.
    const size_t end = r.at;
    const uint64_t sum = r.Number(8);
    return r.ok && sum == Checksum(raw.data() + kStateAt, end - kStateAt);
}

// Nothing is synced here. If the settled state is lost in a crash, the record reads as active
// again, but recovery then finds either the deciding mark in place or no matching marks left to
// undo.
void SettleFd(int fd)
{
    std::string state;
    Put32(state, kSettled);
    WriteAll(fd, state, static_cast<off_t>(kStateAt));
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

// The transaction's mark in a file: 0 when it holds none.
int MarkOf(sqlite3 *db, const std::string &controlFile, uint64_t &tx)
{
    tx = 0;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT tx FROM btr_tx WHERE journal = ?1", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return BTR_OK; // no mark table: never marked
    }
    sqlite3_bind_text(st, 1, controlFile.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        tx = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? static_cast<int>(BTR_OK) : StatusOf(rc);
}

} // namespace

// A random base for each process plus a counter, so a mark left by an earlier owner of the same
// control file is not expected to match a new transaction.
uint64_t NewTransaction()
{
    static uint64_t base = [] {
        uint64_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            r = static_cast<uint64_t>(ts.tv_sec) * 1000000007ULL ^ static_cast<uint64_t>(ts.tv_nsec) ^
                (static_cast<uint64_t>(getpid()) << 40);
        }
        return r;
    }();
    static uint64_t next = 0;
    return base + ++next;
}

// The changes are taken back and the mark deleted in one SQLite transaction, so a repeat after a
// crash finds both done or neither. A file whose mark differs never committed this part or has
// already been undone; it is left as it is and BTR_OK returned.
int UndoPart(sqlite3 *db, const Part &part, const std::string &controlFile, uint64_t tx)
{
    int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    uint64_t mark = 0;
    int status = MarkOf(db, controlFile, mark);
    if (status == BTR_OK && mark == tx) {
        rc = sqlite3changeset_apply(db, static_cast<int>(part.undo.size()), const_cast<char *>(part.undo.data()),
                                    nullptr, KeepTheirs, nullptr);
        sqlite3_stmt *st = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, "DELETE FROM btr_tx WHERE journal = ?1", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(st, 1, controlFile.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        }
        sqlite3_finalize(st);
        status = StatusOf(rc);
    }
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "COMMIT"));
    // SQLite rolls back by itself on some errors, and a second ROLLBACK would then fail;
    // autocommit being off shows that the transaction is still open.
    if (status != BTR_OK && !sqlite3_get_autocommit(db))
        ExecSql(db, "ROLLBACK");
    return status;
}

namespace {

// A connection of its own to a file of a transaction (0 when it is gone).
int Connection(const std::string &path, int busyMs, sqlite3 *&db)
{
    db = nullptr;
    struct stat st{};
    // A missing file ends here with a null db and BTR_OK. The open below does not create files, so
    // it would report an error instead and the record would stay active.
    if (stat(path.c_str(), &st) != 0)
        return BTR_OK;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a connection even when the open fails, and it must still be closed.
        sqlite3_close_v2(db);
        db = nullptr;
        return StatusOf(rc);
    }
    sqlite3_busy_timeout(db, busyMs);
    // The undo has to be on disk before the record that holds it is settled.
    ExecSql(db, "PRAGMA synchronous=FULL");
    return BTR_OK;
}

// Ends the active transaction of a held control file: when its deciding
// file (the first part, committed last) holds its mark, it committed whole
// and stays; otherwise it is undone in every other file, on connections of
// its own. Settled once done.
int RecoverHeld(int fd, const std::string &controlFile, int busyMs)
{
    uint64_t tx = 0;
    std::vector<Part> parts;
    if (!ActiveTransaction(fd, tx, parts) || parts.empty())
        return BTR_OK;
    sqlite3 *db = nullptr;
    int status = Connection(parts.front().path, busyMs, db);
    uint64_t decided = 0;
    if (status == BTR_OK && db)
        status = MarkOf(db, controlFile, decided);
    sqlite3_close_v2(db);
    // Without the deciding file's answer neither outcome can be chosen, so nothing is touched and
    // the record stays active.
    if (status != BTR_OK)
        return status;
    // With parts A, B and C and tx 42, a mark of 42 in A skips the loop; a mark of 41, or none,
    // undoes B and C. A deciding file that is gone leaves decided at 0 and counts as not
    // committed.
    for (size_t i = 1; decided != tx && i < parts.size(); ++i) {
        int one = Connection(parts[i].path, busyMs, db);
        if (one == BTR_OK && db)
            one = UndoPart(db, parts[i], controlFile, tx);
        sqlite3_close_v2(db);
        // The first failure is kept, but the remaining parts still get their undo.
        if (one != BTR_OK && status == BTR_OK)
            status = one;
    }
    // After a failure the record stays active for a later attempt, which passes over the parts
    // already undone because their marks are gone.
    if (status == BTR_OK)
        SettleFd(fd);
    return status;
}

} // namespace

int Recover(const std::string &controlFile, int busyMs)
{
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            return RecoverHeld(c.fd, controlFile, busyMs);
    return BTR_FILE_NOT_OPEN;
}

// Returns the control file already held for the folder, or claims the first slot that can be
// locked and recovered. An empty result comes with the reason in status.
std::string ControlFileFor(const std::string &firstFile, int &status)
{
    status = BTR_OK;
    const std::string folder = FolderOf(firstFile);
    if (const auto it = g_controls.find(folder); it != g_controls.end())
        return it->second.path;
    for (int i = 0; i < kSlots; ++i) {
        const std::string path = folder + "/.btrtx-" + std::to_string(i);
        bool created = true;
        // O_EXCL tells whether the name is new, which decides if the folder needs a sync below.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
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
        // A new name lasts only once its folder is synced.
        if (created) {
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const bool synced = dir >= 0 && fsync(dir) == 0;
            // Saved at once, because the close calls below may change errno.
            const int e = errno;
            if (dir >= 0)
                ::close(dir);
            if (!synced) {
                ::close(fd);
                // If the name stayed, the next attempt would find it existing and skip the folder
                // sync.
                unlink(path.c_str());
                status = StatusOfErrno(e);
                return {};
            }
        }
        // A previous owner died in the middle of a transaction: undone first.
        if (const int st = RecoverHeld(fd, path, 0); st != BTR_OK) {
            ::close(fd);
            // The slot still holds undo data that Record would overwrite, so it is given up with
            // its record active and the next one tried.
            continue;
        }
        g_controls[folder] = {fd, path};
        return path;
    }
    status = BTR_FILE_IN_USE;
    return {};
}

// Must succeed before any part is committed, since the undo of a committed part is then found only
// here. One part with a 5-byte path and a 10-byte undo takes 8+4+8+4 bytes of header, 9 and 14 for
// the two strings and 8 for the checksum, 55 in all.
int Record(const std::string &controlFile, uint64_t tx, const std::vector<Part> &parts)
{
    int fd = -1;
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            fd = c.fd;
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
        // Saved before SettleFd, whose own write may change errno.
        const int e = errno;
        SettleFd(fd);
        return StatusOfErrno(e);
    }
    return BTR_OK;
}

// Begins and commits nothing itself. The mark has to be committed together with the file's writes,
// because UndoPart takes it as proof that they are there.
int Mark(sqlite3 *db, const std::string &controlFile, uint64_t tx)
{
    int rc = ExecSql(db, kMarkTableSql);
    sqlite3_stmt *st = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO btr_tx(journal, tx) VALUES(?1, ?2)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, controlFile.c_str(), -1, SQLITE_TRANSIENT);
        // SQLite integers are signed; the cast here and the one back in MarkOf keep all 64 bits.
        sqlite3_bind_int64(st, 2, static_cast<int64_t>(tx));
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
    return StatusOf(rc);
}

// Belongs after the deciding file's commit: from here on recovery finds no active transaction, and
// the marks left in the files have no effect.
void Settle(const std::string &controlFile)
{
    for (const auto &[folder, c] : g_controls)
        if (c.path == controlFile)
            SettleFd(c.fd);
}

void RecoverMarked(sqlite3 *db, int busyMs)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT journal FROM btr_tx", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return; // no mark table: no part ever committed here
    }
    std::vector<std::string> marks;
    while (sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char *t = sqlite3_column_text(st, 0))
            marks.emplace_back(reinterpret_cast<const char *>(t));
    // Finished before any recovery, which may write to this same file through another connection
    // and could be blocked by a read still open here.
    sqlite3_finalize(st);
    for (const std::string &path : marks) {
        // A flock taken through a second open conflicts with the first even within one process, so
        // a control file held here would look like another owner's.
        bool ours = false;
        for (const auto &[folder, c] : g_controls)
            ours = ours || c.path == path;
        if (ours)
            continue; // this process settles its own
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A control file held is its owner's, alive and in the middle of its commits.
        if (OwnFile(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            RecoverHeld(fd, path, busyMs);
        ::close(fd);
    }
}

// Closing the descriptors drops the locks. A record still active stays on disk for whoever next
// claims the slot or opens a file marked with it.
void ReleaseAll()
{
    for (auto &[folder, c] : g_controls)
        ::close(c.fd);
    g_controls.clear();
}

} // namespace platform::btrieve::journal
