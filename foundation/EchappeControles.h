#pragma once
// Text that came from a peer, made safe for a log line or a list: a control
// character could end the line early or forge another one.
#include <cstddef>
#include <string>

namespace foundation {

// The text with every control character (codes 0 to 31 and 127) written as
// "\x" and two hexadecimal digits; every other byte is kept.
std::string EchappeControles(const std::string &texte);

// What a line quotes of a datagram's text, or of a value read in it: its
// first CitationMax characters made safe as above, and, when it is longer,
// "... (N characters)" after them. A line about a datagram never carries a
// long one whole: a peer that sends big texts must not fill the log.
constexpr size_t CitationMax = 200;
std::string Citation(const std::string &texte);

} // namespace foundation
