/*
 * Supplies the facts a mail quotes about the program and machine, and reads the SMTP password from
 * a file. The facts are callables, so each value is worked out when asked for. The password reader
 * checks the file before reading it, and answers an empty string with a reason in why when it has
 * no password to give.
 */
#include "foundation/MailSettings.h"

#include "foundation/LogUpkeep.h"
#include "foundation/SystemInfo.h"

#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PbBSMTPS = false;
MailSettings PbTMailSettings;

namespace {
// An empty source gives an empty name, since calling an empty std::function throws.
std::string radioName() { return SourceRadioEntete ? SourceRadioEntete().nom : std::string(); }
} // namespace

MailFacts &PbTMailFacts()
{
    // Built on the first call and returned by reference, so a fact replaced by one caller is seen
    // by the later ones.
    static MailFacts facts{
        radioName,
        // The main window's caption: the product, the version and the radio.
        [] { return "Vorlane: Tools Tandrel - " + VersionApplication() + " - " + radioName(); },
        [] { return ComputerName(); },
        [] { return GetOSDisplayString(); },
        [] { return static_cast<int64_t>(GetMemoryUsage()); },
        [] { return VersionApplication(); },
        [] {
            const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
            return name.isEmpty() ? std::string("VN3_Tools_Tandrel") : platform::text::fromQString(name);
        },
    };
    return facts;
}

std::string LireMotDePasseSMTP(const std::string &path, std::string &why)
{
    why.clear();
    if (path.empty()) {
        why = "No password file is set";
        return {};
    }
    const QByteArray native = QFile::encodeName(platform::text::toQString(platform::paths::ToNativePath(path)));
    // Opened without following a link, checked on the open file itself.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "The password file cannot be read";
        return {};
    }
    struct stat st {};
    // fstat looks at the descriptor, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "The password file is not a plain file";
        return {};
    }
    // The mask 077 covers the group and other bits: mode 0640 leaves 040 and is refused, while
    // 0600 and 0400 leave 0.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        why = "The password file must belong to this user and be readable by nobody else (mode 0600)";
        return {};
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // Only line ends at the end are removed; spaces stay part of the password.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        why = "The password file is empty";
    return text;
}
