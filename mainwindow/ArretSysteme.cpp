#include "mainwindow/ArretSysteme.h"

#include "foundation/WaitWithEvents.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_ecriture = -1; // written by the handler, async-signal-safe

struct Arret {
    int lecture = -1;
    std::unique_ptr<QSocketNotifier> notificateur;
    std::function<void(int)> action;
};
Arret &Etat()
{
    static Arret a;
    return a;
}

extern "C" void Noter(int signal)
{
    const int sauve = errno;
    // Work that processes no events (a record-manager retry) sees it at once.
    foundation::NoteStopSignalled();
    const unsigned char octet = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_ecriture, &octet, 1);
    errno = sauve;
}

void Lire()
{
    Arret &a = Etat();
    unsigned char octets[16];
    const ssize_t n = ::read(a.lecture, octets, sizeof octets);
    for (ssize_t i = 0; i < n; ++i)
        if (a.action)
            a.action(octets[i]);
}

constexpr int kSignaux[] = {SIGTERM, SIGINT};

} // namespace

bool PreparerArretParSignaux()
{
    Arret &a = Etat();
    if (a.lecture >= 0)
        return true;
    int paire[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, paire) != 0)
        return false;
    a.lecture = paire[0];
    g_ecriture = paire[1];
    struct sigaction sa {};
    sa.sa_handler = Noter;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignaux)
        ::sigaction(s, &sa, nullptr);
    return true;
}

void InstallerArretParSignaux(std::function<void(int)> arret)
{
    Arret &a = Etat();
    a.notificateur.reset();
    if (!PreparerArretParSignaux())
        return;
    a.action = std::move(arret);
    a.notificateur = std::make_unique<QSocketNotifier>(a.lecture, QSocketNotifier::Read);
    QObject::connect(a.notificateur.get(), &QSocketNotifier::activated, [] { Lire(); });
}

void RetirerArretParSignaux()
{
    Arret &a = Etat();
    if (a.lecture < 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignaux)
        ::sigaction(s, &sa, nullptr);
    a.notificateur.reset();
    ::close(a.lecture);
    ::close(g_ecriture);
    a.lecture = g_ecriture = -1;
    a.action = nullptr;
}
