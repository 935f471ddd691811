#include "platform/text/ShellWord.h"

#include "platform/text/Cp1252.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <string>

namespace platform::text {

namespace {

bool plain(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c < 0x80 && std::char_traits<char>::find("_@%+=:,./-", 10, static_cast<char>(c)) != nullptr);
}

// A character that reaches the day log (Windows-1252) and the terminal as
// itself, on the line it belongs to.
bool printable(char32_t c) { return c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F) && byteOf(c) >= 0; }

} // namespace

QString ShellWord(const QString &path)
{
    const QList<uint> ucs4 = path.toUcs4();
    const std::u32string c(ucs4.begin(), ucs4.end());
    if (!c.empty() && std::all_of(c.begin(), c.end(), plain))
        return path;
    size_t end = c.size();
    while (end > 0 && c[end - 1] == U'\n')
        --end;
    QString word;
    bool quoted = false;
    for (size_t i = 0; i < c.size();) {
        if (i >= end || printable(c[i])) {
            if (!quoted)
                word += QLatin1Char('\'');
            quoted = true;
            word += c[i] == U'\'' ? QStringLiteral("'\\''") : QString::fromUcs4(&c[i], 1);
            ++i;
            continue;
        }
        // The shell drops the newlines that end a printf's output: the
        // character after one goes in the same printf.
        size_t j = i;
        while (j < end && (!printable(c[j]) || c[j - 1] == U'\n'))
            ++j;
        if (quoted)
            word += QLatin1Char('\'');
        quoted = false;
        word += QStringLiteral("\"$(printf '");
        for (const char b : QFile::encodeName(QString::fromUcs4(&c[i], static_cast<qsizetype>(j - i))))
            word += QStringLiteral("\\%1").arg(static_cast<unsigned char>(b), 3, 8, QLatin1Char('0'));
        word += QStringLiteral("')\"");
        i = j;
    }
    if (quoted)
        word += QLatin1Char('\'');
    return word;
}

std::string ShellWord(const std::string &nativePath)
{
    if (nativePath.empty())
        return "''"; // still a word
    return QFile::encodeName(ShellWord(QFile::decodeName(QByteArray::fromStdString(nativePath)))).toStdString();
}

} // namespace platform::text
