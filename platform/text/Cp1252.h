#pragma once
// Windows-1252 <-> Unicode. Texts inside the program are one byte per
// character in Windows-1252; they are converted only where they leave for a
// person (widgets, log file, mails, file names).
#include <QString>
#include <string>
#include <string_view>

namespace platform::text {

// The Unicode code point of one Windows-1252 byte. The five codes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// of the same value, as Windows does, so every byte survives a round trip.
char32_t codePoint(unsigned char b);

// The Windows-1252 byte of a code point, or -1 when it has none.
int byteOf(char32_t cp);

QString toQString(std::string_view cp1252);
// Characters with no Windows-1252 byte become '?'.
std::string fromQString(const QString &s);

std::string toUtf8(std::string_view cp1252);
std::string fromUtf8(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);
// The length of the UTF-8 sequence at BYTES[I] (I < size), its code point
// in CP; 0 when the bytes there are no UTF-8.
size_t utf8SequenceAt(std::string_view bytes, size_t i, char32_t &cp);

// The system's text for an error number (strerror, in the locale's
// encoding), in Windows-1252.
std::string fromSystemError(int errnum);

} // namespace platform::text
