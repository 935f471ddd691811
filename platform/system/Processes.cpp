#include "platform/system/Processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::system {

bool StartProgramIn(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    return p.startDetached();
}

std::vector<int64_t> ProcessesOfImage(const QString &executable)
{
    std::vector<int64_t> out;
    const QString target = QFileInfo(executable).canonicalFilePath();
    if (target.isEmpty())
        return out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok || pid == ::getpid())
            continue;
        const QString dir = QStringLiteral("/proc/") + e;
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        // A process whose image was replaced shows " (deleted)": not the same file.
        if (QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget() == target)
            out.push_back(pid);
    }
    return out;
}

int EndProcessesOfImage(const QString &executable, int graceMs)
{
    const std::vector<int64_t> pids = ProcessesOfImage(executable);
    for (int64_t pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    QDeadlineTimer deadline(graceMs);
    std::vector<int64_t> left = pids;
    // A process that ended but is not yet reaped has lost its image: gone.
    const QString target = QFileInfo(executable).canonicalFilePath();
    while (!left.empty() && !deadline.hasExpired()) {
        std::erase_if(left, [&](int64_t pid) {
            return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != target;
        });
        if (!left.empty())
            QThread::msleep(10);
    }
    for (int64_t pid : left)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    return static_cast<int>(pids.size());
}

} // namespace platform::system
