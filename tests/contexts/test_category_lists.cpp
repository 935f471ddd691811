// The category song-list contexts: how a song list is read, golden sequences
// of the stack, delete and folder contexts, and their failures.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {

// Closes the transaction of a list that failed, in the place where the end message would stand.
const std::string kAbort = "21 --- <Response:127.0.0.2:196>";

// The song context's deletion of a song with no podcast article.
std::vector<std::string> SongSupprime(const std::string &id, int ref)
{
    // Twelve orders stand between the brackets, hence the 12 in the end message, and the song's
    // own row in 022 goes last. The REC key keeps the digits of the song: MOR00001 gives REC00001.
    // The ref is the rank of the bracket within the change, so a second song takes 2.
    return {kBegin,
            Ordre("023", id),
            Ordre("024", id),
            Ordre("024", "REC" + id.substr(3)),
            Ordre("026", id) + "<DeleteSoundFiles:1>",
            Ordre("029", id, 2),
            Ordre("031", id),
            Ordre("032", id),
            Ordre("027", id, 1),
            Ordre("047", "M" + id),
            Ordre("053", id, 1),
            Ordre("054", id, 1),
            Ordre("022", id),
            Fin(12, ref)};
}

// Two songs with category piles and sound rows, a third only in the piles,
// and the category CAT01 with its CATEG and CAT_3 rows.
class CategoryLists : public SequencesTest {
protected:
    void SetUp() override
    {
        SequencesTest::SetUp();
        for (const char *m : {"MOR00001", "MOR00002"})
            Inserer(22, Ligne(22, {{1, m}}));
        // MOR00001 has two pile rows so that the tests can see that only the first is sent.
        for (const char *p : {"MOR00001C1", "MOR00001C2", "MOR00003C1"})
            Inserer(24, Ligne(24, {{1, p}}));
        // The rows of MOR00001 are inserted on either side of one of MOR00002. The expected
        // sequences still list S1 then S2, so they follow the key and not the order of insertion.
        for (const char *s : {"MOR00001S1", "MOR00002S1", "MOR00001S2", "MOR00003S1"})
            Inserer(26, Ligne(26, {{1, s}}));
        // CATEGCAT02 belongs to the neighbouring category and must not appear in any sequence.
        for (const char *c : {"CATEGCAT01", "CAT_3CAT01", "CATEGCAT02"})
            Inserer(21, Ligne(21, {{1, c}}));
    }
    // Runs a context on CAT01 with a song list. The list has to be set on the call between
    // building it and running it. Sends and log are emptied first, so each run is checked alone,
    // but envoi.echecs is left as it is: a test sets its failures before calling this.
    engine::AppelContexte Liste(engine::ContexteEnvoi contexte, int16_t op, const std::string &liste)
    {
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(op, "CAT01");
        appel.ListeSongs = liste;
        contexte(appel);
        return appel;
    }
    // Returns the log lines of one context that name a song, cut after the context's name, as in
    // "1/3 |SongId: MOR00001".
    std::vector<std::string> LignesDuContexte(const std::string &nom)
    {
        std::vector<std::string> lignes;
        for (const std::string &l : LignesLog()) {
            const size_t p = l.find(nom + ": ");
            // The second condition drops the context's other lines, such as its Abandon line. A
            // refusal that quotes a SongId is kept, which is why the case with a leading blank
            // expects two lines.
            if (p != std::string::npos && l.find("|SongId: ") != std::string::npos)
                lignes.push_back(l.substr(p + nom.size() + 2));
        }
        return lignes;
    }
};

} // namespace

TEST_F(CategoryLists, EveryPieceBeforeTheLastCommaIsLoggedAndTheBlankOnesAreSkipped)
{
    // The total in the log is the number of commas. "MOR00001,MOR00002,MOR00003" has two, so it
    // gives 1/2 and 2/2 and the third song is dropped. An empty piece between two commas still
    // takes a number, but sends nothing.
    const struct {
        const char *liste;
        std::vector<std::string> lignes;
        std::vector<std::string> morceaux; // the song rows sent
    } cas[] = {
        {"MOR00001,MOR00002,MOR00003,",
         {"1/3 |SongId: MOR00001", "2/3 |SongId: MOR00002", "3/3 |SongId: MOR00003"},
         {"02 022 MOR00001", "02 022 MOR00002"}},
        {"MOR00001,MOR00002,MOR00003", {"1/2 |SongId: MOR00001", "2/2 |SongId: MOR00002"},
         {"02 022 MOR00001", "02 022 MOR00002"}},
        {"MOR00001", {}, {}},
        {"", {}, {}},
        {"MOR00001,,MOR00002,", {"1/3 |SongId: MOR00001", "2/3 |SongId: ", "3/3 |SongId: MOR00002"},
         {"02 022 MOR00001", "02 022 MOR00002"}},
        {"MOR00001,   ,", {"1/2 |SongId: MOR00001", "2/2 |SongId:    "}, {"02 022 MOR00001"}},
        // A piece is a key as it stands: with its leading blank it is longer than a SongId.
        {" MOR00001,",
         {"1/1 |SongId:  MOR00001", "SongId longer than 8 characters not sent |SongId:  MOR00001"},
         {}},
    };
    for (const auto &c : cas) {
        const engine::AppelContexte appel = Liste(Library_04_01_Categorie_Stack, 2, c.liste);
        EXPECT_EQ(LignesDuContexte("Library_04_01_Categorie_Stack"), c.lignes) << c.liste;
        std::vector<std::string> morceaux;
        for (const std::string &r : envoi.Resumes())
            if (r.rfind("02 022", 0) == 0)
                morceaux.push_back(r);
        EXPECT_EQ(morceaux, c.morceaux) << c.liste;
        // The category rows go whatever the list held.
        const std::vector<std::string> r = envoi.Resumes();
        // Begin, two category rows and end make four messages at least. The check must be fatal,
        // because r.end() - 3 is not valid on a shorter vector.
        ASSERT_GE(r.size(), 4u);
        // The count in the end message leaves out the two brackets, hence size minus 2. The
        // category rows go as operation 03 although the change is an operation 2.
        EXPECT_EQ(std::vector<std::string>(r.end() - 3, r.end()),
                  (std::vector<std::string>{"03 021 CATEGCAT01", "03 021 CAT_3CAT01", Fin(r.size() - 2)}))
            << c.liste;
        // A song that is missing, blank or too long is passed over and does not fail the change.
        EXPECT_FALSE(appel.Abandon) << c.liste;
    }
}

TEST_F(CategoryLists, TheStackSendsEachSongWithItsFirstPileAndSoundsThenTheCategoryRowsAsAnUpdate)
{
    // MOR00003 stands in the middle of the list to show that a song without a row does not stop
    // the ones after it. MOR00002 has no pile row, and its sound row goes all the same.
    const engine::AppelContexte appel = Liste(Library_04_01_Categorie_Stack, 2, "MOR00001,MOR00003,MOR00002,");
    // MOR00003 is only in the piles and sounds: nothing of it goes.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   "02 022 MOR00001",
                                   "02 024 MOR00001C1",
                                   "02 026 MOR00001S1",
                                   "02 026 MOR00001S2",
                                   "02 022 MOR00002",
                                   "02 026 MOR00002S1",
                                   "03 021 CATEGCAT01",
                                   "03 021 CAT_3CAT01",
                                   Fin(8),
                               }));
    EXPECT_FALSE(appel.Abandon);
    // The brackets are checked too: each message of the change must carry the same tab, sheet and
    // station.
    for (const Datagramme &d : envoi.envois)
        EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation, "020203");
    EXPECT_FALSE(LogContient("Err:"));
    // An empty entry means that no transaction stays open once the context returns.
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(CategoryLists, AStackOrFolderChangeOtherThanAnInsertOrUpdateSendsOnlyItsBracket)
{
    // The song exists and has sound rows, so the empty bracket comes from the operation alone. For
    // the stack the category rows are held back as well.
    for (engine::ContexteEnvoi contexte : {Library_04_01_Categorie_Stack, Library_04_03_Categorie_ChangeFolder})
        for (int16_t op : {4, 0, 7}) {
            const engine::AppelContexte appel = Liste(contexte, op, "MOR00001,");
            EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)})) << op;
            EXPECT_FALSE(appel.Abandon);
        }
}

TEST_F(CategoryLists, AStackFailingMidListAbortsSendsNoCategoryRowAndFails)
{
    // Sends: begin, MOR00001's song, pile and two sounds, then MOR00002's song row fails.
    envoi.echecs = {6};
    // MOR00001 is listed again after the failing song. Its rows would appear a second time if the
    // loop went on, so their absence shows that the list stops at the failure.
    const engine::AppelContexte appel = Liste(Library_04_01_Categorie_Stack, 3, "MOR00001,MOR00002,MOR00001,");
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   "03 022 MOR00001",
                                   "03 024 MOR00001C1",
                                   "03 026 MOR00001S1",
                                   "03 026 MOR00001S2",
                                   "03 022 MOR00002",
                                   kAbort,
                               }));
    EXPECT_TRUE(appel.Abandon);
    // The change reports no reference, although several of its rows were sent before the failure.
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    EXPECT_TRUE(LogContient("Library_04_01_Categorie_Stack: Abandon = True"));
    // The abort must also clear the open transaction, as the end message does.
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(CategoryLists, TheAbortKeepsTheFailureWhateverItsOwnSendGave)
{
    // Send 3 is the second sound row and send 4 is the abort itself. The first set lets the abort
    // succeed and the second makes it fail too; the change must be reported as failed in both.
    for (const std::set<size_t> &echecs : {std::set<size_t>{3}, std::set<size_t>{3, 4}}) {
        envoi.echecs = echecs;
        // A failed sound row: the walk goes on to the next one, the list ends after the song.
        const engine::AppelContexte appel = Liste(Library_04_03_Categorie_ChangeFolder, 2, "MOR00001,MOR00002,");
        // MOR00002 has a sound row that would be sent if the list went on to its second song.
        EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 026 MOR00001S1", "02 026 MOR00001S2", kAbort}))
            << echecs.size();
        EXPECT_TRUE(appel.Abandon) << echecs.size();
        EXPECT_TRUE(LogContient("Library_04_03_Categorie_ChangeFolder: Abandon = True"));
    }
}

TEST_F(CategoryLists, TheFolderContextSendsEachSongsSoundRowsAndStopsAtTheNextSong)
{
    // In key order MOR00002S1 comes right after MOR00001S2. It is expected once, from its own
    // song; a walk that ran past the first song would send it twice. Unlike the stack, this
    // context sends no song, pile or category row.
    const engine::AppelContexte appel = Liste(Library_04_03_Categorie_ChangeFolder, 3, "MOR00001,MOR00002,");
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "03 026 MOR00001S1", "03 026 MOR00001S2",
                                                         "03 026 MOR00002S1", Fin(3)}));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(CategoryLists, TheDeleteContextDeletesEachSongInItsBracketThenBracketsTheCategoryRows)
{
    // The operation of the change is not used.
    for (int16_t op : {4, 3}) {
        const engine::AppelContexte appel = Liste(Library_04_02_Categorie_Delete, op, "MOR00001,,MOR00002,");
        std::vector<std::string> attendus = SongSupprime("MOR00001", 1);
        const std::vector<std::string> second = SongSupprime("MOR00002", 2);
        attendus.insert(attendus.end(), second.begin(), second.end());
        // The category rows get a bracket of their own, the third of the change, with two rows in
        // it. They go as updates and not as delete orders.
        attendus.insert(attendus.end(), {kBegin, "03 021 CATEGCAT01", "03 021 CAT_3CAT01", Fin(2, 3)});
        EXPECT_EQ(envoi.Resumes(), attendus) << op;
        EXPECT_FALSE(appel.Abandon);
        // One reference is kept for each bracket, in the order sent.
        EXPECT_EQ(appel.RefsEnvoyees, (std::vector<std::string>{"R7-1", "R7-2", "R7-3"}));
        for (const Datagramme &d : envoi.envois)
            EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation, "020203");
        // The blank piece is numbered 2/3 in the log but opens no bracket, so the second song
        // still takes reference 2.
        EXPECT_EQ(LignesDuContexte("Library_04_02_Categorie_Delete"),
                  (std::vector<std::string>{"1/3 |SongId: MOR00001", "2/3 |SongId: ", "3/3 |SongId: MOR00002"}));
        EXPECT_EQ(TransactionEnCours[1], "");
    }
}

TEST_F(CategoryLists, AnEmptyListStillBracketsTheCategoryRowsOfTheDeletion)
{
    const engine::AppelContexte appel = Liste(Library_04_02_Categorie_Delete, 4, "");
    // With no song before it, the category bracket is the first and only one.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "03 021 CATEGCAT01", "03 021 CAT_3CAT01", Fin(2)}));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(CategoryLists, ASongThatFailsEndsTheDeletionWithoutTheCategoryRows)
{
    // The second order of the first song fails.
    envoi.echecs = {3};
    // Send 3 is the order on 024. Unlike the stack, the failed bracket gets neither an end nor an
    // abort message, and the second song is not started.
    const engine::AppelContexte appel = Liste(Library_04_02_Categorie_Delete, 4, "MOR00001,MOR00002,");
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("023", "MOR00001"), Ordre("024", "MOR00001")}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    // The transaction is cleared even though no closing message was sent.
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(CategoryLists, TheSingleRowReadsOfTheListsReportNoStatus)
{
    for (int16_t fic : {22, 24, 21}) {
        // Declared inside the loop, so each spy lasts for one pass and watches one file: the
        // songs, the piles, then the lookup rows.
        MagasinEspion magasin(fic, 5, 6);
        const engine::AppelContexte appel = Liste(Library_04_01_Categorie_Stack, 2, "MOR00001,");
        EXPECT_TRUE(magasin.erreurs.empty()) << fic;
        EXPECT_FALSE(appel.Abandon) << fic;
    }
    // A song whose row cannot be read is passed over with its pile and sounds.
    MagasinEspion magasin(22, 5, 6);
    Liste(Library_04_01_Categorie_Stack, 2, "MOR00001,");
    // The bracket still ends normally with its two category rows: a song row that cannot be read
    // is treated like a song that does not exist.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "03 021 CATEGCAT01", "03 021 CAT_3CAT01", Fin(2)}));
}

TEST_F(CategoryLists, AShortSongIdOrCategoryIsReadAsItsBlankPaddedKeyAndALongerOneIsRefused)
{
    // "MOR0004" is stored blank-padded; "MOR0004x" is another song whose rows must not go with it.
    for (const char *m : {"MOR0004 ", "MOR0004x"}) {
        // Both identifiers fill the eight characters of a SongId, so the pile and sound keys put
        // their suffix after the blank: "MOR0004 C1". Searching for the unpadded "MOR0004" would
        // also match the rows of MOR0004x.
        Inserer(22, Ligne(22, {{1, m}}));
        Inserer(24, Ligne(24, {{1, std::string(m) + "C1"}}));
        Inserer(26, Ligne(26, {{1, std::string(m) + "S1"}}));
    }
    // The same trap for a category, whose identifier takes five characters.
    for (const char *c : {"CATEGCAT1 ", "CATEGCAT1x"})
        Inserer(21, Ligne(21, {{1, c}}));
    const struct {
        const char *nom;
        engine::ContexteEnvoi contexte;
        std::string categorie, liste;
        // The expected texts drop the trailing blanks of a key, as in "02 022 MOR0004", but keep a
        // blank inside it. A song that is too long loses only its own rows, while a category that
        // is too long stops the change before the begin message.
        std::vector<std::string> attendus;
        // A null pointer means that the run must log no error at all.
        const char *erreur;
    } cas[] = {
        {"stack, short song", Library_04_01_Categorie_Stack, "CAT01", "MOR0004,",
         {kBegin, "02 022 MOR0004", "02 024 MOR0004 C1", "02 026 MOR0004 S1", "03 021 CATEGCAT01",
          "03 021 CAT_3CAT01", Fin(5)},
         nullptr},
        {"folder, short song", Library_04_03_Categorie_ChangeFolder, "CAT01", "MOR0004,",
         {kBegin, "02 026 MOR0004 S1", Fin(1)}, nullptr},
        {"stack, short category", Library_04_01_Categorie_Stack, "CAT1", "", {kBegin, "03 021 CATEGCAT1", Fin(1)},
         nullptr},
        {"delete, short category", Library_04_02_Categorie_Delete, "CAT1", "", {kBegin, "03 021 CATEGCAT1", Fin(1)},
         nullptr},
        {"stack, song longer than its key", Library_04_01_Categorie_Stack, "CAT01", "MOR00001x,",
         {kBegin, "03 021 CATEGCAT01", "03 021 CAT_3CAT01", Fin(2)},
         "Err: Library_04_01_Categorie_Stack: SongId longer than 8 characters not sent |SongId: MOR00001x"},
        {"stack, category longer than its key", Library_04_01_Categorie_Stack, "CAT01x", "MOR00001,", {},
         "Err: Library_04_01_Categorie_Stack: key blank or longer than 5 characters, change not sent |Cle: CAT01x"},
        {"delete, category longer than its key", Library_04_02_Categorie_Delete, "CAT01x", "MOR00001,", {},
         "Err: Library_04_02_Categorie_Delete: key blank or longer than 5 characters, change not sent |Cle: CAT01x"},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        ViderLog();
        // Built by hand because Liste fixes the category to CAT01.
        engine::AppelContexte appel = Appel(2, c.categorie);
        appel.ListeSongs = c.liste;
        c.contexte(appel);
        EXPECT_EQ(envoi.Resumes(), c.attendus) << c.nom;
        // A refused key is logged but does not count as a failed change.
        EXPECT_FALSE(appel.Abandon) << c.nom;
        if (c.erreur)
            EXPECT_TRUE(LogContient(c.erreur)) << c.nom;
        else
            EXPECT_FALSE(LogContient("Err:")) << c.nom;
    }
}
