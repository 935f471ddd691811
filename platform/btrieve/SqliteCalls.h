#pragma once
// SQLite as every part of the record manager calls it.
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

} // namespace platform::btrieve
