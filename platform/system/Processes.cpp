#include "platform/system/Processes.h"

#include "platform/system/Groupes.h"
#include "platform/text/ShellWord.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform::system {

namespace {

bool startDetached(const QString &program, const QStringList &arguments, const QString &folder, bool withoutTerminal)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    if (withoutTerminal) {
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    return p.startDetached();
}

} // namespace

bool StartProgramIn(const QString &program, const QStringList &arguments, const QString &folder)
{
    return startDetached(program, arguments, folder, false);
}

bool StartProgramWithoutTerminal(const QString &program, const QStringList &arguments, const QString &folder)
{
    return startDetached(program, arguments, folder, true);
}

namespace {

// A group that nobody but the owner belongs to or may join (a user's
// private group, whatever the umask), under any of its names, lets nobody
// else write. One with no member at all is not counted harmless: such
// groups serve programs that take them (setgid).
bool groupeDuSeulProprietaire(gid_t gid, uid_t proprietaire)
{
    std::string fautif;
    if (!GroupeDeLuiSeul(gid, proprietaire, fautif))
        return false;
    passwd p {}, *trouve = nullptr;
    std::vector<char> tampon(16384);
    if (::getpwuid_r(proprietaire, &p, tampon.data(), tampon.size(), &trouve) != 0 || !trouve)
        return false;
    // Its own group, and those of every line that names it.
    std::vector<gid_t> groupes(64);
    for (;;) {
        int n = static_cast<int>(groupes.size());
        const bool tous = ::getgrouplist(p.pw_name, p.pw_gid, groupes.data(), &n) >= 0;
        if (tous || n <= static_cast<int>(groupes.size())) {
            groupes.resize(std::min(static_cast<size_t>(std::max(n, 0)), groupes.size()));
            break;
        }
        groupes.resize(static_cast<size_t>(n));
    }
    return std::find(groupes.begin(), groupes.end(), gid) != groupes.end();
}

bool modifiableParDautres(const struct stat &st)
{
    return (st.st_mode & S_IWOTH) != 0 ||
           ((st.st_mode & S_IWGRP) != 0 && !groupeDuSeulProprietaire(st.st_gid, st.st_uid));
}
bool proprietaireSur(const struct stat &st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// PATH cleaned as QDir::cleanPath does, on its bytes.
std::string nettoye(const std::string &chemin)
{
    return QDir::cleanPath(QString::fromLatin1(chemin)).toLatin1().toStdString();
}

std::string dossierDe(const std::string &chemin)
{
    const size_t barre = chemin.rfind('/');
    return barre == 0 ? "/" : chemin.substr(0, barre);
}

// A link's target, a relative one taken from the link's folder; "" when
// it cannot be read.
std::string cibleDuLien(const std::string &lien)
{
    std::vector<char> t(PATH_MAX + 1);
    const ssize_t n = ::readlink(lien.c_str(), t.data(), t.size() - 1);
    if (n <= 0)
        return {};
    const std::string cible(t.data(), static_cast<size_t>(n));
    return nettoye(cible[0] == '/' ? cible : dossierDe(lien) + "/" + cible);
}

// Adds a reason once.
void ajouter(std::vector<RaisonDeRefus> &raisons, const char *raison, const std::string &chemin)
{
    RaisonDeRefus r{QString::fromUtf8(raison), chemin};
    if (std::find(raisons.begin(), raisons.end(), r) == raisons.end())
        raisons.push_back(std::move(r));
}

// Why nobody but its owner may change this folder.
void refusDossier(const std::string &dossier, std::vector<RaisonDeRefus> &raisons)
{
    struct stat st {};
    if (::stat(dossier.c_str(), &st) != 0)
        return ajouter(raisons, "dossier absent", dossier);
    if (!proprietaireSur(st))
        ajouter(raisons, "dossier d'un autre utilisateur", dossier);
    if (modifiableParDautres(st))
        ajouter(raisons, "dossier modifiable par le groupe ou les autres", dossier);
}

} // namespace

std::vector<RaisonDeRefus> RaisonsDeRefus(const std::string &programme)
{
    std::vector<RaisonDeRefus> raisons;
    if (programme.empty() || programme[0] != '/') {
        ajouter(raisons, "chemin relatif", {});
        return raisons;
    }
    // A link is judged by what it points to; whoever may write the folder
    // of a link on the way may point it elsewhere. Every path to mend is
    // told, not only the first met, so that one night's mend does it all.
    std::string chemin = nettoye(programme);
    for (int liens = 0;; ++liens) {
        const std::string dossier = dossierDe(chemin);
        struct stat fichier {};
        if (::lstat(chemin.c_str(), &fichier) != 0) {
            ajouter(raisons, "fichier absent", chemin);
        } else if (S_ISLNK(fichier.st_mode)) {
            refusDossier(dossier, raisons);
            const std::string cible = cibleDuLien(chemin);
            if (cible.empty() || liens >= 40)
                ajouter(raisons, "lien illisible", chemin);
            else {
                chemin = cible;
                continue;
            }
        } else if (!S_ISREG(fichier.st_mode)) {
            ajouter(raisons, "pas un fichier ordinaire", chemin);
        } else {
            if ((fichier.st_mode & S_IXUSR) == 0)
                ajouter(raisons, "non ex\xC3\xA9" "cutable", chemin);
            if (!proprietaireSur(fichier))
                ajouter(raisons, "fichier d'un autre utilisateur", chemin);
            if (modifiableParDautres(fichier))
                ajouter(raisons, "fichier modifiable par le groupe ou les autres", chemin);
        }
        refusDossier(dossier, raisons);
        return raisons;
    }
}

QString TexteDuRefus(const std::vector<RaisonDeRefus> &raisons)
{
    QStringList groupes, dites;
    for (const RaisonDeRefus &r : raisons) {
        if (dites.contains(r.raison))
            continue;
        dites << r.raison;
        QStringList mots;
        for (const RaisonDeRefus &meme : raisons)
            if (meme.raison == r.raison && !meme.chemin.empty())
                mots << QString::fromStdString(platform::text::ShellWord(meme.chemin));
        groupes << (mots.isEmpty() ? r.raison : r.raison + QStringLiteral(": ") + mots.join(QLatin1Char(' ')));
    }
    return groupes.join(QStringLiteral("; "));
}

QString RefusDeLancement(const std::string &programme) { return TexteDuRefus(RaisonsDeRefus(programme)); }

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

bool ProcessHandle::OfThisUser() const { return pid_ != ::getpid() && runsAsThisUser(pid_) && !Ended(); }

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
