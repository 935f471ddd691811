#include "platform/ini/Ini.h"

#include "platform/text/Cp1252.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::ini {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// One line of the file: its bytes without the line end, and the line end.
struct Line {
    std::string text;
    std::string eol;
};

// Gives the last line, which has none, a line end. A carriage return that
// ends its text would join a "\n" end and leave the text: the line then
// takes a whole "\r\n", so it reads as it did.
void endLastLine(Line &l, const std::string &eol)
{
    if (l.eol.empty())
        l.eol = !l.text.empty() && l.text.back() == '\r' ? "\r\n" : eol;
}

std::vector<Line> splitLines(const std::string &bytes)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        Line l;
        if (nl == std::string::npos) {
            l.text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            size_t end = nl;
            if (end > pos && bytes[end - 1] == '\r')
                --end;
            l.text = bytes.substr(pos, end - pos);
            l.eol = bytes.substr(end, nl + 1 - end);
            pos = nl + 1;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// A file that is valid UTF-8 and holds a byte above 127 is a UTF-8 file;
// any other is Windows-1252 (plain ASCII reads the same either way).
bool isUtf8File(const std::string &bytes)
{
    bool high = false;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            high = true;
            break;
        }
    return high && text::isValidUtf8(bytes);
}

QString decode(const std::string &bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                : text::toQString(bytes);
}

std::string encode(const std::string &cp1252, bool utf8)
{
    return utf8 ? text::toUtf8(cp1252) : cp1252;
}

bool sameName(const std::string &fileName, bool utf8, const std::string &wanted)
{
    return decode(fileName, utf8).compare(text::toQString(wanted), Qt::CaseInsensitive) == 0;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> sectionOf(const std::string &line)
{
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing (comments and lines without "=").
std::optional<std::string> keyOf(const std::string &line)
{
    std::string t = trim(line);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

std::string valueOf(const std::string &line) { return trim(line.substr(line.find('=') + 1)); }

// The lines [begin, end) of the first section of that name, or nothing.
struct Range {
    size_t header = 0, begin = 0, end = 0;
};

std::optional<Range> findSection(const std::vector<Line> &lines, const std::string &section, bool utf8)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionOf(lines[i].text);
        if (!name || !sameName(*name, utf8, section))
            continue;
        Range r{i, i + 1, lines.size()};
        for (size_t j = i + 1; j < lines.size(); ++j)
            if (sectionOf(lines[j].text)) {
                r.end = j;
                break;
            }
        return r;
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line> &lines, const Range &r, const std::string &key, bool utf8)
{
    for (size_t i = r.begin; i < r.end; ++i) {
        auto k = keyOf(lines[i].text);
        if (k && sameName(*k, utf8, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> readBytes(const std::string &nativePath)
{
    QFile f(QString::fromStdString(nativePath));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray b = f.readAll();
    return b.toStdString();
}

} // namespace

std::optional<std::string> FindValue(const std::string &bytes, const std::string &section, const std::string &key)
{
    const bool utf8 = isUtf8File(bytes);
    auto lines = splitLines(bytes);
    auto r = findSection(lines, section, utf8);
    if (!r)
        return std::nullopt;
    auto k = findKey(lines, *r, key, utf8);
    if (!k)
        return std::nullopt;
    std::string v = valueOf(lines[*k].text);
    return utf8 ? text::fromUtf8(v) : v;
}

std::string EditBytes(const std::string &bytes, const std::string &section, const std::string &key,
                      const std::string &value)
{
    const bool utf8 = isUtf8File(bytes);
    auto lines = splitLines(bytes);
    // New lines take the file's own line end (a new file gets the Windows one).
    std::string eol = "\r\n";
    for (const auto &l : lines)
        if (!l.eol.empty()) {
            eol = l.eol;
            break;
        }
    const std::string v = encode(value, utf8);
    auto r = findSection(lines, section, utf8);
    if (r) {
        if (auto k = findKey(lines, *r, key, utf8)) {
            std::string &t = lines[*k].text;
            t = t.substr(0, t.find('=') + 1) + v;
        } else {
            // After the section's last non-blank line, before the blank lines that part it from the next.
            size_t at = r->end;
            while (at > r->begin && trim(lines[at - 1].text).empty())
                --at;
            if (at > 0)
                endLastLine(lines[at - 1], eol);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                         Line{encode(key, utf8) + "=" + v, eol});
        }
    } else {
        if (!lines.empty())
            endLastLine(lines.back(), eol);
        lines.push_back(Line{"[" + encode(section, utf8) + "]", eol});
        lines.push_back(Line{encode(key, utf8) + "=" + v, eol});
    }
    std::string out;
    for (const auto &l : lines)
        out += l.text + l.eol;
    // Windows-1252 bytes that happen to form valid UTF-8 would read back as
    // other characters: such a file is then written whole in UTF-8.
    if (!utf8 && isUtf8File(out))
        return text::toUtf8(out);
    return out;
}

std::optional<std::string> ReadValue(const std::string &nativePath, const std::string &section,
                                     const std::string &key)
{
    auto bytes = readBytes(nativePath);
    if (!bytes)
        return std::nullopt;
    return FindValue(*bytes, section, key);
}

std::vector<std::pair<std::string, std::string>> ReadSection(const std::string &nativePath,
                                                             const std::string &section)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto bytes = readBytes(nativePath);
    if (!bytes)
        return out;
    const bool utf8 = isUtf8File(*bytes);
    auto lines = splitLines(*bytes);
    auto r = findSection(lines, section, utf8);
    if (!r)
        return out;
    for (size_t i = r->begin; i < r->end; ++i) {
        auto k = keyOf(lines[i].text);
        if (!k)
            continue;
        std::string name = utf8 ? text::fromUtf8(*k) : *k;
        bool seen = false;
        for (const auto &p : out)
            seen = seen || sameName(p.first, false, name);
        if (!seen) {
            std::string v = valueOf(lines[i].text);
            out.emplace_back(name, utf8 ? text::fromUtf8(v) : v);
        }
    }
    return out;
}

bool WriteValue(const std::string &nativePath, const std::string &section, const std::string &key,
                const std::string &value, std::string *why)
{
    const auto refused = [why](const std::string &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // The read-only attribute of the Windows file is the missing owner write
    // bit; tested on the mode since root would pass an access() test.
    struct stat st {};
    const bool exists = ::stat(nativePath.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return refused(text::fromSystemError(EISDIR));
    if (exists && (st.st_mode & S_IWUSR) == 0)
        return refused("Read-only file");
    // The system's own reason (a read-only disk, a folder this user may not
    // write), rather than the file class's translated text.
    const std::string folder = nativePath.substr(0, nativePath.find_last_of('/') + 1);
    if ((exists && ::access(nativePath.c_str(), W_OK) != 0) ||
        ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return refused(text::fromSystemError(errno));
    std::string bytes;
    if (exists) {
        QFile in(QString::fromStdString(nativePath));
        if (!in.open(QIODevice::ReadOnly))
            return refused(text::fromQString(in.errorString()));
        bytes = in.readAll().toStdString();
    }
    const std::string out = EditBytes(bytes, section, key, value);
    QSaveFile f(QString::fromStdString(nativePath));
    if (!f.open(QIODevice::WriteOnly))
        return refused(text::fromQString(f.errorString()));
    // Root keeps a site's file its owner's (a new one its folder's), so
    // that the site's user can still write it.
    struct stat owner {};
    if (::geteuid() == 0 && (exists ? (owner = st, true) : ::stat(folder.empty() ? "." : folder.c_str(), &owner) == 0) &&
        owner.st_uid != 0 && ::fchown(f.handle(), owner.st_uid, owner.st_gid) != 0)
        return refused(text::fromSystemError(errno));
    if (f.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
        const std::string reason = text::fromQString(f.errorString());
        f.cancelWriting();
        return refused(reason);
    }
    return f.commit() || refused(text::fromQString(f.errorString()));
}

} // namespace platform::ini
