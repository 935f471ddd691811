#pragma once
// Private-profile (INI) files as the site's Windows programs read and write
// them, since they share these files with us. Sections and keys are found
// without regard to case, the first match wins, a value is the text after the
// first "=" with surrounding blanks removed. A write keeps every other line
// byte for byte (a last line without a line end gets one that leaves its
// text as it was) and replaces the file atomically.
//
// Paths given here are native. Texts (section, key, value) are Windows-1252;
// a file that is valid UTF-8 is read and written as UTF-8, any other as
// Windows-1252. A write that would leave a Windows-1252 file valid UTF-8 (so
// that its texts would read back as other characters) writes the whole file
// in UTF-8: every value then reads back as it was.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct stat;

namespace platform::ini {

// The value of the key, or nothing when the file, the section or the key is
// missing. `sectionTwice`, when given, tells whether the file holds the
// section more than once (of which only the first is read).
std::optional<std::string> ReadValue(const std::string &nativePath, const std::string &section,
                                     const std::string &key, bool *sectionTwice = nullptr);

// Replaces the key's value in place, or adds the key at the end of its
// section, or the section at the end of the file (created when missing).
// False when the file cannot be written: its folder is missing, it is
// read-only, or the disk refused; `why`, when given, then says which.
bool WriteValue(const std::string &nativePath, const std::string &section, const std::string &key,
                const std::string &value, std::string *why = nullptr);

// The keys and values of one section, in file order, the first of each key
// only; empty when the file or the section is missing.
std::vector<std::pair<std::string, std::string>> ReadSection(const std::string &nativePath,
                                                             const std::string &section);

// Every file then read is first shown to GUARD as lstat() found it (links
// not followed): one it refuses reads as missing. A file that is not a
// regular one (a pipe, say) is never opened, whatever the guard.
void SetFileGuard(std::function<bool(const std::string &nativePath, const struct stat &seen)> guard);

// The same rules over a file's bytes, for callers that hold them.
std::optional<std::string> FindValue(const std::string &fileBytes, const std::string &section,
                                     const std::string &key);
std::string EditBytes(const std::string &fileBytes, const std::string &section, const std::string &key,
                      const std::string &value);

} // namespace platform::ini
