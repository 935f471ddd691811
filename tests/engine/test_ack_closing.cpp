// The closing of an acknowledged change on the source: TableurSupprimerTraitement
// hands the acknowledgement to the delivery book and the queue files.
#include "QueueFixture.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/Tableur.h"
#include "engine/Acquittements.h"
#include "engine/ContextDispatch.h"
#include "engine/FermetureEntete.h"
#include "engine/Reception.h"
#include "engine/SourceQueue.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"

namespace {

// Full 36-character GUIDs that differ only in the last character, so a match on a shortened GUID
// would hit the rows of both changes.
const std::string G = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeee1";
const std::string G2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeee2";
const std::string Quand = "20261214085500";
const std::string AdressePeer = "10.0.0.9";

// Starts each test with one peer that has two station pairs, one header in status 45, and history
// and journal rows for two changes. The tests add open detail rows with EnCours, pass an
// acknowledgement text and a sender address to TableurSupprimerTraitement, and check four places:
// detail rows, header, history and journal. The rows of G2 show that closing G leaves another
// change alone.
class Fermeture : public QueueTest {
protected:
    Fermeture()
    {
        InitGeneral_01_Tableur();
        Peer(0, {{1, 1}, {1, 2}}, AdressePeer);
        // Done after the peer addresses are set, here and in each test that changes them, so that
        // the admitted senders are worked out from the new settings.
        codec::OublierExpediteurs();
        // Links the codec side to the engine: through this hook an acknowledgement reaches the
        // delivery book and the queue files.
        codec::DefinirFermetureAcquittee(&engine::AcquittementSource);
        Entete("45", Quand, G, "<Context:Library><SubContext:SongId><SongId:00000001>");
        // Three history rows for G and one for G2. Four rows therefore mean that nothing was
        // closed, and a single one that G was closed.
        for (const char *n : {"000001", "000002", "000003"})
            Historique(G, n);
        Historique(G2, "000001");
        // The change's rows in the sending journal, and another change's.
        TableurAjoutLigne(0, 2, 1, 22, 3, G, Quand, "row", "");
        TableurAjoutLigne(0, 2, 1, 22, 3, G2, Quand, "row", "");
    }
    ~Fermeture() override
    {
        // Hook and journal grids outlive the fixture, so both are put back for the next test.
        codec::DefinirFermetureAcquittee({});
        InitGeneral_01_Tableur();
    }

    // A detail row in progress whose try waits for the references given.
    void EnCours(int16_t cible, const std::vector<std::string> &refs, const std::string &nn = "00")
    {
        // The row in the file and the key in the delivery book must name the same link, source and
        // target, since a close has to find both. The link is always 0 here, that of peer 0.
        Detail("45", Quand, 0, 1, cible, G, "<Context:Library>", nn);
        const engine::CleLigne l{G, 0, 1, cible};
        engine::LivraisonsMoteur().DebutEssai(l, "Library|SongId|00000001");
        // The try ends with references still unanswered, so it waits. A failed ASSERT leaves this
        // helper only, and the test itself would go on.
        ASSERT_EQ(engine::LivraisonsMoteur().FinEssai(l, refs, false, {}, clock_.tickMs(), 0),
                  engine::IssueEssai::EnAttente);
        engine::LivraisonsMoteur().DemarrerEcheances(clock_.tickMs());
    }

    // An empty ref leaves the whole tag out instead of sending an empty one. The escape \xE9 ends
    // at the '<'; a hex digit right after it would be read as part of the escape.
    static std::string Ack(const std::string &guid, const std::string &ref)
    {
        return "Traitement termin\xE9<CleGUID:" + guid + "><NoTab:02><NoSheet:02>" +
               (ref.empty() ? "" : "<Ref:" + ref + ">");
    }

    std::string StatutEntete() { return std::string(Entetes().at(0).Status.c, 2); }
    std::vector<std::string> Historiques()
    {
        std::vector<std::string> v;
        // 36 characters of GUID and 6 of order number, so a row compares equal to text such as G2
        // + "000001".
        for (const std::string &r : store_.Rows(67, 1))
            v.push_back(r.substr(0, 42));
        return v;
    }
    static int LignesJournal(const std::string &guid)
    {
        return static_cast<int>(state::fpSpreadMain[0].sheet(2).findRows(guid).size());
    }
};

// The row goes to 80, and as no other row of the GUID is open the header follows, the three
// history rows of G go, and its journal row is removed.
TEST_F(Fermeture, TheLastOpenRowClosesTheHeaderAndTakesItsHistory)
{
    EnCours(1, {"R1"});
    TableurSupprimerTraitement(Ack(G, "R1"), AdressePeer);
    EXPECT_EQ(Resume(), std::vector<std::string>{"80:00:01>01"});
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(Historiques(), std::vector<std::string>{G2 + "000001"});
    EXPECT_EQ(LignesJournal(G), 0);
    EXPECT_EQ(LignesJournal(G2), 1);
}

// Only R1 is answered. The row to station 2 stays at 45, and that alone holds back the header and
// all the history.
TEST_F(Fermeture, AnotherOpenRowOfTheGuidKeepsTheHeaderAndItsHistory)
{
    EnCours(1, {"R1"});
    EnCours(2, {"R2"}, "01");
    TableurSupprimerTraitement(Ack(G, "R1"), AdressePeer);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "45:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(Historiques().size(), 4u);
}

TEST_F(Fermeture, AReadErrorAmongTheGuidsRowsKeepsTheHeaderAndItsHistory)
{
    EnCours(1, {"R1"});
    EnCours(2, {"R2"}, "01");
    // The walk over the change's rows cannot read past the first one.
    const auto collisions = store_.failWith;
    // Status 2 on the read-next of file 66 by key 1 breaks the walk after its first row. Other
    // calls still go to the fixture's own hook, so its collision checks stay in force.
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::LireSuivant && c.noFic == 66 && c.keyNo == 1 ? 2 : collisions(c);
    };
    TableurSupprimerTraitement(Ack(G, "R1"), AdressePeer);
    store_.failWith = collisions;
    // The acknowledged row itself is closed, but whether others are open is unknown after the
    // error, so the header has to stay.
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "45:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(Historiques().size(), 4u);
    // Its last row closes it once the rows read again.
    TableurSupprimerTraitement(Ack(G, "R2"), AdressePeer);
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(Historiques(), std::vector<std::string>{G2 + "000001"});
}

// Both rows share GUID, link and sender, so only the reference tells them apart: RB closes the
// second row although the first is older.
TEST_F(Fermeture, TwoStationPairsToOnePeerCloseOneByOneByTheirRef)
{
    EnCours(1, {"RA"});
    EnCours(2, {"RB"}, "01");
    TableurSupprimerTraitement(Ack(G, "RB"), AdressePeer);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>01", "80:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "45");
    // RB has been used up; falling back to the oldest open row here would wrongly close the one
    // that waits for RA.
    TableurSupprimerTraitement(Ack(G, "RB"), AdressePeer); // a duplicate changes nothing
    EXPECT_EQ(StatutEntete(), "45");
    TableurSupprimerTraitement(Ack(G, "RA"), AdressePeer);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "80:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(Historiques(), std::vector<std::string>{G2 + "000001"});
}

// Without a reference the rows close in the order they were sent, one for each acknowledgement:
// station 1 first, then station 2, and the header with the last.
TEST_F(Fermeture, AnAcknowledgementWithoutRefClosesTheOldestOpenRowOfThePeer)
{
    EnCours(1, {"RA"});
    EnCours(2, {"RB"}, "01");
    TableurSupprimerTraitement(Ack(G, ""), AdressePeer);
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "45:00:01>02"}));
    TableurSupprimerTraitement(Ack(G, ""), AdressePeer);
    EXPECT_EQ(StatutEntete(), "80");
}

// One refused acknowledgement: the name of the case, the text, the sender's address, and the piece
// of the log line that must appear exactly once.
struct AckRefuse {
    const char *nom;
    std::string texte;
    std::string de;
    const char *ligne;
};

class AcquittementsRefuses : public Fermeture, public ::testing::WithParamInterface<AckRefuse> {};

TEST_P(AcquittementsRefuses, ChangeNothing)
{
    const AckRefuse &a = GetParam();
    EnCours(1, {"R1"});
    const auto avant = store_.files;
    TableurSupprimerTraitement(a.texte, a.de);
    EXPECT_EQ(Resume(), std::vector<std::string>{"45:00:01>01"});
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(Historiques().size(), 4u);
    EXPECT_EQ(LignesJournal(G), 1);
    EXPECT_EQ(LignesContenant(a.ligne), 1) << a.ligne;
    // A refusal logged as an error must be the only "Err" line; one logged as a warning must leave
    // none. rfind from position 0 tests whether the text starts with "Err".
    EXPECT_EQ(LignesContenant("Err"), std::string(a.ligne).rfind("Err", 0) == 0 ? 1 : 0);
}

// Built when the program starts, from G and AdressePeer, so both must stay defined above it in
// this same file. The cases cover GUIDs that are missing or too short, senders that are no peer,
// and grid or sheet numbers out of range.
const AckRefuse kRefus[] = {
    {"empty_guid", "Traitement termin\xE9<CleGUID:><NoTab:02><NoSheet:02><Ref:R1>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement without a full GUID ignored"},
    {"no_guid", "Traitement termin\xE9<NoTab:02><NoSheet:02>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement without a full GUID ignored"},
    {"guid_of_35_characters", "Traitement termin\xE9<CleGUID:" + G.substr(0, 35) + "><NoTab:02><NoSheet:02><Ref:R1>",
     AdressePeer, "Err: TableurSupprimerTraitement: Acknowledgement without a full GUID ignored"},
    {"sender_of_no_peer", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:02><Ref:R1>", "10.0.0.77",
     "Warning: TableurSupprimerTraitement: Acknowledgement from an address of no send peer ignored"},
    {"peer_the_row_was_not_sent_to", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:02><Ref:R1>",
     "10.0.0.8", "Warning: TableurSupprimerTraitement: Acknowledgement from an address of no send peer ignored"},
    // Numbers out of range in its tags: refused like a bad header, one line naming the tag.
    {"grid_beyond_16_bits", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:99999><NoSheet:02><Ref:R1>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement refused: Tag <NoTab: 99999 is no journal grid"},
    {"grid_that_does_not_exist", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:07><NoSheet:02><Ref:R1>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement refused: Tag <NoTab: 07 is no journal grid"},
    {"sheet_beyond_16_bits", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:-99999><Ref:R1>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement refused: Tag <NoSheet: -99999 is no sheet of its grid"},
    {"sheet_that_does_not_exist", "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:99><Ref:R1>", AdressePeer,
     "Err: TableurSupprimerTraitement: Acknowledgement refused: Tag <NoSheet: 99 is no sheet of its grid"},
};

// The case name becomes part of the test name, so each nom has to be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fermeture, AcquittementsRefuses, ::testing::ValuesIn(kRefus),
                         [](const auto &info) { return std::string(info.param.nom); });

TEST_F(Fermeture, AnAcknowledgementOfAnotherPeerDoesNotCloseThisPeersRow)
{
    state::FrmSetup.TexteUDPIPOut[1].SetText("10.0.0.8");
    codec::OublierExpediteurs();
    EnCours(1, {"R1"});
    TableurSupprimerTraitement(Ack(G, "R1"), "10.0.0.8");
    EXPECT_EQ(StatutEntete(), "45");
    TableurSupprimerTraitement(Ack(G, "R1"), AdressePeer);
    EXPECT_EQ(StatutEntete(), "80");
}

// An accepted source has no link of its own, so the reference finds the row. Once RB is closed, a
// single peer still waits, and even an acknowledgement without a reference has only one possible
// owner.
TEST_F(Fermeture, AnAcceptedSourceAnswersForThePeerItsReferenceNames)
{
    // The peer's other address (or a relay), admitted through the accepted sources.
    state::FrmSetup.TexteSourcesAcceptees.SetText("10.0.0.50");
    codec::OublierExpediteurs();
    EnCours(1, {"RA"});
    EnCours(2, {"RB"}, "01");
    TableurSupprimerTraitement(Ack(G, "RB"), "10.0.0.50");
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>01", "80:00:01>02"}));
    // Without a reference, the oldest open row of the GUID: only one peer waits for it.
    TableurSupprimerTraitement(Ack(G, ""), "10.0.0.50");
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "80:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(LignesJournal(G), 0);
    EXPECT_EQ(LignesContenant("Acknowledgement from an address of no send peer ignored"), 0);
}

TEST_F(Fermeture, WithoutAReferenceAnAcceptedSourceClosesNothingWhenTwoPeersWait)
{
    state::FrmSetup.TexteSourcesAcceptees.SetText("10.0.0.50");
    Peer(1, {{1, 1}}, "10.0.0.8");
    codec::OublierExpediteurs();
    EnCours(1, {"RA"});
    // Written out by hand because EnCours knows link 0 only; this row belongs to peer 1.
    Detail("45", Quand, 1, 1, 1, G, "<Context:Library>", "02");
    const engine::CleLigne l{G, 1, 1, 1};
    engine::LivraisonsMoteur().DebutEssai(l, "Library|SongId|00000001");
    engine::LivraisonsMoteur().FinEssai(l, {"RC"}, false, {}, clock_.tickMs(), 0);
    // Links 0 and 1 both wait for this GUID and the sender is neither of them, so the text could
    // belong to either and nothing is closed. With RC the owner is clear, and only the row of link
    // 1 closes.
    TableurSupprimerTraitement(Ack(G, ""), "10.0.0.50");
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>01", "45:01:01>01"}));
    TableurSupprimerTraitement(Ack(G, "RC"), "10.0.0.50");
    EXPECT_EQ(Resume(), (std::vector<std::string>{"45:00:01>01", "80:01:01>01"}));
}

TEST_F(Fermeture, APeersAddressListedAsAnAcceptedSourceAnswersForEveryPeer)
{
    // Peer 1's computer also relays the answers of peer 0's.
    Peer(1, {{1, 1}}, "10.0.0.8");
    state::FrmSetup.TexteSourcesAcceptees.SetText("10.0.0.8");
    codec::OublierExpediteurs();
    EnCours(1, {"RA"});
    // The address is that of peer 1 while the row waits on link 0. Being listed as an accepted
    // source is what lets it answer for peer 0.
    TableurSupprimerTraitement(Ack(G, "RA"), "10.0.0.8");
    EXPECT_EQ(Resume(), std::vector<std::string>{"80:00:01>01"});
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(LignesJournal(G), 0);
}

// The worker drains the queue oldest first, each entry once, in one pass.
TEST_F(Fermeture, TheWorkerHandsEachQueuedAcknowledgementOverOnce)
{
    EnCours(1, {"RA"});
    EnCours(2, {"RB"}, "01");
    engine::AjouterAcquittement(Ack(G, "RB"), AdressePeer);
    engine::AjouterAcquittement(Ack(G, "RB"), AdressePeer);
    engine::AjouterAcquittement(Ack(G, "RA"), AdressePeer);
    // The start, end and per-entry lines checked below are trace lines, so the traces are turned
    // on first.
    PbBTracerTimers = PbBTracesSupplementaires = true;
    engine::Frm_MainBis().Timer_04_Source_SupprimerTraitement.SetEnabled(true);
    engine::Timer_04_Source_SupprimerTraitement_Timer();
    EXPECT_EQ(engine::Frm_MainBis().ListeSupprimerTraitementPosteSource.ListCount(), 0);
    EXPECT_FALSE(engine::Frm_MainBis().Timer_04_Source_SupprimerTraitement.Enabled());
    EXPECT_FALSE(PbBInProcessTimer_04_Source_SupprimerTraitement);
    EXPECT_FALSE(PbBLaunchTimer_04_Source_SupprimerTraitement);
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(Lignes("Timer_04: Start"), 1);
    EXPECT_EQ(Lignes("Timer_04: End"), 1);
    // One line for each queued entry, the repeated RB included: the repeat is taken off the list
    // like the others but closes nothing more.
    EXPECT_EQ(LignesContenant("Timer_04: Traitement"), 3);
}

// The closes of the queued acknowledgements go in one synced commit, and
// what a close sets off (the header-closed callbacks, songs counted as
// sent) waits for it.
TEST_F(Fermeture, TheQueuedAcknowledgementsCloseInOneCommitBeforeWhatTheySetOff)
{
    EnCours(1, {"RA"});
    EnCours(2, {"RB"}, "01");
    // Ends the try of the second row again, with the same reference but now with a song to count
    // as sent once the row is closed.
    engine::LivraisonsMoteur().FinEssai({G, 0, 1, 2}, {"RB"}, false, {"00000001"}, clock_.tickMs(), 0);
    std::vector<size_t> appelsALaFermeture;
    // Notes how many store calls had been made when the callback ran. Equality with the final
    // number, checked below, shows that it ran once and after the last call, the commit included.
    engine::DefinirSurFermetureEntete("Test", [&](const std::string &) { appelsALaFermeture.push_back(store_.calls.size()); });
    engine::AjouterAcquittement(Ack(G, "RB"), AdressePeer);
    engine::AjouterAcquittement(Ack(G, "RA"), AdressePeer);
    engine::TraiterAcquittementsEnAttente();
    // Removed before any ASSERT can leave the test, since the callback refers to a local vector.
    engine::DefinirSurFermetureEntete("Test", {});
    EXPECT_EQ(Resume(), (std::vector<std::string>{"80:00:01>01", "80:00:01>02"}));
    EXPECT_EQ(StatutEntete(), "80");
    // Two acknowledgements, yet one begin and one end: the whole queue shares a single
    // transaction.
    EXPECT_EQ(store_.Count(btrop::DebutTransaction), 1);
    ASSERT_EQ(store_.Count(btrop::FinTransaction), 1);
    EXPECT_GT(EcrituresEnTransaction({btrop::MettreAJour, btrop::Supprimer}), 0);
    EXPECT_EQ(appelsALaFermeture, std::vector<size_t>{store_.calls.size()});
    EXPECT_TRUE(engine::MorceauTransfere(0, 2, "00000001"));
}

// A commit that fails leaves the rows open: their try is over and they go again.
TEST_F(Fermeture, ClosesNotCommittedLeaveTheRowsToGoAgain)
{
    EnCours(1, {"RA"});
    engine::LivraisonsMoteur().FinEssai({G, 0, 1, 1}, {"RA"}, false, {"00000001"}, clock_.tickMs(), 0);
    bool ferme = false;
    engine::DefinirSurFermetureEntete("Test", [&](const std::string &) { ferme = true; });
    const auto collisions = store_.failWith;
    // Refuses the end of the transaction with status 18, after the row and header updates inside
    // it were accepted.
    store_.failWith = [&](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::FinTransaction ? 18 : collisions(c);
    };
    engine::AjouterAcquittement(Ack(G, "RA"), AdressePeer);
    engine::TraiterAcquittementsEnAttente();
    store_.failWith = collisions;
    engine::DefinirSurFermetureEntete("Test", {});
    EXPECT_EQ(Resume(), std::vector<std::string>{"45:00:01>01"});
    EXPECT_EQ(StatutEntete(), "45");
    // What a close sets off must not happen either: no callback, and the song does not count as
    // transferred.
    EXPECT_FALSE(ferme);
    EXPECT_FALSE(engine::MorceauTransfere(0, 1, "00000001"));
    EXPECT_EQ(LignesContenant("Err: Queue writes not committed, tried again by themselves once the disk takes writes, "
                              "the changes they closed go again: Status 18"),
              1);
    // Once the shortest delay has passed, the delivery book lists the row as due, so it will be
    // sent again although its acknowledgement has been used up.
    EXPECT_EQ(engine::LivraisonsMoteur().Expirees(clock_.tickMs() + engine::LivraisonsMoteur().Reglages().DelaiMinMs),
              (std::vector<engine::CleLigne>{{G, 0, 1, 1}}));
}

TEST_F(Fermeture, TheWorkersTickWaitsWhileTheSchedulerRuns)
{
    engine::AjouterAcquittement(Ack(G, "R1"), AdressePeer);
    // Pretends the scheduler is in the middle of its work. The tick must then leave the entry
    // queued and the timer enabled, so that a later tick can take it.
    PbBInProcessTimer01s = true;
    engine::Frm_MainBis().Timer_04_Source_SupprimerTraitement.SetEnabled(true);
    engine::Timer_04_Source_SupprimerTraitement_Timer();
    EXPECT_TRUE(engine::Frm_MainBis().Timer_04_Source_SupprimerTraitement.Enabled());
    EXPECT_EQ(engine::Frm_MainBis().ListeSupprimerTraitementPosteSource.ListCount(), 1);
    // The flag is global and would hold back the worker in later tests.
    PbBInProcessTimer01s = false;
}

} // namespace
