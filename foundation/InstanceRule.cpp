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
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray QuitRequest = "QUIT\n";

struct Instance {
    std::unique_ptr<QLockFile> lock;
    QPointer<QLocalServer> server;
    std::function<void()> arret;
};

Instance &instance()
{
    static Instance i;
    return i;
}

// The peer of a local socket runs as this user.
bool sameUser(qintptr fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::geteuid();
}

// Abstract, so that a copy started with another runtime folder reaches it;
// the leading "/" keeps Qt from putting the temporary folder before it.
QString socketName(qint64 pid) { return QStringLiteral("/VN3_Tools_Tandrel/instance-%1").arg(pid); }

void quitAsked()
{
    if (instance().arret)
        instance().arret();
    else
        QCoreApplication::quit();
}

void listen()
{
    Instance &in = instance();
    if (in.server)
        return;
    auto *server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server->listen(socketName(QCoreApplication::applicationPid()))) {
        delete server;
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!sameUser(s->socketDescriptor())) {
                s->abort();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                if (s->canReadLine() && s->readLine() == QuitRequest) {
                    s->disconnectFromServer();
                    // Through the event loop, as a posted quit would arrive.
                    QTimer::singleShot(0, QCoreApplication::instance(), quitAsked);
                }
            });
        }
    });
    in.server = server;
}

// True when no other live instance holds the lock (this one holds it then).
bool noOlderInstance()
{
    return instance().lock->tryLock(0);
}

// The pid of the instance that holds the lock, 0 when unknown.
qint64 olderPid()
{
    qint64 pid = 0;
    return instance().lock->getLockInfo(&pid, nullptr, nullptr) && pid > 0 ? pid : 0;
}

// Answers whether the request reached the older instance.
bool askOlderToQuit(qint64 pid)
{
    if (pid <= 0)
        return false;
    QLocalSocket s;
    s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.connectToServer(socketName(pid));
    if (!s.waitForConnected(1000))
        return false;
    if (!sameUser(s.socketDescriptor())) {
        s.abort();
        return false;
    }
    s.write(QuitRequest);
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return true;
}

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }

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

std::string DossierInstance(const std::string &dossierProgramme)
{
    return platform::paths::ToNativePath(CheckRep(dossierProgramme) + "Settings\\VN3_Tools_Tandrel\\Instance");
}

std::string DossierInstance()
{
    return DossierInstance(TrimBlanks(DossierApplication).empty() ? DossierDuProgramme() : DossierApplication);
}

bool PreparerDossierInstance()
{
    const QString path = QString::fromStdString(DossierInstance());
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

void SetDemandeArretInstance(std::function<void()> arret) { instance().arret = std::move(arret); }

bool TesterPrevInstance(int32_t attente, int32_t attenteFin)
{
    ErrorGuard g("Lib_Public:TesterPrevInstance");
    return g.run([&] {
        g.at(1);
        if (QString::fromStdString(LigneDeCommande).contains(QLatin1String("/Batch="), Qt::CaseInsensitive))
            return true;
        g.at(2);
        const QString folder = QString::fromStdString(DossierInstance());
        if (!PreparerDossierInstance()) {
            TraceLog(-1, -1, -1,
                     platform::text::fromUtf8("Err: Instance: dossier non privé: ") +
                         platform::text::fromQString(folder));
            return true;
        }
        Instance &in = instance();
        if (!in.lock) {
            in.lock = std::make_unique<QLockFile>(folder + QStringLiteral("/instance.lock"));
            in.lock->setStaleLockTime(0); // only a dead holder makes it stale
        }
        listen();
        if (noOlderInstance())
            return true;
        g.at(3);
        if (attente >= 1) {
            WaitOnDuration(attente);
            if (noOlderInstance())
                return true;
        }
        const qint64 pid = olderPid();
        const std::string ancienne = "the older copy (pid " + std::to_string(pid) + ")";
        // A copy stopped meanwhile leaves the older one running.
        if (foundation::StopNoted()) {
            ArreteeEnAttendant(ancienne + " runs: it goes on");
            return false;
        }
        g.at(6);
        // One that cannot be asked (another user's, or one that listens for
        // nothing) is waited for all the same, never joined.
        const bool demandee = askOlderToQuit(pid);
        Trace("Instance: " + ancienne + (demandee ? " was asked to quit" : " cannot be asked to quit") +
              ": waiting up to " + std::to_string(attenteFin) + " ms for its end");
        g.at(7);
        // The lock gives no event when it is let go: it is looked at again.
        const foundation::WaitEnd fin =
            foundation::WaitWithEvents(attenteFin, [] { return noOlderInstance(); }, 100);
        if (fin == foundation::WaitEnd::Done) {
            Trace("Instance: " + ancienne + " has ended");
            return true;
        }
        g.at(8);
        if (fin == foundation::WaitEnd::Stopped) {
            ArreteeEnAttendant(ancienne + (demandee ? " was asked to quit and is ending" : " runs: it goes on"));
            return false;
        }
        const std::string texte = "Err: Instance: " + ancienne + " still runs on the same data files after " +
                                  std::to_string(attenteFin) + " ms: this copy stops";
        Trace(texte);
        std::fprintf(stderr, "%s\n", platform::text::toUtf8(texte).c_str());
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
    if (in.lock)
        in.lock->unlock();
    in.lock.reset();
}
