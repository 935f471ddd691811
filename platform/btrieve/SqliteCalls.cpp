#include "platform/btrieve/SqliteCalls.h"

#include "platform/btrieve/ControlFile.h"
#include "platform/btrieve/RecordFiles.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::btrieve {

namespace {
bool g_linkRefused = false;
bool g_damage = false;
} // namespace

int StatusOf(int rc)
{
    g_damage = g_damage || (rc & 0xFF) == SQLITE_CORRUPT;
    switch (rc & 0xFF) {
    case SQLITE_OK:
        return BTR_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return BTR_FILE_IN_USE;
    case SQLITE_FULL:
        return BTR_DISK_FULL;
    case SQLITE_NOTADB:
        return BTR_NOT_A_BTRIEVE_FILE;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return BTR_ACCESS_DENIED;
    case SQLITE_CANTOPEN:
        return BTR_FILE_NOT_FOUND;
    case SQLITE_CONSTRAINT:
        return BTR_DUPLICATE_KEY;
    default:
        return BTR_IO_ERROR;
    }
}

int ExecSql(sqlite3 *db, const std::string &sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string FolderOf(const std::string &file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

std::string FileName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NoRoomFor(const std::string &file)
{
    struct statvfs v{};
    if (statvfs(FolderOf(file).c_str(), &v) != 0)
        return false;
    const unsigned long long blocks = geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return blocks * v.f_frsize < 64 * 1024;
}

int StatusOfCall(sqlite3 *db, int rc)
{
    const int status = StatusOf(rc);
    // SQLite names a full disk SQLITE_FULL only where a write finds no room;
    // a sync, the growth of the WAL index or the opening of a WAL say I/O
    // error: the system's error, or the room left, tells.
    if (status == BTR_IO_ERROR && db) {
        const int e = sqlite3_system_errno(db);
        const char *file = sqlite3_db_filename(db, "main");
        if (e == ENOSPC || e == EDQUOT || (file && *file && NoRoomFor(file)))
            return BTR_DISK_FULL;
    }
    return status;
}

int RefuseLinks(const std::string &path, const std::string &named)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat st {};
        if (lstat((path + suffix).c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        // What the link leads to may be another user's: root would write
        // it, and anyone would write where a dangling link says.
        g_linkRefused = true;
        const std::string link = named + suffix;
        control::Say("link " + link, text::fromUtf8(text::ShellWord(link)) + " is a symbolic link: the record manager never creates, opens or "
                                            "replaces a data file, nor its -wal, -shm or -journal, through a link "
                                            "at its name (status 46)");
        return BTR_ACCESS_DENIED;
    }
    return BTR_OK;
}

int DataFilePath(const std::string &native, std::string &path)
{
    char folder[PATH_MAX];
    if (!realpath(FolderOf(native).c_str(), folder))
        return BTR_FILE_NOT_FOUND;
    path = (std::string(folder) == "/" ? "" : std::string(folder)) + "/" + FileName(native);
    return RefuseLinks(path, native);
}

int OpenFailure(sqlite3 *db, const std::string &path)
{
    const int rc = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    if (rc != SQLITE_CANTOPEN_SYMLINK)
        return StatusOf(rc);
    const int refused = RefuseLinks(path, path);
    return refused != BTR_OK ? refused : static_cast<int>(BTR_ACCESS_DENIED);
}

bool RefusedForALink() { return g_linkRefused; }

bool MetDamage() { return g_damage; }

void ForgetLastCall()
{
    g_linkRefused = false;
    g_damage = false;
}

int FileHold::Open(const std::string &nativePath)
{
    Release();
    // SQLite's own files: a descriptor of ours closed on a file this process
    // has connected would take SQLite's locks on it with it.
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    space_.assign(static_cast<size_t>(vfs->szOsFile), 0);
    auto *file = reinterpret_cast<sqlite3_file *>(space_.data());
    int flags = 0;
    if (vfs->xOpen(vfs, nativePath.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB | kNoFollow, &flags) !=
        SQLITE_OK) {
        const int e = errno;
        if (file->pMethods)
            file->pMethods->xClose(file);
        return e == ENOENT ? BTR_FILE_NOT_FOUND : access(nativePath.c_str(), R_OK) != 0 ? BTR_ACCESS_DENIED : BTR_IO_ERROR;
    }
    file_ = file;
    return BTR_OK;
}

int FileHold::Lock(int waitMs)
{
    // Another connection holds the file alone for a moment (the last one
    // closing it, a carry-over, a create): waited for as SQLite waits.
    int rc = SQLITE_IOERR;
    for (int waited = 0, step = 1; file_ && (rc = file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED)) == SQLITE_BUSY &&
                                   waited < waitMs;
         waited += step, step = std::min(step * 2, 50))
        usleep(static_cast<useconds_t>(step) * 1000);
    held_ = rc == SQLITE_OK;
    return held_ ? BTR_OK : rc == SQLITE_BUSY ? BTR_FILE_IN_USE : BTR_IO_ERROR;
}

int FileHold::Take(const std::string &nativePath, int waitMs)
{
    int status = Open(nativePath);
    if (status == BTR_OK && (status = Lock(waitMs)) != BTR_OK)
        Release();
    return status;
}

void FileHold::Release()
{
    if (!file_)
        return;
    if (held_)
        file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
    file_->pMethods->xClose(file_);
    file_ = nullptr;
    held_ = false;
}

namespace {

bool WalBeside(const std::string &path)
{
    struct stat st {};
    return lstat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The stamp as a connection reads it, through the file's -wal.
int32_t StampThroughWal(const std::string &path, int waitMs)
{
    sqlite3 *db = nullptr;
    int32_t stamp = -1;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, waitMs);
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            stamp = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return stamp;
}

} // namespace

int SyncFolder(const std::string &native)
{
    const int fd = ::open(FolderOf(native).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return BTR_IO_ERROR;
    const int rc = fsync(fd);
    const int e = errno;
    ::close(fd);
    return rc == 0 ? BTR_OK : e == ENOSPC ? BTR_DISK_FULL : BTR_IO_ERROR;
}

std::string JournalMode(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char *t = sqlite3_column_text(st, 0))
            mode = reinterpret_cast<const char *>(t);
    sqlite3_finalize(st);
    return mode;
}

int SetAsideLeftovers(sqlite3 *db, const std::string &path, bool discard)
{
    const bool unread = JournalMode(db) != "wal" && WalBeside(path);
    if (!discard)
        return unread ? static_cast<int>(BTR_FILE_IN_USE) : static_cast<int>(BTR_OK);
    std::vector<std::string> leftovers;
    if (unread)
        leftovers.push_back(path + "-wal");
    leftovers.push_back(path + "-shm");
    bool removed = false;
    for (const std::string &name : leftovers) {
        if (unlink(name.c_str()) == 0)
            removed = true;
        else if (errno != ENOENT)
            return errno == EACCES || errno == EPERM || errno == EROFS ? static_cast<int>(BTR_ACCESS_DENIED)
                                                                       : static_cast<int>(BTR_IO_ERROR);
    }
    return removed ? SyncFolder(path) : static_cast<int>(BTR_OK);
}

int CheckHeader(const std::string &nativePath, FileHold *hold, int waitMs, int32_t stamp)
{
    struct stat st {};
    if (lstat(nativePath.c_str(), &st) != 0)
        return errno == EACCES ? BTR_ACCESS_DENIED : errno == ENOENT ? BTR_FILE_NOT_FOUND : BTR_IO_ERROR;
    if (S_ISLNK(st.st_mode))
        return BTR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode))
        return BTR_NOT_A_BTRIEVE_FILE;
    FileHold own;
    FileHold &file = hold ? *hold : own;
    if (const int status = file.Open(nativePath); status != BTR_OK)
        return status;
    // A file held alone past the wait (by a process stopped in its close's
    // checkpoint) is read as it stands and held from its first call.
    if (hold && file.Lock(waitMs) == BTR_IO_ERROR) {
        file.Release();
        return BTR_IO_ERROR;
    }
    unsigned char h[100] = {};
    const int rc = file.file_->pMethods->xRead(file.file_, h, sizeof h, 0);
    const auto word = [&](int at) {
        return static_cast<uint32_t>(h[at]) << 24 | static_cast<uint32_t>(h[at + 1]) << 16 |
               static_cast<uint32_t>(h[at + 2]) << 8 | h[at + 3];
    };
    const int status = [&] {
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            return static_cast<int>(BTR_IO_ERROR);
        if (rc != SQLITE_OK || std::memcmp(h, "SQLite format 3", 16) != 0)
            return static_cast<int>(BTR_NOT_A_BTRIEVE_FILE);
        return word(68) == static_cast<uint32_t>(kApplicationId) ? static_cast<int>(BTR_OK)
                                                                 : static_cast<int>(BTR_NOT_A_BTRIEVE_FILE);
    }();
    // A file without the stamp may still have to be carried over, and one
    // in rollback-journal mode (its create cut short) switched to WAL: each
    // needs the file alone, which an open's hold would keep off for as long
    // as the opener makes no call. They are held from their first call. The
    // stamp of a file stamped by its first connection may be in its -wal
    // only, until a checkpoint: read through it then.
    const bool wal = h[18] == 2 && h[19] == 2;
    const bool stamped = word(60) == static_cast<uint32_t>(stamp) ||
                         (status == BTR_OK && file.Held() && wal && WalBeside(nativePath) &&
                          StampThroughWal(nativePath, waitMs) == stamp);
    if (status != BTR_OK || !file.Held() || !wal || !stamped)
        file.Release();
    return status;
}

// A file with no write permission for anyone is read-only, as the
// read-only attribute is on Windows, also for a process that could write it.
bool ReadOnlyFile(const std::string &nativePath)
{
    struct stat st{};
    if (access(nativePath.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        return true;
    return stat(nativePath.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace platform::btrieve
