#pragma once
// SQLite as every part of the record manager calls it.
#include <sqlite3.h>

#include <string>

namespace platform::btrieve {

// The Btrieve status of a SQLite result code (0 for SQLITE_OK).
int StatusOf(int rc);
// Runs statements that answer no rows.
int ExecSql(sqlite3 *db, const std::string &sql);

} // namespace platform::btrieve
