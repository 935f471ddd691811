/*
 * Converts text between Windows-1252, Unicode and UTF-8. The single-character functions codePoint
 * and byteOf are inverses built on one table, and the string functions apply them to each
 * character. Conversion towards Unicode loses nothing, while the way back puts '?' for what the
 * code page cannot hold. UTF-8 checking stands apart: utf8SequenceAt decodes one sequence strictly
 * and isValidUtf8 walks a string with it.
 */
#include "platform/text/Cp1252.h"

#include <cstring>

#include <QList>

namespace platform::text {

namespace {
// 0x80..0x9F; 0 marks the codes Windows-1252 leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

char32_t codePoint(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    return b;
}

// The euro sign 0x20AC is found at index 0 and gives 0x80. U+0080 itself gives -1, because that
// byte is already taken, whereas U+0081 gives 0x81 through its empty table slot.
int byteOf(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == 0 ? cp == char32_t(0x80 + i) : cp == kHigh[i])
            return 0x80 + i;
    }
    return -1;
}

QString toQString(std::string_view s)
{
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    // Each code point here fits one UTF-16 unit, so the result has as many units as S has bytes.
    for (unsigned char b : s)
        out.append(QChar(static_cast<char16_t>(codePoint(b))));
    return out;
}

std::string fromQString(const QString &s)
{
    std::string out;
    out.reserve(static_cast<size_t>(s.size()));
    // Going through UCS-4 joins surrogate pairs, so an emoji becomes one '?' and not two.
    for (char32_t cp : s.toUcs4()) {
        int b = byteOf(cp);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string toUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (unsigned char b : s) {
        // No code point from the table needs more than three bytes: 0xE9 becomes C3 A9, and byte
        // 0x80 (U+20AC) becomes E2 82 AC.
        char32_t cp = codePoint(b);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Malformed input is not refused: Qt decodes it to U+FFFD, which then turns into '?'.
std::string fromUtf8(std::string_view s)
{
    return fromQString(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
}

// CP is meaningful only when the result is not 0, since it is filled in while decoding, before the
// last checks.
size_t utf8SequenceAt(std::string_view s, size_t i, char32_t &cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(std::string_view s)
{
    char32_t cp;
    for (size_t i = 0; i < s.size();) {
        const size_t len = utf8SequenceAt(s, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string fromSystemError(int errnum) { return fromQString(QString::fromLocal8Bit(std::strerror(errnum))); }

} // namespace platform::text
