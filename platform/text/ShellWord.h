#pragma once
// Paths as the operator types them in a terminal, from a line of the day
// log or of the terminal.
#include <QString>

#include <string>

namespace platform::text {

// NATIVEPATH (its bytes, as the system names the file) as one word of a
// POSIX shell (sh, bash) command line, in UTF-8: as it is when it holds only
// letters, digits and "_@%+=:,./-" (ASCII), else in single quotes, a quote
// in it written '\''. What a log line cannot carry (controls, characters
// with no Windows-1252 byte, bytes that are no UTF-8) is given by its bytes
// as "$(printf '\ooo')". Newlines ending the path, which a printf's output
// loses: for a folder (not followed) in that printf followed by "/", else
// as they are in single quotes (the word then goes on to the next line).
// "" is the empty word ''.
std::string ShellWord(const std::string &nativePath);
// The same for a path Qt holds (UTF-8 on the disk).
QString ShellWord(const QString &path);

} // namespace platform::text
