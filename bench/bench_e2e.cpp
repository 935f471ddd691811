// Two program instances on loopback (A 127.0.0.2, B 127.0.0.3, ports
// 23700-23711): one change (median of 5), 100 changes and 1,000 changes
// queued at once, each timed from the wake-up datagram to the end of the
// acknowledgement pass that closed the queue, beside the designed figure:
// the waits and pauses the program imposes on that run, read from the two
// day logs as they fell, along the one chain that leads from the wake-up to
// the end, so that nothing running at the same time is counted twice:
// - A's scheduler tick that takes the wake-up, and the one that hands header
//   expansion's work to detail dispatch (and to each later dispatch pass
//   before the last datagram), each with 100 ms to the worker's start;
// - detail dispatch's pauses after each datagram of a change up to the last
//   one: the options' 32 ms, raised at every 10th, 20th, 50th and 100th
//   write of the link (link tests included) to 50, 100, 200 and 500 ms, a
//   raise holding for the rest of its change; the last datagram's pause runs
//   beside the target's wait and is left out;
// - from the last datagram to B's tick that starts the target apply pass
//   taking it (the quiet time, or the longest hold of a trickle, and the
//   tick), with 100 ms to the worker's start;
// - from the later of the last acknowledgement and the end of A's last
//   dispatch pass to A's tick for the acknowledgement pass, with 100 ms.
// The program's share is what the run took beyond that, unclamped (negative
// when faster). Also counts the data datagrams sent (link tests apart) and
// those sent again, to show none went twice, and the CPU time A and B took
// per change over the run (user and system, all threads, from /proc: far
// steadier than wall time on a busy machine; the one-change figure is the
// mean of its five runs), with the load average at its start.
// Not a test: run it by hand from the build folder, in a private network
// namespace; with BENCH_KEEP set, the program folders (and their logs) are
// kept where the first line says. Given program files as arguments, it runs
// the whole series with each in turn (the same one may come again: old new
// old new), then prints the figures side by side.
#include "bench/CpuDuProcessus.h"
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;
using bench::CpuMs;

namespace {

constexpr int64_t kDemarrageMs = 100, kPauseMs = 32, kPauseMaxMs = 1000;
constexpr int kDatagrammesParChangement = 5; // begin, artist, order, extra row, end
const std::string kEnvoiDonnees = "UDPSendDataPosteSourceVersPosteCible.Write: Data Sent to:";
const std::string kQuestion = "ETL<";

// The raise after the n-th write of a link (its count starts again at 100).
int64_t Hausse(int n)
{
    return n % 100 == 0 ? 500 : n % 50 == 0 ? 200 : n % 20 == 0 ? 100 : n % 10 == 0 ? 50 : 0;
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

struct Mesure {
    double ms = -1;      // wake-up to the end of the pass that closed the queue
    double concu = -1;   // the designed figure of this run
    int datagrammes = 0; // data datagrams A sent (link tests apart)
    int renvoyes = 0;    // of them, texts sent before
    double cpuA = -1, cpuB = -1; // CPU ms of each program over the run
    double charge = -1;  // the 1-minute load average at the start
    double part() const { return (ms - concu) * 100 / concu; }
};

double Charge()
{
    std::ifstream f("/proc/loadavg");
    double c = -1;
    f >> c;
    return c;
}

// What a datagram line of A's log sent: the text after "|Data: ".
std::string Envoye(const std::string &ligne)
{
    const size_t i = ligne.find("|Data: ");
    if (i == std::string::npos)
        return {};
    const size_t fin = ligne.find(" |Index: ", i);
    return ligne.substr(i + 7, fin == std::string::npos ? std::string::npos : fin - i - 7);
}

// Detail dispatch's designed pauses after A's data datagrams in [t0, dernier)
// (the write count of the link runs from the program's start), and the count
// of data datagrams in [t0, vu] with those sent again.
int64_t Pauses(const std::vector<Ligne> &ja, int64_t t0, int64_t dernier, int64_t vu, Mesure &r)
{
    int64_t total = 0;
    int compte = 0;
    std::string change;
    int64_t pause = kPauseMs;
    std::set<std::string> vus;
    for (const Ligne &l : ja) {
        if (l.ms > vu || l.texte.find(kEnvoiDonnees) == std::string::npos)
            continue;
        compte = compte % 100 + 1;
        const std::string texte = Envoye(l.texte);
        if (texte.rfind(kQuestion, 0) == 0)
            continue; // a link test: counted by the link, its pause runs inside another
        // A change's datagrams carry its GUID after the 11 characters of the header's numbers.
        const std::string guid = texte.substr(11, 36);
        if (guid != change) {
            change = guid;
            pause = kPauseMs;
        }
        pause = std::min(std::max(pause, Hausse(compte)), kPauseMaxMs);
        if (l.ms < t0)
            continue;
        ++r.datagrammes;
        r.renvoyes += vus.insert(texte).second ? 0 : 1;
        if (l.ms < dernier)
            total += pause;
    }
    return total;
}

// Wakes A once, waits until its queue is done (10 minutes at most) and reads
// both logs for the run's figures.
Mesure Mesurer(Poste &a, Poste &b)
{
    Mesure r;
    r.charge = Charge();
    const double cpuA = CpuMs(a.Pid()), cpuB = CpuMs(b.Pid());
    const int64_t t0 = MaintenantMs();
    a.Reveiller();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!QueueTerminee(a)) {
        if (std::chrono::steady_clock::now() > limite)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int64_t vu = MaintenantMs();
    r.cpuA = CpuMs(a.Pid()) - cpuA;
    r.cpuB = CpuMs(b.Pid()) - cpuB;
    const std::vector<Ligne> ja = Lire(a), jb = Lire(b);
    const auto envoi = [](const Ligne &l) {
        return l.texte.find(kEnvoiDonnees) != std::string::npos && Envoye(l.texte).rfind(kQuestion, 0) != 0;
    };
    std::optional<int64_t> dernier;
    for (const Ligne &l : ja)
        if (l.ms >= t0 && l.ms <= vu && envoi(l))
            dernier = l.ms;
    // Header expansion and the hand-over to detail dispatch.
    const auto tick1 = Premiere(ja, t0, "PbBLaunchTimer_01_Source_TraiterGLIMx65 set to False");
    const auto fin1 = tick1 ? Premiere(ja, *tick1, "Timer_01: End") : std::nullopt;
    const auto tick2 = fin1 ? Premiere(ja, *fin1, "PbBLaunchTimer_02_Source_TraiterGLIMx66 set to False") : std::nullopt;
    // Target apply's last pass.
    const auto fin3 = Derniere(jb, t0, vu, "Timer_03: End");
    const auto tick3 = fin3 ? Derniere(jb, t0, *fin3, "PbBLaunchTimer_03_Cible_DataArrival set to False") : std::nullopt;
    // The acknowledgement pass that closed the queue, after the last
    // acknowledgement and the end of the last dispatch pass.
    const auto fin = Derniere(ja, t0, vu, "Timer_04: End");
    const auto tick4 = fin ? Derniere(ja, t0, *fin, "PbBLaunchTimer_04_Source_SupprimerTraitement set to False")
                           : std::nullopt;
    const auto acquit = Derniere(jb, t0, vu, "Data Sent: Traitement termin");
    const auto fin2 = tick4 ? Derniere(ja, t0, *tick4, "Timer_02: End") : std::nullopt;
    if (!tick2 || !dernier || !tick3 || !tick4 || !acquit || !fin2) {
        std::fprintf(stderr, "bench_e2e: a hand-over is missing from the logs\n");
        return r;
    }
    r.ms = static_cast<double>(*fin - t0);
    int64_t concu = (*tick1 - t0) + kDemarrageMs + (*tick2 - *fin1) + kDemarrageMs + Pauses(ja, t0, *dernier, vu, r);
    // A later dispatch pass before the last datagram waited for its own tick.
    std::optional<int64_t> finPasse;
    for (const Ligne &l : ja) {
        if (l.ms < *tick2 || l.ms > *dernier)
            continue;
        if (l.texte.find("Timer_02: End") != std::string::npos)
            finPasse = l.ms;
        else if (finPasse && l.texte.find("PbBLaunchTimer_02_Source_TraiterGLIMx66 set to False") != std::string::npos) {
            concu += l.ms - *finPasse + kDemarrageMs;
            finPasse.reset();
        }
    }
    // A pass already running when the last datagram came took it without a wait.
    if (*tick3 >= *dernier)
        concu += *tick3 - *dernier + kDemarrageMs;
    concu += std::max<int64_t>(0, *tick4 - std::max(*acquit, *fin2)) + kDemarrageMs;
    r.concu = static_cast<double>(concu);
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
    std::printf("%s: %.0f ms; designed: %.0f ms; program's share: %+.1f%%; data datagrams sent: %d (%d changes of "
                "%d), %d of them again; %.1f datagrams/s; CPU per change: A %.1f ms, B %.1f ms; load average %.1f\n",
                quoi, m.ms, m.concu, m.part(), m.datagrammes, changements, kDatagrammesParChangement, m.renvoyes,
                m.datagrammes * 1000.0 / m.ms, m.cpuA / changements, m.cpuB / changements, m.charge);
    std::fflush(stdout);
}

struct Serie {
    std::string programme;
    Mesure un, cent, mille;
};

// One pair of programs in folders of their own under RACINE: the first
// change (not counted), one change five times, 100, then 1,000 changes.
bool Executer(const std::string &racine, Serie &serie)
{
    Poste a("A", "127.0.0.2", 23700), b("B", "127.0.0.3", 23710);
    a.Creer(racine, {{"127.0.0.3", 23710}}, "");
    b.Creer(racine, {}, "127.0.0.2");
    for (const Poste *p : {&a, &b}) {
        TracerLesTimers(*p);
        if (!serie.programme.empty())
            std::filesystem::copy_file(serie.programme, p->dossier + "/VN3_Tools_Tandrel",
                                       std::filesystem::copy_options::overwrite_existing);
    }
    b.Demarrer();
    a.Demarrer();
    // The first change also waits for both programs to start; not counted.
    Ecrire(a, 0, 1);
    if (!Attendre([&] { return QueueTerminee(a); }, 120, [&] { a.Reveiller(); })) {
        std::fprintf(stderr, "bench_e2e: the first change did not arrive\n");
        return false;
    }

    std::vector<Mesure> uniques;
    double cpuA = 0, cpuB = 0;
    for (int i = 1; i <= 5; ++i) {
        Ecrire(a, i, 1);
        uniques.push_back(Mesurer(a, b));
        cpuA += uniques.back().cpuA / 5;
        cpuB += uniques.back().cpuB / 5;
    }
    std::sort(uniques.begin(), uniques.end(), [](const Mesure &x, const Mesure &y) { return x.ms < y.ms; });
    serie.un = uniques[2];
    serie.un.cpuA = cpuA;
    serie.un.cpuB = cpuB;
    Rapport("one change, wake-up to header \"80\" (median of 5)", 1, serie.un);

    Ecrire(a, 10, 100);
    serie.cent = Mesurer(a, b);
    Rapport("100 changes", 100, serie.cent);

    Ecrire(a, 200, 1000);
    serie.mille = Mesurer(a, b);
    Rapport("1,000 changes", 1000, serie.mille);
    a.Arreter();
    b.Arreter();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    dir.setAutoRemove(std::getenv("BENCH_KEEP") == nullptr);
    if (!dir.autoRemove())
        std::fprintf(stderr, "bench_e2e: the program folders are kept in %s\n", qPrintable(dir.path()));
    std::vector<Serie> series;
    for (int i = 1; i < argc; ++i)
        series.push_back({std::filesystem::absolute(argv[i]).string(), {}, {}, {}});
    if (series.empty())
        series.push_back({});
    for (size_t i = 0; i < series.size(); ++i) {
        if (series.size() > 1)
            std::printf("-- %s\n", series[i].programme.c_str());
        if (!Executer(dir.path().toStdString() + "/" + std::to_string(i + 1), series[i]))
            return 1;
    }
    if (series.size() > 1) {
        std::printf("\nprogram's share at 1 / 100 / 1,000 changes; CPU ms per change of A and B at 1 / 100 / 1,000; "
                    "load average at the start of each\n");
        for (const Serie &s : series)
            std::printf("%s: %+.1f%% / %+.1f%% / %+.1f%%; A %.1f / %.1f / %.1f; B %.1f / %.1f / %.1f; load %.1f / "
                        "%.1f / %.1f\n",
                        s.programme.c_str(), s.un.part(), s.cent.part(), s.mille.part(), s.un.cpuA,
                        s.cent.cpuA / 100, s.mille.cpuA / 1000, s.un.cpuB, s.cent.cpuB / 100, s.mille.cpuB / 1000,
                        s.un.charge, s.cent.charge, s.mille.charge);
    }
    return 0;
}
