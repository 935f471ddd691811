#pragma once
// The statements the record manager prepares on a data file's table (see
// btrcall.cpp), named here so that a benchmark can run the very same ones.
#include "platform/btrieve/KeySpec.h"

#include <string>

namespace platform::btrieve {

enum GetKind { kEqual, kGreater, kGreaterEq, kLess, kLessEq, kFirst, kLast, kNext, kPrevious, kGetKinds };

// Parameters: ?1 the search key (the place's key for next and previous, with
// ?2 its place where the key allows duplicates). Answers id, data, key, place.
std::string GetSql(const FileSpec &spec, int n, GetKind kind);
// The file's next number: past the counter and every id.
extern const char *const kNextNumberSql;
// Parameters: ?1 row id. The places of a written row.
std::string SeqsSql(const FileSpec &spec);
// Parameters: ?1 data, ?(2+n) key n, ?11 the file's next number.
std::string InsertSql(const FileSpec &spec);
// Parameters: ?1 data, ?(2+n) key n, ?10 row id, ?11 the file's next number.
std::string UpdateSql(const FileSpec &spec);

} // namespace platform::btrieve
