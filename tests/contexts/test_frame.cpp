// The context frame: bracket, tags, sticky failure, refusals, the step kinds
// that the song context does not show, and nested contexts.
#include "ContextFixture.h"

#include "contexts/Etapes.h"
#include "contexts/Lib_Contexte.h"
#include "engine/SourceRaccords.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/JournalGrids.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {

// Runs small step tables of its own and some real contexts through Executer, then checks the
// recorded messages, journal rows and log lines. A change is a bracket: a begin message (OP 19),
// the messages of its steps, then an end (OP 20) carrying their count and a reference. A give-up,
// a failed send or a raised error sets Abandon on the call, which holds back later steps and the
// end. Nested contexts and groups share one AppelContexte, so Abandon, the references and a raised
// pause pass from inner brackets to the outer one.
class ContextFrame : public ContexteTest {};

// Small tables of the frame's own, on the song family's files.
std::vector<std::string> CleVide(const Contexte &) { return {""}; }
void Abandonne(Contexte &ctx) { Abandonner(ctx); }

// The walk is marked ApresOrdre, so it runs even when the order before it failed. The lookup on
// file 22 has no such mark and shows that ordinary steps are skipped once the change has failed.
constexpr Etape kOrdreEtSesLignes[] = {
    {.Type = Genre::Ordre, .NoFic = 23},
    {.Type = Genre::Parcourir, .NoFic = 23, .Lance = Lancement::ApresOrdre},
    {.Type = Genre::Lire, .NoFic = 22},
};
constexpr DefinitionContexte kApresOrdre{.Nom = "Test_ApresOrdre", .Feuille = 2, .Envoi = kOrdreEtSesLignes};

constexpr Etape kAbandon[] = {{.Type = Genre::Code, .Code = Abandonne}};
// AbortSurAbandon makes a give-up send an abort message (OP 21); without it a failed change simply
// stops with no closing message.
constexpr DefinitionContexte kAvecAbort{.Nom = "Test_Abort", .Grille = 1, .Feuille = 4, .Envoi = kAbandon,
                                        .AbortSurAbandon = true};

// CleVide supplies one empty key, so the order has a blank bound, while the lookup after it keeps
// the default key and shows whether the change goes on.
constexpr Etape kOrdreVide[] = {{.Type = Genre::Ordre, .NoFic = 23, .Cles = CleVide}, {.Type = Genre::Lire, .NoFic = 22}};
constexpr DefinitionContexte kBorneVide{.Nom = "Test_BorneVide", .Feuille = 2, .Envoi = kOrdreVide};

// No key function is given, so the walk takes the call's own key as its bound on key 1.
constexpr Etape kSponsor[] = {{.Type = Genre::Parcourir, .NoFic = 36, .NoCle = 1}};
constexpr DefinitionContexte kSponsors{.Nom = "Test_Sponsor", .Feuille = 9, .Envoi = kSponsor};

// The nested song context runs with operation 4 whatever operation the outer call has. With a
// valid song that gives 14 messages: begin, 12 delete orders, end. The lookup after it belongs to
// the outer bracket.
constexpr Etape kParMorceau[] = {{.Type = Genre::Imbrique, .Operation = 4, .Sous_contexte = Library_01_SongId},
                                 {.Type = Genre::Lire, .NoFic = 22}};
// The group runs its sub-steps once for each song in ListeSongs. The lookup on file 20 stands
// outside the group, so it comes once, after the last song.
constexpr Etape kListe[] = {{.Type = Genre::Groupe, .Sous = kParMorceau}, {.Type = Genre::Lire, .NoFic = 20}};
constexpr DefinitionContexte kListeDeMorceaux{.Nom = "Test_Liste", .Feuille = 4, .Envoi = kListe};

// Binding the definition as a template argument gives each table a plain function of the context
// signature, which can then be used as a Sous_contexte or put in a table of cases. This needs
// definitions with static storage, as the constexpr ones at namespace scope have.
template <const DefinitionContexte &D>
void Contexte_(engine::AppelContexte &a)
{
    Executer(D, a);
}

// A step that raises an error, before a lookup that would send the song row.
void Leve(Contexte &) { RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range"); }
constexpr Etape kLevePuisLit[] = {{.Type = Genre::Code, .Code = Leve}, {.Type = Genre::Lire, .NoFic = 22}};
constexpr DefinitionContexte kLevee{.Nom = "Test_Levee", .Feuille = 2, .Envoi = kLevePuisLit};
// The error is raised inside the group. The outer lookup would send the song row if the failure
// stayed within the group.
constexpr Etape kGroupeQuiLeve[] = {{.Type = Genre::Groupe, .Sous = kLevePuisLit}, {.Type = Genre::Lire, .NoFic = 22}};
constexpr DefinitionContexte kLeveeDansLeGroupe{.Nom = "Test_LeveeGroupe", .Feuille = 4, .Envoi = kGroupeQuiLeve};
// Here the error is raised in a nested context with its own bracket, and the outer lookup would
// send the song row if the failure did not reach the outer call.
constexpr Etape kImbriqueQuiLeve[] = {{.Type = Genre::Imbrique, .Sous_contexte = Contexte_<kLevee>},
                                      {.Type = Genre::Lire, .NoFic = 22}};
constexpr DefinitionContexte kLeveeImbriquee{.Nom = "Test_LeveeImbriquee", .Feuille = 4, .Envoi = kImbriqueQuiLeve};

} // namespace

// An operation that selects no step is not an error: begin and end still go, with a count of 0.
// The value 19 is also the OP of the begin message, but as a requested operation it selects
// nothing either.
TEST_F(ContextFrame, AnOperationOtherThanSendOrDeleteSendsAnEmptyBracket)
{
    for (int16_t op : {0, 1, 5, 19}) {
        envoi.envois.clear();
        // A new call for each pass restarts the reference number, which is why R7-1 is expected
        // all four times.
        engine::AppelContexte appel = Appel(op, "");
        Library_01_SongId(appel);
        EXPECT_EQ(envoi.Resumes(),
                  (std::vector<std::string>{kBegin, "20 --- <Response:127.0.0.2:196><NbMessages:0><Ref:R7-1>"}))
            << op;
        EXPECT_FALSE(appel.Abandon);
    }
}

TEST_F(ContextFrame, TransactionMessagesCarryNoFileAndJournalTheirReplyAddress)
{
    engine::AppelContexte appel = Appel(7, "MOR00001");
    Library_01_SongId(appel);
    ASSERT_EQ(envoi.envois.size(), 2u);
    const Datagramme &begin = envoi.envois[0];
    // The pieces joined are tab "02", sheet "02", station "03", "---" in place of a file number,
    // and OP "19".
    EXPECT_EQ(begin.NoTab + begin.NoSheet + begin.NoStation + begin.Fic + begin.OP, "020203---19");
    EXPECT_EQ(envoi.envois[1].OP, "20");
    ASSERT_EQ(journal.lignes.size(), 2u);
    // The journal keeps numbers where the message has text: -1 stands for the "---" file and 19
    // for the OP "19".
    EXPECT_EQ(journal.lignes[0].NoFic, -1);
    EXPECT_EQ(journal.lignes[0].OP, 19);
    EXPECT_EQ(journal.lignes[0].Data, "<Response:127.0.0.2:196>");
    EXPECT_EQ(journal.lignes[1].Data, "<Response:127.0.0.2:196><NbMessages:0><Ref:R7-1>");
}

TEST_F(ContextFrame, TheTraceOptionLogsEachTransactionHeader)
{
    voisins::TracerDonneesEnvoyees = [] { return true; };
    // The stamp is given for link 1 alone, so finding it in the journal row also proves that the
    // call's link number was passed on.
    voisins::TimingLiaison = [](int16_t link) { return link == 1 ? std::string("20261214083000") : std::string(); };
    engine::AppelContexte appel = Appel(7, "MOR00001");
    Library_01_SongId(appel);
    const std::string entete = "020203---19GUID-0001" + std::string(27, '0');
    EXPECT_TRUE(LogContient("UDP: Data to Send: TransactionBegin: " + entete + " |Sub: Lib_Contexte:Library_01_SongId"));
    EXPECT_TRUE(LogContient("UDP: Data to Send: TransactionEnd: 020203---20"));
    EXPECT_EQ(journal.lignes[0].Timing, "20261214083000");
}

// The pause belongs to the whole call. The tenth message falls inside the first song's bracket, so
// the raise has to survive that bracket's end, the second song's bracket and the outer end.
TEST_F(ContextFrame, ARaiseOfThePauseHoldsForTheRestOfTheChangeNestedBracketsIncluded)
{
    voisins::TempoEnvoi = [] { return 40; };
    // The raise to 50 comes with the tenth message: the first ten pauses are 40 and those after it
    // 50.
    envoi.hausse = {10, 50};
    // Two song deletions of 14 messages each inside the list's own bracket.
    engine::AppelContexte appel = Appel(2, "");
    appel.ListeSongs = "MOR00001,MOR00002,";
    Contexte_<kListeDeMorceaux>(appel);
    // Thirty messages are expected: outer begin, 2 x 14 for the songs, outer end. No song row is
    // stored, so the outer lookups add none.
    std::vector<int32_t> attendues(30, 50);
    std::fill_n(attendues.begin(), 10, 40);
    EXPECT_EQ(envoi.pauses, attendues);
    // The next change starts again from the options' pause, which nothing wrote back.
    envoi.pauses.clear();
    engine::AppelContexte suivant = Appel(7, "MOR00001");
    Library_01_SongId(suivant);
    EXPECT_EQ(envoi.pauses, std::vector<int32_t>(2, 40));
}

TEST_F(ContextFrame, ALinkOutsideTheTablesFailsWithoutSending)
{
    // Values on both sides of the valid range 0 to 15, with 16 as the first one past the end.
    for (int16_t link : {-1, 16, 200}) {
        ViderLog();
        engine::AppelContexte appel = Appel(2, "MOR00001");
        appel.NoTandrel = link;
        Library_01_SongId(appel);
        EXPECT_TRUE(envoi.envois.empty()) << link;
        EXPECT_TRUE(appel.Abandon) << link;
        EXPECT_TRUE(LogContient("Err: Library_01_SongId: link outside the tables |NoTandrel: " + std::to_string(link)));
    }
    // The tables serve the 16 links of the options.
    engine::AppelContexte appel = Appel(7, "MOR00001");
    appel.NoTandrel = 15;
    Library_01_SongId(appel);
    // Nothing clears the recorder after the loop, so a count of 2 also relies on the refused links
    // having sent nothing.
    EXPECT_EQ(envoi.envois.size(), 2u);
    EXPECT_EQ(envoi.envois[0].NoTandrel, 15);
    EXPECT_FALSE(appel.Abandon);
}

// The key is checked before the begin message, so a refused key leaves no bracket at all.
// Operation 9 selects no step and needs no key, hence its two messages.
TEST_F(ContextFrame, AKeyBlankOrLongerThanTheIdentifierIsNeverSent)
{
    const struct {
        int16_t op;
        const char *cle;
        size_t envoyes;
    } cas[] = {
        {4, "", 0}, {4, "        ", 0}, {4, "MOR000012", 0}, {2, "", 0}, {3, "MOR000012", 0},
        // Only the bracket: no order can go out.
        {9, "", 2},
        // A shorter key is padded to the identifier's width; blanks beyond it go.
        {4, "MOR0001", 14}, {4, "MOR0001 ", 14}, {4, "MOR00012   ", 14},
    };
    // "MOR000012" has nine characters and is refused, while "MOR00012   " has eleven but only
    // eight once its trailing blanks are dropped. An accepted key under operation 4 gives begin,
    // 12 orders and end, so 14.
    for (const auto &c : cas) {
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(c.op, c.cle);
        Library_01_SongId(appel);
        EXPECT_EQ(envoi.envois.size(), c.envoyes) << c.op << " [" << c.cle << "]";
        // A refused key is logged as an error but does not set Abandon, unlike a link outside the
        // tables.
        EXPECT_FALSE(appel.Abandon) << c.cle;
        // The log line must appear exactly when nothing was sent, so an accepted key that logs it
        // fails too.
        EXPECT_EQ(LogContient("Err: Library_01_SongId: key blank or longer than 8 characters, change not sent"),
                  c.envoyes == 0)
            << c.cle;
    }
}

TEST_F(ContextFrame, AFailedBeginSkipsTheBodyAndEmptiesTheLinksEntry)
{
    // Send failures are numbered from 1 in sending order, so this one hits the begin message. The
    // recorder and the journal both keep the message whose send failed.
    envoi.echecs = {1};
    engine::AppelContexte appel = Appel(4, "MOR00001");
    Library_01_SongId(appel);
    EXPECT_EQ(envoi.Resumes(), std::vector<std::string>{kBegin});
    EXPECT_TRUE(appel.Abandon);
    EXPECT_EQ(journal.lignes.size(), 1u);
    EXPECT_TRUE(LogContient("Library_01_SongId: Abandon = True"));
    // The link's entry must not go on naming a transaction that never opened.
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(ContextFrame, AWalkThatFollowsItsOrderRunsAfterTheOrderFailedAndTheChangeStillFails)
{
    Inserer(23, Ligne(23, {{1, "MOR00001P1"}}));
    Inserer(23, Ligne(23, {{1, "MOR00001P2"}}));
    Inserer(22, Ligne(22, {{1, "MOR00001"}}));
    // Message 2 is the delete order, right after the begin.
    envoi.echecs = {2};
    engine::AppelContexte appel = Appel(3, "MOR00001");
    Contexte_<kApresOrdre>(appel);
    // The walk runs; the song lookup after it does not; no end message.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "04 023 <CleInf:MOR00001><CleSup:MOR00001><NoCle:0>",
                                                         "03 023 MOR00001P1", "03 023 MOR00001P2"}));
    EXPECT_TRUE(appel.Abandon);
}

// Sending the abort successfully does not repair the change: Abandon stays set for the caller and
// the closing log line is still written.
TEST_F(ContextFrame, AnAbortThatLeavesDoesNotClearTheGiveUp)
{
    engine::AppelContexte appel = Appel(2, "X");
    Contexte_<kAvecAbort>(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "21 --- <Response:127.0.0.2:196>"}));
    // Grille 1 and Feuille 4 of the definition go out as tab "03" and sheet "04": the tab number
    // is shifted by two, the sheet number is not.
    EXPECT_EQ(envoi.envois[1].NoTab + envoi.envois[1].NoSheet, "0304");
    EXPECT_EQ(envoi.envois[1].Appelant, "Lib_Contexte:Test_Abort>Lib_Contexte:TransactionAbort:A");
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Err: Test_Abort: Abandon Set to True :A"));
    EXPECT_TRUE(LogContient("Test_Abort: Abandon = True"));
}

TEST_F(ContextFrame, ADeleteOrderWithABlankBoundIsRefused)
{
    // The stored song lets the lookup after the refused order send a row, which proves that the
    // refusal skips one order and does not fail the change. The end then counts 1, leaving the
    // refused order out.
    Inserer(22, Ligne(22, {{1, "MOR00001"}}));
    engine::AppelContexte appel = Appel(2, "MOR00001");
    Contexte_<kBorneVide>(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 022 MOR00001",
                                                         "20 --- <Response:127.0.0.2:196><NbMessages:1><Ref:R7-1>"}));
    EXPECT_TRUE(LogContient("Err: Test_BorneVide: delete order on GLIM023 with a blank bound not sent"));
}

TEST_F(ContextFrame, AWalkOnACaseInsensitiveKeyStopsAtItsBoundWhateverTheCase)
{
    // Key 1 of GLIM036 (characters 1-10) ignores case.
    for (const char *s : {"SPONS00001", "SPONS00002", "spons00003"})
        Inserer(36, Ligne(36, {{1, s}, {11, "X"}}));
    // A full ten-character key matches one row in either case, and the row goes out as stored. The
    // nine-character "SPONS0000" acts as a prefix and takes all three rows. The X at character 11
    // lies just past the key.
    const struct {
        const char *cle;
        std::vector<std::string> envoyes;
    } cas[] = {
        {"Spons00001", {"02 036 SPONS00001X"}},
        {"spons00003", {"02 036 spons00003X"}},
        {"SPONS0000", {"02 036 SPONS00001X", "02 036 SPONS00002X", "02 036 spons00003X"}},
        {"Spons00004", {}},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(2, c.cle);
        Contexte_<kSponsors>(appel);
        std::vector<std::string> r = envoi.Resumes();
        // Guards the range below, which drops the first and last messages and would be invalid
        // with fewer than two.
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(r.begin() + 1, r.end() - 1), c.envoyes) << c.cle;
    }
}

TEST_F(ContextFrame, NestedContextsSendTheirOwnBracketsNumberedInTheCall)
{
    Inserer(22, Ligne(22, {{1, "MOR00001"}}));
    // The call's key is CAT01 and this row is ART01, so the list's closing lookup on file 20 finds
    // nothing and the outer count stays at 1.
    Inserer(20, Ligne(20, {{1, "ART01"}}));
    engine::AppelContexte appel = Appel(2, "CAT01");
    appel.ListeSongs = "MOR00001,MOR00002,";
    Contexte_<kListeDeMorceaux>(appel);
    const std::vector<std::string> r = envoi.Resumes();
    // Outer begin, first song's bracket, its row, second song's bracket, outer end.
    ASSERT_EQ(r.size(), 1u + 14 + 1 + 14 + 1);
    // Index 0 is the outer begin, 1 to 14 the first song's bracket, 15 its row, 16 to 29 the
    // second bracket and 30 the outer end. MOR00002 is not stored, so no row follows its bracket.
    EXPECT_EQ(r[1], kBegin);
    EXPECT_EQ(r[14], "20 --- <Response:127.0.0.2:196><NbMessages:12><Ref:R7-1>");
    EXPECT_EQ(r[15], "02 022 MOR00001");
    EXPECT_EQ(r[16], kBegin);
    EXPECT_EQ(r[29], "20 --- <Response:127.0.0.2:196><NbMessages:12><Ref:R7-2>");
    // The outer bracket counts its own messages only: the one song row found.
    EXPECT_EQ(r.back(), "20 --- <Response:127.0.0.2:196><NbMessages:1><Ref:R7-3>");
    EXPECT_EQ(envoi.envois.back().NoSheet, "04");
    // References are numbered as brackets end, not as they begin, so the outer bracket, opened
    // first, gets the last one.
    EXPECT_EQ(appel.RefsEnvoyees, (std::vector<std::string>{"R7-1", "R7-2", "R7-3"}));
    EXPECT_TRUE(LogContient("Test_Liste: 1/2 |SongId: MOR00001"));
    EXPECT_TRUE(LogContient("Test_Liste: 2/2 |SongId: MOR00002"));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(ContextFrame, ANestedFailureFailsTheOuterContextAndEndsTheList)
{
    // Message 1 is the outer begin, 2 the nested begin, 3 and 4 the first two orders. The fourth
    // fails, so neither end goes and the second song is not started.
    envoi.echecs = {4};
    engine::AppelContexte appel = Appel(2, "CAT01");
    appel.ListeSongs = "MOR00001,MOR00002,";
    Contexte_<kListeDeMorceaux>(appel);
    EXPECT_EQ(envoi.envois.size(), 4u);
    EXPECT_TRUE(appel.Abandon);
    // A reference is kept only for a bracket whose end went out, and here neither did.
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    EXPECT_TRUE(LogContient("Library_01_SongId: Abandon = True"));
    EXPECT_TRUE(LogContient("Test_Liste: Abandon = True"));
}

TEST_F(ContextFrame, AnErrorRaisedInAStepFailsTheChangeAndNoEndGoes)
{
    Inserer(22, Ligne(22, {{1, "MOR00001"}}));
    const struct {
        const char *nom;
        engine::ContexteEnvoi contexte;
    } cas[] = {
        {"Test_Levee", Contexte_<kLevee>},
        {"Test_LeveeGroupe", Contexte_<kLeveeDansLeGroupe>},
        {"Test_LeveeImbriquee", Contexte_<kLeveeImbriquee>},
    };
    for (const auto &c : cas) {
        ViderLog();
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(2, "MOR00001");
        // The list's one song equals the call's key, so a lookup run by mistake, inside the group
        // or after it, would send the same row, "02 022 MOR00001".
        appel.ListeSongs = "MOR00001,";
        c.contexte(appel);
        // Reported, then the change stops: the song row is not sent and no
        // end tells the target to apply what came.
        EXPECT_TRUE(LogContient("Subscript out of range")) << c.nom;
        EXPECT_TRUE(appel.Abandon) << c.nom;
        EXPECT_TRUE(appel.RefsEnvoyees.empty()) << c.nom;
        // The sequences differ between cases, since the nested one opens a second bracket, so the
        // test looks for forbidden messages instead of comparing the whole list.
        for (const std::string &r : envoi.Resumes()) {
            EXPECT_NE(r.substr(0, 3), "20 ") << c.nom;
            EXPECT_NE(r, "02 022 MOR00001") << c.nom;
        }
        EXPECT_TRUE(LogContient(std::string(c.nom) + ": Abandon = True")) << c.nom;
    }
}

// Each piece is closed by its comma, so text after the last comma is dropped with a warning:
// "a,b,c" gives a and b. An empty list gives no piece and no warning, and blanks inside a piece
// are kept.
TEST_F(ContextFrame, TheSongListIsReadUpToItsLastComma)
{
    const struct {
        const char *liste;
        std::vector<std::string> morceaux;
        bool avertissement;
    } cas[] = {
        {"a,b,c,", {"a", "b", "c"}, false}, {"a,b,c", {"a", "b"}, true}, {"a", {}, true},
        {"a,,b,", {"a", "", "b"}, false},   {"", {}, false},             {" a,", {" a"}, false},
    };
    for (const auto &c : cas) {
        EXPECT_EQ(MorceauxDeLaListe(c.liste), c.morceaux) << c.liste;
        ViderLog();
        engine::AppelContexte appel = Appel(2, "CAT01");
        appel.ListeSongs = c.liste;
        Contexte_<kListeDeMorceaux>(appel);
        EXPECT_EQ(LogContient("Warning: Test_Liste: the list does not end with \",\""), c.avertissement) << c.liste;
    }
    // A blank piece is logged and skipped.
    ViderLog();
    envoi.envois.clear();
    engine::AppelContexte appel = Appel(2, "CAT01");
    appel.ListeSongs = "MOR00001, ,MOR00002,";
    Contexte_<kListeDeMorceaux>(appel);
    // The blank piece still counts in the position and the total, hence 2/3.
    EXPECT_TRUE(LogContient("Test_Liste: 2/3 |SongId:  "));
    // Two song brackets and the outer one; the blank piece opens none.
    EXPECT_EQ(appel.RefsEnvoyees.size(), 3u);
}

// Letters count like spreadsheet columns, with no zero digit: ranks 0 to 25 give A to Z, 26 starts
// again at AA, 51 is AZ and 52 is BA.
TEST_F(ContextFrame, CallSitesHaveDistinctLetterCodes)
{
    const struct {
        size_t rang;
        const char *code;
    } cas[] = {{0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {28, "AC"}, {51, "AZ"}, {52, "BA"}};
    for (const auto &c : cas)
        EXPECT_EQ(CodeSite(c.rang), c.code) << c.rang;
}

TEST(InstallerContextes, RegistersTheSongContextByItsSenderName)
{
    contexts::InstallerContextes();
    EXPECT_EQ(engine::ContexteNomme("Library_01_SongId"), &contexts::Library_01_SongId);
}

TEST_F(ContextFrame, OnceInstalledEverySendTakesTheProgramsPauseTraceTimeStampAndJournal)
{
    // The music grid to send as start-up shapes it: sheets of six columns, rows found by GUID.
    platform::ui::Spread &grille = state::fpSpreadMain[journal::GrilleEnvoiMusique];
    grille.reset();
    grille.setSheetCount(journal::NbFeuillesMusique);
    for (int f = 1; f <= grille.sheetCount(); ++f) {
        grille.sheet(f).setColumnCount(journal::NbColonnes);
        grille.sheet(f).setIndexColumn(journal::ColGUID);
    }
    // The same old row is put on two sheets, so the test can tell that a new transaction clears
    // its own sheet and leaves the artist sheet alone.
    for (int16_t f : {journal::FeuilleMorceau, journal::FeuilleArtiste})
        grille.sheet(f).appendRow({"1", "-1", "19", "GUID-OLD", "", "<Response:127.0.0.2:196>"});
    // These globals outlive the test, so their values are kept here and put back at the end.
    const int32_t tempo = TempoEnvoiMs;
    const bool trace = PbBTracerDonneesEnvoyees;
    TempoEnvoiMs = 70;
    PbBTracerDonneesEnvoyees = true;
    engine::PbSTimingLiaison[1] = "20261214090000";
    TransactionEnCours[1] = "GUID-OLD";

    InstallerContextes();
    engine::AppelContexte appel = Appel(7, "MOR00001");
    Library_01_SongId(appel);

    EXPECT_EQ(envoi.pauses, std::vector<int32_t>(2, 70));
    EXPECT_TRUE(LogContient("UDP: Data to Send: TransactionBegin: 020203---19"));
    // The fixture's journal must stay empty, which proves the rows now go to the grid instead of
    // to both.
    EXPECT_TRUE(journal.lignes.empty());
    const platform::ui::SpreadSheet &morceau = grille.sheet(journal::FeuilleMorceau);
    ASSERT_EQ(morceau.rowCount(), 2); // the other GUID's row of that sheet went
    EXPECT_EQ(morceau.text(1, journal::ColGUID), "GUID-0001");
    EXPECT_EQ(morceau.text(1, journal::ColTiming), "20261214090000");
    EXPECT_EQ(morceau.text(1, journal::ColData), "<Response:127.0.0.2:196>");
    EXPECT_EQ(morceau.text(2, journal::ColData), "<Response:127.0.0.2:196><NbMessages:0><Ref:R7-1>");
    EXPECT_EQ(grille.sheet(journal::FeuilleArtiste).rowCount(), 1);
    // Before the options are read, the pause is still the options' floor.
    TempoEnvoiMs = 0;
    envoi.pauses.clear();
    engine::AppelContexte neuf = Appel(7, "MOR00001");
    Library_01_SongId(neuf);
    EXPECT_EQ(envoi.pauses, std::vector<int32_t>(2, 32));

    TempoEnvoiMs = tempo;
    PbBTracerDonneesEnvoyees = trace;
    engine::PbSTimingLiaison[1].clear();
    grille.reset();
}

// Repeats are dropped within one bracket, not across the call: two nested brackets for the same
// song each send their full set of messages.
TEST_F(ContextFrame, EachDistinctMessageGoesOnceInItsBracketAndCountsOnce)
{
    // A song naming one artist twice and one subject twice; two songs of a list.
    Inserer(22, Ligne(22, {{1, "MOR00001"}, {9, "ART01"}, {14, "ART01"}, {114, "SUJ01"}, {119, "SUJ01"}}));
    Inserer(22, Ligne(22, {{1, "MOR00002"}, {9, "ART01"}}));
    Inserer(20, Ligne(20, {{1, "ART01"}}));
    Inserer(21, Ligne(21, {{1, "THEMESUJ01"}}));
    Inserer(21, Ligne(21, {{1, "CATEGCAT01"}}));
    Inserer(26, Ligne(26, {{1, "MOR00001S1"}}));
    const struct {
        const char *nom;
        engine::ContexteEnvoi contexte;
        const char *cle, *liste;
        std::vector<std::string> uneFois; // messages that must go exactly once in the whole call
        size_t brackets;
    } cas[] = {
        {"artist and subject named twice", Library_01_SongId, "MOR00001", "",
         {"02 020 ART01", "02 021 THEMESUJ01"}, 1},
        {"a stack repeating a song", Library_04_01_Categorie_Stack, "CAT01", "MOR00001,MOR00002,MOR00001,",
         {"02 022 MOR00001ART01ART01", "02 026 MOR00001S1"}, 1},
        // Each nested bracket sends its song whole; the outer one its row once.
        {"a nested context per song, repeated", Contexte_<kListeDeMorceaux>, "CAT01", "MOR00001,MOR00001,",
         {}, 3},
    };
    // The third case opens three brackets, one for each mention of the song and the outer one, and
    // so expects three references. Its list of single messages is empty because the nested orders
    // rightly go twice in the call.
    for (const auto &c : cas) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(2, c.cle);
        appel.ListeSongs = c.liste;
        c.contexte(appel);
        EXPECT_EQ(CopiesDansLesCrochets(envoi.envois), "") << c.nom;
        const std::vector<std::string> r = envoi.Resumes();
        for (const std::string &m : c.uneFois)
            EXPECT_EQ(std::count(r.begin(), r.end(), m), 1) << c.nom << ": " << m;
        EXPECT_EQ(appel.RefsEnvoyees.size(), c.brackets) << c.nom;
        EXPECT_FALSE(appel.Abandon) << c.nom;
        // Every message sent has its journal row, and only those.
        EXPECT_EQ(journal.lignes.size(), envoi.envois.size()) << c.nom;
        // The recorder is cleared at the top of the loop, so the journal has to be cleared too or
        // the next case would compare its messages with rows from both.
        journal.lignes.clear();
    }
}
