#include "platform/ini/Ini.h"

#include "platform/text/Cp1252.h"

#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

// Whether a section of that name follows the one found.
bool sectionAgain(const std::vector<Line> &lines, const Range &r, const std::string &section, bool utf8)
{
    for (size_t i = r.end; i < lines.size(); ++i) {
        auto name = sectionOf(lines[i].text);
        if (name && sameName(*name, utf8, section))
            return true;
    }
    return false;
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

// The bytes of the file that lstat() (stat() when FOLLOW is 0) found as
// SEEN, read without waiting on a pipe put there since; nothing (errno set)
// otherwise.
std::optional<std::string> readSeenFile(const std::string &nativePath, const struct stat &seen, int follow)
{
    const int fd = ::open(nativePath.c_str(), O_RDONLY | follow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string bytes;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        error = EAGAIN;
    char buffer[65536];
    while (error == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    errno = error;
    return error == 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

std::optional<std::string> readOwnFile(const std::string &nativePath, const struct stat &seen)
{
    return readSeenFile(nativePath, seen, O_NOFOLLOW);
}

std::function<bool(const std::string &, const struct stat &)> &fileGuard()
{
    static std::function<bool(const std::string &, const struct stat &)> guard;
    return guard;
}

// Without a guard a link is followed, as a user's settings may be links;
// with one, the file itself is judged and read.
std::optional<std::string> readBytes(const std::string &nativePath)
{
    struct stat seen {};
    if (fileGuard()) {
        if (::lstat(nativePath.c_str(), &seen) != 0 || !fileGuard()(nativePath, seen))
            return std::nullopt;
    } else if (::stat(nativePath.c_str(), &seen) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(seen.st_mode))
        return std::nullopt;
    return readSeenFile(nativePath, seen, fileGuard() ? O_NOFOLLOW : 0);
}

} // namespace

void SetFileGuard(std::function<bool(const std::string &nativePath, const struct stat &seen)> guard)
{
    fileGuard() = std::move(guard);
}

namespace {

std::optional<std::string> findValue(const std::string &bytes, const std::string &section, const std::string &key,
                                     bool *sectionTwice)
{
    const bool utf8 = isUtf8File(bytes);
    auto lines = splitLines(bytes);
    auto r = findSection(lines, section, utf8);
    if (!r)
        return std::nullopt;
    if (sectionTwice)
        *sectionTwice = sectionAgain(lines, *r, section, utf8);
    auto k = findKey(lines, *r, key, utf8);
    if (!k)
        return std::nullopt;
    std::string v = valueOf(lines[*k].text);
    return utf8 ? text::fromUtf8(v) : v;
}

} // namespace

std::optional<std::string> FindValue(const std::string &bytes, const std::string &section, const std::string &key)
{
    return findValue(bytes, section, key, nullptr);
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
                                     const std::string &key, bool *sectionTwice)
{
    if (sectionTwice)
        *sectionTwice = false;
    auto bytes = readBytes(nativePath);
    if (!bytes)
        return std::nullopt;
    return findValue(*bytes, section, key, sectionTwice);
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
    // The file of that name, never what a link in its place leads to: its
    // owner could have pointed it at a file of another user.
    struct stat st {};
    const bool exists = ::lstat(nativePath.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        return refused("Symbolic link, not followed");
    if (exists && S_ISDIR(st.st_mode))
        return refused(text::fromSystemError(EISDIR));
    if (exists && !S_ISREG(st.st_mode))
        return refused("Not a regular file");
    // The read-only attribute of the Windows file is the missing owner write
    // bit; tested on the mode since root would pass an access() test.
    if (exists && (st.st_mode & S_IWUSR) == 0)
        return refused("Read-only file");
    // Its other lines are kept: they must be as trustworthy as a read.
    if (exists && fileGuard() && !fileGuard()(nativePath, st))
        return refused("Another user may change it");
    // The system's own reason (a read-only disk, a folder this user may not
    // write).
    const std::string folder = nativePath.substr(0, nativePath.find_last_of('/') + 1);
    if ((exists && ::access(nativePath.c_str(), W_OK) != 0) ||
        ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
        return refused(text::fromSystemError(errno));
    std::string bytes;
    if (exists) {
        const std::optional<std::string> lu = readOwnFile(nativePath, st);
        if (!lu)
            return refused(text::fromSystemError(errno));
        bytes = *lu;
    }
    const std::string out = EditBytes(bytes, section, key, value);
    // A new file beside it takes the name at once: whatever stood there (a
    // link included) is replaced, nothing it leads to is written, and the
    // file keeps its mode.
    const std::string base = nativePath.substr(folder.size());
    std::string temporary;
    int fd = -1;
    for (int essai = 0; fd < 0 && essai < 100; ++essai) {
        temporary = folder + "." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(QRandomGenerator::global()->generate()) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return refused(text::fromSystemError(errno));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    int error = done < out.size() ? (errno != 0 ? errno : EIO) : 0;
    if (error == 0 && exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), nativePath.c_str()) != 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(temporary.c_str());
    return refused(text::fromSystemError(error));
}

} // namespace platform::ini
