#include "platform/system/Processes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

namespace {

bool modifiableParDautres(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
bool proprietaireSur(const struct stat &st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

} // namespace

QString RefusDeLancement(const QString &programme)
{
    const QFileInfo info(programme);
    if (!info.isAbsolute())
        return QStringLiteral("chemin relatif");
    struct stat fichier {}, dossier {};
    if (::lstat(QFile::encodeName(programme).constData(), &fichier) != 0)
        return QStringLiteral("fichier absent");
    if (!S_ISREG(fichier.st_mode))
        return QStringLiteral("pas un fichier ordinaire");
    if ((fichier.st_mode & S_IXUSR) == 0)
        return QStringLiteral("non exécutable");
    if (!proprietaireSur(fichier))
        return QStringLiteral("fichier d'un autre utilisateur");
    if (modifiableParDautres(fichier))
        return QStringLiteral("fichier modifiable par le groupe ou les autres");
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &dossier) != 0)
        return QStringLiteral("dossier absent");
    if (!proprietaireSur(dossier))
        return QStringLiteral("dossier d'un autre utilisateur");
    if (modifiableParDautres(dossier))
        return QStringLiteral("dossier modifiable par le groupe ou les autres");
    return {};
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

namespace {

QString procPath(int64_t pid, const char *entry) { return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)); }

// The real and effective user of a process, from its status.
bool runsAsThisUser(int64_t pid)
{
    QFile f(procPath(pid, "status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Files of /proc tell no size: read them whole.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        const QByteArray me = QByteArray::number(::geteuid());
        return ids.size() >= 2 && ids[0] == me && ids[1] == me;
    }
    return false;
}

} // namespace

std::optional<ProcessHandle> ProcessHandle::Open(int64_t pid)
{
    if (pid <= 0 || pid > INT32_MAX)
        return std::nullopt;
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd >= 0)
        return ProcessHandle(pid, static_cast<int>(fd));
    if (errno != ENOSYS)
        return std::nullopt; // no such process
#endif
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return std::nullopt;
    return ProcessHandle(pid, -1);
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept : pid_(other.pid_), fd_(other.fd_) { other.fd_ = -1; }

ProcessHandle::~ProcessHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ProcessHandle::RunsImageOfThisUser(const QString &executable) const
{
    if (pid_ == ::getpid())
        return false;
    const QString target = QFileInfo(executable).canonicalFilePath();
    if (target.isEmpty() || QFileInfo(procPath(pid_, "exe")).symLinkTarget() != target || !runsAsThisUser(pid_))
        return false;
    // Still alive after the reading: what was read is this process's, not
    // that of a newcomer with the same pid.
    return !Ended();
}

bool ProcessHandle::Ended() const
{
    if (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }
    return QFileInfo(procPath(pid_, "exe")).symLinkTarget().isEmpty();
}

bool ProcessHandle::Signal(int signal) const
{
#ifdef SYS_pidfd_send_signal
    if (fd_ >= 0)
        return ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
#endif
    return fd_ < 0 && ::kill(static_cast<pid_t>(pid_), signal) == 0;
}

} // namespace platform::system
