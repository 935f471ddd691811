/*
 * Carries a signal out of its handler through a socket pair: Noter writes the signal's number as
 * one byte at one end, and Lire, called by a socket notifier, reads the other end and passes each
 * byte to the action. PreparerArretParSignaux opens the pair and sets the handlers,
 * InstallerArretParSignaux adds the action and the notifier, and RetirerArretParSignaux undoes it
 * all. They share one Arret, whose `lecture` is -1 while nothing is prepared.
 */
#include "mainwindow/ArretSysteme.h"

#include "foundation/WaitWithEvents.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_ecriture = -1; // written by the handler, async-signal-safe

// A hang-up is the terminal that runs the copy closing: a stop as well.
constexpr int kSignaux[] = {SIGTERM, SIGINT, SIGHUP};

struct Arret {
    int lecture = -1;
    struct sigaction avant[std::size(kSignaux)] {}; // restored at the end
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
    // The interrupted code may not have read its own errno yet, and write can change it.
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

} // namespace

bool PreparerArretParSignaux()
{
    Arret &a = Etat();
    // Running the rest twice would save Noter itself as the handling to put back.
    if (a.lecture >= 0)
        return true;
    int paire[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, paire) != 0)
        return false;
    a.lecture = paire[0];
    // Set before the first sigaction, as a signal may arrive right after it.
    g_ecriture = paire[1];
    struct sigaction sa {};
    sa.sa_handler = Noter;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignaux); ++i) {
        ::sigaction(kSignaux[i], nullptr, &a.avant[i]);
        // A copy started under nohup outlives its terminal, as asked.
        if (kSignaux[i] == SIGHUP && a.avant[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(kSignaux[i], &sa, nullptr);
    }
    return true;
}

void InstallerArretParSignaux(std::function<void(int)> arret)
{
    Arret &a = Etat();
    a.notificateur.reset();
    if (!PreparerArretParSignaux())
        return;
    a.action = std::move(arret);
    // Bytes that came before this wait in the socket, so the notifier fires for them once events
    // run.
    a.notificateur = std::make_unique<QSocketNotifier>(a.lecture, QSocketNotifier::Read);
    QObject::connect(a.notificateur.get(), &QSocketNotifier::activated, [] { Lire(); });
}

void RetirerArretParSignaux()
{
    Arret &a = Etat();
    if (a.lecture < 0)
        return;
    // The handlers go before the descriptors, so that Noter is not left writing to a closed one.
    for (size_t i = 0; i < std::size(kSignaux); ++i)
        ::sigaction(kSignaux[i], &a.avant[i], nullptr);
    a.notificateur.reset();
    ::close(a.lecture);
    ::close(g_ecriture);
    a.lecture = g_ecriture = -1;
    a.action = nullptr;
}
