#pragma once
// Text that came from a peer, made safe for a log line or a list: a control
// character could end the line early or forge another one.
#include <string>

namespace foundation {

// The text with every control character (codes 0 to 31 and 127) written as
// "\x" and two hexadecimal digits; every other byte is kept.
std::string EchappeControles(const std::string &texte);

} // namespace foundation
