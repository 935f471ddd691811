// Floods from an admitted peer's address and what they cost, on the
// handbook's own site: scripts/two-computers.sh makes A (127.0.0.2, ports
// 23780-23781) sending to B (127.0.0.3, ports 23790-23791), which admits A's
// address; B's traces are then turned off, as a site runs. For each flood,
// A and B are started, and for 60 s datagrams go from 127.0.0.2 to B's
// remote listener at a steady pace:
// - "rows": 9,000 a second of 300 characters, data rows of a GUID of their
//   own each (no change of B knows them);
// - "answers": 1,000 a second of 4,900 characters, link-test answers that
//   name no link of that address;
// - "junk": 2,000 a second of bench_junk's eight kinds (noise, refused
//   headers, begins never ended, rows and ends outside any change, aborts);
// and "none", no flood at all. 20 s into the minute, one change is queued on
// A and A woken: its time until A holds it acknowledged. Prints, per flood:
// what B's log folder grew by in the minute, B's resident memory (VmRSS)
// before, at its highest and at the minute's end, and the change's time.
// Not a test: run it by hand from the build folder, in a private network
// namespace; with BENCH_KEEP set, the program folders (and their logs) are
// kept where the first line says; BENCH_SEULEMENT=NAME runs that flood only.
// Given program files as arguments, it runs the series with each in turn.
#include "bench/DeuxPostes.h"
#include "tests/e2e/Lignes.h"
#include "tests/e2e/Poste.h"


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

const std::string kFin = "<%Fin%>";

struct Flot {
    const char *nom;
    int parSeconde;
};
const Flot kFlots[] = {{"none", 0}, {"rows", 9000}, {"answers", 1000}, {"junk", 2000}};

std::string Datagramme(const std::string &flot, int i, std::mt19937 &g)
{
    const std::string guid = NouveauGUID();
    if (flot == "rows")
        return "02030102002" + guid + std::string(300 - 47 - kFin.size(), 'R') + kFin;
    if (flot == "answers")
        return "JSL<NoTandrel:7>" + std::string(4900 - 16, 'A');
    return bench::Dechet(i, g);
}

// Sends FLOT from 127.0.0.2 to B's remote listener for SECONDES at its pace.
void Inonder(const Flot &flot, int port, int secondes, std::atomic<long> &envoyes)
{
    std::mt19937 g(2026);
    std::vector<std::string> lot;
    for (int i = 0; i < 4096; ++i)
        lot.push_back(Datagramme(flot.nom, i, g));
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in moi{}, lui{};
    moi.sin_family = lui.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &moi.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.3", &lui.sin_addr);
    lui.sin_port = htons(static_cast<uint16_t>(port));
    ::bind(s, reinterpret_cast<sockaddr *>(&moi), sizeof moi);
    const auto debut = std::chrono::steady_clock::now();
    const long total = static_cast<long>(flot.parSeconde) * secondes;
    for (long i = 0; i < total; ++i) {
        const std::string &d = lot[static_cast<size_t>(i) % lot.size()];
        if (::sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&lui), sizeof lui) >= 0)
            ++envoyes;
        if (i % 50 == 49)
            std::this_thread::sleep_until(debut + std::chrono::microseconds(int64_t{1000000} * (i + 1) / flot.parSeconde));
    }
    ::close(s);
}

struct Mesure {
    long envoyes = 0;
    int64_t octets = -1;
    long rssAvant = 0, rssPic = 0, rssFin = 0;
    double acquitteS = -1;
};

// B's options file with every trace off (the script turns some on).
void SansTraces(const Poste &b)
{
    const std::string ini = b.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    std::string texte = Lire(ini);
    texte = std::regex_replace(texte, std::regex("\r\nSettings_00=[0-9|]*\r\n"),
                               "\r\nSettings_00=0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n", std::regex_constants::format_first_only);
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << texte;
}

bool Mesurer(const std::string &racine, const std::string &programme, const Flot &flot, Mesure &m)
{
    Poste a("A", "127.0.0.2", 23780), b("B", "127.0.0.3", 23790);
    if (!bench::DeuxPostesDuManuel("bench_flots", racine, a, b, programme))
        return false;
    SansTraces(b);
    if (!b.DemarrerEtAttendre(120) || !a.DemarrerEtAttendre(120)) {
        std::fprintf(stderr, "bench_flots: A or B did not start\n");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::string logs = b.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel";
    const int64_t octetsAvant = OctetsDuDossier(logs);
    m.rssAvant = m.rssPic = RssKo(b.Pid());
    std::atomic<long> envoyes{0};
    std::thread inondation([&] {
        if (flot.parSeconde > 0)
            Inonder(flot, b.portDistant, 60, envoyes);
    });
    const auto debut = std::chrono::steady_clock::now();
    const auto echeance = [&](int s) { return debut + std::chrono::seconds(s); };
    while (std::chrono::steady_clock::now() < echeance(20)) {
        m.rssPic = std::max(m.rssPic, RssKo(b.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Inserer(a.Fichier("GLIMA20.bt6"), {Artiste("ART03", "Pendant le flot")});
    Inserer(a.Fichier("GLIM065.bt6"),
            {Entete(NouveauGUID(), "<NoStation:1><OP:2><Context:Library><SubContext:ArtisteId><ArtisteId:ART03>")});
    const auto queue = std::chrono::steady_clock::now();
    a.Reveiller();
    bool acquitte = false;
    while (std::chrono::steady_clock::now() < echeance(60) || (!acquitte && std::chrono::steady_clock::now() < echeance(200))) {
        if (!acquitte && QueueTerminee(a)) {
            acquitte = true;
            m.acquitteS = std::chrono::duration<double>(std::chrono::steady_clock::now() - queue).count();
        }
        if (std::chrono::steady_clock::now() < echeance(60))
            m.rssPic = std::max(m.rssPic, RssKo(b.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    inondation.join();
    m.rssFin = RssKo(b.Pid());
    m.octets = OctetsDuDossier(logs) - octetsAvant;
    m.envoyes = envoyes;
    a.Arreter();
    b.Arreter();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bench::Banc banc("bench_flots", argc, argv);
    if (!banc.ChaqueProgramme([&](size_t i, const std::string &programme) {
            for (const Flot &flot : kFlots) {
                if (const char *seul = std::getenv("BENCH_SEULEMENT"); seul && std::string(seul) != flot.nom)
                    continue;
                Mesure m;
                if (!Mesurer(banc.Racine(std::to_string(i + 1) + "-" + flot.nom), programme, flot, m))
                    return false;
                std::printf("%-8s %5d/s, %ld sent: B's log +%.1f MB in the minute; B's VmRSS %ld -> %ld (highest) -> "
                            "%ld MB; a change acknowledged after %s\n",
                            flot.nom, flot.parSeconde, m.envoyes, static_cast<double>(m.octets) / 1e6, m.rssAvant / 1024,
                            m.rssPic / 1024, m.rssFin / 1024,
                            m.acquitteS < 0 ? "more than 180 s"
                                            : (std::to_string(m.acquitteS).substr(0, 5) + " s").c_str());
            }
            return true;
        }))
        return 1;
    return 0;
}
