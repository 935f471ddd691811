// The music-log context: golden sequences with and without history, songs
// sent once per link and target station, the history kept for every peer,
// history delete orders rebuilt from their bounds, and failures.
#include "Sequences.h"

#include "codec/QueueFiles.h"
#include "contexts/Lib_Contexte.h"
#include "engine/ContextDispatch.h"
#include "foundation/FormState.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {

// A GLIM049 row as sent: the date, then its integers.
std::string Ecarts(const char *op, const std::string &date)
{
    // The 22 zeros are the integers behind the date: the fixture stores zero bytes after each
    // date, and they are sent as digits. Operation 03 on 20261213 thus reads "03 049 20261213"
    // followed by 22 zeros.
    return std::string(op) + " 049 " + date + std::string(22, '0');
}

// What the day 2026-12-14, hours 06 to 08, sends after its history.
const std::vector<std::string> kJour = {
    Ecarts("02", "20261214"),
    Plage("035", "2026121406", "2026121408"),
    "02 035 2026121406EVT01",
    "02 035 2026121408EVT02",
    Plage("053", "2026121406", "2026121408"),
    "02 053 2026121406SON01",
    "02 053 2026121408SON02",
};

// The song context's bracket for a song with no row but its own.
std::vector<std::string> Morceau(const std::string &id, int ref)
{
    // The end counts five messages, the song's row and its four orders; the begin and the end
    // themselves are not counted. ref is the bracket's place among those that end in one run, so a
    // song nested in the day has 1 and the day's own end has 2.
    return {kBegin,           "03 022 " + id,         Ordre("023", id), Ordre("029", id, 2),
            Ordre("031", id), Ordre("032", id), Fin(5, ref)};
}

// Drives Scheduler_01_Scheduler over rows that lie just inside and just outside the day and hours
// asked for. The options and the list of transferred songs outlive a test, so set-up fixes them
// and tear-down resets them.
class MusicLog : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override
    {
        // Extends the base list instead of replacing it: the rows put into GLIM022, GLIM047 and
        // GLIM053 below rely on files that this override does not add.
        std::vector<int16_t> f = SequencesTest::Fichiers();
        f.insert(f.end(), {35, 49, 67});
        return f;
    }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // Cleared before the test as well as after it: a song left in the list for link 1 and
        // station 3 would be skipped, and its bracket would be absent from the sequence.
        engine::ViderListeMorceauxTransferes();
        PbBSchedulerDonneesMorceaux = true;
        PbBSchedulerSansHistoriques = false;
        Inserer(22, Ligne(22, {{1, "MOR00001"}}));
        // The zero bytes start at position 9, right behind the eight-character date, and give the
        // row its zero integers. The 13th and the 15th are neighbours that the day's own step must
        // leave out; the 13th goes when a history row names it.
        for (const char *d : {"20261213", "20261214", "20261215"})
            Inserer(49, Ligne(49, {{1, d}, {9, std::string(100, '\0')}}));
        // The code takes 13 characters as sent, so this 11-character key is followed by two
        // blanks, and the zero bytes from position 14 make the number after it read 00000.
        Inserer(47, Ligne(47, {{1, "MMOR0000101"}, {14, std::string(3, '\0')}}));
        // Hours 05 and 09 border the range 06 to 08, whose bounds are both included: EVT01 at 06
        // and EVT02 at 08 go, EVT00 and EVT03 do not.
        for (const char *e : {"2026121405EVT00", "2026121406EVT01", "2026121408EVT02", "2026121409EVT03"})
            Inserer(35, Ligne(35, {{1, e}}));
        // The outsiders here belong to the days before and after. SON00 has hour 06, so a
        // comparison of the hour alone would let it through.
        for (const char *s : {"2026121306SON00", "2026121406SON01", "2026121408SON02", "2026121500SON03"})
            Inserer(53, Ligne(53, {{1, s}}));
    }
    void TearDown() override
    {
        engine::ViderListeMorceauxTransferes();
        PbBSchedulerDonneesMorceaux = false;
        PbBSchedulerSansHistoriques = false;
        SequencesTest::TearDown();
    }
    void Historique(const std::string &guid, const std::string &numero, const std::string &data)
    {
        // The GUID has positions 1 to 36, the row number 37 to 42 and the data the rest from 43.
        // The number needs its six digits with leading zeros to fill its field.
        Inserer(67, Ligne(67, {{1, guid}, {37, numero}, {43, data}}));
    }
    // The history of GUID-0001: a song twice, a broadcast-history row, a
    // range of programming gaps to delete, a row of a file not sent, a
    // programming-gap row; another change's row beside it.
    void HistoriqueComplet()
    {
        // Row 000005 names this song again, in lower case and with operation 2. The song goes
        // once, with the operation 3 of this first row.
        Historique("GUID-0001", "000001", "<NoFic:22><OP:3><Cle:MOR00001><Timing:20261214080000>");
        Historique("GUID-0001", "000002", "<NoFic:47><OP:2><Cle:MMOR0000101>");
        // Operation 4 carries two bounds in place of a key. The order sent keeps CleInf, CleSup
        // and NoCle and drops Timing.
        Historique("GUID-0001", "000003", "<NoFic:49><OP:4><CleInf:20261201><CleSup:20261202><NoCle:0><Timing:x>");
        Historique("GUID-0001", "000004", "<NoFic:23><OP:2><Cle:MOR00001P1>");
        Historique("GUID-0001", "000005", "<NoFic:22><OP:2><Cle:mor00001>");
        Historique("GUID-0001", "000006", "<NoFic:49><OP:3><Cle:20261213>");
        Historique("GUID-0002", "000001", "<NoFic:22><OP:3><Cle:MOR00002>");
    }
    engine::AppelContexte Jour(int16_t op, int16_t link = 1, int16_t cible = 3, const std::string &guid = "GUID-0001")
    {
        // Both records are emptied so that a test which runs the day several times checks each run
        // alone. The context writes its outcome into the call it is given, which is why the call
        // is returned: Abandon, the songs sent and the references are read from it.
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(op, "");
        appel.GUID = guid;
        appel.NoTandrel = link;
        appel.NoStationCible = cible;
        appel.Date = "20261214";
        appel.HeureInf = "06";
        appel.HeureSup = "08";
        Scheduler_01_Scheduler(appel);
        return appel;
    }
    std::vector<std::string> LignesDuContexte() const
    {
        std::vector<std::string> lignes;
        for (const std::string &l : LignesLog()) {
            // The name may stand inside a line, so whatever precedes it, such as "Err: ", is cut
            // off and the expected lists need no prefix.
            const size_t p = l.find("Scheduler_01_Scheduler: ");
            if (p != std::string::npos)
                lignes.push_back(l.substr(p));
        }
        return lignes;
    }
    int HistoriquesRestants(const std::string &guid) const
    {
        // The callback returns true to go on to the next row, and the walk's result is the number
        // of rows visited, so this counts a change's history without altering it.
        return codec::ParcourirPlage(67, 0, codec::PlageHistoriquesDuGUID(guid), "Test",
                                     [](const std::string &) { return true; });
    }
};

} // namespace

// The change has operation 3, yet the day's rows go as 02: the range order first clears the hours,
// then the rows are put in again. The programming-gap row goes ahead of both ranges and has no
// range order of its own.
TEST_F(MusicLog, WithoutHistoryTheDayReplacesTheEventsAndRunningOrderOfItsHours)
{
    const engine::AppelContexte appel = Jour(3);
    EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, kJour), {Fin(7)}));
    EXPECT_FALSE(appel.Abandon);
    // The begin and the end are checked too: tab 02, sheet 01, then station 03, which is the
    // default target of Jour.
    for (const Datagramme &d : envoi.envois)
        EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation, "020103");
    // Fixes the order of the steps: gaps, events, running order, and the history line just before
    // the end. NbRecord is 0 because this test adds no history row.
    EXPECT_EQ(LignesDuContexte(),
              (std::vector<std::string>{
                  "Scheduler_01_Scheduler: Start",
                  "Scheduler_01_Scheduler: GLIMx49 |Abandon: False",
                  "Scheduler_01_Scheduler: GLIMx35 |Abandon: False",
                  "Scheduler_01_Scheduler: GLIMx53 |Abandon: False",
                  "Scheduler_01_Scheduler: GLIM067 history kept until the change closes: CleGUID: GUID-0001 |NbRecord: 0",
                  "Scheduler_01_Scheduler: End",
              }));
    // The table is indexed by link, and Jour uses link 1 by default. An empty entry shows that the
    // change no longer holds the link.
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(MusicLog, ADeletionSendsTheTwoRangeOrdersOnly)
{
    HistoriqueComplet();
    const engine::AppelContexte appel = Jour(4);
    // None of the six history rows leads to a message here, and GLIM049 gets no order, so the end
    // counts two.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Plage("035", "2026121406", "2026121408"),
                                                         Plage("053", "2026121406", "2026121408"), Fin(2)}));
    EXPECT_FALSE(appel.Abandon);
    EXPECT_EQ(HistoriquesRestants("GUID-0001"), 6);
}

TEST_F(MusicLog, TheHistoryNamesTheSongsAndRowsSentBeforeTheDay)
{
    HistoriqueComplet();
    const engine::AppelContexte appel = Jour(2);
    // The day's end counts ten: three messages from the history and the seven of the day. The
    // song's five are counted by its own end, which comes first. The GLIM023 row and the repeated
    // song add nothing.
    EXPECT_EQ(envoi.Resumes(), Avec(Avec(Avec({kBegin}, Morceau("MOR00001", 1)),
                                         // Its text 2 travels shifted up by 32: blanks as "@".
                                         {"02 047 MMOR0000101  00000" + std::string(12, '@'),
                                          "04 049 <CleInf:20261201><CleSup:20261202><NoCle:0>",
                                          Ecarts("03", "20261213")}),
                                    Avec(kJour, {Fin(10, 2)})));
    EXPECT_FALSE(appel.Abandon);
    // The song counts as sent once the change is acknowledged.
    EXPECT_EQ(appel.MorceauxEnvoyes, std::vector<std::string>{"MOR00001"});
    // References are listed in the order in which the brackets end, so the nested song's comes
    // before the day's.
    EXPECT_EQ(appel.RefsEnvoyees, (std::vector<std::string>{"R7-1", "R7-2"}));
    // NbRecord counts the history rows, not the messages: six rows, of which 000004 and 000005
    // send nothing.
    EXPECT_TRUE(LogContient("|NbRecord: 6"));
}

TEST_F(MusicLog, EveryPeerGetsTheHistoryDrivenRowsAndTheHistoryStays)
{
    HistoriqueComplet();
    const engine::AppelContexte premier = Jour(3, 1);
    const std::vector<std::string> envoyes = envoi.Resumes();
    const engine::AppelContexte second = Jour(3, 2);
    // The first run reports its song in MorceauxEnvoyes but nothing here enters it in the list of
    // transferred songs, so link 2 receives the same sequence as link 1, song included.
    EXPECT_EQ(envoi.Resumes(), envoyes);
    EXPECT_EQ(envoi.envois.front().NoTandrel, 2);
    EXPECT_EQ(second.MorceauxEnvoyes, std::vector<std::string>{"MOR00001"});
    EXPECT_FALSE(premier.Abandon || second.Abandon);
    EXPECT_EQ(HistoriquesRestants("GUID-0001"), 6);
    EXPECT_EQ(HistoriquesRestants("GUID-0002"), 1);
}

TEST_F(MusicLog, ASongAcknowledgedForALinkAndStationIsNotSentThereAgain)
{
    Historique("GUID-0001", "000001", "<NoFic:22><OP:3><Cle:MOR00001>");
    // The list holds the song in lower case and the history names it in upper case; they must
    // still match for the first case below to send no song.
    engine::AjouterMorceauTransfere(1, 3, "mor00001");
    const struct {
        int16_t link, cible;
        bool envoye;
    } cas[] = {{1, 3, false}, {1, 4, true}, {2, 3, true}};
    // The second case changes the station and the third the link. Each is enough for the song to
    // go, so an acknowledgement holds for the pair and not for either half.
    for (const auto &c : cas) {
        const engine::AppelContexte appel = Jour(3, c.link, c.cible);
        // Nine datagrams are the begin, the seven of the day and the end. The song's bracket adds
        // seven more, its begin, five messages and its end, which gives 16.
        EXPECT_EQ(envoi.envois.size(), c.envoye ? 16u : 9u) << c.link << "/" << c.cible;
        EXPECT_EQ(appel.MorceauxEnvoyes.size(), c.envoye ? 1u : 0u);
    }
}

TEST_F(MusicLog, TheOptionsDecideWhetherSongsAndBroadcastHistoryGo)
{
    HistoriqueComplet();
    PbBSchedulerDonneesMorceaux = false;
    PbBSchedulerSansHistoriques = true;
    const engine::AppelContexte appel = Jour(3);
    // The song's bracket and the GLIM047 row are gone, while the two GLIM049 messages from the
    // history remain: two and the day's seven make nine.
    EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin, "04 049 <CleInf:20261201><CleSup:20261202><NoCle:0>",
                                          Ecarts("03", "20261213")},
                                         kJour),
                                    {Fin(9)}));
    EXPECT_TRUE(appel.MorceauxEnvoyes.empty());
}

TEST_F(MusicLog, AHistoryDeleteOrderIsRebuiltFromItsBoundsOrRefused)
{
    // An accepted order is written anew, so the bounds come out in a fixed order, outer blanks and
    // Timing vanish, and an absent NoCle becomes 0. Equal bounds are accepted. A bound that is
    // absent, empty or blank is refused, as are the nine characters of 202612011 for an
    // eight-character date and a NoCle other than 0.
    const struct {
        const char *data;
        const char *ordre; // nullptr: refused
    } cas[] = {
        {"<NoFic:49><OP:4><CleInf:20261201><CleSup:20261202><NoCle:0><Timing:x>",
         "04 049 <CleInf:20261201><CleSup:20261202><NoCle:0>"},
        {"  <NoFic:49><OP:4><CleSup:20261202><CleInf:20261201>  ", "04 049 <CleInf:20261201><CleSup:20261202><NoCle:0>"},
        {"<NoFic:47><OP:4><CleInf:MMOR00001><CleSup:MMOR00001><NoCle:0>",
         "04 047 <CleInf:MMOR00001><CleSup:MMOR00001><NoCle:0>"},
        {"<NoFic:49><OP:4><CleInf:><CleSup:20261202><NoCle:0>", nullptr},
        {"<NoFic:49><OP:4><CleInf:   ><CleSup:20261202><NoCle:0>", nullptr},
        {"<NoFic:49><OP:4><CleInf:20261201>", nullptr},
        {"<NoFic:49><OP:4><CleInf:202612011><CleSup:20261202><NoCle:0>", nullptr},
        {"<NoFic:49><OP:4><CleInf:20261201><CleSup:20261202><NoCle:1>", nullptr},
        {"<NoFic:49><OP:4><CleInf:20261201><CleSup:20261202><NoCle:x>", nullptr},
    };
    int n = 0;
    for (const auto &c : cas) {
        // Each case has a GUID of its own, because the rows of earlier cases stay in the history
        // and would otherwise be sent again with the later ones.
        const std::string guid = "GUID-C" + std::to_string(++n);
        Historique(guid, "000001", c.data);
        const engine::AppelContexte appel = Jour(3, 1, 3, guid);
        const std::vector<std::string> r = envoi.Resumes();
        // r[0] is the begin. An accepted order comes next; after a refusal the day's first
        // message, the programming-gap row, takes its place.
        EXPECT_EQ(r[1], c.ordre ? std::string(c.ordre) : kJour.front()) << c.data;
        EXPECT_EQ(LogContient("Err: Scheduler_01_Scheduler: history row is no valid delete order, not sent"),
                  c.ordre == nullptr)
            << c.data;
        // A refused row is logged and left out, but it does not fail the change.
        EXPECT_FALSE(appel.Abandon);
    }
}

TEST_F(MusicLog, AFailingNestedSongFailsTheChangeAndKeepsItsHistory)
{
    HistoriqueComplet();
    // Sends: the day's begin, the song's begin, then its row fails.
    envoi.echecs = {3};
    const engine::AppelContexte appel = Jour(3);
    // The failed row is recorded as well, so three datagrams appear. Neither bracket gets an end,
    // and nothing of the day follows.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, kBegin, "03 022 MOR00001"}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    // The three steps still log their line after the failure, each with Abandon True, though they
    // send nothing. The line about the history kept is absent.
    EXPECT_EQ(LignesDuContexte(), (std::vector<std::string>{
                                      "Scheduler_01_Scheduler: Start",
                                      "Scheduler_01_Scheduler: GLIMx49 |Abandon: True",
                                      "Scheduler_01_Scheduler: GLIMx35 |Abandon: True",
                                      "Scheduler_01_Scheduler: GLIMx53 |Abandon: True",
                                      "Scheduler_01_Scheduler: Abandon = True",
                                      "Scheduler_01_Scheduler: End",
                                  }));
    // The six rows must survive the failure, since a new attempt reads from them what to send.
    EXPECT_EQ(HistoriquesRestants("GUID-0001"), 6);
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(MusicLog, AFailedRunningOrderRowEndsTheWalkAndTheChange)
{
    // Sends: begin, the day's gaps, the events' order and rows, the running order's order, then its first row fails.
    envoi.echecs = {7};
    const engine::AppelContexte appel = Jour(3);
    // The seventh datagram is the sixth of kJour, SON01. SON02 is not sent and no end follows.
    EXPECT_EQ(envoi.Resumes(), Avec({kBegin}, std::vector<std::string>(kJour.begin(), kJour.begin() + 6)));
    EXPECT_TRUE(appel.Abandon);
}

TEST_F(MusicLog, AHistoryRowThatAStepSendsAnywayGoesOnceAndCountsOnce)
{
    // The history names the day's programming-gap row with the operation its own step sends.
    Historique("GUID-0001", "000001", "<NoFic:49><OP:2><Cle:20261214>");
    const engine::AppelContexte appel = Jour(3);
    // The end must count seven, not eight: the row named by the history and the one from the day's
    // own step are the same message.
    EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, kJour), {Fin(7)}));
    EXPECT_EQ(CopiesDansLesCrochets(envoi.envois), "");
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(MusicLog, AReadErrorInTheHistoryFailsTheChangeAndKeepsTheHistory)
{
    HistoriqueComplet();
    Historique("GUID-0003", "000001", "<NoFic:47><OP:2><Cle:MMOR0000101>");
    // In the first case the walk breaks when it moves on from its first row, so the song's bracket
    // has already ended and left one reference. In the second the single row named cannot be read,
    // and nothing has ended before.
    const struct {
        const char *nom;
        int16_t noFic, op;
        std::string guid;
        int historiques;
        size_t refsEnEchec; // nested brackets that ended before the error (the history's song)
        size_t refs;        // when it goes whole
    } cas[] = {
        {"the history walk", 67, btrop::LireSuivant, "GUID-0001", 6, 1, 2},
        {"a row the history names", 47, btrop::LireEgal, "GUID-0003", 1, 0, 1},
    };
    for (const auto &c : cas) {
        engine::AppelContexte appel;
        {
            // The inner block ends the spy's life before the checks: counting the history reads
            // GLIM067 again, and the new attempt needs reads that work.
            MagasinEspion magasin(c.noFic, c.op, 2);
            appel = Jour(3, 1, 3, c.guid);
        }
        // The day's bracket never ends: the target would apply it without what its history names.
        EXPECT_TRUE(appel.Abandon) << c.nom;
        EXPECT_EQ(appel.RefsEnvoyees.size(), c.refsEnEchec) << c.nom;
        EXPECT_EQ(HistoriquesRestants(c.guid), c.historiques) << c.nom;
        EXPECT_EQ(TransactionEnCours[1], "") << c.nom;
        // Tried again once the read works, the change goes whole.
        appel = Jour(3, 1, 3, c.guid);
        EXPECT_FALSE(appel.Abandon) << c.nom;
        // The whole change gives two references for GUID-0001, the song's and the day's. The song
        // goes again because the failed attempt did not put it in the list of transferred songs.
        EXPECT_EQ(appel.RefsEnvoyees.size(), c.refs) << c.nom;
    }
}
