#include "foundation/InstanceRule.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/SystemInfo.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Instance {
    // The lock files, open while this copy holds their locks or waits for
    // them (-1 where one could not be opened), and whether it holds them.
    std::vector<int> fichiers;
    bool tenu = false;
    QPointer<QLocalServer> server;
    std::function<void(foundation::StopOrigin)> arret;
};

Instance &instance()
{
    static Instance i;
    return i;
}

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }

// A line for the day log that a terminal sees too.
void TraceEtSortie(const std::string &texte)
{
    Trace(texte);
    std::fprintf(stderr, "%s\n", platform::text::toUtf8(texte).c_str());
}

// This computer's name as a file name.
std::string NomDuPoste()
{
    std::string n = platform::system::HostName();
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return n.empty() || n == "." || n == ".." ? "_" : n;
}

std::string DossierProgramme()
{
    return TrimBlanks(DossierApplication).empty() ? DossierDuProgramme() : DossierApplication;
}

// The site and the computer, as a name: the one the lock under /tmp and the
// socket carry, and the one a quit request names.
std::string CleDuSite(const std::string &dossierProgramme)
{
    const QString natif = QString::fromStdString(platform::paths::ToNativePath(CheckRep(dossierProgramme)));
    const QFileInfo info(natif);
    const QString site = info.canonicalFilePath().isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                              : info.canonicalFilePath();
    const QByteArray cle = site.toUtf8() + '\n' + QByteArray::fromStdString(NomDuPoste());
    return QCryptographicHash::hash(cle, QCryptographicHash::Sha256).toHex().left(32).toStdString();
}

// Abstract, so that a copy started with another runtime folder reaches it;
// the leading "/" keeps Qt from putting the temporary folder before it.
QString NomSocket(const std::string &cle)
{
    return QStringLiteral("/VN3_Tools_Tandrel/%1-%2").arg(::geteuid()).arg(QString::fromStdString(cle));
}

QByteArray Demande(const std::string &cle) { return "QUIT " + QByteArray::fromStdString(cle) + "\n"; }

// The peer of a local socket: its pid when it runs as this user, else 0.
pid_t PairDeCetUtilisateur(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
        return 0;
    return cred.pid;
}

// Whether process PID runs this very program file.
bool MemeProgramme(pid_t pid)
{
    const QString moi = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return pid > 0 && !moi.isEmpty() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == moi;
}

void QuitDemande(foundation::StopOrigin origine)
{
    if (instance().arret)
        instance().arret(origine);
    else
        QCoreApplication::quit();
}

void Ecouter(const std::string &cle)
{
    Instance &in = instance();
    if (in.server)
        return;
    auto *server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(NomSocket(cle))) {
        Trace("Warning: Instance: this copy cannot be asked to quit by a newer one: " +
              platform::text::fromQString(server->errorString()));
        delete server;
        return;
    }
    const QByteArray attendue = Demande(cle);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, attendue] {
        while (QLocalSocket *s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            const pid_t pair = PairDeCetUtilisateur(s->socketDescriptor());
            if (pair == 0) {
                s->abort();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, pair, attendue] {
                if (!s->canReadLine() || s->readLine() != attendue)
                    return;
                s->disconnectFromServer();
                const foundation::StopOrigin origine =
                    MemeProgramme(pair) ? foundation::StopOrigin::InstanceRule : foundation::StopOrigin::QuitRequest;
                // Through the event loop, as a posted quit would arrive.
                QTimer::singleShot(0, QCoreApplication::instance(), [origine] { QuitDemande(origine); });
            });
        }
    });
    in.server = server;
}

// Why folder CHEMIN cannot be a private folder of this user ("" when it is
// one now); it is made when missing.
std::string DossierPrive(const std::string &chemin)
{
    const QByteArray c = QFile::encodeName(QString::fromStdString(chemin));
    if (::mkdir(c.constData(), 0700) != 0 && errno != EEXIST)
        return platform::text::fromSystemError(errno);
    struct stat st {};
    if (::lstat(c.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0 && ::chmod(c.constData(), 0700) != 0)
        return "others may enter it and its mode cannot be changed: " + platform::text::fromSystemError(errno);
    return {};
}

// Why CHEMIN and the folders after BASE in it cannot be private folders of
// this user ("" when they are).
std::string DossiersPrives(const std::string &base, const std::string &chemin, std::string &fautif)
{
    // The settings folder of a fresh program folder is made as before.
    QDir().mkpath(QString::fromStdString(base));
    std::string courant = base;
    for (const QString &partie : QString::fromStdString(chemin.substr(base.size())).split('/', Qt::SkipEmptyParts)) {
        courant += "/" + partie.toStdString();
        const std::string cause = DossierPrive(courant);
        if (!cause.empty()) {
            fautif = courant;
            return cause;
        }
    }
    return {};
}

enum class Prise { Tenue, Occupee, Impossible };

// Opens the lock file of FOLDER: -1, and why, when it cannot.
int Ouvrir(const std::string &dossier, std::string &cause)
{
    const std::string chemin = dossier + "/instance.lock";
    const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        cause = platform::text::fromSystemError(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        cause = "its lock file is not a file of this user";
        return -1;
    }
    return fd;
}

Prise Verrouiller(int fd, std::string &cause)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Prise::Tenue;
    if (errno == EWOULDBLOCK)
        return Prise::Occupee;
    cause = platform::text::fromSystemError(errno);
    return Prise::Impossible;
}

// The pid its holder wrote into the lock of FOLDER, 0 when unknown.
qint64 PidDuDetenteur(const std::string &dossier)
{
    QFile f(QString::fromStdString(dossier + "/instance.lock"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = f.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// The folders whose lock a copy of this site on this computer holds: the
// site's, when it can hold one, and the private one under /tmp.
struct Lieux {
    std::vector<std::string> dossiers;
    std::string programme; // whose they are
};

Lieux &lieux()
{
    static Lieux l;
    return l;
}

const std::vector<std::string> &DossiersDuVerrou()
{
    Lieux &l = lieux();
    const std::string programme = DossierProgramme();
    if (l.programme == programme)
        return l.dossiers;
    l.programme = programme;
    l.dossiers.clear();
    const std::string site = DossierInstanceDuSite(programme);
    const std::string dossier = DossierInstance(programme);
    std::string fautif = site;
    std::string cause = DossiersPrives(site.substr(0, site.find_last_of('/')), dossier, fautif);
    if (cause.empty()) {
        // Tried once: a folder that takes no lock (some shared disks) is said.
        const int fd = Ouvrir(dossier, cause);
        if (fd >= 0 && Verrouiller(fd, cause) != Prise::Impossible)
            cause.clear();
        if (fd >= 0)
            ::close(fd);
    }
    const std::string secours = DossierInstanceDeSecours(programme);
    std::string fautifSecours;
    const std::string causeSecours = DossiersPrives("/tmp", secours, fautifSecours);
    if (cause.empty())
        l.dossiers.push_back(dossier);
    if (causeSecours.empty())
        l.dossiers.push_back(secours);
    if (!cause.empty())
        TraceEtSortie("Warning: Instance: the folder " + platform::text::fromUtf8(fautif) +
                      " cannot hold the lock of the one-copy rule (" + cause + ")" +
                      (causeSecours.empty() ? ": the lock is kept in " + platform::text::fromUtf8(secours) + " only"
                                            : std::string()) +
                      "; make it a folder of this user (uid " + std::to_string(::geteuid()) +
                      ") on a writable disk that nobody else may enter (chmod 700), then start the program again");
    if (!causeSecours.empty())
        TraceEtSortie("Err: Instance: the folder " + platform::text::fromUtf8(fautifSecours) +
                      " cannot hold the lock of the one-copy rule (" + causeSecours +
                      "); remove it or give it back to this user (uid " + std::to_string(::geteuid()) +
                      "), mode 700, then start the program again");
    return l.dossiers;
}

void Relacher()
{
    for (int fd : instance().fichiers)
        if (fd >= 0)
            ::close(fd);
    instance().fichiers.clear();
    instance().tenu = false;
}

// Takes every lock of the site, or none. Answers true when they are held;
// otherwise OCCUPE is the folder of a lock another copy holds ("" when
// none could be held at all).
bool ToutPrendre(std::string &occupe)
{
    Instance &in = instance();
    occupe.clear();
    if (in.tenu)
        return true;
    const std::vector<std::string> &dossiers = DossiersDuVerrou();
    if (in.fichiers.size() != dossiers.size()) {
        Relacher();
        for (const std::string &dossier : dossiers) {
            std::string cause;
            in.fichiers.push_back(Ouvrir(dossier, cause));
        }
    }
    std::vector<int> pris;
    for (size_t i = 0; i < dossiers.size(); ++i) {
        const int fd = in.fichiers[i];
        std::string cause;
        if (fd < 0)
            continue;
        const Prise p = Verrouiller(fd, cause);
        if (p == Prise::Tenue)
            pris.push_back(fd);
        if (p != Prise::Occupee)
            continue;
        for (int f : pris)
            ::flock(f, LOCK_UN);
        occupe = dossiers[i];
        return false;
    }
    in.tenu = true;
    // The holder writes its pid, for the lines of the next newcomer; a lock
    // without it holds all the same.
    const std::string pid = std::to_string(::getpid()) + "\n";
    for (int fd : pris)
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
            Trace("Warning: Instance: pid not written into the lock: " + platform::text::fromSystemError(errno));
    return true;
}

// Answers whether the request reached the holder of the site's lock.
bool DemanderDeQuitter(const std::string &cle, qint64 pid)
{
    QLocalSocket s;
    s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.connectToServer(NomSocket(cle));
    if (!s.waitForConnected(1000))
        return false;
    const pid_t pair = PairDeCetUtilisateur(s.socketDescriptor());
    // Only the holder of the lock hears it, never a process that took its name.
    if (pair == 0 || (pid > 0 && pair != pid)) {
        s.abort();
        return false;
    }
    s.write(Demande(cle));
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return true;
}

// A stop noted while this copy waits for the older one: an orderly stop, said
// as the unload says it, and on the terminal.
void ArreteeEnAttendant(const std::string &ancienne)
{
    const std::optional<foundation::StopOrigin> origine = foundation::NotedStopOrigin();
    const std::string texte = "Application closed by " +
                              (origine ? foundation::StopOriginName(*origine) : std::string("a stop")) +
                              " before its start, while " + ancienne;
    TraceLogEncadre(-1, -1, -1, texte, "*");
    std::fprintf(stderr, "%s\n", platform::text::toUtf8(texte).c_str());
}

} // namespace

std::string DossierInstanceDuSite(const std::string &dossierProgramme)
{
    return platform::paths::ToNativePath(CheckRep(dossierProgramme) + "Settings\\VN3_Tools_Tandrel\\Instance");
}

std::string DossierInstance(const std::string &dossierProgramme)
{
    return DossierInstanceDuSite(dossierProgramme) + "/" + NomDuPoste();
}

std::string DossierInstance() { return DossierInstance(DossierProgramme()); }

std::string DossierInstanceDeSecours(const std::string &dossierProgramme)
{
    return "/tmp/VN3_Tools_Tandrel-" + std::to_string(::geteuid()) + "/" + CleDuSite(dossierProgramme);
}

std::string DossierInstanceDeSecours() { return DossierInstanceDeSecours(DossierProgramme()); }

bool PreparerDossierInstance()
{
    const std::string site = DossierInstanceDuSite(DossierProgramme());
    std::string fautif;
    return DossiersPrives(site.substr(0, site.find_last_of('/')), DossierInstance(), fautif).empty();
}

QString NomSocketInstance(const std::string &dossierProgramme) { return NomSocket(CleDuSite(dossierProgramme)); }

QByteArray DemandeArretInstance(const std::string &dossierProgramme) { return Demande(CleDuSite(dossierProgramme)); }

bool PreparerDossierInstanceDeSecours()
{
    std::string fautif;
    return DossiersPrives("/tmp", DossierInstanceDeSecours(), fautif).empty();
}

void SetDemandeArretInstance(std::function<void(foundation::StopOrigin)> arret)
{
    instance().arret = std::move(arret);
}

bool TesterPrevInstance(int32_t attente, int32_t attenteFin)
{
    ErrorGuard g("Lib_Public:TesterPrevInstance");
    return g.run([&] {
        g.at(1);
        if (QString::fromStdString(LigneDeCommande).contains(QLatin1String("/Batch="), Qt::CaseInsensitive))
            return true;
        g.at(2);
        const std::string cle = CleDuSite(DossierProgramme());
        std::string occupe;
        const auto libre = [&] {
            if (!ToutPrendre(occupe))
                return false;
            Ecouter(cle);
            return true;
        };
        if (libre())
            return true;
        g.at(3);
        if (attente >= 1) {
            WaitOnDuration(attente);
            if (libre())
                return true;
        }
        const qint64 pid = PidDuDetenteur(occupe);
        const std::string ancienne = "the older copy (pid " + std::to_string(pid) + ")";
        // A copy stopped meanwhile leaves the older one running.
        if (foundation::StopNoted()) {
            ArreteeEnAttendant(ancienne + " runs: it goes on");
            return false;
        }
        g.at(6);
        // One that cannot be asked (another user's, or one that listens for
        // nothing) is waited for all the same, never joined.
        const bool demandee = DemanderDeQuitter(cle, pid);
        Trace("Instance: " + ancienne + (demandee ? " was asked to quit" : " cannot be asked to quit") +
              ": waiting up to " + std::to_string(attenteFin) + " ms for its end");
        g.at(7);
        // The lock gives no event when it is let go: it is looked at again.
        const foundation::WaitEnd fin = foundation::WaitWithEvents(attenteFin, libre, 100);
        if (fin == foundation::WaitEnd::Done) {
            Trace("Instance: " + ancienne + " has ended");
            return true;
        }
        g.at(8);
        if (fin == foundation::WaitEnd::Stopped) {
            ArreteeEnAttendant(ancienne + (demandee ? " was asked to quit and is ending" : " runs: it goes on"));
            return false;
        }
        TraceEtSortie("Err: Instance: " + ancienne + " still runs on the same data files after " +
                      std::to_string(attenteFin) + " ms: this copy stops");
        return false;
    }, true);
}

void LibererInstance()
{
    Instance &in = instance();
    if (in.server) {
        in.server->close();
        delete in.server.data();
    }
    Relacher();
}
