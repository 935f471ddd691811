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

} // namespace platform::btrieve
