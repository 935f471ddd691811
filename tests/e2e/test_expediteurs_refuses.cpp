// A flood from senders not admitted, each datagram from a loopback address
// of its own (any user of the computer can send from any of them): B's log
// grows by a few lines a minute and its memory stays where it was, whatever
// the number of senders; the senders it did not name are still told, with
// their counts, once the minute is over.
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

using namespace e2e;

namespace {

constexpr int kAdresses = 300000;
constexpr int kParSeconde = 25000;

} // namespace

TEST(ExpediteursRefuses, DesMilliersDAdressesNeGrossissentNiLeJournalNiLaMemoire)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste b("B", "127.0.0.3", 23460);
    b.Creer(dir.path().toStdString(), {}, "127.0.0.2");
    ASSERT_TRUE(b.DemarrerEtAttendre(120)) << b.Journal();
    const std::string logs = b.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int64_t octetsAvant = OctetsDuDossier(logs);
    const long rssAvant = RssKo(b.Pid());
    ASSERT_GT(rssAvant, 0);

    std::atomic<int> parties{-1};
    std::thread envoi([&] {
        parties = EnvoyerDeChaqueAdresse(0, kAdresses, "127.0.0.3", b.portDistant,
                                         "02030102002AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEE1ART99Pop<%Fin%>", kParSeconde);
    });
    long rssPic = rssAvant;
    const std::regex resume("Warning: UDP: Datagrams from senders not admitted dropped without a line of their own: "
                            "Senders: ([0-9]+) \\|Dropped: ([0-9]+) \\|Last: 127\\.[0-9.]+:[0-9]+ \\|Sub: ");
    std::smatch m;
    std::string journal;
    // The flood lasts some seconds; its count is written a minute after it began.
    const bool dit = Attendre(
        [&] {
            rssPic = std::max(rssPic, RssKo(b.Pid()));
            journal = b.Journal();
            return parties >= 0 && std::regex_search(journal, m, resume);
        },
        240);
    envoi.join();
    EXPECT_TRUE(dit) << "no count of the senders not named";
    ASSERT_GT(parties, kAdresses / 2);
    EXPECT_TRUE(b.EnMarche());

    const size_t nommes = Compter(journal, "Warning: UDP: Datagram from a sender not admitted dropped: ");
    EXPECT_GE(nommes, 1u);
    EXPECT_LE(nommes, 20u) << "ten senders named a minute at most";
    if (dit) {
        EXPECT_GE(std::stol(m[1]), 1);
        EXPECT_LE(std::stol(m[2]) + static_cast<long>(nommes), static_cast<long>(parties));
    }
    const int64_t octets = OctetsDuDossier(logs) - octetsAvant;
    EXPECT_LT(octets, 64 * 1024) << "the log grew by " << octets << " bytes";
#if !defined(__SANITIZE_ADDRESS__)
    // The fixed table takes some KiB, where one entry kept for each sender
    // took about 90 bytes (27 MB here). Not judged under the address
    // sanitizer, which holds freed memory back for a while.
    EXPECT_LT(rssPic - rssAvant, 16 * 1024) << "resident memory from " << rssAvant << " KiB to " << rssPic << " KiB";
#endif
    EXPECT_EQ(b.Arreter(), 0);
}
