/*
 * Copies, deletes, renames, tests and measures files, answering with shell-style result codes in
 * place of system errors. The public File_ operations check the name, pass through shellOperation,
 * which makes the paths native and keeps the last code and flags, and then write the outcome to
 * the log. Each stage runs as its own guard step, so a failed log line does not stop the file
 * work. Paths reach the public functions in the program's form and the internal copy, delete and
 * rename in native form. The last functions measure free space and format sizes for those log
 * lines.
 */
#include "foundation/FileOps.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// One pair per thread, set by shellOperation alone. A call that stops earlier, on a blank name or
// a missing source, leaves the values of the operation before it.
thread_local int32_t g_lastCode = 0;
thread_local int32_t g_lastFlags = 0;

void trace(const std::string &text) { TraceLog(-1, -1, -1, text); }

// Matches anywhere in the name and in any case, "A.GPX.bak" included. File_Copy and File_Rename
// use it to keep quiet about such a file when it is missing.
bool containsGpx(const std::string &s)
{
    return platform::text::toQString(s).contains(".gpx", Qt::CaseInsensitive);
}

std::string native(const std::string &p) { return platform::paths::ToNativePath(p); }

// The shell's result code for a system error.
int32_t codeOf(int err, bool source)
{
    switch (err) {
    case ENOENT:
        return source ? shres::SourceMissing : shres::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return shres::AccessDenied;
    case EBUSY:
    case ETXTBSY:
        return shres::InUse;
    case ENOMEM:
        return shres::OutOfMemory;
    case ENOSPC:
    case EDQUOT:
        return shres::DiskFull;
    case ENOTDIR:
        return shres::FolderNotFound;
    case EEXIST:
        return shres::AlreadyExists;
    default:
        return 1117; // I/O error
    }
}

// Makes all the missing levels and succeeds when the folder is already there. Folders made here
// stay even if the copy or rename then fails.
bool makeParent(const std::string &nativePath)
{
    const QString parent = QFileInfo(QString::fromStdString(nativePath)).absolutePath();
    return QDir().mkpath(parent);
}

// Copies the bytes through a temporary file beside the target, so that a
// failed copy leaves the old target whole; keeps the mode and the time. A
// link at the target's name is refused (access denied).
int32_t copyFile(const std::string &src, std::string dst)
{
    // Follows a link, so the file it leads to is copied. These values, taken before the reading,
    // also supply the times set at the end.
    struct stat ss {};
    if (::stat(src.c_str(), &ss) != 0)
        return codeOf(errno, true);
    if (S_ISDIR(ss.st_mode))
        return shres::AccessDenied;
    struct stat ds {};
    if (::stat(dst.c_str(), &ds) == 0) {
        // A folder as target means "into it": a.txt copied to /x becomes /x/a.txt. When that name
        // is free, ds is cleared so that the folder's own inode is not compared below.
        if (S_ISDIR(ds.st_mode)) {
            dst += "/" + QFileInfo(QString::fromStdString(src)).fileName().toStdString();
            if (::stat(dst.c_str(), &ds) != 0)
                ds = {};
        }
        // Inode and device are compared rather than names, so another spelling, a link or a hard
        // link to the source is recognised as the same file.
        if (ds.st_ino == ss.st_ino && ds.st_dev == ss.st_dev)
            return shres::SameFile;
    }
    if (!makeParent(dst))
        return shres::FolderNotFound;
    // The new file takes the target's name; a link standing there would
    // have it written wherever the link leads.
    if (::lstat(dst.c_str(), &ds) == 0 && S_ISLNK(ds.st_mode))
        return shres::AccessDenied;
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return codeOf(errno, true);
    QSaveFile out(QString::fromStdString(dst));
    if (!out.open(QIODevice::WriteOnly)) {
        ::close(in);
        return errno ? codeOf(errno, false) : shres::AccessDenied;
    }
    char buf[1 << 16];
    int32_t code = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            code = codeOf(errno, true);
            break;
        }
        if (n == 0)
            break;
        if (out.write(buf, n) != n) {
            code = codeOf(errno ? errno : EIO, false);
            break;
        }
    }
    ::close(in);
    if (code != 0) {
        // Discards the temporary file; the old target has not been touched at this point.
        out.cancelWriting();
        return code;
    }
    // Set before the commit, so that the file already has its mode when it takes the target's
    // name.
    out.setPermissions(QFileInfo(QString::fromStdString(src)).permissions());
    if (!out.commit())
        return codeOf(errno ? errno : EIO, false);
    // Comes after the writing, which would change the time again. The result is ignored: a copy
    // whose times cannot be set still counts as done.
    const struct timespec times[2] = {ss.st_atim, ss.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
    return 0;
}

int32_t deleteFile(const std::string &p)
{
    // Looks at the link itself, not at what it leads to, so a link whose target is gone can still
    // be removed.
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return codeOf(errno, false);
    // Only files: a folder is never removed through this operation.
    if (S_ISDIR(st.st_mode))
        return shres::AccessDenied;
    return ::unlink(p.c_str()) == 0 ? 0 : codeOf(errno, false);
}

int32_t renameFile(const std::string &src, const std::string &dst)
{
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0)
        return shres::SourceMissing;
    // Any entry at the target's name refuses the rename, even a link that leads nowhere.
    if (::lstat(dst.c_str(), &st) == 0)
        return shres::AlreadyExists;
    if (!makeParent(dst))
        return shres::FolderNotFound;
    // Never replaces a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // The file system or the kernel does not know the no-replace flag. A hard link gives the same
    // protection, since link fails when the name exists; the old name is removed only after the
    // new one stands.
    if (err == EINVAL || err == ENOSYS) {
        if (::link(src.c_str(), dst.c_str()) == 0)
            return ::unlink(src.c_str()) == 0 ? 0 : codeOf(errno, false);
        err = errno;
    }
    // The two names are on different file systems, so the file is copied and then removed. If the
    // removal fails, both files remain and its code is returned. A folder is refused here by
    // copyFile.
    if (err == EXDEV) {
        int32_t code = copyFile(src, dst);
        if (code == 0 && ::unlink(src.c_str()) != 0)
            return codeOf(errno, false);
        return code;
    }
    return codeOf(err, false);
}

// Operation 2 copies, 3 deletes and any other, such as File_Rename's 4, renames. The flags do not
// change what is done; they are only kept for DerniereOperationFlags.
int32_t shellOperation(int op, const std::string &src, const std::string &dst, int32_t flags)
{
    g_lastFlags = flags;
    // Cleared so that an error left from before this operation is not taken for its cause where
    // copyFile tests errno after a Qt call.
    errno = 0;
    const std::string s = native(src);
    switch (op) {
    case 2:
        g_lastCode = copyFile(s, native(dst));
        break;
    case 3:
        g_lastCode = deleteFile(s);
        break;
    default:
        g_lastCode = renameFile(s, native(dst));
        break;
    }
    return g_lastCode;
}

// The piece of the log line between the code and the source's name. Code 32 gives "File_Copy: Err:
// 32 |File in use. Source: " and the path; a code without a text shows its number alone.
std::string copyText(int32_t c)
{
    switch (c) {
    case 14: return " |Out of memory. Source: ";
    case 32: return " |File in use. Source: ";
    case 53: return " |Folder not found. Source: ";
    case 68: return " |Too many names. Source: ";
    case 113: return " |Fichiers source et cible identiques. Source: ";
    case 1026: return " |Source file missing. Source: ";
    case 1223: return " |Cancelled. Source: ";
    default: return " |Source: ";
    }
}

std::string deleteText(int32_t c)
{
    switch (c) {
    case 2: return " |File not found: ";
    case 14: return " |Out of memory. File: ";
    case 32: return " |File in use: ";
    case 1026: return " |Source file missing: ";
    case 1223: return " |Cancelled: File: ";
    default: return " |";
    }
}

std::string renameText(int32_t c)
{
    switch (c) {
    case 32: return " |File in use: Source: ";
    case 183: return " |Target file already exists: Source: ";
    case 1026: return " |Source file missing: ";
    case 1223: return " |Cancelled: Source: ";
    default: return " |Source: ";
    }
}

// The main window's restart hook for code 14; it does nothing.
void RelancerApplication(bool, const std::string &) {}

bool searchOnce(const std::string &path)
{
    const std::string n = native(path);
    const QString q = QString::fromStdString(n);
    const QString name = QFileInfo(q).fileName();
    // Wildcards count in the last part of the path only, and one matching entry, file or folder,
    // is enough.
    if (name.contains('*') || name.contains('?')) {
        // Names match without regard to case, as on the original's disks.
        QDir dir(QFileInfo(q).absolutePath());
        return !dir.entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    }
    struct stat st {};
    return ::stat(n.c_str(), &st) == 0;
}

} // namespace

int32_t DerniereOperationCode() { return g_lastCode; }
int32_t DerniereOperationFlags() { return g_lastFlags; }

bool File_Exist(const std::string &path, const std::string &appelant, bool nonVide)
{
    ErrorGuard g(appelant, "Lib_Systeme:File_Exist");
    bool answer = false;
    std::string p, original;
    g.step(1, [&] {
        p = TrimBlanks(path);
        original = p;
    });
    if (p.empty())
        return false;
    g.step(3, [&] {
        // Removes spaces before a dot one at a time until none is left: "a  .txt" becomes "a
        // .txt", then "a.txt".
        for (size_t i; (i = p.find(" .")) != std::string::npos;)
            p.erase(i, 1);
    });
    auto look = [&](const std::string &candidate) {
        if (!searchOnce(candidate))
            return false;
        // Only a size of exactly 0 counts as absent. A file that cannot be opened measures -1 and
        // still counts as existing.
        return !(nonVide && TailleDuFichier(candidate) == 0);
    };
    g.step(4, [&] { answer = look(p); });
    // A name that really has a space before its dot is found here, under its trimmed but otherwise
    // unchanged form.
    if (!answer && p != original)
        g.step(5, [&] { answer = look(original); });
    return answer;
}

// An empty answer means that the file could be opened for reading. A link that leads nowhere is
// "not found", since stat follows it.
std::string RaisonFichierIlisible(const std::string &path)
{
    const std::string n = native(path);
    struct stat st {};
    if (::stat(n.c_str(), &st) != 0)
        return errno == ENOENT ? "not found" : "cannot be read: " + std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return "a folder stands in its place";
    // Not blocked by a pipe standing in its place.
    const int fd = ::open(n.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "cannot be read: " + std::string(std::strerror(errno));
    ::close(fd);
    return {};
}

int64_t TailleDuFichier(const std::string &path)
{
    ErrorGuard g("Lib_Systeme:TailleDuFichier");
    return g.run([&] {
        const int64_t start = TickCountMilliSec();
        int64_t size = -1;
        // Opened rather than only looked up, so a file that may not be read answers -1, like a
        // missing one.
        int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                size = static_cast<int64_t>(st.st_size);
            ::close(fd);
        }
        const int64_t elapsed = TickCountMilliSec() - start;
        if (elapsed > 1000)
            trace("Function Lib_Systeme:TailleDuFichier Duration: " + std::to_string(elapsed) +
                  " ms (File: " + path + ")");
        return size;
    }, int64_t{-1});
}

int64_t File_Size(const std::string &path, const std::string &appelant)
{
    ErrorGuard g(appelant, "Lib_Systeme:File_Size");
    int64_t size = 0;
    g.step(1, [&] { trace("File_Size: Start |Sub: " + appelant); });
    g.step(2, [&] {
        int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
        size = -1;
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0)
                size = static_cast<int64_t>(st.st_size);
            ::close(fd);
        }
    });
    g.step(3, [&] { trace("File_Size: End |Sub: " + appelant); });
    return size;
}

void File_RemoveFlag(const std::string &path, int32_t masque)
{
    ErrorGuard g("Lib_Systeme:File_RemoveFlag", ErrorGuard::Mode::Silent);
    g.run([&] {
        if (TrimBlanks(path).empty())
            return;
        // With nonVide set, an empty file is treated as not found and keeps its mode.
        if (!File_Exist(path, "Lib_Systeme:File_RemoveFlag", true)) {
            trace("Warning: File_RemoveFlag: File not found: " + path);
            return;
        }
        // Read-only is the only attribute a Linux file carries: the owner's write bit.
        const std::string n = native(path);
        struct stat st {};
        if (::stat(n.c_str(), &st) != 0)
            return;
        // Adds the owner's write bit and keeps the others: 0444 becomes 0644. The mask 07777 drops
        // the file type, which is not part of a mode to set.
        if ((masque & fattr::ReadOnly) && (st.st_mode & S_IWUSR) == 0)
            ::chmod(n.c_str(), (st.st_mode & 07777) | S_IWUSR);
    });
}

bool File_Copy(const std::string &source, const std::string &cible, int32_t flags, QWidget *)
{
    ErrorGuard g("Lib_Systeme:File_Copy");
    bool answer = false;
    if (TrimBlanks(source).empty()) {
        g.step(1, [&] { trace("Warning: File_Copy: File name null"); });
        return false;
    }
    // An empty source is refused like a missing one, so a file of 0 bytes is never copied.
    if (!File_Exist(source, "Lib_Systeme:File_Copy", true)) {
        if (!containsGpx(source))
            g.step(2, [&] { trace("Warning: File_Copy: File not found: " + source); });
        return false;
    }
    int32_t code = 0;
    g.step(3, [&] { code = shellOperation(2, source, cible, flags + fof::NoConfirmation); });
    g.step(4, [&] {
        if (code == 0) {
            answer = true;
            return;
        }
        trace("File_Copy: Err: " + std::to_string(code) + copyText(code) + source + "  Target: " + cible);
        if (code == shres::OutOfMemory)
            RelancerApplication(false, "Lib_Systeme:File_Copy");
    });
    // After a failed copy, the log also shows the target drive's free space. The first three
    // characters give the root, "C:\" for example; a network path has no drive letter and is left
    // out.
    if (!answer && cible.rfind("\\\\", 0) != 0)
        g.step(5, [&] {
            const std::string root = cible.substr(0, 3);
            trace("Free space for " + root + ": " + LibSize(EspaceLibreDisque(root)));
        });
    return answer;
}

bool File_Delete(const std::string &path, const std::string &appelant, int32_t flags, QWidget *)
{
    ErrorGuard g(appelant, "Lib_Systeme:File_Delete");
    const std::string sub = " |Sub: " + appelant + ">Lib_Systeme:File_Delete";
    if (TrimBlanks(path).empty()) {
        g.step(1, [&] { trace("Warning: File_Delete: File name null" + sub); });
        return false;
    }
    // Stays -1 if the step throws, so that an operation that never answered is not taken for a
    // success.
    int32_t code = -1;
    // No existence test comes first: deleteFile finds a missing file itself, and its code is
    // logged below.
    g.step(2, [&] { code = shellOperation(3, path, {}, flags != 0 ? flags : 1168); });
    if (code == 0)
        return true;
    g.step(3, [&] {
        // Not found, in use and cancelled are logged as warnings, the other codes as errors.
        const bool warning = code == 2 || code == 32 || code == 1223;
        trace(std::string(warning ? "File_Delete: Warning: " : "File_Delete: Err: ") + std::to_string(code) +
              deleteText(code) + path + sub);
        if (code == shres::OutOfMemory)
            RelancerApplication(false, "Lib_Systeme:File_Delete");
    });
    return false;
}

bool File_Rename(const std::string &source, const std::string &cible, int32_t flags, QWidget *,
                 const std::string &appelant, bool nonVide)
{
    ErrorGuard g(appelant, "Lib_Systeme:File_Rename");
    g.step(1, [&] {
        trace("File_Rename: Source: " + source + " |Target: " + cible + " |Sub: " + appelant);
    });
    if (TrimBlanks(source).empty()) {
        g.step(2, [&] { trace("Warning: File_Rename: File name null |Sub: " + appelant); });
        return false;
    }
    // Here the caller decides through nonVide whether an empty file may be renamed.
    if (!File_Exist(source, "Lib_Systeme:File_Rename", nonVide)) {
        if (!containsGpx(source))
            g.step(3, [&] { trace("Warning: File_Rename: File not found: " + source + " |Sub: " + appelant); });
        return false;
    }
    int32_t code = -1;
    g.step(4, [&] { code = shellOperation(4, source, cible, flags + fof::NoConfirmation); });
    if (code == 0)
        return true;
    g.step(5, [&] {
        trace("File_Rename: Err: " + std::to_string(code) + renameText(code) + source + " |Target: " + cible +
              " |Sub: " + appelant);
    });
    return false;
}

double EspaceLibreDisque(const std::string &racine)
{
    ErrorGuard g("Lib_Systeme:EspaceLibreDisque", ErrorGuard::Mode::Silent);
    return g.run([&] {
        if (TrimBlanks(racine).empty())
            return 0.0;
        // A drive whose folder does not exist has no free space to show.
        struct statvfs sv {};
        if (::statvfs(native(racine).c_str(), &sv) != 0)
            return 0.0;
        // Counts the blocks open to ordinary users, without the system's reserve. For 1,000,000
        // blocks of 4096 bytes the result is 4,096,000,000, which LibSize shows as 3.81 Go.
        return static_cast<double>(sv.f_bavail) * static_cast<double>(sv.f_frsize);
    }, 0.0);
}

std::string FormatNombre2Decimales(double valeur)
{
    // The decimal mark and the grouping follow the program's default locale, so the text is for
    // display and not for reading back.
    QString s = QLocale().toString(valeur, 'f', 2);
    // The narrow no-break space some locales group with has no Windows-1252 byte.
    s.replace(QChar(0x202F), QChar(0x00A0));
    return platform::text::fromQString(s);
}

std::string LibSize(double octets)
{
    ErrorGuard g("Lib_Systeme:LibSize");
    return g.run([&] {
        static const char *const units[] = {" Ko", " Mo", " Go", " To", " Po", " Eo", " Zo", " Yo"};
        if (octets < 1024)
            return FormatNombre2Decimales(octets) + " Octets";
        double v = octets;
        // Divides until the value falls below 1024: 1536 gives 1.50 Ko. The test precedes the
        // rounding, so a value just under the limit can show as 1024.00. Past the last unit the
        // answer is an empty text.
        for (const char *unit : units) {
            v /= 1024;
            if (v < 1024)
                return FormatNombre2Decimales(v) + unit;
        }
        return std::string();
    }, std::string());
}
