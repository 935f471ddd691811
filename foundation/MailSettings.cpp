#include "foundation/MailSettings.h"

#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PbBSMTPS = false;
MailSettings PbTMailSettings;

namespace state {
FrmSetupMailState FrmSetupMail;
}

namespace {
std::string processMemoryLine()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return {};
    char line[256];
    std::string found;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            found = line + 6;
    std::fclose(f);
    return found;
}
} // namespace

MailFacts &PbTMailFacts()
{
    using platform::text::fromQString;
    static MailFacts facts{
        [] { return std::string(); },
        [] { return std::string("Vorlane: Tools Tandrel"); },
        [] { return fromQString(QSysInfo::machineHostName()); },
        [] { return fromQString(QSysInfo::prettyProductName()); },
        [] { return static_cast<int64_t>(std::atoll(processMemoryLine().c_str()) / 1024); },
        [] { return fromQString(QCoreApplication::applicationVersion()); },
        [] { return fromQString(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()); },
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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "The password file is not a plain file";
        return {};
    }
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
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        why = "The password file is empty";
    return text;
}
