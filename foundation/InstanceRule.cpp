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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Instance {
    // The site's lock: the socket on which the holder hears a request to quit.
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

// This computer, whatever its name becomes: the system's machine identity,
// else its host name.
std::string IdentiteDuPoste()
{
    for (const char *fichier : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(fichier));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray id = f.readLine(64).trimmed();
        const bool hexa = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (hexa)
            return id.toStdString();
    }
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

// The site, as a name: its settings folder wherever links lead, so that
// program folders sharing one settings folder are one site. The lock and
// the request to quit carry it.
std::string CleDuSite(const std::string &dossierProgramme)
{
    const QString reglages = QString::fromStdString(
        platform::paths::ToNativePath(CheckRep(dossierProgramme) + "Settings\\VN3_Tools_Tandrel"));
    QString site = QFileInfo(reglages).canonicalFilePath();
    if (site.isEmpty()) {
        const QFileInfo programme(QString::fromStdString(platform::paths::ToNativePath(CheckRep(dossierProgramme))));
        const QString dossier = programme.canonicalFilePath().isEmpty() ? QDir::cleanPath(programme.absoluteFilePath())
                                                                        : programme.canonicalFilePath();
        site = dossier + QStringLiteral("/Settings/VN3_Tools_Tandrel");
    }
    return QCryptographicHash::hash(site.toUtf8(), QCryptographicHash::Sha256).toHex().left(32).toStdString();
}

// Abstract: one name per site on this computer for every user and runtime
// folder, and gone with its holder; the leading "/" keeps Qt from putting
// the temporary folder before it.
QString NomSocket(const std::string &cle)
{
    return QStringLiteral("/VN3_Tools_Tandrel/%1").arg(QString::fromStdString(cle));
}

QByteArray Demande(const std::string &cle) { return "QUIT " + QByteArray::fromStdString(cle) + "\n"; }

// The process at the other end of a local socket.
struct Pair {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    bool connu = false;
};

Pair PairDe(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return {};
    return {cred.pid, cred.uid, true};
}

// A program file, as it was started: one replaced on disk since still counts.
QString Programme(pid_t pid)
{
    QString cible = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (cible.endsWith(QLatin1String(" (deleted)")))
        cible.chop(10);
    return cible;
}

// Whether process PID runs this program, from whichever program folder of the site.
bool MemeProgramme(pid_t pid)
{
    const QString moi = QFileInfo(Programme(::getpid())).fileName();
    return pid > 0 && !moi.isEmpty() && QFileInfo(Programme(pid)).fileName() == moi;
}

std::string NomUtilisateur(uid_t uid)
{
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd *trouve = nullptr;
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve)
        return trouve->pw_name;
    return std::to_string(uid);
}

void QuitDemande(foundation::StopOrigin origine)
{
    if (instance().arret)
        instance().arret(origine);
    else
        QCoreApplication::quit();
}

enum class Prise { Tenue, Occupee, Impossible };

// Takes the site's lock on this computer: listens on its name. CAUSE says
// why it cannot when another process does not hold it.
Prise Ecouter(const std::string &cle, std::string &cause)
{
    Instance &in = instance();
    if (in.server)
        return Prise::Tenue;
    auto *server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(NomSocket(cle))) {
        const bool occupe = server->serverError() == QAbstractSocket::AddressInUseError;
        cause = platform::text::fromQString(server->errorString());
        delete server;
        return occupe ? Prise::Occupee : Prise::Impossible;
    }
    const QByteArray attendue = Demande(cle);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, attendue] {
        while (QLocalSocket *s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            // Another user's newcomer learns who holds the site, and nothing more.
            const Pair pair = PairDe(s->socketDescriptor());
            if (!pair.connu || pair.uid != ::geteuid()) {
                s->abort();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, pair, attendue] {
                if (!s->canReadLine() || s->readLine() != attendue)
                    return;
                s->disconnectFromServer();
                const bool copie = MemeProgramme(pair.pid);
                if (!copie)
                    foundation::SetQuitRequestSender("pid " + std::to_string(pair.pid) + ": " +
                                                     platform::text::fromQString(Programme(pair.pid)));
                const foundation::StopOrigin origine =
                    copie ? foundation::StopOrigin::InstanceRule : foundation::StopOrigin::QuitRequest;
                // Through the event loop, as a posted quit would arrive.
                QTimer::singleShot(0, QCoreApplication::instance(), [origine] { QuitDemande(origine); });
            });
        }
    });
    in.server = server;
    return Prise::Tenue;
}

// Who holds the site's lock; unknown when it cannot be reached.
Pair Detenteur(const std::string &cle)
{
    QLocalSocket s;
    s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.connectToServer(NomSocket(cle));
    if (!s.waitForConnected(1000))
        return {};
    const Pair pair = PairDe(s.socketDescriptor());
    s.abort();
    return pair;
}

// Answers whether the request reached the holder PID of the site's lock.
bool DemanderDeQuitter(const std::string &cle, pid_t pid)
{
    QLocalSocket s;
    s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.connectToServer(NomSocket(cle));
    if (!s.waitForConnected(1000))
        return false;
    const Pair pair = PairDe(s.socketDescriptor());
    // Only the holder met a moment ago hears it.
    if (!pair.connu || pair.uid != ::geteuid() || pair.pid != pid) {
        s.abort();
        return false;
    }
    s.write(Demande(cle));
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return true;
}

// Why CHEMIN cannot be a private folder of this user ("" when it is one
// now); it is made when missing.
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

// A copy stopped while it waits for the older one: an orderly stop, said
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
    return DossierInstanceDuSite(dossierProgramme) + "/" + IdentiteDuPoste();
}

std::string DossierInstance() { return DossierInstance(DossierProgramme()); }

std::string DossierInstanceDeSecours(const std::string &dossierProgramme)
{
    return "/tmp/VN3_Tools_Tandrel-" + std::to_string(::geteuid()) + "/" + CleDuSite(dossierProgramme);
}

std::string DossierInstanceDeSecours() { return DossierInstanceDeSecours(DossierProgramme()); }

std::string CauseDossierInstance()
{
    const std::string site = DossierInstanceDuSite(DossierProgramme());
    const QByteArray reglages = QFile::encodeName(QString::fromStdString(site.substr(0, site.find_last_of('/'))));
    // The settings folder of a fresh program folder is made as before.
    QDir().mkpath(QFile::decodeName(reglages));
    // The site's folders stay their owner's: root makes none in another user's.
    struct stat st {};
    if (::stat(reglages.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (st.st_uid != ::geteuid() && ::geteuid() == 0)
        return "the settings folder belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // Shared by the site's computers, whoever runs there; each one's own folder is private.
    const QByteArray instance = QFile::encodeName(QString::fromStdString(site));
    if (::mkdir(instance.constData(), 0755) != 0 && errno != EEXIST)
        return platform::text::fromSystemError(errno);
    if (::lstat(instance.constData(), &st) != 0)
        return platform::text::fromSystemError(errno);
    if (!S_ISDIR(st.st_mode))
        return "its Instance is not a folder";
    return DossierPrive(DossierInstance());
}

bool PreparerDossierInstance() { return CauseDossierInstance().empty(); }

QString NomSocketInstance(const std::string &dossierProgramme) { return NomSocket(CleDuSite(dossierProgramme)); }

QByteArray DemandeArretInstance(const std::string &dossierProgramme) { return Demande(CleDuSite(dossierProgramme)); }

std::string CauseDossierInstanceDeSecours()
{
    const std::string dossier = DossierInstanceDeSecours();
    std::string cause = DossierPrive(dossier.substr(0, dossier.find_last_of('/')));
    if (!cause.empty())
        return dossier.substr(0, dossier.find_last_of('/')) + ": " + cause;
    cause = DossierPrive(dossier);
    return cause.empty() ? cause : dossier + ": " + cause;
}

bool PreparerDossierInstanceDeSecours() { return CauseDossierInstanceDeSecours().empty(); }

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
        std::string cause;
        const auto libre = [&] { return Ecouter(cle, cause) == Prise::Tenue; };
        const Prise prise = Ecouter(cle, cause);
        if (prise == Prise::Tenue)
            return true;
        // Without the lock, nothing would keep a second copy out.
        if (prise == Prise::Impossible) {
            TraceEtSortie("Err: Instance: this copy cannot hold the site's lock on this computer (" + cause +
                          "): it stops rather than run beside another copy");
            return false;
        }
        g.at(3);
        if (attente >= 1) {
            WaitOnDuration(attente);
            if (libre())
                return true;
        }
        const Pair detenteur = Detenteur(cle);
        const std::string ancienne = "the older copy (pid " + std::to_string(detenteur.pid) + ")";
        // A copy stopped meanwhile leaves the older one running.
        if (foundation::StopNoted()) {
            ArreteeEnAttendant(ancienne + " runs: it goes on");
            return false;
        }
        g.at(5);
        // Another user's copy hears no request of this one, and its files must stay its user's.
        if (detenteur.connu && detenteur.uid != ::geteuid()) {
            const std::string qui = NomUtilisateur(detenteur.uid);
            TraceEtSortie("Err: Instance: the site runs on this computer in the copy (pid " +
                          std::to_string(detenteur.pid) + ") of user " + qui + " (uid " +
                          std::to_string(detenteur.uid) +
                          "), which this copy cannot ask to quit: this copy stops; to run the site as this user, "
                          "stop that copy first (as " + qui + ", with the stop command of the handbook)");
            return false;
        }
        g.at(6);
        // One that cannot be asked (stuck, or one that listens for nothing) is waited for all the same, never joined.
        const bool demandee = detenteur.connu && DemanderDeQuitter(cle, detenteur.pid);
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

bool InstanceTenue() { return instance().server != nullptr; }

void LibererInstance()
{
    Instance &in = instance();
    if (in.server) {
        in.server->close();
        delete in.server.data();
    }
}
