#include "platform/btrieve/SqliteCalls.h"

#include "platform/btrieve/btrcall.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform::btrieve {

int StatusOf(int rc)
{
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

} // namespace platform::btrieve
