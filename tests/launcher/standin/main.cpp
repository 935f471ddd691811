// Stands in for the main program in the launcher's tests. It writes its pid
// file and its arguments (one a line, in "arguments-<pid>" beside itself);
// on SIGTERM it leaves "fin-<pid>" beside itself, removes its pid file and
// ends, as the program's normal unload does. With STANDIN_SANS_TERM set it
// ignores SIGTERM. It ends by itself after a minute, so nothing outlives a
// failed test for long.
#include "foundation/FichierPid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <time.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t termDemande = 0;

void surTerm(int) { termDemande = 1; }

void ecrire(const QString &nom, const QByteArray &contenu)
{
    QFile f(QDir(QCoreApplication::applicationDirPath()).filePath(nom.arg(::getpid())));
    if (f.open(QIODevice::WriteOnly))
        f.write(contenu);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct sigaction sa {};
    sa.sa_handler = qEnvironmentVariableIsSet("STANDIN_SANS_TERM") ? SIG_IGN : surTerm;
    ::sigaction(SIGTERM, &sa, nullptr);

    QByteArray arguments;
    for (const QString &a : QCoreApplication::arguments().mid(1))
        arguments += a.toUtf8() + '\n';
    ecrire(QStringLiteral("arguments-%1"), arguments);
    EcrireFichierPid(); // another user's copy cannot, and runs on

    const timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && !termDemande; ++i)
        ::nanosleep(&pause, nullptr);
    if (termDemande)
        ecrire(QStringLiteral("fin-%1"), {});
    SupprimerFichierPid();
    return 0;
}
