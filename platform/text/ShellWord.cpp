#include "platform/text/ShellWord.h"

#include "platform/text/Cp1252.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::text {

namespace {

bool plain(unsigned char b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
           (b != 0 && std::char_traits<char>::find("_@%+=:,./-", 10, static_cast<char>(b)) != nullptr);
}

// One character of a name: its bytes, and its code point when they are
// UTF-8 (a byte of a sequence that is not stands alone, with none).
struct Caractere {
    std::string octets;
    char32_t point = 0;
    bool utf8 = false;
};

// The name cut by hand, so that a byte that is no UTF-8 keeps its value
// (a decoder would put U+FFFD in its place, and the word name another file).
std::vector<Caractere> decoupe(const std::string &s)
{
    std::vector<Caractere> c;
    for (size_t i = 0; i < s.size();) {
        char32_t point = 0;
        const size_t n = utf8SequenceAt(s, i, point);
        if (n == 0)
            c.push_back({s.substr(i, 1), 0, false});
        else
            c.push_back({s.substr(i, n), point, true});
        i += n == 0 ? 1 : n;
    }
    return c;
}

// A character that reaches the day log (Windows-1252) and the terminal as
// itself, on the line it belongs to.
bool printable(const Caractere &c)
{
    const char32_t p = c.point;
    return c.utf8 && p >= 0x20 && p != 0x7F && (p < 0x80 || p > 0x9F) && byteOf(p) >= 0;
}

std::string octal(const std::string &octets)
{
    std::string s;
    for (const char b : octets) {
        const auto v = static_cast<unsigned char>(b);
        s += {'\\', static_cast<char>('0' + (v >> 6)), static_cast<char>('0' + ((v >> 3) & 7)),
              static_cast<char>('0' + (v & 7))};
    }
    return s;
}

bool estDossier(const std::string &chemin)
{
    struct stat st {};
    return ::lstat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ShellWord(const std::string &nativePath)
{
    if (nativePath.empty())
        return "''"; // still a word
    if (std::all_of(nativePath.begin(), nativePath.end(), [](char b) { return plain(static_cast<unsigned char>(b)); }))
        return nativePath;
    const std::vector<Caractere> c = decoupe(nativePath);
    size_t end = c.size();
    while (end > 0 && c[end - 1].octets == "\n")
        --end;
    std::string word;
    bool quoted = false;
    const auto ferme = [&] {
        if (quoted)
            word += '\'';
        quoted = false;
    };
    for (size_t i = 0; i < end;) {
        if (printable(c[i])) {
            if (!quoted)
                word += '\'';
            quoted = true;
            word += c[i].octets == "'" ? "'\\''" : c[i].octets;
            ++i;
            continue;
        }
        // The shell drops the newlines that end a printf's output: the
        // character after one goes in the same printf.
        std::string octets;
        size_t j = i;
        while (j < end && (!printable(c[j]) || c[j - 1].octets == "\n"))
            octets += c[j++].octets;
        ferme();
        word += "\"$(printf '" + octal(octets) + "')\"";
        i = j;
    }
    ferme();
    if (end < c.size()) {
        const size_t count = c.size() - end;
        // A folder is named as well with a "/" after them, which keeps them
        // in the printf's output, on one line; anything else has them as
        // they are, in single quotes, as every POSIX shell reads them.
        word += estDossier(nativePath) ? "\"$(printf '" + octal(std::string(count, '\n')) + "/')\""
                                       : "'" + std::string(count, '\n') + "'";
    }
    return word;
}

QString ShellWord(const QString &path)
{
    return QString::fromStdString(ShellWord(QFile::encodeName(path).toStdString()));
}

} // namespace platform::text
