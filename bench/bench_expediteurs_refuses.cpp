// A minute's flood from senders not admitted, each datagram from a loopback
// address of its own, against a real instance (B, 127.0.0.3, ports
// 23450-23451): what it costs B's log folder and memory. Prints the
// datagrams sent, the log folder's growth and the dropped-sender lines at the
// flood's end and once its last minute was told (at most 75 s later), and
// B's resident memory (VmRSS) before, at its highest, and at that end.
// Not a test: run it by hand from the build folder of a release build, as
// root (any 127.x.y.z is bound) in a private network namespace with lo up.
#include "tests/e2e/Poste.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace e2e;

namespace {

constexpr int kSecondes = 60;
constexpr int kLot = 20000;
const std::string kNomme = "Warning: UDP: Datagram from a sender not admitted dropped: ";
const std::string kResume = "Warning: UDP: Datagrams from senders not admitted dropped without a line of their own: ";

// The end of B's day file (the whole file may be hundreds of MB): the
// count of a minute is one of its last lines.
std::string Fin(const Poste &b, const std::string &logs)
{
    const std::string jour = QDateTime::currentDateTime().toString("yyyyMMdd").toStdString();
    std::ifstream f(logs + "/" + jour + ".Log", std::ios::binary | std::ios::ate);
    const std::streamoff taille = f.tellg();
    f.seekg(std::max<std::streamoff>(0, taille - 65536));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    Poste b("B", "127.0.0.3", 23450);
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    if (!b.DemarrerEtAttendre(120)) {
        std::fprintf(stderr, "bench_expediteurs_refuses: B did not start\n");
        return 1;
    }
    const std::string logs = b.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int64_t octetsAvant = OctetsDuDossier(logs);
    const long avant = RssKo(b.Pid());

    std::atomic<bool> fini{false};
    std::atomic<long> envoyes{0};
    std::thread envoi([&] {
        const auto debut = std::chrono::steady_clock::now();
        for (int premiere = 0; std::chrono::steady_clock::now() - debut < std::chrono::seconds(kSecondes);
             premiere += kLot)
            envoyes += EnvoyerDeChaqueAdresse(premiere, kLot, "127.0.0.3", b.portDistant,
                                              "02030102002AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE1ART99Pop<%Fin%>",
                                              1000000);
        fini = true;
    });
    long pic = avant;
    while (!fini) {
        pic = std::max(pic, RssKo(b.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    envoi.join();
    const auto rapport = [&](const char *quand) {
        const std::string j = b.Journal();
        std::printf("%s: log folder +%lld bytes, %zu lines naming a sender, %zu count lines; VmRSS %ld KiB\n", quand,
                    static_cast<long long>(OctetsDuDossier(logs) - octetsAvant), Compter(j, kNomme),
                    Compter(j, kResume), RssKo(b.Pid()));
    };
    std::printf("sent %ld datagrams in %d s, each from an address of its own; VmRSS before %ld KiB\n", envoyes.load(),
                kSecondes, avant);
    rapport("at the flood's end");
    // Told once the end of the file holds a count written after the flood.
    const auto fin = std::chrono::steady_clock::now();
    const size_t dits = Compter(Fin(b, logs), kResume);
    while (std::chrono::steady_clock::now() - fin < std::chrono::seconds(75) && Compter(Fin(b, logs), kResume) <= dits) {
        pic = std::max(pic, RssKo(b.Pid()));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    rapport("once told (75 s at most)");
    std::printf("VmRSS at its highest %ld KiB (+%ld KiB)\n", pic, pic - avant);
    return b.Arreter() == 0 ? 0 : 1;
}
