// An admitted peer that floods junk of one kind, as fast as it can: the log
// says what came at a bounded rate and quotes a bounded part of it, and what
// the target keeps in memory for its journal stays bounded; a change of
// another peer still applies.
#include "CibleFixture.h"

#include "engine/Acquittements.h"
#include "foundation/LignesRepetees.h"

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::string GuidNo(int n)
{
    const std::string s = std::to_string(n);
    return "99999999-2222-3333-4444-" + std::string(12 - s.size(), '0') + s;
}

const std::string Gb = "bbbbbbbb-2222-3333-4444-555555555551";

// Where a datagram of the flood is read.
enum class Ecoute { Distante, Locale };

struct Flot {
    const char *nom;
    // The datagrams of the flood's i-th step.
    std::function<std::vector<std::string>(int)> datagrammes;
    const char *ligne; // what the log says of it, at least once
    Ecoute ecoute = Ecoute::Distante;
};

void PrintTo(const Flot &f, std::ostream *os) { *os << f.nom; }

std::string Long(size_t n, char c = 'z') { return std::string(n, c); }

const Flot kFlots[] = {
    {"link-test answers naming no link",
     [](int) { return std::vector<std::string>{"JSL<NoTandrel:77>" + Long(4880)}; },
     "names no link of that address"},
    {"link-test questions whose link number reads as none",
     [](int) { return std::vector<std::string>{"ETL<NoTandrel:" + Long(4880, '9') + ">"}; },
     "Link-test question refused"},
    {"rows outside any change",
     [](int i) { return std::vector<std::string>{CibleTest::Ligne(GuidNo(i), "K" + std::to_string(i))}; },
     "Row outside any transaction journalled"},
    {"rows that hold the escaped end mark",
     [](int i) {
         return std::vector<std::string>{CibleTest::Ligne(GuidNo(i), "K") + engine::FinDeTrameEchappee + Long(4000)};
     },
     "which target apply reads as the end mark"},
    {"a row again and again within its change",
     [](int i) {
         std::vector<std::string> d{CibleTest::Ligne(GuidNo(0), "K1")};
         if (i == 0)
             d.insert(d.begin(), CibleTest::Debut(GuidNo(0)));
         return d;
     },
     "Message arrived twice, taken once"},
    {"a begin again and again",
     [](int) { return std::vector<std::string>{CibleTest::Debut(GuidNo(0))}; }, "===== OP: Begin Transaction"},
    {"aborts", [](int i) { return std::vector<std::string>{CibleTest::Annulation(GuidNo(i))}; },
     "===== OP: Abort Transaction"},
    {"headers refused outside any change",
     [](int i) { return std::vector<std::string>{Concatene_Entete(0, 2, 1, 31, 2, GuidNo(i)) + Long(4000)}; },
     "Message refused: Grid 0"},
    {"changes whose rows are refused",
     [](int i) {
         const std::string g = GuidNo(i);
         return std::vector<std::string>{CibleTest::Debut(g), Concatene_Entete(0, 2, 1, 31, 2, g) + Long(4000),
                                         CibleTest::Fin(g, 1)};
     },
     "Message refused: Grid 0"},
    {"changes whose count of rows is wrong",
     [](int i) {
         const std::string g = GuidNo(i);
         return std::vector<std::string>{CibleTest::Debut(g), Concatene_Entete(2, 2, 1, -1, 20, g) +
                                                                  "<Response:10.0.0.9:196><NbMessages:" +
                                                                  Long(4000, '7') + ">"};
     },
     "BTR_ENDTRANSACTION: NbMessages: "},
    {"changes whose answer address reads as none",
     [](int i) {
         const std::string g = GuidNo(i);
         return std::vector<std::string>{CibleTest::Debut(g, 2, Long(4000, 'h')), CibleTest::Fin(g, 0, "r", 2, Long(4000, 'h'))};
     },
     "Response Address not found"},
    {"acknowledgements without a full GUID",
     [](int) { return std::vector<std::string>{"Traitement termin\xE9<CleGUID:x>" + Long(4880)}; },
     "Acknowledgement without a full GUID ignored", Ecoute::Locale},
    {"acknowledgements naming no grid",
     [](int i) {
         return std::vector<std::string>{"Traitement termin\xE9<CleGUID:" + GuidNo(i) + "><NoTab:" + Long(4000, '9') +
                                         "><NoSheet:01>"};
     },
     "Acknowledgement refused: Tag <NoTab: ", Ecoute::Locale},
};

// Each test starts with no line told before.
class Bornes : public CibleTest {
protected:
    Bornes() { TraceLogRepeteesOublier(); }
};

class Floods : public Bornes, public ::testing::WithParamInterface<Flot> {
protected:
    // The log's bytes, but for the answers of the changes applied: those
    // are the work a sender asks for, written each time.
    static size_t Octets()
    {
        size_t n = 0;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            if (l.find("UDP: Data sent: Traitement") == std::string::npos &&
                l.find("UDP: Data Sent: Traitement") == std::string::npos)
                n += l.size() + 2;
        return n;
    }
    static size_t PlusLongueLigne()
    {
        size_t n = 0;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            n = std::max(n, l.size());
        return n;
    }
};

// 3,000 steps over a minute, then as many over the next: each minute's log
// stays far below a line a datagram, and what it quotes is bounded.
TEST_P(Floods, AFloodOfOneKindWritesABoundedLog)
{
    const Flot &f = GetParam();
    for (int minute = 0; minute < 2; ++minute) {
        state::Frm_MainBis.ListeLogTemp.Clear();
        for (int i = 0; i < 3000; ++i) {
            for (const std::string &d : f.datagrammes(minute * 3000 + i)) {
                if (f.ecoute == Ecoute::Locale)
                    engine::SocketWrenchUDPInPosteSource_OnRead(0, {d, static_cast<int32_t>(d.size()), PeerA, 4000});
                else
                    Arrive(d, PeerA);
            }
            clock_.advance(20);
            if (i % 50 == 49) {
                Passe();
                engine::TraiterAcquittementsEnAttente();
            }
        }
        EXPECT_GE(LignesContenant(f.ligne), 1) << "what came is told";
        EXPECT_LE(Octets(), 100000u) << "minute " << minute;
        EXPECT_LE(PlusLongueLigne(), 1200u) << "minute " << minute;
        if (minute == 1)
            EXPECT_GE(LignesContenant(" |Repeats: "), 1) << "and how many came";
    }
    EXPECT_LE(LignesJournal(), 1000);

    // Another peer's change still applies.
    for (const std::string &t : {Debut(Gb, 2, "10.0.0.8:196"), Ligne(Gb, "KB"), Fin(Gb, 1, "rb", 2, "10.0.0.8:196")})
        Arrive(t, PeerB);
    Passe();
    EXPECT_EQ(Cles31(), (std::vector<std::string>{"KB"}));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Floods, ::testing::ValuesIn(kFlots),
                         [](const ::testing::TestParamInfo<Flot> &i) {
                             std::string n = i.param.nom;
                             for (char &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// Rows that belong to no change are never applied: the journal keeps the
// newest of them, the oldest tenth giving way at once.
TEST_F(Bornes, TheJournalKeepsTheNewestStrayRowsOnly)
{
    const int total = 3 * engine::LignesEgareesGardeesMax + 7;
    const platform::ui::SpreadSheet &feuille = state::fpSpreadMain[2].sheet(2);
    for (int i = 0; i < total; ++i) {
        Arrive(Ligne(GuidNo(i), "K"), i % 3 ? PeerA : PeerB);
        if (i % 100 == 99 || i == total - 1) {
            Passe();
            ASSERT_LE(LignesJournal(), engine::LignesEgareesGardeesMax) << i;
        }
    }
    ASSERT_GE(LignesJournal(), engine::LignesEgareesGardeesMax * 9 / 10);
    // The rows kept are the newest, in order.
    for (int r = 1; r <= feuille.rowCount(); ++r)
        ASSERT_EQ(feuille.text(r, journal::ColGUID), GuidNo(total - feuille.rowCount() + r - 1)) << r;
    EXPECT_TRUE(Cles31().empty());
}

// What one sender's open changes hold in the journal is bounded: the change
// that would go beyond is refused whole with a line naming it, and applies
// nothing, so that its source sends it again; the sender's next change, and
// another sender's meanwhile, apply.
TEST_F(Bornes, OneSendersOpenChangesHoldABoundedJournal)
{
    const std::string G1 = GuidNo(1), G2 = GuidNo(2), G3 = GuidNo(3);
    const size_t rangees = engine::PoidsOuvertParExpediteurMax / 5000 + 100;
    Arrive(Debut(G1));
    for (size_t i = 0; i < rangees; ++i) {
        Arrive(Ligne(G1, "K" + std::to_string(i)) + Long(4950));
        if (i == rangees / 2)
            for (const std::string &t :
                 {Debut(Gb, 2, "10.0.0.8:196"), Ligne(Gb, "KB"), Fin(Gb, 1, "rb", 2, "10.0.0.8:196")})
                Arrive(t, PeerB);
        if (i % 100 == 99)
            Passe();
    }
    Arrive(Fin(G1, static_cast<int>(rangees)));
    Passe();
    EXPECT_EQ(LignesContenant("Err: Timer_03: Change refused: the open changes of its sender would hold more than"),
              1);
    EXPECT_EQ(LignesContenant("Change refused: the open changes of its sender would hold more than " +
                              std::to_string(engine::PoidsOuvertParExpediteurMax / (1024 * 1024)) +
                              " MB |Nothing applied, no answer |GUID: " + G1 + " |From: " + PeerA),
              1);
    EXPECT_EQ(Cles31(), (std::vector<std::string>{"KB"}));
    EXPECT_EQ(LignesJournal(), 0);
    EXPECT_EQ(engine::NbTransactionsOuvertes(), 0u);

    // Begins that each hold much: the sender's next ones are refused, named.
    prises_.ecrits.clear();
    const size_t debuts = engine::PoidsOuvertParExpediteurMax / 5000 + 100;
    for (size_t i = 0; i < debuts; ++i) {
        Arrive(Debut(GuidNo(1000 + static_cast<int>(i)), 2, "10.0.0.9:196><Pad:" + Long(4900)));
        if (i % 100 == 99)
            Passe();
    }
    Passe();
    EXPECT_LT(engine::NbTransactionsOuvertes(), debuts);
    EXPECT_GE(LignesContenant("Err: Timer_03: Change refused: the open changes of its sender would hold more than"),
              2);

    // Once they are forgotten (the source's next try begins them again), the
    // sender's next change applies.
    engine::OublierTransactionsCible();
    InitGeneral_01_Tableur();
    for (const std::string &t : {Debut(G3), Ligne(G3, "K3"), Fin(G3, 1)})
        Arrive(t);
    Passe();
    EXPECT_EQ(Cles31(), (std::vector<std::string>{"KB", "K3"}));
}

// The texts of ended changes are kept to drop their late copies; a flood of
// changes keeps a bounded number of them.
TEST_F(Bornes, TheEndedChangesRememberedAreBounded)
{
    const int total = static_cast<int>(engine::TermineesGardeesMax) + 2000;
    for (int i = 0; i < total; ++i) {
        const std::string g = GuidNo(i);
        Arrive(Debut(g));
        Arrive(Fin(g, 0));
        if (i % 200 == 199) {
            Passe();
            prises_.ecrits.clear();
            ASSERT_LE(engine::NbTermineesGardees(), engine::TermineesGardeesMax) << i;
        }
    }
    // The newest are still known: a late copy of the last is dropped.
    state::Frm_MainBis.ListeLogTemp.Clear();
    Arrive(Fin(GuidNo(total - 1), 0));
    Passe();
    EXPECT_EQ(LignesContenant("Message arrived again after its transaction ended"), 1);
    EXPECT_EQ(LignesJournal(), 0);
}

} // namespace
