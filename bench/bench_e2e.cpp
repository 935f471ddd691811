// Two program instances on loopback (A 127.0.0.2, B 127.0.0.3, ports
// 23700-23711): the time from the wake-up datagram to the change's header at
// "80" for one change, and the datagrams per second sustained over 100
// changes, each beside the designed figure: the waits and pauses the program
// imposes with the sample site's options (the one-second scheduler tick at
// each of its four hand-overs, target apply's 2 s quiet time, 32 ms after
// each datagram, raised to 50, 100, 200 and 500 ms after every 10th, 20th,
// 50th and 100th write of a link). Not a test: run it by hand from the build
// folder.
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

using namespace e2e;
using Horloge = std::chrono::steady_clock;

namespace {

constexpr double kTickMs = 1000, kCalmeMs = 2000, kPauseMs = 32;
constexpr int kDatagrammesParChangement = 5; // begin, artist, order, extra row, end

// The pauses after N datagrams written on one link.
double Pauses(int n)
{
    double ms = 0;
    for (int i = 1; i <= n; ++i)
        ms += i % 100 == 0 ? 500 : i % 50 == 0 ? 200 : i % 20 == 0 ? 100 : i % 10 == 0 ? 50 : kPauseMs;
    return ms;
}

std::string Id(int n)
{
    char b[8];
    std::snprintf(b, sizeof b, "AR%03d", n);
    return b;
}

void Ecrire(Poste &a, int premier, int nombre)
{
    std::vector<std::string> artistes, extras, entetes;
    for (int i = premier; i < premier + nombre; ++i) {
        artistes.push_back(Artiste(Id(i), "Artiste " + std::to_string(i)));
        extras.push_back("ART" + Id(i) + " Ligne");
        entetes.push_back(Entete(NouveauGUID(),
                                 "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">",
                                 i % 100));
    }
    Inserer(a.Fichier("GLIMA20.bt6"), artistes);
    Inserer(a.Fichier("GLIMA32.bt6"), extras);
    Inserer(a.Fichier("GLIM065.bt6"), entetes);
}

// Wakes A once and answers the milliseconds until its queue is done (-1 after 10 minutes).
double Mesurer(Poste &a)
{
    const auto t0 = Horloge::now();
    a.Reveiller();
    const auto fin = t0 + std::chrono::minutes(10);
    while (Horloge::now() < fin) {
        if (QueueTerminee(a))
            return std::chrono::duration<double, std::milli>(Horloge::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    Poste a("A", "127.0.0.2", 23700), b("B", "127.0.0.3", 23710);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 23710}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    b.Demarrer();
    a.Demarrer();
    // The first change also waits for both programs to start; not counted.
    Ecrire(a, 0, 1);
    if (!Attendre([&] { return QueueTerminee(a); }, 120, [&] { a.Reveiller(); })) {
        std::fprintf(stderr, "bench_e2e: the first change did not arrive\n");
        return 1;
    }

    std::vector<double> unique;
    for (int i = 1; i <= 5; ++i) {
        Ecrire(a, i, 1);
        unique.push_back(Mesurer(a));
    }
    std::sort(unique.begin(), unique.end());
    const double concu1 = 4 * kTickMs + kCalmeMs + Pauses(kDatagrammesParChangement);
    std::printf("one change, wake-up to header \"80\" (median of 5): %.0f ms; designed (at most): %.0f ms; "
                "beyond the design: %.1f%%\n",
                unique[2], concu1, std::max(0.0, unique[2] - concu1) * 100 / concu1);

    Ecrire(a, 10, 100);
    const double ms = Mesurer(a);
    const double datagrammes = 100.0 * kDatagrammesParChangement;
    const double concu100 = 4 * kTickMs + kCalmeMs + Pauses(static_cast<int>(datagrammes));
    std::printf("100 changes (%.0f datagrams): %.0f ms, %.1f datagrams/s; designed: %.0f ms, %.1f datagrams/s "
                "(the pauses after the datagrams); program's share: %.1f%%\n",
                datagrammes, ms, datagrammes * 1000 / ms, concu100, datagrammes * 1000 / concu100,
                std::max(0.0, ms - concu100) * 100 / concu100);
    a.Arreter();
    b.Arreter();
    return 0;
}
