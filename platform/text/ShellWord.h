#pragma once
// Paths as the operator types them in a terminal, from a line of the day
// log or of the terminal.
#include <QString>

#include <string>

namespace platform::text {

// PATH as one word of a POSIX shell (sh, bash) command line: as it is when
// it holds only letters, digits and "_@%+=:,./-" (ASCII), else in single
// quotes, a quote in it written '\''. Characters that a log line cannot
// carry (controls, those with no Windows-1252 byte) are given by their
// UTF-8 bytes as "$(printf '\ooo')"; a newline ending PATH stays as it is,
// in the quotes, since the shell drops it from a printf's output.
QString ShellWord(const QString &path);
// The same for a native path, as bytes; "" is the empty word ''.
std::string ShellWord(const std::string &nativePath);

} // namespace platform::text
