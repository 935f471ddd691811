#pragma once
// glimdb, the record manager's maintenance command:
//   glimdb create DIR --stations N   every catalogue file of a base
//   glimdb list FILE [--key N]       the rows in key order, one line each
//   glimdb insert FILE               one record a line from standard input
//   glimdb delete FILE --key N VALUE the rows whose key N is VALUE
//   glimdb check FILE|FOLDER         the database and its key description
//   glimdb accept FILE               takes out marks nothing proves whole
// Texts from and to a person are UTF-8; records stay Windows-1252 bytes.
#include <iosfwd>
#include <string>
#include <vector>

namespace glimdb {

// The command as the lines it prints name it, for a person to paste: the
// program's own path, as a shell word (main sets it); "glimdb" until then.
extern std::string Commande;

// Runs one command; returns the exit status (0 when all went well).
int Run(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace glimdb
