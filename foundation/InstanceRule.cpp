#include "foundation/InstanceRule.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/WaitWithEvents.h"
#include "platform/text/Cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Title = "VN3_Tools_Tandrel";
const QByteArray QuitRequest = "QUIT\n";

struct Instance {
    std::unique_ptr<QLockFile> lock;
    QPointer<QLocalServer> server;
    QPointer<QTimer> takeLock;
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

QString socketPath(qint64 pid)
{
    return QString::fromStdString(DossierInstance()) + QStringLiteral("/instance-%1.sock").arg(pid);
}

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
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath(QCoreApplication::applicationPid());
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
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

// Takes the lock once the older instance has gone.
void takeLockLater()
{
    Instance &in = instance();
    if (in.takeLock)
        return;
    auto *t = new QTimer(QCoreApplication::instance());
    t->setInterval(200);
    QObject::connect(t, &QTimer::timeout, t, [t] {
        if (instance().lock && instance().lock->tryLock(0)) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
    in.takeLock = t;
}

// True when no other live instance holds the lock (this one holds it then).
bool noOlderInstance()
{
    return instance().lock->tryLock(0);
}

// Answers the older instance's pid when the request reached it, else 0.
qint64 askOlderToQuit()
{
    qint64 pid = 0;
    QString host, app;
    if (!instance().lock->getLockInfo(&pid, &host, &app) || pid <= 0)
        return 0;
    QLocalSocket s;
    s.connectToServer(socketPath(pid));
    if (!s.waitForConnected(1000))
        return 0;
    if (!sameUser(s.socketDescriptor())) {
        s.abort();
        return 0;
    }
    s.write(QuitRequest);
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    return pid;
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

std::string DossierInstance()
{
    QString base = qEnvironmentVariable("TANDREL_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::geteuid());
    return (base + QLatin1Char('/') + QLatin1String(Title)).toStdString();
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
        // A copy stopped meanwhile leaves the older one running.
        if (foundation::StopNoted()) {
            qint64 pid = 0;
            in.lock->getLockInfo(&pid, nullptr, nullptr);
            ArreteeEnAttendant("the older copy (pid " + std::to_string(pid) + ") runs: it goes on");
            return false;
        }
        g.at(6);
        const qint64 pid = askOlderToQuit();
        if (pid == 0) {
            // The holder cannot be asked (it ended meanwhile, or is not
            // ours): the lock is taken when it lets go.
            takeLockLater();
            return true;
        }
        g.at(7);
        const std::string ancienne = "the older copy (pid " + std::to_string(pid) + ")";
        Trace("Instance: " + ancienne + " was asked to quit: waiting up to " + std::to_string(attenteFin) +
              " ms for its end");
        // The lock gives no event when it is let go: it is looked at again.
        const foundation::WaitEnd fin =
            foundation::WaitWithEvents(attenteFin, [] { return noOlderInstance(); }, 100);
        if (fin == foundation::WaitEnd::Done) {
            Trace("Instance: " + ancienne + " has ended");
            return true;
        }
        g.at(8);
        if (fin == foundation::WaitEnd::Stopped) {
            ArreteeEnAttendant(ancienne + " was asked to quit and is ending");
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
    delete in.takeLock.data();
    if (in.server) {
        in.server->close();
        delete in.server.data();
    }
    if (in.lock)
        in.lock->unlock();
    in.lock.reset();
}
