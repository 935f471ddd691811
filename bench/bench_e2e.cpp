// Two program instances on loopback (A 127.0.0.2, B 127.0.0.3, ports
// 23700-23711): one change (median of 5), 100 changes and 1,000 changes
// queued at once, each timed from the wake-up datagram to the end of the
// acknowledgement pass that closed the queue, beside the designed figure:
// the waits and pauses the program imposes on that run, read from the two
// day logs as they fell:
// - the scheduler's tick at each of the four hand-overs (wake-up to header
//   expansion, expansion to detail dispatch, target apply, acknowledgements),
//   from the moment the work was handed over to the tick that took it, and
//   100 ms from that tick to the worker's start;
// - detail dispatch's pauses: 32 ms after each datagram, raised to 50, 100,
//   200 and 500 ms after every 10th, 20th, 50th and 100th write of a link;
// - target apply's quiet time after the last datagram, with B's tick after it.
// The program's share is what the run took beyond that, unclamped (negative
// when faster). Also counts the datagrams sent, to show none went twice.
// Not a test: run it by hand from the build folder.
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

constexpr double kDemarrageMs = 100, kPauseMs = 32;
constexpr int kDatagrammesParChangement = 5; // begin, artist, order, extra row, end
const std::string kEnvoiDonnees = "UDPSendDataPosteSourceVersPosteCible.Write: Data Sent to:";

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
    std::snprintf(b, sizeof b, "A%04d", n);
    return b;
}

void Ecrire(Poste &a, int premier, int nombre)
{
    std::vector<std::string> artistes, extras;
    for (int i = premier; i < premier + nombre; ++i) {
        artistes.push_back(Artiste(Id(i), "Artiste " + std::to_string(i)));
        extras.push_back("ART" + Id(i) + " Ligne");
    }
    Inserer(a.Fichier("GLIMA20.bt6"), artistes);
    Inserer(a.Fichier("GLIMA32.bt6"), extras);
    // A header's key holds its second and NN (0-99): a hundred a second.
    for (int debut = premier; debut < premier + nombre; debut += 100) {
        if (debut > premier)
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        std::vector<std::string> entetes;
        for (int i = debut; i < std::min(debut + 100, premier + nombre); ++i)
            entetes.push_back(Entete(NouveauGUID(),
                                     "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:" + Id(i) + ">",
                                     i % 100));
        Inserer(a.Fichier("GLIM065.bt6"), entetes);
    }
}

int64_t MaintenantMs() { return QTime::currentTime().msecsSinceStartOfDay(); }

// A day log's lines with their time of day ("hh:mm:ss:mmm" at the start).
struct Ligne {
    int64_t ms;
    std::string texte;
};

std::vector<Ligne> Lire(const Poste &p)
{
    std::vector<Ligne> lignes;
    std::istringstream s(p.Journal());
    std::string l;
    while (std::getline(s, l)) {
        int h, m, sec, ms;
        if (l.size() > 12 && std::sscanf(l.c_str(), "%2d:%2d:%2d:%3d", &h, &m, &sec, &ms) == 4)
            lignes.push_back({((h * 60LL + m) * 60 + sec) * 1000 + ms, l});
    }
    return lignes;
}

// The first line at or after `depuis` holding `motif`.
std::optional<int64_t> Premiere(const std::vector<Ligne> &j, int64_t depuis, const std::string &motif)
{
    for (const Ligne &l : j)
        if (l.ms >= depuis && l.texte.find(motif) != std::string::npos)
            return l.ms;
    return std::nullopt;
}
// The last line within [depuis, jusqua] holding `motif`.
std::optional<int64_t> Derniere(const std::vector<Ligne> &j, int64_t depuis, int64_t jusqua, const std::string &motif)
{
    std::optional<int64_t> r;
    for (const Ligne &l : j)
        if (l.ms >= depuis && l.ms <= jusqua && l.texte.find(motif) != std::string::npos)
            r = l.ms;
    return r;
}
int Compter(const std::vector<Ligne> &j, int64_t depuis, int64_t jusqua, const std::string &motif)
{
    int n = 0;
    for (const Ligne &l : j)
        n += l.ms >= depuis && l.ms <= jusqua && l.texte.find(motif) != std::string::npos ? 1 : 0;
    return n;
}

struct Mesure {
    double ms = -1;      // wake-up to the end of the pass that closed the queue
    double concu = -1;   // the designed figure of this run
    int datagrammes = 0; // data datagrams A sent
    double part() const { return (ms - concu) * 100 / concu; }
};

// Wakes A once, waits until its queue is done (10 minutes at most) and reads
// both logs for the run's figures.
Mesure Mesurer(Poste &a, Poste &b)
{
    Mesure r;
    const int64_t t0 = MaintenantMs();
    a.Reveiller();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!QueueTerminee(a)) {
        if (std::chrono::steady_clock::now() > limite)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int64_t vu = MaintenantMs();
    const std::vector<Ligne> ja = Lire(a), jb = Lire(b);
    // Header expansion and the hand-over to detail dispatch.
    const auto tick1 = Premiere(ja, t0, "PbBLaunchTimer_01_Source_TraiterGLIMx65 set to False");
    const auto fin1 = tick1 ? Premiere(ja, *tick1, "Timer_01: End") : std::nullopt;
    const auto tick2 = fin1 ? Premiere(ja, *fin1, "PbBLaunchTimer_02_Source_TraiterGLIMx66 set to False") : std::nullopt;
    // Target apply's last pass, after the last datagram before it.
    const auto fin3 = Derniere(jb, t0, vu, "Timer_03: End");
    const auto tick3 = fin3 ? Derniere(jb, t0, *fin3, "PbBLaunchTimer_03_Cible_DataArrival set to False") : std::nullopt;
    const auto dernier = tick3 ? Derniere(ja, t0, *tick3, kEnvoiDonnees) : std::nullopt;
    // The acknowledgement pass that closed the queue, from the last acknowledgement before it.
    const auto fin = Derniere(ja, t0, vu, "Timer_04: End");
    const auto tick4 = fin ? Derniere(ja, t0, *fin, "PbBLaunchTimer_04_Source_SupprimerTraitement set to False")
                           : std::nullopt;
    const auto acquit = tick4 ? Derniere(ja, t0, *tick4, "PbBLaunchTimer_04_Source_SupprimerTraitement set to True")
                              : std::nullopt;
    if (!tick2 || !dernier || !acquit) {
        std::fprintf(stderr, "bench_e2e: a hand-over is missing from the logs\n");
        return r;
    }
    r.datagrammes = Compter(ja, t0, vu, kEnvoiDonnees);
    r.ms = static_cast<double>(*fin - t0);
    r.concu = static_cast<double>((*tick1 - t0) + (*tick2 - *fin1) + (*tick3 - *dernier) + (*tick4 - *acquit)) +
              4 * kDemarrageMs + Pauses(r.datagrammes);
    return r;
}

// The workers' start and end lines: the timer traces on (option 8).
void TracerLesTimers(const Poste &p)
{
    const std::string ini = p.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    std::ifstream in(ini, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string texte = s.str();
    const std::string avant = "Settings_00=0|0|0|0|0|0|1|0|0|", apres = "Settings_00=0|0|0|0|0|0|1|0|1|";
    if (const size_t i = texte.find(avant); i != std::string::npos)
        texte.replace(i, avant.size(), apres);
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << texte;
}

void Rapport(const char *quoi, int changements, const Mesure &m)
{
    std::printf("%s: %.0f ms; designed: %.0f ms; program's share: %+.1f%%; datagrams sent: %d (%d once each), "
                "%.1f datagrams/s\n",
                quoi, m.ms, m.concu, m.part(), m.datagrammes, changements * kDatagrammesParChangement,
                m.datagrammes * 1000.0 / m.ms);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    Poste a("A", "127.0.0.2", 23700), b("B", "127.0.0.3", 23710);
    a.Creer(dir.path().toStdString(), {{"127.0.0.3", 23710}}, "");
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    TracerLesTimers(a);
    TracerLesTimers(b);
    b.Demarrer();
    a.Demarrer();
    // The first change also waits for both programs to start; not counted.
    Ecrire(a, 0, 1);
    if (!Attendre([&] { return QueueTerminee(a); }, 120, [&] { a.Reveiller(); })) {
        std::fprintf(stderr, "bench_e2e: the first change did not arrive\n");
        return 1;
    }

    std::vector<Mesure> uniques;
    for (int i = 1; i <= 5; ++i) {
        Ecrire(a, i, 1);
        uniques.push_back(Mesurer(a, b));
    }
    std::sort(uniques.begin(), uniques.end(), [](const Mesure &x, const Mesure &y) { return x.ms < y.ms; });
    Rapport("one change, wake-up to header \"80\" (median of 5)", 1, uniques[2]);

    Ecrire(a, 10, 100);
    Rapport("100 changes", 100, Mesurer(a, b));

    Ecrire(a, 200, 1000);
    Rapport("1,000 changes", 1000, Mesurer(a, b));
    a.Arreter();
    b.Arreter();
    return 0;
}
