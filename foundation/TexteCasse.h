#pragma once
// Comparison of Windows-1252 texts without regard to the case of letters, as
// the program compares tags and error marks.
#include <cstddef>
#include <string>

namespace foundation {

// The lower-case form of one Windows-1252 byte (ASCII and accented letters).
unsigned char MinusculeCp1252(unsigned char c);

// Position (0-based) of the first occurrence of what in text at or after
// start, letter case ignored; npos when there is none. An empty what is
// found at start.
size_t ChercheSansCasse(const std::string &text, const std::string &what, size_t start = 0);

// True when the text is empty or holds only blanks.
inline bool EstVide(const std::string &text) { return text.find_first_not_of(' ') == std::string::npos; }

} // namespace foundation
