#pragma once
// SQLite and paths as every part of the record manager uses them.
#include <sqlite3.h>

#include <string>
#include <vector>

namespace platform::btrieve {

// The Btrieve status of a SQLite result code (0 for SQLITE_OK).
int StatusOf(int rc);
// The same for a call on `db`, which names a full disk 18 also where SQLite
// reports it as an I/O error.
int StatusOfCall(sqlite3 *db, int rc);
// Runs statements that answer no rows.
int ExecSql(sqlite3 *db, const std::string &sql);

// The folder of a native path ("." for a bare name), and its last name.
std::string FolderOf(const std::string &file);
std::string FileName(const std::string &path);
// Whether the filesystem of `file` has no room left for SQLite to grow a
// file by a few pages (its WAL, or the WAL index it maps).
bool NoRoomFor(const std::string &file);

// Whether a data file (native path) takes no writes: its read-only
// attribute (no write permission for anyone), whoever runs, or none for
// this process. A file that cannot be looked at is not called read-only:
// the call that uses it says what happened.
bool ReadOnlyFile(const std::string &nativePath);

// PRAGMA application_id of our data files.
constexpr int kApplicationId = 0x54445242;

// A shared lock on a data file, as every connection keeps on a WAL database
// while it is open: an open holds it from its answer to its close, so that
// a create, which needs the file alone, answers 85 by whatever path it
// comes, from this process or another. Taken through SQLite's own files,
// which keep the process's other locks on the file when it goes.
class FileHold {
public:
    FileHold() = default;
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;
    ~FileHold() { Release(); }
    // Opens the file (never through a link at its name) and takes the lock,
    // waiting up to `waitMs` for a connection that holds the file alone
    // (85 then, nothing held); a failed open answers 12, 46 or 2.
    int Take(const std::string &nativePath, int waitMs);
    void Release();
    bool Held() const { return held_; }

private:
    friend int CheckHeader(const std::string &, FileHold *, int, int32_t);
    int Open(const std::string &nativePath);
    int Lock(int waitMs);
    std::vector<char> space_;
    sqlite3_file *file_ = nullptr;
    bool held_ = false;
};

// What an open can tell without connecting: SQLite's header with our
// application id (0), another file (30), or a file that cannot be read.
// With `hold`, the file stays held when it answers 0 (see FileHold), is in
// WAL mode and carries `stamp`, in its header or in the header its -wal
// gives it, unless another connection held it alone for longer than `waitMs`.
int CheckHeader(const std::string &nativePath, FileHold *hold = nullptr, int waitMs = 0, int32_t stamp = 0);

// Once `db` holds the file at `path` alone (exclusive locking), what other
// connections left beside it while it waited: a -wal that `db` never read
// (it looked for one before it held the file), and the -shm, which only
// they used. With `discard` (the file is emptied next) they are removed,
// the folder synced, before anything is written, so that nothing replays
// them over what is written next; otherwise 85 when such a -wal is there,
// for a connection made anew to read it.
int SetAsideLeftovers(sqlite3 *db, const std::string &path, bool discard);

// The journal mode of a connected file ("wal", "delete"...).
std::string JournalMode(sqlite3 *db);

// Syncs the folder of a native path (0, 18 or 2).
int SyncFolder(const std::string &native);

// Every SQLite open of a data file: never through a symbolic link at its
// name, whoever runs it (SQLite opens its -wal, -shm and -journal without
// following one, under the name it resolved).
constexpr int kNoFollow = SQLITE_OPEN_NOFOLLOW;

// The path at which the data file named `native` is used: its folder with
// every link resolved (a site's folders may be reached through links), its
// own name as it is. Answers 0, 12 when the folder is not there, or what
// RefuseLinks answers.
int DataFilePath(const std::string &native, std::string &path);
// 46 when a name of the data file at `path` (the file, its -wal, -shm or
// -journal) is a symbolic link, dangling or not, said once in a notice
// under the name it was `named` by; else 0.
int RefuseLinks(const std::string &path, const std::string &named);
// The status of a failed open of the data file at `path` on `db`: 46 for a
// link met at its name meanwhile, else the status of SQLite's code.
int OpenFailure(sqlite3 *db, const std::string &path);
// At the start of every call: RefusedForALink and MetDamage (RecordFiles.h)
// tell of that call.
void ForgetLastCall();

} // namespace platform::btrieve
