// The advertising contexts against the record manager's own files: golden
// datagram sequences for the reference tables, the client's campaigns, the
// campaigns, messages, spots, templates and promotions, and their failures.
#include "ContextFixture.h"

#include "codec/StationPairs.h"
#include "contexts/Etapes.h"
#include "contexts/Lib_Contexte.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <gtest/gtest.h>

using namespace testing_contexts;
using namespace contexts;

namespace {

// Two clients with three campaigns, their messages and dates, and the sounds
// of three songs; a neighbour beside each object.
class AdvertisingContexts : public ContexteTest {
protected:
    // The base SetUp opens this list through the virtual call, so it must hold each file that the
    // inserts below write to.
    std::vector<int16_t> Fichiers() const override { return {1, 2, 3, 4, 5, 6, 7, 26, 32}; }
    void SetUp() override
    {
        // Must come first: it opens the files that Inserer writes to. The campaigns, messages,
        // dates and sounds below go in out of key order, so an expected sequence in key order
        // shows that a context walks by key and not by order of insertion.
        ContexteTest::SetUp();
        for (const char *c : {"COM00001", "COM00002"})
            Inserer(1, Ligne(1, {{1, c}}));
        for (const char *s : {"SEC0000001", "SEC0000002"})
            Inserer(2, Ligne(2, {{1, s}}));
        for (const char *c : {"CLI00001", "CLI00002"})
            Inserer(3, Ligne(3, {{1, c}}));
        for (const char *p : {"PRO0000001", "PRO0000002"})
            Inserer(4, Ligne(4, {{1, p}}));
        // Key 1 is the client and the campaign (characters 3-16), key 2 the campaign.
        for (const char *c : {"01CLI00001CAMP02", "01CLI00002CAMP03", "01CLI00001CAMP01"})
            Inserer(5, Ligne(5, {{1, c}}));
        // The first six characters are the campaign: CAMP01 has two messages and CAMP02 one. The
        // rows of GLIM007 below begin with the eight characters of the message; CAMP0101 has three
        // of them, CAMP0102 and CAMP0201 one each.
        for (const char *m : {"CAMP0102", "CAMP0101", "CAMP0201"})
            Inserer(6, Ligne(6, {{1, m}}));
        for (const char *d : {"CAMP01012026010300001", "CAMP01012026010100001", "CAMP01022026010100001",
                              "CAMP01012026010200001", "CAMP02012026010100001"})
            Inserer(7, Ligne(7, {{1, d}}));
        // The SongIds differ in what they have: MOR00001 has two rows here and three in GLIM032,
        // MOR00002 one in each, and MOR00004 none here but one in GLIM032. The tests on sounds
        // rest on these differences.
        for (const char *s : {"MOR00001S1", "MOR00002S1", "MOR00001S2"})
            Inserer(26, Ligne(26, {{1, s}}));
        for (const char *i : {"MOR0000102", "MOR0000201", "MOR0000101", "MOR0000103", "MOR0000401"})
            Inserer(32, Ligne(32, {{1, i}}));
    }
    // Hides the base method rather than overriding it, to add the list of SongIds. In that list
    // each SongId is closed by a comma, the last one included.
    engine::AppelContexte Appel(int16_t op, const std::string &cle, const std::string &songs = {}) const
    {
        engine::AppelContexte a = ContexteTest::Appel(op, cle);
        a.ListeSongs = songs;
        return a;
    }
    // Grid and sheet of each send, begin and end messages included: "03" and "05" give "0305".
    std::vector<std::string> Feuilles() const
    {
        std::vector<std::string> f;
        for (const Datagramme &d : envoi.envois)
            f.push_back(d.NoTab + d.NoSheet);
        return f;
    }
    // The letter codes of the data and order sends.
    std::vector<std::string> Sites() const
    {
        // Keeps what follows the last colon of the caller, so
        // "Lib_Contexte:Library_54_ProduitId:A" gives "A". Begin and end messages carry "---" as
        // their file and are passed over.
        std::vector<std::string> s;
        for (const Datagramme &d : envoi.envois)
            if (d.Fic != "---")
                s.push_back(d.Appelant.substr(d.Appelant.rfind(':') + 1));
        return s;
    }
};

// Turns a definition into a plain function with the signature of the Library_ contexts, so a test
// can run a definition of its own through Executer.
template <const DefinitionContexte &D>
void Contexte_(engine::AppelContexte &a)
{
    Executer(D, a);
}

// Each campaign of a client sent by the campaign context, which reads
// GLIM005 on another key in between.
constexpr Etape kCampagnesLues[] = {{.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 1, .Action = ParLigne::Imbriquer,
                                     .Extrait = {11, 6}, .Operation = 3, .Sous_contexte = Library_55_CampagneId}};
// The extract {11, 6} makes the nested key: from "01CLI00001CAMP01" it takes the six characters
// from position 11, "CAMP01". The nested operation is fixed at 3, whatever operation the outer
// call has.
constexpr DefinitionContexte kCampagnesDuClient{.Nom = "Test_Campagnes", .Grille = 1, .Feuille = 5,
                                                .Envoi = kCampagnesLues};

} // namespace

TEST_F(AdvertisingContexts, DeletingAClientDeletesEachOfItsCampaignsInItsOwnBracketFirst)
{
    engine::AppelContexte appel = Appel(4, "CLI00001");
    Library_53_ClientId(appel);
    // The client's bracket opens first and closes last, so two begins stand in a row and the
    // references follow the order of closing: R7-1 and R7-2 for the campaigns, R7-3 for the
    // client. The last end counts 1, as the campaigns' orders belong to their own brackets. CAMP03
    // belongs to the other client and must not appear.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   kBegin,
                                   Ordre("007", "CAMP01", 0),
                                   Ordre("006", "CAMP01", 0),
                                   Ordre("005", "CAMP01", 2),
                                   Fin(3, 1),
                                   kBegin,
                                   Ordre("007", "CAMP02", 0),
                                   Ordre("006", "CAMP02", 0),
                                   Ordre("005", "CAMP02", 2),
                                   Fin(3, 2),
                                   Ordre("003", "CLI00001", 0),
                                   Fin(1, 3),
                               }));
    // Thirteen sends: the client's begin, five for each of the two campaigns on the campaign
    // sheet, then the client's order and end back on its own sheet.
    EXPECT_EQ(Feuilles(), (std::vector<std::string>{"0305", "0302", "0302", "0302", "0302", "0302", "0302", "0302",
                                                    "0302", "0302", "0302", "0305", "0305"}));
    // The GUID of the call has 9 characters and its header field 36, so 27 zeros fill it up. The
    // nested brackets carry the client's GUID as well.
    for (const Datagramme &d : envoi.envois)
        EXPECT_EQ(d.GUID, "GUID-0001" + std::string(27, '0'));
    EXPECT_EQ(appel.RefsEnvoyees, (std::vector<std::string>{"R7-1", "R7-2", "R7-3"}));
    EXPECT_FALSE(appel.Abandon);
    // Index 1 is the link, NoTandrel in Appel. The nested ends must not leave a transaction behind
    // once the outer one has closed.
    EXPECT_EQ(TransactionEnCours[1], "");
    // The campaign's journal rows go into the "Campagne" sheet.
    EXPECT_EQ(std::tie(journal.lignes[2].NoTab, journal.lignes[2].NoSheet), std::make_tuple(int16_t(1), int16_t(2)));
}

TEST_F(AdvertisingContexts, AWalkCallingANestedContextPerRowKeepsItsPlaceWhenTheNestedOneReadsTheSameFile)
{
    // The outer walk follows key 1 of GLIM005 while the nested context looks its campaign up in
    // the same file by another key. A walk that did not find its place again would skip CAMP02 or
    // send a campaign twice.
    engine::AppelContexte appel = Appel(2, "CLI00001");
    Contexte_<kCampagnesDuClient>(appel);
    // The outer context sends no row of its own, so its end counts 0 and still takes the third
    // reference. The rows carry 03 from the nested operation although the call was made with 2.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, kBegin, "03 005 01CLI00001CAMP01", Fin(1, 1), kBegin,
                                                         "03 005 01CLI00001CAMP02", Fin(1, 2), Fin(0, 3)}));
}

TEST_F(AdvertisingContexts, AFailureInsideAClientsCampaignStopsTheClient)
{
    // Counted over both brackets: 1 is the client's begin, 2 the campaign's begin, 3 the order on
    // GLIM007 and 4 the order on GLIM006. After it come no order on GLIM005, no end for either
    // bracket, and no CAMP02.
    envoi.echecs = {4};
    engine::AppelContexte appel = Appel(4, "CLI00001");
    Library_53_ClientId(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, kBegin, Ordre("007", "CAMP01", 0),
                                                         Ordre("006", "CAMP01", 0)}));
    EXPECT_TRUE(appel.Abandon);
    // Both levels log the failure, the nested context and the client that called it, and the
    // link's transaction is emptied although no end was sent.
    EXPECT_TRUE(LogContient("Library_55_CampagneId: Abandon = True"));
    EXPECT_TRUE(LogContient("Library_53_ClientId: Abandon = True"));
    EXPECT_EQ(TransactionEnCours[1], "");
}

TEST_F(AdvertisingContexts, TheReferenceTablesSendTheirRowOrTheirOrderOnTheirSheet)
{
    // An empty corps means that the bracket is still opened and closed, with a count of 0:
    // PRO0000009 has no row to send, and operation 7 sends nothing for a client. CLI00009 has no
    // campaign, so its deletion comes down to its own order.
    const struct {
        void (*contexte)(engine::AppelContexte &);
        int16_t op;
        const char *cle;
        std::vector<std::string> corps;
        const char *feuille;
    } cas[] = {
        {Library_51_CommercialId, 4, "COM00001", {Ordre("001", "COM00001", 0)}, "0307"},
        {Library_52_SecteurId, 4, "SEC0000001", {Ordre("002", "SEC0000001", 0)}, "0308"},
        {Library_54_ProduitId, 4, "PRO0000001", {Ordre("004", "PRO0000001", 0)}, "0306"},
        {Library_53_ClientId, 4, "CLI00009", {Ordre("003", "CLI00009", 0)}, "0305"},
        // A deleted object that the source no longer has is deleted all the same.
        {Library_51_CommercialId, 4, "COM00009", {Ordre("001", "COM00009", 0)}, "0307"},
        {Library_51_CommercialId, 2, "COM00002", {"02 001 COM00002"}, "0307"},
        {Library_52_SecteurId, 3, "SEC0000002", {"03 002 SEC0000002"}, "0308"},
        {Library_54_ProduitId, 3, "PRO0000001", {"03 004 PRO0000001"}, "0306"},
        // A client's update sends its own row, not its campaigns.
        {Library_53_ClientId, 3, "CLI00001", {"03 003 CLI00001"}, "0305"},
        {Library_54_ProduitId, 2, "PRO0000009", {}, "0306"},
        {Library_53_ClientId, 7, "CLI00001", {}, "0305"},
    };
    for (const auto &c : cas) {
        // The recorder lives as long as the test, so each case starts by emptying it. Each case
        // also makes a new call, which is why its end carries reference 1 again.
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(c.op, c.cle);
        c.contexte(appel);
        std::vector<std::string> attendu{kBegin};
        attendu.insert(attendu.end(), c.corps.begin(), c.corps.end());
        attendu.push_back(Fin(static_cast<int>(c.corps.size())));
        EXPECT_EQ(envoi.Resumes(), attendu) << c.cle << " " << c.op;
        // The begin and end messages must be on the object's sheet too, hence one expected value
        // per datagram and not per row.
        EXPECT_EQ(Feuilles(), std::vector<std::string>(attendu.size(), c.feuille)) << c.cle;
        EXPECT_FALSE(appel.Abandon);
    }
}

TEST_F(AdvertisingContexts, AProductUpdateJournalsItsRowOnTheProductSheet)
{
    engine::AppelContexte appel = Appel(3, "PRO0000001");
    Library_54_ProduitId(appel);
    // An assertion and not an expectation, since the next line indexes the second send.
    ASSERT_EQ(envoi.envois.size(), 3u);
    const Datagramme &d = envoi.envois[1];
    // Grid 03, sheet 06, station 03 and file 004, then operation 03, written apart. The journal
    // row checked below agrees on sheet, file and operation, but has 1 as its grid and its
    // station.
    EXPECT_EQ(d.NoTab + d.NoSheet + d.NoStation + d.Fic + d.OP, "030603004" "03");
    EXPECT_EQ(d.Texte.substr(0, 10), "PRO0000001");
    EXPECT_EQ(d.Appelant, "Lib_Contexte:Library_54_ProduitId:A");
    ASSERT_EQ(journal.lignes.size(), 3u);
    const LigneJournal &j = journal.lignes[1];
    EXPECT_EQ(std::tie(j.NoTab, j.NoSheet, j.NoStation, j.NoFic, j.OP),
              std::make_tuple(int16_t(1), int16_t(6), int16_t(1), int16_t(4), int16_t(3)));
    EXPECT_EQ(j.Data, d.Texte);
}

TEST_F(AdvertisingContexts, DeletingACampaignOrATemplateSendsThreeOrdersAndReadsNothing)
{
    // A message identifier on the 6 characters of GLIM005's key 2 goes cut to
    // them, as a target reads it: a target refuses a bound longer than its key.
    const struct {
        void (*contexte)(engine::AppelContexte &);
        const char *cle;
        const char *feuille;
    } cas[] = {{Library_55_CampagneId, "CAMP01", "0302"},
               {Library_59_CanevasId, "CAMP0101", "0304"},
               {Library_58_PromotionId, "CAMP0101", "0309"}};
    for (const auto &c : cas) {
        envoi.envois.clear();
        // Built inside the loop, so the counts start from nothing for each case and the program's
        // store is back before the next one.
        MagasinEspion magasin;
        engine::AppelContexte appel = Appel(4, c.cle);
        c.contexte(appel);
        // For "CAMP0101" the orders on GLIM007 and GLIM006 keep all eight characters and the one
        // on GLIM005 is bounded by "CAMP01". "CAMP01" itself is already six long and stays as it
        // is.
        EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("007", c.cle, 0), Ordre("006", c.cle, 0),
                                                             Ordre("005", std::string(c.cle).substr(0, 6), 2), Fin(3)}))
            << c.cle;
        EXPECT_EQ(Feuilles(), std::vector<std::string>(5, c.feuille));
        // An order can therefore be sent for an object whose row is already gone from the source.
        // An empty map proves that no Call was made; the spy does not count requests for a buffer
        // or a length.
        EXPECT_TRUE(magasin.appels.empty()) << c.cle;
    }
}

TEST_F(AdvertisingContexts, UpdatingACampaignSendsItsHeaderWithTheStationFlagsOfTheLink)
{
    // Link 1, the link of Appel, gets the single pair {1, 2}; for another link the pairs stay
    // zero.
    codec::DefinirFournisseurPaires([](int16_t lien) -> std::optional<codec::PairesStations> {
        codec::PairesStations p{};
        if (lien == 1)
            p[0] = {1, 2};
        return p;
    });
    // Characters 2-6 of the station text (the stored row's characters 94-98).
    Inserer(5, Ligne(5, {{1, "01CLI00002CAMP04"}, {94, "ONNNN"}}));
    engine::AppelContexte appel = Appel(3, "CAMP04");
    Library_55_CampagneId(appel);
    // The provider is shared by the whole process. It is taken away before the assertion, which
    // leaves the test when it fails and would otherwise let the pairs reach the tests that follow.
    codec::DefinirFournisseurPaires({});
    ASSERT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "03 005 01CLI00002CAMP04", Fin(1)}));
    // The stored row holds "ONNNN" and the sent text "OONNN": with the pair {1, 2} the second flag
    // has become O like the first.
    EXPECT_EQ(envoi.envois[1].Texte.substr(99, 5), "OONNN");
}

TEST_F(AdvertisingContexts, UpdatingAMessageSendsItsRowThenEachSoundsRows)
{
    engine::AppelContexte appel = Appel(3, "CAMP0101", "MOR00001,");
    Library_56_MessageId(appel);
    // The order on GLIM032 goes before the rows of GLIM032, since a target that took it after them
    // would delete what it had just received. The count is 1 message, 2 sounds, 1 order and 3
    // rows, so 7. The message's dates are not part of its update.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   "03 006 CAMP0101",
                                   "03 026 MOR00001S1",
                                   "03 026 MOR00001S2",
                                   Ordre("032", "MOR00001", 0),
                                   "03 032 MOR0000101",
                                   "03 032 MOR0000102",
                                   "03 032 MOR0000103",
                                   Fin(7),
                               }));
    EXPECT_EQ(Feuilles(), std::vector<std::string>(9, "0303"));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(AdvertisingContexts, ASongIdWithoutSoundRowsStillGetsItsExtraInformation)
{
    // Both contexts must treat the list alike; they differ in what comes before the sounds.
    // MOR00004 has no row in GLIM026, which must not keep its order and its row of GLIM032 from
    // leaving.
    const struct {
        void (*contexte)(engine::AppelContexte &);
        const char *cle;
        std::vector<std::string> avant;
    } cas[] = {
        {Library_56_MessageId, "CAMP0201", {"02 006 CAMP0201"}},
        // A promotion whose key matches no header.
        {Library_58_PromotionId, "CAMP09", {}},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(2, c.cle, "MOR00004,MOR00002,");
        c.contexte(appel);
        std::vector<std::string> attendu{kBegin};
        attendu.insert(attendu.end(), c.avant.begin(), c.avant.end());
        // The songs follow the order of the list, not that of their keys: MOR00004 comes before
        // MOR00002.
        for (const std::string &s : {Ordre("032", "MOR00004", 0), std::string("02 032 MOR0000401"),
                                     std::string("02 026 MOR00002S1"), Ordre("032", "MOR00002", 0),
                                     std::string("02 032 MOR0000201")})
            attendu.push_back(s);
        // At this point the list holds the begin and the messages, so one is taken off for the
        // begin: 7 - 1 = 6 for the message, 6 - 1 = 5 for the promotion.
        attendu.push_back(Fin(static_cast<int>(attendu.size()) - 1));
        EXPECT_EQ(envoi.Resumes(), attendu) << c.cle;
    }
}

TEST_F(AdvertisingContexts, AnEmptyListSendsNoSound)
{
    engine::AppelContexte appel = Appel(2, "CAMP0101");
    Library_56_MessageId(appel);
    // Without a list the message's own row still goes, and the bracket counts 1.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 006 CAMP0101", Fin(1)}));
}

TEST_F(AdvertisingContexts, DeletingAMessageSendsOneSoundOrderPerSongIdThatHasSoundRows)
{
    // Five pieces, each a case of its own: a SongId with sounds, a blank, one of seven characters,
    // one without sounds, and a last one that no comma closes.
    engine::AppelContexte appel = Appel(4, "CAMP0101", "MOR00001, ,MOR0001,MOR00004,MOR00002");
    Library_56_MessageId(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   Ordre("007", "CAMP0101", 0),
                                   Ordre("006", "CAMP0101", 0),
                                   // Two sound rows, one order bounded by the SongId.
                                   Ordre("026", "MOR00001", 0),
                                   Ordre("032", "MOR00001", 0),
                                   // No sound row: no sound order; a short SongId is padded to its width.
                                   Ordre("032", "MOR0001 ", 0),
                                   Ordre("032", "MOR00004", 0),
                                   Fin(6),
                               }));
    // Only pieces closed by a comma are counted, so the blank is the second of 4. It is logged and
    // sends nothing, but it is not an error; neither is the missing last comma, which gives a
    // warning and leaves the change successful.
    EXPECT_TRUE(LogContient("Library_56_MessageId: 2/4 |SongId:  "));
    EXPECT_FALSE(LogContient("Err: Library_56_MessageId"));
    EXPECT_TRUE(LogContient("Warning: Library_56_MessageId: the list does not end with \",\": MOR00002 is not sent"));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(AdvertisingContexts, ASpotSendsTheDeleteOrderOfItsDatesThenItsDates)
{
    // The order always goes first, so the target ends with exactly the dates that follow it,
    // including none. The dates of CAMP0102, the neighbour in the same campaign, must stay out.
    const struct {
        int16_t op;
        const char *cle;
        std::vector<std::string> corps;
    } cas[] = {
        {2, "CAMP0101",
         {Ordre("007", "CAMP0101", 0), "02 007 CAMP01012026010100001", "02 007 CAMP01012026010200001",
          "02 007 CAMP01012026010300001"}},
        // A message without dates: the target loses them all.
        {2, "CAMP0202", {Ordre("007", "CAMP0202", 0)}},
        {4, "CAMP0101", {Ordre("007", "CAMP0101", 0)}},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(c.op, c.cle);
        Library_57_SpotId(appel);
        std::vector<std::string> attendu{kBegin};
        attendu.insert(attendu.end(), c.corps.begin(), c.corps.end());
        attendu.push_back(Fin(static_cast<int>(c.corps.size())));
        EXPECT_EQ(envoi.Resumes(), attendu) << c.cle << " " << c.op;
        EXPECT_EQ(Feuilles(), std::vector<std::string>(attendu.size(), "0304"));
    }
    // The recorder was emptied for each case, so this looks at the last one alone: the deletion,
    // with its single order.
    EXPECT_EQ(Sites(), std::vector<std::string>{"A"});
}

TEST_F(AdvertisingContexts, UpdatingATemplateSendsItsCampaignHeaderItsMessageAndItsDates)
{
    engine::AppelContexte appel = Appel(3, "CAMP0101");
    Library_59_CanevasId(appel);
    // The campaign's header is found from the first six characters of the key. The order on
    // GLIM007 opens the bracket, ahead of the dates it would otherwise wipe out. The count is 1
    // order, 1 header, 1 message and 3 dates, so 6.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   Ordre("007", "CAMP0101", 0),
                                   "03 005 01CLI00001CAMP01",
                                   "03 006 CAMP0101",
                                   "03 007 CAMP01012026010100001",
                                   "03 007 CAMP01012026010200001",
                                   "03 007 CAMP01012026010300001",
                                   Fin(6),
                               }));
    EXPECT_EQ(Feuilles(), std::vector<std::string>(8, "0304"));
    // Rows 0 and 1 are the begin and the order, so row 2 is the campaign's header. It is journaled
    // on the template's sheet, 4, though it is a row of GLIM005.
    EXPECT_EQ(journal.lignes[2].NoSheet, 4);
}

TEST_F(AdvertisingContexts, APromotionsDeletionSendsTheCampaignOrdersThenItsSounds)
{
    // With the second list, D is the order on GLIM026 and F the one on GLIM032. MOR00004 has no
    // sound row, so it gives an F without a D, and the letters end in D, F, F.
    const struct {
        const char *liste;
        std::vector<std::string> sons;
        std::vector<std::string> sites;
    } cas[] = {
        {"", {}, {"A", "B", "C"}},
        {"MOR00001,MOR00004,",
         {Ordre("026", "MOR00001", 0), Ordre("032", "MOR00001", 0), Ordre("032", "MOR00004", 0)},
         {"A", "B", "C", "D", "F", "F"}},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(4, "CAMP01", c.liste);
        Library_58_PromotionId(appel);
        std::vector<std::string> attendu{kBegin, Ordre("007", "CAMP01", 0), Ordre("006", "CAMP01", 0),
                                         Ordre("005", "CAMP01", 2)};
        attendu.insert(attendu.end(), c.sons.begin(), c.sons.end());
        attendu.push_back(Fin(static_cast<int>(attendu.size()) - 1));
        EXPECT_EQ(envoi.Resumes(), attendu) << c.liste;
        EXPECT_EQ(Sites(), c.sites) << c.liste;
        EXPECT_EQ(Feuilles(), std::vector<std::string>(attendu.size(), "0309"));
    }
}

TEST_F(AdvertisingContexts, UpdatingAPromotionSendsItsHeaderItsMessagesAndItsSounds)
{
    // The GLIM006 walk runs from the key to the key: a campaign identifier alone names no message.
    engine::AppelContexte appel = Appel(3, "CAMP01", "MOR00001,MOR00004,");
    Library_58_PromotionId(appel);
    // After the header each SongId gives its sounds, its order on GLIM032 and the rows of that
    // file. MOR00004 has no sound and goes straight to its order. That makes 1 + 2 + 1 + 3 + 1 + 1
    // = 9.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{
                                   kBegin,
                                   "03 005 01CLI00001CAMP01",
                                   "03 026 MOR00001S1",
                                   "03 026 MOR00001S2",
                                   Ordre("032", "MOR00001", 0),
                                   "03 032 MOR0000101",
                                   "03 032 MOR0000102",
                                   "03 032 MOR0000103",
                                   Ordre("032", "MOR00004", 0),
                                   "03 032 MOR0000401",
                                   Fin(9),
                               }));
    EXPECT_EQ(Sites(), (std::vector<std::string>{"G", "I", "I", "K", "L", "L", "L", "K", "L"}));
}

TEST_F(AdvertisingContexts, APromotionKeyedByAMessageSendsItsCampaignHeaderAndThatMessage)
{
    // The key serves twice: its first six characters find the header of CAMP01, and all eight
    // bound the walk of GLIM006, which then meets one message. CAMP0101 of the same campaign is
    // not sent.
    engine::AppelContexte appel = Appel(2, "CAMP0102");
    Library_58_PromotionId(appel);
    EXPECT_EQ(envoi.Resumes(),
              (std::vector<std::string>{kBegin, "02 005 01CLI00001CAMP01", "02 006 CAMP0102", Fin(2)}));
}

TEST_F(AdvertisingContexts, AFailedSoundOrExtraInformationSendFailsTheChangeAlthoughLaterSendsLeft)
{
    // Message update of MOR00001: begin, 006, 026 S1, 026 S2, 032 order, three 032 rows, end.
    const struct {
        // The number of the send that fails, counted from 1 with the begin, then how many sends
        // were made in all. The second SongId adds an order as send 9 and a row as send 10, which
        // makes the end send 11.
        size_t echec;
        size_t envoyes;
    } cas[] = {
        // The sound walk goes on after a failed row, then the change stops.
        {3, 4},
        // The walk follows its order whatever the order gave.
        {5, 8},
        {6, 6},
        {9, 10},
        // The end message itself.
        {11, 11},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        envoi.echecs = {c.echec};
        ViderLog();
        engine::AppelContexte appel = Appel(3, "CAMP0101", "MOR00001,MOR00004,");
        Library_56_MessageId(appel);
        // Failing send 3, a sound, still lets the second sound go as send 4. Failing the order at
        // 5 lets its three rows go, up to 8, whereas a failed row at 6 stops at once. In none of
        // these cases does an end follow.
        EXPECT_EQ(envoi.envois.size(), c.envoyes) << "send " << c.echec;
        EXPECT_TRUE(appel.Abandon) << "send " << c.echec;
        // When the end itself fails, Abandon is still required but this log line is not.
        if (c.echec < 11)
            EXPECT_TRUE(LogContient("Library_56_MessageId: Abandon = True")) << "send " << c.echec;
    }
}

TEST_F(AdvertisingContexts, AFailedOrderEndsACampaignsDeletion)
{
    // Sends 2 to 4 are the three orders and 5 is the end. The number of sends equals that of the
    // failed one, so nothing leaves after a failure.
    for (size_t echec : {2, 3, 4, 5}) {
        envoi.envois.clear();
        envoi.echecs = {echec};
        engine::AppelContexte appel = Appel(4, "CAMP01");
        Library_55_CampagneId(appel);
        EXPECT_EQ(envoi.envois.size(), echec);
        EXPECT_TRUE(appel.Abandon) << "send " << echec;
    }
}

TEST_F(AdvertisingContexts, AReadErrorOnTheSoundRowsIsReportedAndFailsTheChange)
{
    // The message would otherwise arrive without its sounds.
    MagasinEspion magasin(26, btrop::LireEgal, 22);
    // The spy answers 22 to this one operation on GLIM026 and passes the rest on, so the message's
    // row is read and sent before the failure. No end follows, which keeps the target from taking
    // the message as complete.
    engine::AppelContexte appel = Appel(2, "CAMP0101", "MOR00001,");
    Library_56_MessageId(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 006 CAMP0101"}));
    EXPECT_TRUE(appel.Abandon);
    // One report, naming the file that failed and the context that was reading it.
    EXPECT_EQ(magasin.erreurs, std::vector<std::string>{"GLIM026 Lib_Contexte:Library_56_MessageId"});
}

TEST_F(AdvertisingContexts, AFailedBeginSendsNothingElse)
{
    const struct {
        void (*contexte)(engine::AppelContexte &);
        const char *cle;
        const char *nom;
    } cas[] = {
        {Library_51_CommercialId, "COM00001", "Library_51_CommercialId"},
        {Library_53_ClientId, "CLI00001", "Library_53_ClientId"},
        {Library_55_CampagneId, "CAMP01", "Library_55_CampagneId"},
        {Library_57_SpotId, "CAMP0101", "Library_57_SpotId"},
        {Library_58_PromotionId, "CAMP01", "Library_58_PromotionId"},
        {Library_59_CanevasId, "CAMP0101", "Library_59_CanevasId"},
    };
    // The list of failing sends and the log are set anew for each context, so the log line found
    // below comes from this case and not from an earlier one. For the client this also shows that
    // no campaign is visited: a nested begin would be a second send.
    for (const auto &c : cas) {
        envoi.envois.clear();
        envoi.echecs = {1};
        ViderLog();
        engine::AppelContexte appel = Appel(4, c.cle, "MOR00001,");
        c.contexte(appel);
        EXPECT_EQ(envoi.Resumes(), std::vector<std::string>{kBegin}) << c.nom;
        EXPECT_TRUE(appel.Abandon) << c.nom;
        EXPECT_TRUE(LogContient(std::string(c.nom) + ": Abandon = True")) << c.nom;
    }
}

// Needs no fixture, as nothing is sent or read: the names are looked up and the function found is
// compared with the expected one. A name bound to the wrong context would fail here.
TEST(InstallerContextes, RegistersTheAdvertisingContextsByTheirSenderNames)
{
    InstallerContextes();
    const struct {
        const char *nom;
        engine::ContexteEnvoi envoi;
    } cas[] = {
        {"Library_51_CommercialId", Library_51_CommercialId}, {"Library_52_SecteurId", Library_52_SecteurId},
        {"Library_53_ClientId", Library_53_ClientId},         {"Library_54_ProduitId", Library_54_ProduitId},
        {"Library_55_CampagneId", Library_55_CampagneId},     {"Library_56_MessageId", Library_56_MessageId},
        {"Library_57_SpotId", Library_57_SpotId},             {"Library_58_PromotionId", Library_58_PromotionId},
        {"Library_59_CanevasId", Library_59_CanevasId},
    };
    for (const auto &c : cas)
        EXPECT_EQ(engine::ContexteNomme(c.nom), c.envoi) << c.nom;
}

TEST_F(AdvertisingContexts, AnAngleBracketInAnIdentifierReadFromARowOrAListFailsTheChangeAndDeletesNothing)
{
    // Read up to the first ">", "CA>P01" would reach every campaign beginning with "CA".
    Inserer(5, Ligne(5, {{1, "01CLI00003CA>P01"}}));
    // contexte is the function called and contexte_nom the one expected to log the error. They
    // differ for the client, whose campaign is refused in the nested context. fichier is the file
    // of the first order that would carry the bad bound: GLIM007 for a campaign, GLIM032 for a
    // SongId, which has no sound row here.
    const struct {
        const char *nom;
        engine::ContexteEnvoi contexte;
        const char *contexte_nom, *cle, *liste, *fichier, *borne;
    } cas[] = {
        // The client hands its campaign to the campaign context, whose failure is the client's.
        {"a client's campaign read from GLIM005", Library_53_ClientId, "Library_55_CampagneId", "CLI00003", "",
         "GLIM007", "CA>P01"},
        {"a SongId of a message's list", Library_56_MessageId, "Library_56_MessageId", "CAMP0101", "MOR<0001,",
         "GLIM032", "MOR<0001"},
        {"a SongId of a promotion's list", Library_58_PromotionId, "Library_58_PromotionId", "CAMP0101", "MOR>0001,",
         "GLIM032", "MOR>0001"},
    };
    for (const auto &c : cas) {
        envoi.envois.clear();
        ViderLog();
        engine::AppelContexte appel = Appel(4, c.cle, c.liste);
        c.contexte(appel);
        EXPECT_TRUE(appel.Abandon) << c.nom;
        // References are collected from ends that were sent, so an empty list means that no
        // bracket was closed, neither the campaign's nor the client's.
        EXPECT_TRUE(appel.RefsEnvoyees.empty()) << c.nom;
        // Orders with good bounds may have left before the bad identifier was met, as a message's
        // own orders come before its sounds. What must not appear is an end, or a text that holds
        // the bad bound.
        for (const Datagramme &d : envoi.envois) {
            EXPECT_NE(d.OP, "20") << c.nom;
            EXPECT_EQ(d.Texte.find(c.borne), std::string::npos) << c.nom << " " << d.Texte;
        }
        // The log line must name the context, the file and the bound, so that the row to mend can
        // be found from the log alone.
        EXPECT_TRUE(LogContient(std::string("Err: ") + c.contexte_nom + ": delete order on " + c.fichier +
                                " not sent: its bound holds \"<\" or \">\"; the change waits until the row is mended "
                                "|Cle: " + c.borne))
            << c.nom;
    }
}
