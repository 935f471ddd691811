// The song context against the record manager's own files: golden datagram
// sequences for sending, deleting, a missing song and a failed sound row.
#include "ContextFixture.h"

#include "codec/Lib_Tandrel.h"
#include "codec/RecordStore.h"
#include "contexts/Lib_Contexte.h"
#include "foundation/Lib_Public.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using contexts::Library_01_SongId;

namespace {

// Two artists, a blank category, two subjects, two category piles, three
// sound rows and three podcast articles; a neighbouring song beside each.
class SongContext : public ContexteTest {
protected:
    void SetUp() override
    {
        ContexteTest::SetUp();
        // Artists sit at 9 and 14 and subjects at 114 and 119, five characters each. Position 69,
        // the category, is left blank, so no category row may be sent. The O at 459 is what lets
        // the podcast article go out.
        Inserer(22, Ligne(22, {{1, "MOR00001"}, {9, "ART01"}, {14, "ART02"}, {114, "SUJ01"}, {119, "SUJ02"},
                               {459, "O"}}));
        // The opposite case: a category at 69 and nothing at 459.
        Inserer(22, Ligne(22, {{1, "MOR00002"}, {9, "ART03"}, {69, "CAT01"}}));
        for (const char *a : {"ART01", "ART02", "ART03"})
            Inserer(20, Ligne(20, {{1, a}}));
        // Keys are a five-letter prefix followed by the code. THEMESUJ03 matches no subject of
        // either song and must never appear in a sequence.
        for (const char *c : {"THEMESUJ01", "THEMESUJ02", "THEMESUJ03", "CATEGCAT01"})
            Inserer(21, Ligne(21, {{1, c}}));
        // The neighbour's row is inserted between the song's two, so the expected order comes from
        // the key and not from insertion.
        for (const char *p : {"MOR00001P1", "MOR00002P3", "MOR00001P2"})
            Inserer(23, Ligne(23, {{1, p}}));
        // C2 also belongs to MOR00001, yet only C1 appears among the messages expected when the
        // song is sent.
        for (const char *p : {"MOR00001C1", "MOR00001C2", "MOR00002C3"})
            Inserer(24, Ligne(24, {{1, p}}));
        for (const char *s : {"MOR00001S1", "MOR00002S4", "MOR00001S2", "MOR00001S3"})
            Inserer(26, Ligne(26, {{1, s}}));
        // The song identifier is at 11 here, not at the start of the row, which is why the orders
        // for file 029 name key 2.
        Inserer(29, Ligne(29, {{1, "K000001"}, {11, "MOR00001"}}));
        Inserer(29, Ligne(29, {{1, "K000002"}, {11, "MOR00002"}}));
        for (const char *p : {"MOR00001001", "MOR00001002", "MOR00002001"})
            Inserer(31, Ligne(31, {{1, p}}));
        for (const char *p : {"MOR0000101", "MOR0000201"})
            Inserer(32, Ligne(32, {{1, p}}));
        // Key 1 is characters 9-29, the SongId at 22-29: the highest key 1
        // of the song is the second article; the fourth belongs to another song.
        for (const char *a : {"ART000012024010100000MOR00001", "ART000022024030100000MOR00001",
                              "ART000032024020100000MOR00001", "ART000042025010100000MOR00002"})
            Inserer(44, Ligne(44, {{1, a}}));
    }
};

} // namespace

TEST_F(SongContext, SendingTheSongSendsEveryRowThatHangsOnItInOrder)
{
    // Operations 2 and 3 take the same steps; only the operation code in front of the rows
    // differs. The orders stay the same for both.
    for (int16_t op : {2, 3}) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(op, "MOR00001");
        Library_01_SongId(appel);
        const std::string o = "0" + std::to_string(op);
        // Files 023, 029, 031 and 032 get a delete order before their rows, so rows the target
        // holds from earlier go first; 022, 020, 021, 024, 026 and 044 are sent without one. The
        // end message counts what lies between the brackets: 22 datagrams less begin and end make
        // 20.
        EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                       kBegin,
                                       o + " 022 MOR00001ART01ART02",
                                       o + " 020 ART01",
                                       o + " 020 ART02",
                                       o + " 021 THEMESUJ01",
                                       o + " 021 THEMESUJ02",
                                       Ordre("023", "MOR00001", 0),
                                       o + " 023 MOR00001P1",
                                       o + " 023 MOR00001P2",
                                       o + " 024 MOR00001C1",
                                       o + " 026 MOR00001S1",
                                       o + " 026 MOR00001S2",
                                       o + " 026 MOR00001S3",
                                       Ordre("029", "MOR00001", 2),
                                       o + " 029 K000001   MOR00001",
                                       Ordre("031", "MOR00001", 0),
                                       o + " 031 MOR00001001",
                                       o + " 031 MOR00001002",
                                       Ordre("032", "MOR00001", 0),
                                       o + " 032 MOR0000101",
                                       o + " 044 ART000022024030100000MOR00001",
                                       Fin(20),
                                   }))
            << "operation " << op;
        EXPECT_FALSE(appel.Abandon);
        // The reference is noted only once the change has gone out whole; a failed change leaves
        // this list empty.
        EXPECT_EQ(appel.RefsEnvoyees, std::vector<std::string>{"R7-1"});
    }
}

TEST_F(SongContext, EveryMessageGoesToThePeerWithTheMusicHeaderAndIsJournalled)
{
    engine::AppelContexte appel = Appel(2, "MOR00001");
    Library_01_SongId(appel);
    // The loop indexes the journal with the datagram count, so a shorter journal must stop the
    // test here.
    ASSERT_EQ(journal.lignes.size(), envoi.envois.size());
    for (size_t i = 0; i < envoi.envois.size(); ++i) {
        const Datagramme &d = envoi.envois[i];
        const LigneJournal &j = journal.lignes[i];
        EXPECT_EQ(d.NoTandrel, 1);
        EXPECT_EQ(d.Adresse, "127.0.0.3");
        EXPECT_EQ(d.Port, 200);
        // Tab, sheet and station joined: 02, 02 and 03. The journal line below keeps its own
        // numbers, 0, 2 and 1, so the two must not be compared with each other.
        EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation, "020203") << i;
        // The datagram pads the nine-character GUID with zeros to 36 characters, while the journal
        // keeps it unpadded.
        EXPECT_EQ(d.GUID, "GUID-0001" + std::string(27, '0'));
        EXPECT_EQ(std::tie(j.NoTab, j.NoSheet, j.NoStation), std::make_tuple(0, 2, 1)) << i;
        EXPECT_EQ(j.GUID, "GUID-0001");
        EXPECT_EQ(j.Data, d.Texte) << i;
        // Begin and end carry dashes instead of a file number, and the journal stores -1 for them.
        // The test for dashes comes first because std::stoi would throw on them.
        EXPECT_EQ(j.NoFic, d.Fic == "---" ? -1 : std::stoi(d.Fic)) << i;
        EXPECT_EQ(j.OP, std::stoi(d.OP)) << i;
        EXPECT_EQ(j.Appelant, d.Appelant) << i;
    }
    // Bracket messages name the context and then the transaction routine that sent them; a row
    // names the context alone.
    EXPECT_EQ(envoi.envois.front().Appelant, "Lib_Contexte:Library_01_SongId>Lib_Contexte:TransactionBegin:A");
    EXPECT_EQ(envoi.envois.back().Appelant, "Lib_Contexte:Library_01_SongId>Lib_Contexte:TransactionEnd:A");
    EXPECT_EQ(envoi.envois[1].Appelant, "Lib_Contexte:Library_01_SongId:A");
}

TEST_F(SongContext, WithoutPodcastIndicatorNoArticleIsRead)
{
    engine::AppelContexte appel = Appel(2, "MOR00002");
    Library_01_SongId(appel);
    const std::vector<std::string> r = envoi.Resumes();
    EXPECT_EQ(r[1], "02 022 MOR00002ART03");
    EXPECT_EQ(r[2], "02 020 ART03");
    // The category rows of a non-blank category, CATEG only found.
    EXPECT_EQ(r[3], "02 021 CATEGCAT01");
    // rfind from position 0 is a starts-with test. The store does hold an article of MOR00002, so
    // the zero comes from the blank indicator and not from missing data.
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string &s) { return s.rfind("02 044", 0) == 0; }), 0);
    // Thirteen is the song, one artist, one category, one row each from 023, 024, 026, 029, 031
    // and 032, and the four delete orders.
    EXPECT_EQ(r.back(), Fin(13));
}

TEST_F(SongContext, DeletingTheSongSendsItsOrdersInTableOrderWithOneOrderPerArticle)
{
    engine::AppelContexte appel = Appel(4, "MOR00001");
    Library_01_SongId(appel);
    // The dependent rows go first and the song row last. File 024 gets a second order with the
    // first three letters replaced by REC, and 047 takes the identifier behind an M. The articles
    // are deleted one by one by their own eight-character identifiers, three here, which brings
    // the twelve fixed orders to 15.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   Ordre("023", "MOR00001", 0),
                                   Ordre("024", "MOR00001", 0),
                                   Ordre("024", "REC00001", 0),
                                   Ordre("026", "MOR00001", 0, "<DeleteSoundFiles:1>"),
                                   Ordre("029", "MOR00001", 2),
                                   Ordre("031", "MOR00001", 0),
                                   Ordre("032", "MOR00001", 0),
                                   Ordre("027", "MOR00001", 1),
                                   Ordre("044", "ART00001", 0),
                                   Ordre("044", "ART00002", 0),
                                   Ordre("044", "ART00003", 0),
                                   Ordre("047", "MMOR00001", 0),
                                   Ordre("053", "MOR00001", 1),
                                   Ordre("054", "MOR00001", 1),
                                   Ordre("022", "MOR00001", 0),
                                   Fin(15),
                               }));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(SongContext, DeletingASongWithoutArticlesSendsTheTwelveOtherOrders)
{
    // This song has no row in file 022 either, so a deletion does not depend on finding the song.
    engine::AppelContexte appel = Appel(4, "MOR00003");
    Library_01_SongId(appel);
    const std::vector<std::string> r = envoi.Resumes();
    ASSERT_EQ(r.size(), 14u);
    // The orders for 027 and 047 are neighbours here, which shows that nothing was sent for 044
    // between them.
    EXPECT_EQ(r[8], Ordre("027", "MOR00003", 1));
    EXPECT_EQ(r[9], Ordre("047", "MMOR00003", 0));
    EXPECT_EQ(r.back(), Fin(12));
}

TEST_F(SongContext, AMissingSongClosesTheChangeWithAnEmptyBracket)
{
    // Departure on purpose: giving up would send a change of a song that is gone again for ever.
    engine::AppelContexte appel = Appel(2, "MOR00009");
    Library_01_SongId(appel);
    // A bracket that counts zero messages is still a complete change, so the context ends without
    // giving up and only a warning is logged.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)}));
    EXPECT_FALSE(appel.Abandon);
    EXPECT_TRUE(LogContient("Warning: Library_01_SongId: GLIM022 not found |Cle: MOR00009"));
    EXPECT_FALSE(LogContient("Abandon"));
    EXPECT_EQ(contexts::TransactionEnCours[1], "");
}

TEST_F(SongContext, AFailedSoundRowFailsTheChangeAlthoughTheNextRowLeft)
{
    // Sends: begin, song, 2 artists, 2 subjects, 023 order and 2 rows, 024 row, sound rows at 11, 12, 13.
    envoi.echecs = {12};
    engine::AppelContexte appel = Appel(2, "MOR00001");
    Library_01_SongId(appel);
    const std::vector<std::string> r = envoi.Resumes();
    // The sound walk goes on to its last row after the failure, and only then does the context
    // stop: the order for 029, which would be send 14, never leaves.
    ASSERT_EQ(r.size(), 13u);
    EXPECT_EQ(r[11], "02 026 MOR00001S2");
    EXPECT_EQ(r[12], "02 026 MOR00001S3");
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(appel.RefsEnvoyees.empty());
    // The failed datagram is journalled like the others.
    EXPECT_EQ(journal.lignes.size(), 13u);
    EXPECT_TRUE(LogContient("Library_01_SongId: Abandon = True"));
    EXPECT_EQ(contexts::TransactionEnCours[1], "");
}

TEST_F(SongContext, AFailureAnywhereStopsTheStepsAndWithholdsTheEnd)
{
    // Each failing send: how many datagrams went out in all.
    const struct {
        size_t echec;
        size_t envoyes;
    } cas[] = {{1, 1}, {2, 2}, {3, 3}, {7, 7}, {8, 8}, {13, 13}, {14, 14}, {21, 21}};
    for (const auto &c : cas) {
        // Failure positions count from this clearing, so each case starts again at 1.
        envoi.envois.clear();
        envoi.echecs = {c.echec};
        engine::AppelContexte appel = Appel(2, "MOR00001");
        Library_01_SongId(appel);
        EXPECT_EQ(envoi.envois.size(), c.envoyes) << "send " << c.echec;
        EXPECT_TRUE(appel.Abandon) << "send " << c.echec;
    }
    // The end message itself.
    envoi.envois.clear();
    // All 22 datagrams have left by then, yet a failed end still fails the change.
    envoi.echecs = {22};
    engine::AppelContexte appel = Appel(2, "MOR00001");
    Library_01_SongId(appel);
    EXPECT_EQ(envoi.envois.size(), 22u);
    EXPECT_TRUE(appel.Abandon);
}

TEST_F(SongContext, ABeginMeetingAnotherGuidRemovesOnlyThatGuidsRowsOfItsGridAndSheet)
{
    // The call carries GUID-0001, so the begin finds a foreign GUID in slot 1 and removes its
    // journal rows for tab 0 and sheet 2. Slot 2 must come through untouched.
    contexts::TransactionEnCours[1] = "GUID-OLD";
    contexts::TransactionEnCours[2] = "GUID-OTHER";
    engine::AppelContexte appel = Appel(7, "MOR00001");
    Library_01_SongId(appel);
    EXPECT_EQ(journal.suppressions, (std::vector<std::tuple<int16_t, int16_t, std::string>>{{0, 2, "GUID-OLD"}}));
    EXPECT_TRUE(LogContient(
        "===== OP: Begin Transaction |Sub: Lib_Contexte:Library_01_SongId>Lib_Contexte:TransactionBegin"));
    EXPECT_EQ(contexts::TransactionEnCours[1], "");
    EXPECT_EQ(contexts::TransactionEnCours[2], "GUID-OTHER");

    // The same GUID (a nested context) removes nothing.
    journal.suppressions.clear();
    ViderLog();
    // The first run emptied the slot, so it is set again by hand, this time to the GUID of the
    // call itself.
    contexts::TransactionEnCours[1] = "GUID-0001";
    Library_01_SongId(appel);
    EXPECT_TRUE(journal.suppressions.empty());
    EXPECT_FALSE(LogContient("===== OP: Begin Transaction"));
}

TEST_F(SongContext, ASevenCharacterSongIdIsReadExactlyAndItsOrdersSpareEveryNeighbour)
{
    // "ABC1234" is stored blank-padded; "ABC1234x" is another song.
    for (const char *songId : {"ABC1234 ", "ABC1234x"}) {
        // Both identifiers are eight characters and differ only in the last, blank against x. A
        // search on the seven visible characters alone would match both songs.
        const std::string id = songId;
        Inserer(22, Ligne(22, {{1, id}}));
        Inserer(23, Ligne(23, {{1, id + "P1"}}));
        Inserer(26, Ligne(26, {{1, id + "S1"}}));
        Inserer(31, Ligne(31, {{1, id + "001"}}));
        Inserer(32, Ligne(32, {{1, id + "01"}}));
    }
    // Collects the songs that still have rows in a file, in key order. Only keys starting with
    // ABC1234 count, so the rows from SetUp do not disturb the result.
    const auto cles = [](int16_t noFic) {
        std::vector<std::string> r;
        // A key of zero bytes sorts before the stored keys, so the first read lands on the first
        // record. Each successful read leaves the key it found in this string, and a status other
        // than 0 ends the loop.
        std::string cle(64, '\0');
        for (int16_t op = btrop::LireSupOuEgal; codec::Store().Call(op, cle, 0, noFic, 1, "Test") == 0;
             op = btrop::LireSuivant)
            if (cle.rfind("ABC1234", 0) == 0)
                r.push_back(cle.substr(0, 8));
        return r;
    };
    // The context is given seven characters, but its orders must carry the blank as the eighth.
    // REC1234 keeps that blank too, since only the first three letters change.
    const struct {
        int16_t op;
        std::vector<std::string> corps;
    } cas[] = {
        {2,
         {"02 022 ABC1234", Ordre("023", "ABC1234 "), "02 023 ABC1234 P1", "02 026 ABC1234 S1", Ordre("029", "ABC1234 ", 2),
          Ordre("031", "ABC1234 "), "02 031 ABC1234 001", Ordre("032", "ABC1234 "), "02 032 ABC1234 01"}},
        {4,
         {Ordre("023", "ABC1234 "), Ordre("024", "ABC1234 "), Ordre("024", "REC1234 "),
          Ordre("026", "ABC1234 ", 0, "<DeleteSoundFiles:1>"), Ordre("029", "ABC1234 ", 2), Ordre("031", "ABC1234 "),
          Ordre("032", "ABC1234 "), Ordre("027", "ABC1234 ", 1), Ordre("047", "MABC1234 "), Ordre("053", "ABC1234 ", 1),
          Ordre("054", "ABC1234 ", 1), Ordre("022", "ABC1234 ")}},
    };
    for (const auto &c : cas) {
        // The deletion is the last case, so after the loop only its datagrams remain, and these
        // are the orders replayed on the store below.
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(c.op, "ABC1234");
        Library_01_SongId(appel);
        // The count in the end message follows from the length of the expected list, so adding a
        // message to a case needs no second change.
        EXPECT_EQ(envoi.Resumes(), Avec(Avec({kBegin}, c.corps), {Fin(static_cast<int>(c.corps.size()))})) << c.op;
        EXPECT_FALSE(appel.Abandon) << c.op;
        EXPECT_FALSE(LogContient("Err:")) << c.op;
    }
    // The target applies each order as its key-range delete: the neighbour keeps every row.
    for (const Datagramme &d : envoi.envois)
        if (d.OP == "04")
            ASSERT_TRUE(GLIMxxxDelete(1, ExtraireBalise(d.Texte, "<CleInf:", ""), ExtraireBalise(d.Texte, "<CleSup:", ""),
                                      0, static_cast<int16_t>(std::stoi(ExtraireBalise(d.Texte, "<NoCle:", ""))),
                                      static_cast<int16_t>(std::stoi(d.Fic)), "Test"))
                << d.Texte;
    // These are the five files where both songs were given rows. The blank-padded song must be
    // gone from each of them, with exactly one row of the neighbour left.
    for (int16_t noFic : {22, 23, 26, 31, 32})
        EXPECT_EQ(cles(noFic), std::vector<std::string>{"ABC1234x"}) << noFic;
}
