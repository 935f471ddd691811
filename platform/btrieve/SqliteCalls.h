#pragma once
// SQLite and paths as every part of the record manager uses them.
#include <sqlite3.h>

#include <string>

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
// this process.
bool ReadOnlyFile(const std::string &nativePath);

// PRAGMA application_id of our data files.
constexpr int kApplicationId = 0x54445242;
// What an open can tell without connecting: SQLite's header with our
// application id (0), another file (30), or a file that cannot be read.
int CheckHeader(const std::string &nativePath);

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
