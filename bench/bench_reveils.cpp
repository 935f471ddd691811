// Wake-ups and the sending, on the handbook's own site as an operator runs
// it: scripts/two-computers.sh makes A (127.0.0.2, ports 23960-23961)
// sending to B (127.0.0.3, ports 23970-23971) and sends one change across;
// A and B are started again. Then, with 0, 10, 100 and 10,000 "Check
// GLIMx65" a second to A's local listener (from 127.0.0.1: any local account
// may send them), one change is queued on A and A woken once, as the site's
// programs do: the time until A has it acknowledged, each rate three times.
// The wake-ups start 2 s before the change and go on until it is
// acknowledged, or for at most 120 s.
// Not a test: run it by hand from the build folder, in a private network
// namespace (unshare -n, lo up); with BENCH_KEEP set, the program folders
// (and their logs) are kept where the first line says. Given program files
// as arguments, it runs the whole series with each in turn, then prints the
// figures side by side.
#include "bench/DeuxPostes.h"
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

const int kRythmes[] = {0, 10, 100, 10000};
constexpr int kEssais = 3;
constexpr int kLimiteS = 120;
using Horloge = std::chrono::steady_clock;

// "Check GLIMx65" to ADRESSE:PORT, PARSECONDE a second, until ARRET;
// answers how many went.
long Reveiller(const std::string &adresse, int port, int parSeconde, const std::atomic<bool> &arret)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in moi{}, lui{};
    moi.sin_family = lui.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &moi.sin_addr);
    ::inet_pton(AF_INET, adresse.c_str(), &lui.sin_addr);
    lui.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&moi), sizeof moi) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    static const std::string texte = "Check GLIMx65";
    long envoyes = 0;
    const auto debut = Horloge::now();
    while (!arret) {
        const double ecoule = std::chrono::duration<double>(Horloge::now() - debut).count();
        for (; envoyes < static_cast<long>(ecoule * parSeconde); ++envoyes)
            ::sendto(s, texte.data(), texte.size(), 0, reinterpret_cast<sockaddr *>(&lui), sizeof lui);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(s);
    return envoyes;
}

struct Mesure {
    int rythme = 0;
    std::vector<double> secondes; // -1: not acknowledged within the limit
    long reveils = 0;
};

std::string Secondes(double s)
{
    char b[32];
    if (s < 0)
        std::snprintf(b, sizeof b, "> %d s", kLimiteS);
    else
        std::snprintf(b, sizeof b, "%.1f s", s);
    return b;
}

bool Mesurer(const std::string &racine, const std::string &programme, std::vector<Mesure> &mesures)
{
    Poste a("A", "127.0.0.2", 23960), b("B", "127.0.0.3", 23970);
    if (!bench::DeuxPostesDuManuel("bench_reveils", racine, a, b, programme))
        return false;
    if (!b.DemarrerEtAttendre(120) || !a.DemarrerEtAttendre(120)) {
        std::fprintf(stderr, "bench_reveils: A or B did not start\n");
        return false;
    }
    int n = 0;
    for (int rythme : kRythmes) {
        Mesure m;
        m.rythme = rythme;
        for (int essai = 0; essai < kEssais; ++essai, ++n) {
            std::atomic<bool> arret{false};
            long envoyes = 0;
            std::thread reveils([&] { envoyes = rythme > 0 ? Reveiller(a.adresse, a.portLocal, rythme, arret) : 0; });
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const std::string id = "W" + std::to_string(1000 + n);
            const auto debut = Horloge::now();
            Inserer(a.Fichier("GLIMA20.bt6"), {Artiste(id, "Artiste " + id)});
            Inserer(a.Fichier("GLIM065.bt6"),
                    {Entete(NouveauGUID(),
                            "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + id + ">")});
            a.Reveiller();
            const bool fait = Attendre([&] { return QueueTerminee(a); }, kLimiteS);
            m.secondes.push_back(fait ? std::chrono::duration<double>(Horloge::now() - debut).count() : -1);
            arret = true;
            reveils.join();
            m.reveils += envoyes;
            // What was not acknowledged goes with the next try, which then waits for both.
            if (!fait)
                Attendre([&] { return QueueTerminee(a); }, 60);
        }
        std::printf("%5d wake-ups a second (%ld sent): acknowledged after", rythme, m.reveils);
        for (double s : m.secondes)
            std::printf(" %s", Secondes(s).c_str());
        std::printf("\n");
        std::fflush(stdout);
        mesures.push_back(m);
    }
    a.Arreter();
    b.Arreter();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Banc banc("bench_reveils", argc, argv);
    const std::vector<std::string> &programmes = banc.programmes;
    std::vector<std::vector<Mesure>> series;
    if (!banc.ChaqueProgramme([&](size_t i, const std::string &programme) {
            series.emplace_back();
            return Mesurer(banc.Racine(std::to_string(i + 1)), programme, series.back());
        }))
        return 1;
    if (programmes.size() > 1) {
        std::printf("\nmedian time to the acknowledgement with 0 / 10 / 100 / 10,000 wake-ups a second\n");
        for (size_t i = 0; i < programmes.size(); ++i) {
            std::printf("%s:", programmes[i].c_str());
            for (Mesure m : series[i]) {
                std::sort(m.secondes.begin(), m.secondes.end(), [](double x, double y) {
                    return (x < 0 ? 1e9 : x) < (y < 0 ? 1e9 : y);
                });
                std::printf(" %s", Secondes(m.secondes[m.secondes.size() / 2]).c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}
