// Junk from an admitted address, and what of it stays: a real instance (B,
// 127.0.0.3, ports 23440-23441, the longest wait between tries 10 s as in
// the end-to-end tests' options) flooded with 100,000 datagrams from the
// admitted 127.0.0.2 without pacing (the kernel drops part of them), each
// under a GUID of its own: noise, refused headers, begins never ended, begins
// with a row, rows and ends outside any transaction, aborts. Then a begin
// from a second admitted address (127.0.0.4), sent last, whose forgetting
// shows that everything before it was taken and forgotten.
// Prints B's resident memory (VmRSS) before the burst, its highest while B
// takes the burst in, and 2 s after B forgot the last of it (or, when
// nothing is forgotten within 200 s, at that time); the journal rows the
// forgetting took (the "Journal rows:" of its lines) and those left at the
// stop; how many datagrams B took in.
// Not a test: run it by hand from the build folder of a release build, in a
// private network namespace; with BENCH_KEEP set, the program folder (and
// its log) is kept where the first line says.
#include "bench/DeuxPostes.h"
#include "tests/e2e/Poste.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

constexpr int kDatagrammes = 100000;
const std::string kFin = "<%Fin%>", kReponse = "<Response:127.0.0.2:1>";
const std::string kArrivee = "UDP: Data arrival: Cible:";
const std::string kOubli = "Silent for more than 10 s, forgotten: Transactions: ";

} // namespace

int main()
{
    QTemporaryDir dir;
    dir.setAutoRemove(std::getenv("BENCH_KEEP") == nullptr);
    if (!dir.autoRemove())
        std::fprintf(stderr, "bench_junk: the program folder is kept in %s\n", qPrintable(dir.path()));
    Poste b("B", "127.0.0.3", 23440);
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2 127.0.0.4");
    if (!b.DemarrerEtAttendre(120)) {
        std::fprintf(stderr, "bench_junk: B did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long avant = RssKo(b.Pid());

    std::mt19937 g(2026);
    std::vector<std::string> dechets;
    for (int i = 0; i < kDatagrammes; ++i) {
        std::string d = bench::Dechet(i, g);
        // A begin with its row goes as two datagrams.
        if (const size_t p = d.find(kFin); p != std::string::npos && p + kFin.size() < d.size()) {
            dechets.push_back(d.substr(0, p + kFin.size()));
            d = d.substr(p + kFin.size());
        }
        dechets.push_back(std::move(d));
    }
    const auto debut = std::chrono::steady_clock::now();
    Envoyer("127.0.0.2", "127.0.0.3", b.portDistant, dechets, false);
    // The last sender's begin, again until B has read it (its socket buffer
    // stays full while B works through the burst).
    const std::string marque = NouveauGUID();
    long pic = 0;
    for (int i = 0; i < 120 && b.Journal().find(marque) == std::string::npos; ++i) {
        Envoyer("127.0.0.4", "127.0.0.3", b.portDistant, {"020301---19" + marque + kReponse + kFin});
        pic = std::max(pic, RssKo(b.Pid()));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    bool oublie = false;
    while (std::chrono::steady_clock::now() - debut < std::chrono::seconds(200) && !oublie) {
        pic = std::max(pic, RssKo(b.Pid()));
        oublie = std::regex_search(b.Journal(), std::regex(kOubli + "[0-9]+ \\|Journal rows: [0-9]+ \\|From: 127\\.0\\.0\\.4"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double secondes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    if (oublie)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    const long apres = RssKo(b.Pid());

    long lignes = 0, transactions = 0;
    const std::string journal = b.Journal();
    const std::regex ligne(kOubli + "([0-9]+) \\|Journal rows: ([0-9]+) \\|From: 127\\.0\\.0\\.2");
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), ligne); it != std::sregex_iterator(); ++it) {
        transactions += std::stol((*it)[1]);
        lignes += std::stol((*it)[2]);
    }
    size_t recus = 0;
    for (size_t p = journal.find(kArrivee); p != std::string::npos; p = journal.find(kArrivee, p + 1))
        ++recus;
    b.Arreter();
    std::printf("datagrams sent: %zu from 127.0.0.2; taken in by B (the others dropped by the kernel): %zu\n",
                dechets.size(), recus);
    std::printf("VmRSS of B before the burst: %ld kB\n", avant);
    std::printf("VmRSS of B, highest while it took the burst in: %ld kB\n", pic);
    std::printf("VmRSS of B %s: %ld kB (%.1f s after the burst began)\n",
                oublie ? "2 s after it forgot the last of the burst" : "with nothing forgotten", apres, secondes);
    std::printf("forgotten from 127.0.0.2: %ld open transactions, %ld journal rows\n", transactions, lignes);
    std::printf("journal rows left at the stop (sent music, sent adv., received music, received adv.): %s\n",
                b.RestesJournalALArret().c_str());
    return 0;
}
