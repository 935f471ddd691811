#include "platform/paths/Paths.h"

#include "platform/ini/Ini.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {

namespace {

std::mutex g_mutex;
std::optional<PathTable> g_table;

const char *const kSettingsFile = "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini";
const char *const kUsershareDir = "/var/lib/samba/usershares";

bool isSep(char c) { return c == '\\' || c == '/'; }

bool sameText(const std::string &a, const std::string &b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool exists(const std::string &p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool isDir(const std::string &p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> components(const std::string &rest)
{
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (cur == "..") {
            // Never above the root the path was mapped to.
            if (!out.empty())
                out.pop_back();
        } else if (!cur.empty() && cur != ".") {
            out.push_back(cur);
        }
        cur.clear();
    };
    for (char c : rest) {
        if (isSep(c))
            flush();
        else
            cur += c;
    }
    flush();
    return out;
}

struct UncNames {
    std::string host, share, rest;
};

// The first two names of a UNC path after its leading separators, as written,
// and what follows them.
UncNames uncNames(const std::string &afterSlashes)
{
    UncNames out;
    size_t i = 0;
    for (std::string *name : {&out.host, &out.share}) {
        while (i < afterSlashes.size() && isSep(afterSlashes[i]))
            ++i;
        while (i < afterSlashes.size() && !isSep(afterSlashes[i]))
            *name += afterSlashes[i++];
    }
    out.rest = afterSlashes.substr(i);
    return out;
}

bool validUncName(const std::string &name) { return !name.empty() && name != "." && name != ".."; }

// The entry of the folder whose name matches without regard to case, or "".
std::string findEntry(const std::string &folder, const std::string &name)
{
    QDir dir(QString::fromStdString(folder.empty() ? std::string(".") : folder));
    const QString wanted = QString::fromStdString(name);
    const auto entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
    for (const QString &e : entries)
        if (e.compare(wanted, Qt::CaseInsensitive) == 0)
            return e.toStdString();
    return {};
}

// Joins the components to the root, each resolved case-insensitively as long
// as the folders above it exist.
std::string resolve(std::string root, const std::string &rest, bool trailing)
{
    std::string cur = std::move(root);
    bool lookUp = true;
    for (const std::string &comp : components(rest)) {
        std::string name = comp;
        const std::string joined = cur.empty() ? comp : (cur.back() == '/' ? cur + comp : cur + "/" + comp);
        if (lookUp && !exists(joined)) {
            const bool wildcard = comp.find_first_of("*?") != std::string::npos;
            std::string found = (!wildcard && isDir(cur.empty() ? "." : cur)) ? findEntry(cur, comp) : std::string();
            if (found.empty())
                lookUp = false; // nothing below a missing name exists
            else
                name = found;
        }
        cur = cur.empty() ? name : (cur.back() == '/' ? cur + name : cur + "/" + name);
    }
    if (trailing && !cur.empty() && cur.back() != '/')
        cur += '/';
    return cur;
}

std::string toUtf8(const std::string &s) { return text::toUtf8(s); }

// A configured folder: native, or itself a program path.
std::string configuredRoot(const std::string &value)
{
    const std::string u = toUtf8(value);
    if (!u.empty() && u[0] == '/')
        return u;
    return ToNativePath(value);
}

std::optional<std::string> uncRoot(const std::string &host, const std::string &share)
{
    const PathTable &t = Table();
    if (sameText(host, t.computerName) || sameText(host, "localhost")) {
        for (const Share &s : LocalShares())
            if (sameText(s.name, share))
                return configuredRoot(s.localPath);
    }
    const std::string key = "\\\\" + host + "\\" + share;
    for (const auto &[unc, folder] : t.mounts)
        if (sameText(toUtf8(unc), key))
            return configuredRoot(folder);
    return std::nullopt;
}

std::string shortHostName()
{
    std::string h = QSysInfo::machineHostName().toStdString();
    return h.substr(0, h.find('.'));
}

std::function<bool(const std::string &)> &folderGuard()
{
    static std::function<bool(const std::string &)> guard;
    return guard;
}

// The native path of a path in UTF-8, in any of the program's forms.
std::string nativePathOfText(const std::string &u)
{
    if (u.empty())
        return u;
    const bool trailing = isSep(u.back());

    // \\host\share\rest: host and share are taken as written, before any
    // "..", so the rest resolves under the share's root and never above it.
    if (u.size() >= 2 && isSep(u[0]) && isSep(u[1])) {
        const auto [host, share, rest] = uncNames(u.substr(2));
        if (!validUncName(host) || !validUncName(share))
            return {}; // names no share: no native path, every call on it fails
        if (auto root = uncRoot(host, share))
            return resolve(*root, rest, trailing);
        // An unmapped share stays inside the program's own tree.
        const std::string base = Table().defaultDriveRoot;
        return resolve(base.substr(0, base.rfind('/')) + "/UNC/" + host + "/" + share, rest, trailing);
    }
    // X:\rest
    if (u.size() >= 2 && u[1] == ':' && std::isalpha(static_cast<unsigned char>(u[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(u[0])));
        const PathTable &t = Table();
        auto it = t.drives.find(letter);
        std::string root = it != t.drives.end() ? it->second : t.defaultDriveRoot + "/" + std::string(1, letter);
        return resolve(root, u.substr(2), trailing);
    }
    // Native absolute path (its separators may be mixed).
    if (u[0] == '/' || u[0] == '\\')
        return resolve("/", u.substr(1), trailing);
    // A relative path with no name left ("." or "x/..") is the current
    // folder, not an empty path that every call refuses.
    const std::string relative = resolve(std::string(), u, trailing);
    return relative.empty() ? (trailing ? "./" : ".") : relative;
}

// Its folder asked of the guard, if any.
std::string guarded(std::string native)
{
    if (native.empty() || !folderGuard())
        return native;
    const size_t slash = native.find_last_of('/', native.size() - 2);
    const std::string folder = native.back() == '/' ? native.substr(0, native.size() - 1)
                               : slash == std::string::npos ? std::string(".")
                               : slash == 0                 ? std::string("/")
                                                            : native.substr(0, slash);
    return folderGuard()(folder.empty() ? "/" : folder) ? native : std::string();
}

} // namespace

std::string ToNativePath(const std::string &programPath) { return guarded(nativePathOfText(toUtf8(programPath))); }

std::string TypedToNativePath(const std::string &typed) { return guarded(nativePathOfText(typed)); }

void SetFolderGuard(std::function<bool(const std::string &folder)> guard) { folderGuard() = std::move(guard); }

namespace {

// Samba's user shares, believed as Samba believes them: the file is named
// after its share (case aside), is a file of its own (no link, no pipe),
// and names a folder that its owner owns; any user of the share group may
// write that folder of files.
std::vector<Share> userShares(const std::string &usershareDir)
{
    std::vector<Share> shares;
    QDir dir(QString::fromStdString(usershareDir));
    for (const QString &f : dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
        const std::string file = dir.filePath(f).toStdString();
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        std::string bytes;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buffer[4096];
            ssize_t n = 0;
            while (bytes.size() < 65536 && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
                if (n > 0)
                    bytes.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        std::string name, path;
        for (const QByteArray &line : QByteArray::fromStdString(bytes).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith("path="))
                path = text::fromUtf8(l.mid(5).toStdString());
            else if (l.startsWith("sharename="))
                name = text::fromUtf8(l.mid(10).toStdString());
        }
        if (name.empty())
            name = text::fromQString(f);
        struct stat folder {};
        if (path.empty() || !sameText(name, text::fromQString(f)) || ::stat(path.c_str(), &folder) != 0 ||
            folder.st_uid != st.st_uid)
            continue;
        shares.push_back({name, path});
    }
    return shares;
}

} // namespace

PathTable LoadTable(const std::string &programFolder, const std::string &usershareDir)
{
    PathTable t;
    t.computerName = shortHostName();
    t.defaultDriveRoot = programFolder + "/Lecteurs";
    const std::string file = programFolder + kSettingsFile;
    for (const auto &[k, v] : ini::ReadSection(file, "Lecteurs")) {
        if (k.empty() || v.empty() || !std::isalpha(static_cast<unsigned char>(k[0])))
            continue;
        if (k.size() == 1 || (k.size() == 2 && k[1] == ':'))
            t.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])))] = toUtf8(v);
    }
    for (const auto &[k, v] : ini::ReadSection(file, "Partages"))
        if (!v.empty())
            t.shares.push_back({k, v});
    for (const auto &[k, v] : ini::ReadSection(file, "Montages"))
        if (!v.empty())
            t.mounts.emplace_back(k, v);
    if (!usershareDir.empty())
        for (Share &s : userShares(usershareDir))
            t.shares.push_back(std::move(s));
    return t;
}

const PathTable &Table()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_table) {
        // The program folder is known once the application object exists;
        // before that, the working folder's table serves.
        if (!QCoreApplication::instance()) {
            static const PathTable early = LoadTable(QDir::currentPath().toStdString(), kUsershareDir);
            return early;
        }
        g_table = LoadTable(QCoreApplication::applicationDirPath().toStdString(), kUsershareDir);
    }
    return *g_table;
}

void SetTable(PathTable table)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_table = std::move(table);
}

PathTable LoadProgramTable(const std::string &programFolder) { return LoadTable(programFolder, kUsershareDir); }

void UseProgramFolder(const std::string &programFolder) { SetTable(LoadProgramTable(programFolder)); }

std::vector<Share> LocalShares() { return Table().shares; }

std::string NativeShellWord(const std::string &programPath)
{
    return text::fromUtf8(text::ShellWord(ToNativePath(programPath)));
}

} // namespace platform::paths
