// The player contexts: golden sequences, the history option, the missing
// song, and failed sends inside a walk.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"
#include "foundation/FormState.h"

using namespace testing_contexts;
using namespace contexts;

namespace {

// The key is 14 characters long, so a character put at position 15 follows it directly and tells
// the three rows apart.
const std::string kLog = "LOG00000000001";          // three rows in GLIM018
const std::string kHisto = "H0000000001";           // GLIM047, 11 characters
const std::string kConducteur = "RS00000000000001"; // GLIM057, 16 characters
const std::string kHistoReel = "RH00000000000001";  // GLIM058, 16 characters

// Each file's rows with their neighbours on both sides of the object key.
class PlayerContexts : public SequencesTest {
protected:
    // Replaces the base list instead of extending it: these six files are the ones that the
    // contexts tested here work on.
    std::vector<int16_t> Fichiers() const override { return {18, 20, 22, 47, 57, 58}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // Set before each test because a value left at true would silence the GLIM047 context and
        // break its golden sequences.
        PbBSchedulerSansHistoriques = false;
        // This row and LOG00000000002X sort just before and just after the key, so a walk that
        // starts too early or runs past its last row would send one of them.
        Inserer(18, Ligne(18, {{1, "LOG00000000000X"}}));
        // Three rows share the key and differ in the character behind it, which makes the walk's
        // order and its stopping point visible.
        for (const char *suite : {"A", "B", "C"})
            Inserer(18, Ligne(18, {{1, kLog}, {15, suite}}));
        Inserer(18, Ligne(18, {{1, "LOG00000000002X"}}));
        for (const char *r : {"ART00", "ART01", "ART02"})
            Inserer(20, Ligne(20, {{1, r}}));
        for (const char *r : {"MOR00000", "MOR00001", "MOR00002"})
            Inserer(22, Ligne(22, {{1, r}}));
        // The filler runs from position 14 to the end of the 4082-character row: 4082 less the 13
        // characters of the code leaves 4069 zero bytes. The number behind the code is therefore
        // 0.
        for (const char *r : {"H0000000000", "H0000000001", "H0000000002"})
            Inserer(47, Ligne(47, {{1, r}, {14, std::string(4082 - 13, '\0')}}));
        for (const char *r : {"RS00000000000000", "RS00000000000001", "RS00000000000002"})
            Inserer(57, Ligne(57, {{1, r}}));
        for (const char *r : {"RH00000000000000", "RH00000000000001", "RH00000000000002"})
            Inserer(58, Ligne(58, {{1, r}}));
    }
    void TearDown() override
    {
        PbBSchedulerSansHistoriques = false;
        SequencesTest::TearDown();
    }
};

// A GLIM018 row as sent: its key and the character after it, then the
// row's first number.
std::string Log(const char *operation, const char *suite)
{
    return std::string(operation) + " 018 " + kLog + suite;
}

// A GLIM047 row as sent: its 13-character code, then its number (0 here).
std::string Histo(const char *operation)
{
    return std::string(operation) + " 047 " + kHisto + "  00000";
}

} // namespace

TEST_F(PlayerContexts, GoldenSequences)
{
    // Each case lists just the messages between the begin and the end. Rows carry the operation of
    // the change, 02 or 03. For operation 4 the log, the history and the two real files send an
    // order by key, while the artist and the song send nothing. Operation 8 sends nothing either.
    Verifier({
        {"broadcast log, three rows of one key", Player_18_LogPubId, 2, kLog,
         {Log("02", "A"), Log("02", "B"), Log("02", "C")}},
        {"broadcast log, no row", Player_18_LogPubId, 3, "LOG00000000009", {}},
        {"broadcast log, operation 4", Player_18_LogPubId, 4, kLog, {Ordre("018", kLog)}},
        {"artist, operation 2", Player_20_ArtisteId, 2, "ART01", {"02 020 ART01"}},
        {"artist missing, operation 3", Player_20_ArtisteId, 3, "ART09", {}},
        {"artist, operation 4", Player_20_ArtisteId, 4, "ART01", {}},
        {"song, operation 3", Player_22_SongId, 3, "MOR00001", {"03 022 MOR00001"}},
        {"song, operation 4", Player_22_SongId, 4, "MOR00001", {}},
        {"history, operation 2", Player_47_HistoDiffId, 2, kHisto, {Histo("02")}},
        {"history, operation 4", Player_47_HistoDiffId, 4, kHisto, {Ordre("047", kHisto)}},
        {"real schedule, operation 2", Player_57_RealScheduleId, 2, kConducteur, {"02 057 " + kConducteur}},
        {"real schedule, operation 4", Player_57_RealScheduleId, 4, kConducteur, {Ordre("057", kConducteur)}},
        {"real history, operation 3", Player_58_RealHistoSongId, 3, kHistoReel, {"03 058 " + kHistoReel}},
        {"real history, operation 4", Player_58_RealHistoSongId, 4, kHistoReel, {Ordre("058", kHistoReel)}},
        {"real history, other operation", Player_58_RealHistoSongId, 8, kHistoReel, {}},
    });
}

TEST_F(PlayerContexts, EachContextJournalsOnItsSheetWithItsCallSite)
{
    // The letter at the end of a call site marks the place in the context that sent the message. A
    // context that handles both rows and orders has a different letter for each, for example D and
    // C for the broadcast log.
    const struct {
        engine::ContexteEnvoi contexte;
        int16_t operation;
        std::string cle;
        int16_t feuille;
        const char *appelant; // of the first message inside the bracket
    } cas[] = {
        {Player_18_LogPubId, 2, kLog, 9, "Lib_Contexte:Player_18_LogPubId:D"},
        {Player_18_LogPubId, 4, kLog, 9, "Lib_Contexte:Player_18_LogPubId:C"},
        {Player_20_ArtisteId, 2, "ART01", 3, "Lib_Contexte:Player_20_ArtisteId:A"},
        {Player_22_SongId, 2, "MOR00001", 2, "Lib_Contexte:Player_22_SongId:A"},
        {Player_47_HistoDiffId, 2, kHisto, 9, "Lib_Contexte:Player_47_HistoDiffId:B"},
        {Player_47_HistoDiffId, 4, kHisto, 9, "Lib_Contexte:Player_47_HistoDiffId:A"},
        {Player_57_RealScheduleId, 2, kConducteur, 9, "Lib_Contexte:Player_57_RealScheduleId:L"},
        {Player_57_RealScheduleId, 4, kConducteur, 9, "Lib_Contexte:Player_57_RealScheduleId:K"},
        {Player_58_RealHistoSongId, 2, kHistoReel, 9, "Lib_Contexte:Player_58_RealHistoSongId:B"},
        {Player_58_RealHistoSongId, 4, kHistoReel, 9, "Lib_Contexte:Player_58_RealHistoSongId:A"},
    };
    for (const auto &c : cas) {
        // The journal is emptied for each case, because the loop below compares whatever it holds
        // with the sheet of the present case.
        journal.lignes.clear();
        Lancer(c.contexte, c.operation, c.cle);
        // Stops the test before index 1 is read if the bracket lacks its begin, one message or its
        // end.
        ASSERT_GE(envoi.envois.size(), 3u) << c.appelant;
        EXPECT_EQ(envoi.envois[1].Appelant, c.appelant);
        EXPECT_EQ(std::stoi(envoi.envois[1].NoSheet), c.feuille) << c.appelant;
        // The lines for the begin and the end are checked as well: tab 0 and the context's own
        // sheet.
        for (const LigneJournal &j : journal.lignes)
            EXPECT_EQ(std::make_pair(j.NoTab, j.NoSheet), std::make_pair(int16_t(0), c.feuille)) << c.appelant;
    }
}

TEST_F(PlayerContexts, WithTheHistoryOptionTheHistorySendsNothingAndTheChangeCloses)
{
    PbBSchedulerSansHistoriques = true;
    ViderLog();
    for (int16_t op : {2, 4}) {
        // Filled beforehand so that the empty entry checked below proves that the context released
        // the link, even though it sent nothing.
        TransactionEnCours[1] = "GUID-0001";
        const engine::AppelContexte appel = Lancer(Player_47_HistoDiffId, op, kHisto);
        EXPECT_TRUE(envoi.envois.empty()) << op;
        EXPECT_TRUE(journal.lignes.empty()) << op;
        EXPECT_FALSE(appel.Abandon) << op;
        EXPECT_TRUE(appel.RefsEnvoyees.empty()) << op;
        EXPECT_EQ(TransactionEnCours[1], "") << op;
        // Skipping the history leaves no trace in the log either: it is an ordinary outcome and
        // not a warning.
        EXPECT_TRUE(LignesLog().empty()) << op;
    }
    // A link outside the tables fails all the same.
    engine::AppelContexte horsTable = Appel(2, kHisto);
    // Link 16 is refused even with the option on, so the option must not be allowed to bypass the
    // check of the link.
    horsTable.NoTandrel = 16;
    Player_47_HistoDiffId(horsTable);
    EXPECT_TRUE(horsTable.Abandon);
    EXPECT_TRUE(envoi.envois.empty());
    EXPECT_TRUE(LogContient("Err: Player_47_HistoDiffId: link outside the tables |NoTandrel: 16"));
    // The other player contexts do not read the option.
    Lancer(Player_57_RealScheduleId, 2, kConducteur);
    // The begin, the one row and the end.
    EXPECT_EQ(envoi.envois.size(), 3u);
}

TEST_F(PlayerContexts, AMissingSongClosesTheChangeWithAnEmptyBracket)
{
    // Departure on purpose: giving up would send a change of a song that is gone again for ever.
    const engine::AppelContexte appel = Lancer(Player_22_SongId, 2, "MOR00009");
    // The end goes out with a count of 0, so the bracket is complete although it holds nothing.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)}));
    EXPECT_FALSE(appel.Abandon);
    EXPECT_TRUE(LogContient("Warning: Player_22_SongId: GLIM022 not found |Cle: MOR00009"));
    // The missing row is a warning and must not be logged as a given-up change, which would
    // contradict the end just sent.
    EXPECT_FALSE(LogContient("Abandon"));
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(PlayerContexts, AFailedRowEndsTheWalkWithoutEnd)
{
    // echec is the place of the failing datagram, with the begin as 1. For the log, 3 is therefore
    // row B, and row C is the one that must not follow.
    const struct {
        engine::ContexteEnvoi contexte;
        std::string cle;
        size_t echec;
        std::vector<std::string> envoyes;
        const char *abandon;
    } cas[] = {
        // The second datagram: the real schedule's one row, journalled as sent.
        {Player_57_RealScheduleId, kConducteur, 2, {kBegin, "02 057 " + kConducteur},
         "Player_57_RealScheduleId: Abandon = True"},
        // The second of three rows of one key: the third is not sent.
        {Player_18_LogPubId, kLog, 3, {kBegin, Log("02", "A"), Log("02", "B")}, "Player_18_LogPubId: Abandon = True"},
    };
    for (const auto &c : cas) {
        envoi.echecs = {c.echec};
        journal.lignes.clear();
        ViderLog();
        const engine::AppelContexte appel = Lancer(c.contexte, 2, c.cle);
        EXPECT_EQ(envoi.Resumes(), c.envoyes) << c.abandon;
        // The journal has a line for the failed datagram too, so its size matches the datagrams
        // attempted and not those that succeeded.
        EXPECT_EQ(journal.lignes.size(), c.envoyes.size()) << c.abandon;
        EXPECT_TRUE(appel.Abandon) << c.abandon;
        // No reference is noted without an end, yet the link is released as after a success, so
        // the next change can use it.
        EXPECT_TRUE(appel.RefsEnvoyees.empty()) << c.abandon;
        EXPECT_TRUE(LogContient(c.abandon)) << c.abandon;
        EXPECT_EQ(TransactionEnCours[1], "") << c.abandon;
    }
}
