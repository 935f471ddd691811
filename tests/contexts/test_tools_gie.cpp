// The outside-advertising tool's contexts: the two deletions made on this
// computer, and the import that forwards the rows flagged "O" and turns them
// "N" once the change's header has closed.
#include "Sequences.h"

#include "codec/QueueFiles.h"
#include "codec/RecordCodec.h"
#include "codec/StationPairs.h"
#include "codec/layouts/GLIM017.h"
#include "contexts/Lib_Contexte.h"
#include "engine/SourceQueue.h"
#include "foundation/Lib_Public.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Site.h"

#include <gmock/gmock.h>

#include <cstring>
#include <map>

using namespace testing_contexts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The watched store that also keeps every delete, as "file:key" (blanks trimmed).
class MagasinSuppressions : public MagasinEspion {
public:
    using MagasinEspion::MagasinEspion;
    // Notes the delete before handing it to the base store, so an entry means "asked for", in the
    // order asked, whatever status comes back. The entry also names the station between file and
    // key: "17/2:20240105060000" is file 17 of station 2.
    int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                 const std::string &context) override
    {
        if (op == btrop::Supprimer) {
            std::string k = key;
            // Besides blanks, the 0xFF bytes that fill out a key are cut. For a key made of filler
            // alone, find_last_not_of gives npos, npos + 1 wraps to 0 and the entry keeps an empty
            // key.
            k.erase(k.find_last_not_of(" \xFF") + 1);
            suppressions.push_back(std::to_string(noFic) + "/" + std::to_string(noStation) + ":" + k);
        }
        return MagasinEspion::Call(op, key, keyNo, noFic, noStation, context);
    }
    std::vector<std::string> suppressions;
};

// Pads on the left with zeros to fifteen characters, so Id("777") is "000000000000777". It takes
// at most fifteen characters: with more, the unsigned subtraction would wrap to a huge length.
std::string Id(const std::string &chiffres) { return std::string(15 - chiffres.size(), '0') + chiffres; }

// Keys of the imported rows, written as the outside system writes them.
std::string Campagne(const std::string &id, const std::string &cle3, const std::string &campagneSuite = "      ",
                     const std::string &drapeau = "N")
{
    // Columns count from 1. The row's key 0 is "001" and the identifier, 18 characters together;
    // column 77 takes the day that the old-campaign limit is compared with, and column 251 the
    // forwarding flag.
    return Ligne(12, {{1, "001"}, {4, Id(id)}, {77, cle3}, {137, campagneSuite}, {251, drapeau}});
}
std::string Spot(const std::string &campagne, const std::string &second, const std::string &message,
                 const std::string &jour = "20240105", const std::string &h1 = "06", const std::string &h2 = "09")
{
    // Key 0 covers the first 33 characters: "001", campaign, second identifier. The message
    // identifier at column 34 is data, and it is the link to file 14. The flag falls in column
    // 284, the same one that SpotImporte reaches as kTexte2 + 216.
    return Ligne(13, {{1, "001"}, {4, Id(campagne)}, {19, Id(second)}, {34, Id(message)}, {49, jour}, {57, h1},
                      {61, h2}, {216 + 68, "N"}});
}
std::string Message(const std::string &id) { return Ligne(14, {{1, "001"}, {4, Id(id)}, {130 + 89, "N"}}); }

// Keys left in a file of station 1, in key order.
std::vector<std::string> Cles(int16_t noFic, int16_t noCle = 0, int16_t station = 1)
{
    // Starts from a key of NUL bytes, which sorts before any text, then steps forward; Call writes
    // each key it finds back into `cle`. Any status other than 0 ends the list.
    std::vector<std::string> cles;
    std::string cle(60, '\0');
    for (int16_t op = btrop::LireSupOuEgal;; op = btrop::LireSuivant) {
        if (codec::Store().Call(op, cle, noCle, noFic, station, "Test") != 0)
            return cles;
        std::string k = cle;
        // The explicit length 2 is needed: built from a plain literal, the set would stop at its
        // NUL and only blanks would be trimmed.
        k.erase(k.find_last_not_of(std::string(" \0", 2)) + 1);
        cles.push_back(k);
    }
}

class OutilGIETest : public SequencesTest {
protected:
    std::vector<int16_t> Fichiers() const override
    {
        return {5, 6, 7, 12, 13, 14, 15, 16, 17, 26, 29, 31, 32, 65, 66, 67};
    }
    // Stations 1 and 2 are the sources that hold rows here. Stations 3 and 4 appear in the tests
    // only as target numbers in pairs and messages.
    int16_t NbStations() const override { return 2; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // PbTSite outlives the fixture, so the former count is kept here for TearDown to put back.
        nbStations_ = PbTSite.Bases[0].NbStation;
        PbTSite.Bases[0].NbStation = 2;
        // Link 1 sends station 1 to 3 and station 2 to 4; link 2 sends only station 1, also to 3.
        // Tests that need another layout overwrite an entry.
        paires_ = {{1, {{1, 3}, {2, 4}}}, {2, {{1, 3}}}};
        // The provider looks in paires_ at each call, so a test can change the pairs between two
        // imports without installing it again. A link absent from the map gets a table of default
        // entries, not an empty optional.
        codec::DefinirFournisseurPaires([this](int16_t n) -> std::optional<codec::PairesStations> {
            codec::PairesStations p{};
            const auto it = paires_.find(n);
            if (it != paires_.end())
                for (size_t j = 0; j < it->second.size(); ++j)
                    p[j] = it->second[j];
            return p;
        });
        contexts::InstallerContextes();
        // The program's neighbours that the installation connects stay out of the test.
        journal.Installer();
    }
    void TearDown() override
    {
        // Forget what a test left waiting for its header.
        contexts::ToolsGIE_GIECheckImport_EnteteFermee("GUID-0001");
        // The installed lambda holds `this`, so it has to be withdrawn before the fixture is
        // destroyed.
        codec::DefinirFournisseurPaires({});
        PbTSite.Bases[0].NbStation = nbStations_;
        SequencesTest::TearDown();
    }

    // The stored image of the row of key 0 `cle` of a per-base file.
    static std::string Stockee(int16_t noFic, const std::string &cle)
    {
        // An equal read needs the key at its full length, hence the blanks up to the length of the
        // first segment of key 0. The read then leaves the row in the store's buffer for its file,
        // from which the text is taken. Only station 1 is looked at.
        std::string k = cle;
        k.resize(static_cast<size_t>(codec::Store().KeySegments(noFic, 0).front().Length), ' ');
        EXPECT_EQ(codec::Store().Call(btrop::LireEgal, k, 0, noFic, 1, "Test"), 0) << noFic << " " << cle;
        return codec::TexteImage(codec::Store().Buffer(noFic));
    }

    // The change's header and one detail row per (link, source, target), in progress.
    void Changement(const std::vector<std::tuple<int16_t, int16_t, int16_t>> &details)
    {
        // The record is filled with blanks first because its fields are fixed-width text, and
        // those not set below must read as blank. Status "45" is the open state; the tests expect
        // "80" once the header has closed.
        GLIM065Record e;
        std::memset(&e, ' ', sizeof e);
        codec::Poser(e.Status, "45");
        codec::Poser(e.YYYYMMDD, "20240105");
        codec::Poser(e.HH, "10");
        codec::Poser(e.MM, "00");
        codec::Poser(e.SS, "00");
        codec::Poser(e.NN, "00");
        codec::Poser(e.GUID, "GUID-0001");
        Inserer(65, codec::ImageDe(e, 500));
        for (const auto &[lien, source, cible] : details) {
            GLIM066Record d;
            std::memset(&d, ' ', sizeof d);
            const auto deux = [](int v) { return N2S(v, 2, 0, "0"); };
            codec::Poser(d.Status, "45");
            codec::Poser(d.YYYYMMDD, "20240105");
            codec::Poser(d.HH, "10");
            codec::Poser(d.MM, "00");
            codec::Poser(d.SS, "00");
            codec::Poser(d.NN, "00");
            codec::Poser(d.NoTandrel, deux(lien));
            codec::Poser(d.NoStationSource, deux(source));
            codec::Poser(d.NoStationCible, deux(cible));
            codec::Poser(d.GUID, "GUID-0001");
            codec::Poser(d.NoTandrelCle1, deux(lien));
            codec::Poser(d.NoStationSourceCle1, deux(source));
            codec::Poser(d.NoStationCibleCle1, deux(cible));
            Inserer(66, codec::ImageDe(d, 500));
            // Keys are kept in the order of `details`, so Fermer(0) closes the first tuple given
            // to Changement, Fermer(1) the second.
            cles0_.push_back(codec::Cle0(d));
        }
    }
    // Closes the k-th detail row as an acknowledgement does; the header
    // closes with the last one.
    void Fermer(size_t k) { ASSERT_TRUE(engine::FermerDetail(cles0_.at(k), "Test")); }
    // Finds the header by its GUID through key 1, then takes the status from the buffer that the
    // read filled. The field has no terminator, so its two characters are counted out.
    std::string StatutEntete()
    {
        std::string k = codec::GUIDDeCle("GUID-0001");
        EXPECT_EQ(codec::Store().Call(btrop::LireEgal, k, 1, 65, 1, "Test"), 0);
        return std::string(codec::LireBuffer065().Status.c, 2);
    }

    // Runs the import once for one link, as operation 2. The messages of earlier runs are dropped
    // first, so what a test compares afterwards belongs to this run alone. The call is returned so
    // that the test can look at Abandon.
    engine::AppelContexte Importer(int16_t lien = 1)
    {
        envoi.envois.clear();
        engine::AppelContexte appel = Appel(2, "1");
        appel.NoTandrel = lien;
        contexts::ToolsGIE_GIECheckImport(appel);
        return appel;
    }

    // For each link number, its (source station, target station) pairs.
    std::map<int16_t, std::vector<codec::PaireStations>> paires_;
    // Key 0 of each detail row that Changement inserted, in insertion order; Fermer indexes it.
    std::vector<std::string> cles0_;
    // Station count of the site before SetUp changed it.
    int16_t nbStations_ = 0;
};

// ---- Old campaigns ---------------------------------------------------------

class AnciennesCampagnesTest : public OutilGIETest {
protected:
    void SetUp() override
    {
        OutilGIETest::SetUp();
        // Key 3 days: 101 and 102 at or below the limit, 103 above it.
        Inserer(12, Campagne("101", "20240101"));
        Inserer(12, Campagne("102", "20240201"));
        Inserer(12, Campagne("103", "20240301"));
        // Message numbers tell their owner: 511 and 512 belong to the two spots of campaign 101,
        // 521 to 102, 531 to 103. No spot names 599, which makes it the orphan.
        Inserer(13, Spot("101", "1", "511"));
        Inserer(13, Spot("101", "2", "512"));
        Inserer(13, Spot("102", "1", "521"));
        Inserer(13, Spot("103", "1", "531"));
        for (const char *m : {"511", "512", "521", "531", "599"})
            Inserer(14, Message(m));
    }
    void Supprimer(const std::string &limite)
    {
        // The limit travels as the key of the call. Abandon must stay false in every use of this
        // helper, including those where the limit is refused or a delete fails: these are reported
        // in the log only.
        engine::AppelContexte appel = Appel(2, limite);
        contexts::ToolsGIE_12_13_14_SuppressionAnciennesCampagnes(appel);
        EXPECT_FALSE(appel.Abandon);
    }
};

TEST_F(AnciennesCampagnesTest, DeletesEachCampaignAtOrBelowTheLimitAfterItsMessagesAndSpotsThenTheOrphans)
{
    MagasinSuppressions magasin;
    Supprimer("20240201");
    // The order counts as much as the content. A message goes while its spot still names it, and a
    // spot goes before its campaign. The limit itself is included: campaign 102 is dated exactly
    // 20240201 and is deleted.
    EXPECT_THAT(magasin.suppressions,
                ElementsAre("14/1:001" + Id("511"), "13/1:001" + Id("101") + Id("1"), "14/1:001" + Id("512"),
                            "13/1:001" + Id("101") + Id("2"), "12/1:001" + Id("101"), "14/1:001" + Id("521"),
                            "13/1:001" + Id("102") + Id("1"), "12/1:001" + Id("102"),
                            // the orphan pass: 599 has no spot, 531 keeps its spot
                            "14/1:001" + Id("599")));
    EXPECT_THAT(Cles(12), ElementsAre("001" + Id("103")));
    EXPECT_THAT(Cles(13), ElementsAre("001" + Id("103") + Id("1")));
    EXPECT_THAT(Cles(14), ElementsAre("001" + Id("531")));
    // The deletion concerns this computer alone: no message leaves and no journal line is written.
    EXPECT_THAT(envoi.envois, IsEmpty());
    EXPECT_THAT(journal.lignes, IsEmpty());
}

TEST_F(AnciennesCampagnesTest, ALimitThatIsNotADayDeletesNothing)
{
    // "ZZZZZZZZ" sorts after every day, so a plain text comparison would take all the campaigns.
    // The others are an empty text, seven digits, nine digits, a thirteenth month and a letter O
    // in place of a zero.
    for (const char *limite : {"ZZZZZZZZ", "", "2024020", "202402011", "20241301", "2024O201"}) {
        // The log is emptied at each turn, otherwise the message of the first limit would satisfy
        // the check for all the following ones.
        ViderLog();
        MagasinSuppressions magasin;
        Supprimer(limite);
        EXPECT_THAT(magasin.suppressions, IsEmpty()) << limite;
        EXPECT_TRUE(LogContient("Err: ToolsGIE_12_13_14_SuppressionAnciennesCampagnes: the limit is not a date"))
            << limite;
    }
    // All five messages remain, 599 among them: a refused limit stops the orphan pass too.
    EXPECT_EQ(Cles(14).size(), 5u);
}

TEST_F(AnciennesCampagnesTest, ALimitBelowEveryCampaignDeletesOnlyTheOrphans)
{
    MagasinSuppressions magasin;
    // No campaign is that old, yet the orphan pass still runs, since it does not depend on a
    // campaign having been deleted.
    Supprimer("20231231");
    EXPECT_THAT(magasin.suppressions, ElementsAre("14/1:001" + Id("599")));
}

TEST_F(AnciennesCampagnesTest, AFailedDeleteEndsThePassInsteadOfFindingTheSameRowAgain)
{
    // Makes each delete on file 13 answer status 8. The row stays in place, so a pass that looked
    // for the campaign's first spot again would meet it without end.
    MagasinEspion echec(13, btrop::Supprimer, 8);
    Supprimer("20240201");
    EXPECT_TRUE(LogContient("Err: ToolsGIE_12_13_14_SuppressionAnciennesCampagnes: GLIM013 row not deleted, the pass "
                            "ends |Cle: 001" + Id("101") + Id("1")));
    EXPECT_THAT(echec.erreurs, ElementsAre("GLIM013 Lib_Contexte:ToolsGIE_12_13_14_SuppressionAnciennesCampagnes"));
    EXPECT_EQ(echec.appels[13], 2); // one read, one refused delete
    // The first spot's message went before it; nothing else, orphans included.
    EXPECT_EQ(Cles(12).size(), 3u);
    EXPECT_THAT(Cles(14), ElementsAre("001" + Id("512"), "001" + Id("521"), "001" + Id("531"), "001" + Id("599")));
}

// ---- One campaign ----------------------------------------------------------

class CampagneTest : public OutilGIETest {
protected:
    void SetUp() override
    {
        OutilGIETest::SetUp();
        Inserer(12, Campagne("777", "20240101"));
        Inserer(12, Campagne("778", "20240101"));
        // Spot of campaign 777, second identifier 42, message 99: plan rows
        // of 2024-01-05 from 06 to 09 h.
        Inserer(13, Spot("777", "42", "99"));
        // Same second identifier and same message as the spot of 777, so the campaign number alone
        // tells the two apart. This spot has to survive the deletion of 777.
        Inserer(13, Spot("778", "42", "99"));
        Inserer(14, Message("99"));
        // The three numbers are campaign, message, second identifier. The last two stand the other
        // way round in a spot row, where the second identifier comes first as part of the key.
        Plan("20240105070001", 777, 99, 42);
        Plan("20240105070002", 777, 99, 43);      // another spot of the outside system
        Plan("20240105080000", 777, 99, 42);      // a second row of the spot, same station
        Plan("20240105100000", 777, 99, 42);      // after the spot's hours
        Plan("20240105060000", 777, 99, 42, 2);   // on the second station
        Plan("20240105061111", 0, 0, 0, 2);       // a row of the suite's own
    }
    // Adds a plan row whose key is a day and time, YYYYMMDDHHMMSS. The identifiers are set as
    // numbers, while spots carry them as fifteen digits of text, so "000000000000777" there has to
    // match 777 here.
    void Plan(const std::string &cle, int32_t id1, int32_t id2, int32_t id3, int16_t station = 1)
    {
        GLIM017Record r = codec::LireBuffer<GLIM017Record>(Ligne(17, {{1, cle}}));
        r.IdTiers1 = id1;
        r.IdTiers2 = id2;
        r.IdTiers3 = id3;
        Inserer(17, codec::ImageDe(r, 1000), station);
    }
    void Supprimer(const std::string &id)
    {
        engine::AppelContexte appel = Appel(2, id);
        contexts::ToolsGIE_12_13_14_SuppressionCampagne(appel);
        EXPECT_FALSE(appel.Abandon);
    }
};

TEST_F(CampagneTest, DeletesEveryPlanRowOfItsSpotsOnEveryStationThenTheSpotsAndTheCampaign)
{
    // Departure on purpose: one plan row on the source station alone would leave the others playing a deleted campaign.
    MagasinSuppressions magasin;
    Supprimer(Id("777")); // the outside system's identifiers carry leading zeros
    // Plan rows go first, station after station, because the spot is what leads to them; the spot
    // and the campaign follow once nothing in the plan depends on them.
    EXPECT_THAT(magasin.suppressions,
                ElementsAre("17/1:20240105070001", "17/1:20240105080000", "17/2:20240105060000",
                            "13/1:001" + Id("777") + Id("42"), "12/1:001" + Id("777")));
    // What stays on station 1 is the row of second identifier 43 and the one at 10:00, past the
    // spot's last hour of 09. Either would be lost if the match used the campaign alone.
    EXPECT_THAT(Cles(17, 0, 1), ElementsAre("20240105070002", "20240105100000"));
    // The row whose three identifiers are 0 stays, though its time, 06:11:11, lies within the
    // spot's hours.
    EXPECT_THAT(Cles(17, 0, 2), ElementsAre("20240105061111"));
    EXPECT_THAT(Cles(14), ElementsAre("001" + Id("99"))); // messages go with the old campaigns
    EXPECT_THAT(envoi.envois, IsEmpty());
}

TEST_F(CampagneTest, AKeyIsTakenAsTheOutsideSystemPadsIt)
{
    // "777" becomes "777000000000000": no such campaign, nothing deleted.
    MagasinSuppressions magasin;
    Supprimer("777");
    EXPECT_THAT(magasin.suppressions, IsEmpty());
}

TEST_F(CampagneTest, AnIdentifierThatIsNotANumberOtherThanZeroDeletesNothing)
{
    // Zero is refused in any length, because plan rows of the suite's own carry 0 as identifiers
    // and a campaign numbered 0 would equal them. A letter among the digits, a blank and an empty
    // text are refused as well.
    for (const char *id : {"", "0", "000", "7a7", " "}) {
        ViderLog();
        MagasinSuppressions magasin;
        Supprimer(id);
        EXPECT_THAT(magasin.suppressions, IsEmpty()) << id;
        EXPECT_TRUE(LogContient("Err: ToolsGIE_12_13_14_SuppressionCampagne: the campaign identifier")) << id;
    }
}

TEST_F(CampagneTest, AFailedPlanDeleteEndsThePass)
{
    MagasinEspion echec(17, btrop::Supprimer, 8);
    Supprimer(Id("777"));
    EXPECT_TRUE(LogContient("Err: ToolsGIE_12_13_14_SuppressionCampagne: GLIM017 row not deleted, the pass ends"));
    // Both spots and both campaigns are still there. Since the spots lead to the plan rows,
    // deleting them after a failure would leave the remaining plan rows with nothing to find them
    // by.
    EXPECT_EQ(Cles(13).size(), 2u);
    EXPECT_EQ(Cles(12).size(), 2u);
}

// ---- Import ----------------------------------------------------------------

// Characters of the GLIM013 row: its station flags (two halves), its campaign,
// its SongId and its forwarding flag; the same fields in the record text.
constexpr size_t kTexte2 = 68;
// In the sent text the same fields sit six characters further on than in the stored row: 74
// against 68.
constexpr size_t kTexte2Envoye = 74;

// The station flags are 21 characters, ten letters, a blank and ten letters, where the place of a
// letter is the station number: the default marks station 1 only.
std::string SpotImporte(const std::string &drapeau, const std::string &stations = "ONNNNNNNNN NNNNNNNNNN",
                        const std::string &campagne = "      ", const std::string &song = "        ")
{
    return Ligne(13, {{1, "001"}, {4, Id("900")}, {19, Id("1")}, {34, Id("901")}, {kTexte2 + 117, campagne},
                      {kTexte2 + 126, song}, {kTexte2 + 194, stations}, {kTexte2 + 216, drapeau}});
}
std::string Produit(const std::string &nom, const std::string &drapeau)
{
    // The forwarding flag of a product is column 94, thus index 93 wherever a test reads or
    // changes the stored text.
    return Ligne(15, {{1, "001PRODUIT-" + nom}, {94, drapeau}});
}
std::string ClientTiers(const std::string &nom, const std::string &drapeau)
{
    // The forwarding flag of a client is column 62.
    return Ligne(16, {{1, "001CLIENT-" + nom}, {62, drapeau}});
}

TEST_F(OutilGIETest, OneFlaggedProductGoesOnceAndBecomesNOnlyWhenTheHeaderCloses)
{
    const std::string original = Produit("A", "O");
    Inserer(15, original);
    Inserer(15, Produit("B", "N"));
    Changement({{1, 1, 3}});
    const engine::AppelContexte appel = Importer();
    // Product B, flagged "N", is not sent. Fin takes the number of messages between the two
    // brackets, here 1.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 015 001PRODUIT-A", Fin(1)}));
    EXPECT_FALSE(appel.Abandon);
    // Sending alone changes nothing in the store: the row is still "O" until the header closes.
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), original);

    Fermer(0);
    EXPECT_EQ(StatutEntete(), "80");
    std::string attendue = original;
    // Only this character may differ; the whole text is compared, so any other change to the row
    // would show.
    attendue[93] = 'N';
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), attendue);
}

TEST_F(OutilGIETest, ASpotGoesWithItsStationFlagsRenumberedWhileTheStoredRowKeepsItsOwn)
{
    const std::string original = SpotImporte("O");
    Inserer(13, original);
    Changement({{1, 1, 3}});
    Importer();
    // Opening bracket, the spot, closing bracket; the spot is therefore at index 1.
    ASSERT_EQ(envoi.envois.size(), 3u);
    const std::string &texte = envoi.envois[1].Texte;
    EXPECT_EQ(envoi.envois[1].Fic, "013");
    // Place 3 of the sent flags now holds "O" for the target, beside place 1; the stored flags
    // keep their single "O" in place 1.
    EXPECT_EQ(texte.substr(kTexte2Envoye + 193, 21), "ONONNNNNNN NNNNNNNNNN"); // station 1 -> 3
    EXPECT_EQ(Stockee(13, "001" + Id("900") + Id("1")), original);

    Fermer(0);
    std::string attendue = original;
    // Index kTexte2 + 215 is column 284, the forwarding flag.
    attendue[kTexte2 + 215] = 'N';
    EXPECT_EQ(Stockee(13, "001" + Id("900") + Id("1")), attendue);
}

TEST_F(OutilGIETest, ACampaignGoesStationByStationThroughTheLinksPairs)
{
    Inserer(12, Campagne("300", "20240101", "CAMP01", "O"));
    // Each station gets a client row of the campaign and one of CAMP02, which is not flagged and
    // must not be sent. Rows of files 6 and 7 end in the station number, so that the messages show
    // which station they come from.
    for (int16_t station : {1, 2}) {
        const std::string s = std::to_string(station);
        Inserer(5, Ligne(5, {{1, "01CLIENT" + s}, {11, "CAMP01"}}), station);
        Inserer(5, Ligne(5, {{1, "01CLIENTX"}, {11, "CAMP02"}}), station);
        Inserer(6, Ligne(6, {{1, "CAMP0101"}, {9, "message " + s}}), station);
        Inserer(7, Ligne(7, {{1, "CAMP0101202401050" + s}}), station);
    }
    const engine::AppelContexte appel = Importer();
    // The bounds are the campaign followed by "00" and by "zz", so they enclose every suffix in
    // digits or letters. For each station the delete order comes before its rows; in the other
    // order it would erase what had just been sent.
    const std::string ordre6 = "04 006 <CleInf:CAMP0100><CleSup:CAMP01zz><NoCle:0>";
    const std::string ordre7 = "04 007 <CleInf:CAMP01000000000000000><CleSup:CAMP01zzzzzzzzzzzzzzz><NoCle:0>";
    EXPECT_EQ(envoi.Resumes(),
              (std::vector<std::string>{kBegin, "02 012 001000000000000300", "02 005 01CLIENT1 CAMP01",
                                        "02 005 01CLIENT2 CAMP01", ordre6, "02 006 CAMP0101message 1", ordre6,
                                        "02 006 CAMP0101message 2", ordre7, "02 007 CAMP01012024010501", ordre7,
                                        "02 007 CAMP01012024010502", Fin(11)}));
    EXPECT_FALSE(appel.Abandon);
    // Station 1 goes to its target 3, station 2 to 4; the bracket keeps the detail row's own.
    std::vector<std::string> cibles;
    for (const Datagramme &d : envoi.envois)
        cibles.push_back(d.NoStation);
    EXPECT_THAT(cibles, ElementsAre("03", "03", "03", "04", "03", "03", "04", "04", "03", "03", "04", "04", "03"));
    std::vector<int16_t> sources;
    for (const LigneJournal &l : journal.lignes)
        sources.push_back(l.NoStation);
    // The journal keeps the source station, whereas the message carries the target: the fourth
    // line is station 2 here and "04" above.
    EXPECT_THAT(sources, ElementsAre(1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1));
    EXPECT_EQ(journal.lignes.back().OP, 20);

    // A station that no pair of the link names is skipped.
    paires_[1] = {{1, 3}};
    Importer();
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 012 001000000000000300",
                                                          "02 005 01CLIENT1 CAMP01", ordre6,
                                                          "02 006 CAMP0101message 1", ordre7,
                                                          "02 007 CAMP01012024010501", Fin(6)}));
}

TEST_F(OutilGIETest, ASongIdIsSentAfterTheCampaignsWithItsSoundKeysPointersAndInformation)
{
    paires_[1] = {{1, 3}};
    // This message row names both a campaign, at column 20, and a SongId, at column 171. It
    // therefore sets off the campaign's orders as well as the sound's messages.
    Inserer(14, Ligne(14, {{1, "001"}, {4, Id("700")}, {20, "CAMP02"}, {130 + 41, "SONG0001"}, {130 + 89, "O"}}));
    Inserer(26, Ligne(26, {{1, "SONG0001son"}}));
    Inserer(26, Ligne(26, {{1, "SONG0002son"}}));
    // In this file the SongId is at column 11 and not at the start of the row, hence the different
    // last argument given to Ordre for "029".
    Inserer(29, Ligne(29, {{1, "cle29"}, {11, "SONG0001"}}));
    Inserer(31, Ligne(31, {{1, "SONG0001001"}}));
    Inserer(32, Ligne(32, {{1, "SONG000101"}}));
    const engine::AppelContexte appel = Importer();
    // CAMP02 has no rows in files 6 and 7, but its delete orders still go, so the target ends up
    // without any either. The sound row of SONG0002 stays behind because no flagged row names it.
    EXPECT_EQ(envoi.Resumes(),
              (std::vector<std::string>{
                  kBegin, "02 014 001000000000000700 CAMP02", "04 006 <CleInf:CAMP0200><CleSup:CAMP02zz><NoCle:0>",
                  "04 007 <CleInf:CAMP02000000000000000><CleSup:CAMP02zzzzzzzzzzzzzzz><NoCle:0>",
                  "02 026 SONG0001son", Ordre("029", "SONG0001", 2), "02 029 cle29     SONG0001", Ordre("031", "SONG0001"),
                  "02 031 SONG0001001", Ordre("032", "SONG0001"), "02 032 SONG000101", Fin(10)}));
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(OutilGIETest, AnImportedIdentifierHoldingAnAngleBracketFailsTheChangeUntilItsRowIsMended)
{
    // Read up to the first ">", a bound "CA>P0100" would reach every campaign beginning with "CA".
    paires_[1] = {{1, 3}};
    const struct {
        const char *campagne, *song, *fichier, *cle;
    } cas[] = {
        {"CA>P01", "        ", "GLIM006", "CA>P0100"},
        {"CAMP01", "SO<G0001", "GLIM029", "SO<G0001"},
    };
    for (const auto &c : cas) {
        const std::string cle14 = "001" + Id("700");
        const std::string ligne = Ligne(14, {{1, "001"}, {4, Id("700")}, {20, c.campagne}, {130 + 41, c.song}, {130 + 89, "O"}});
        Inserer(14, ligne);
        ViderLog();
        engine::AppelContexte appel = Importer();
        EXPECT_TRUE(appel.Abandon) << c.cle;
        for (const Datagramme &d : envoi.envois) {
            // Without the closing message "20" the bracket stays open. The check on the orders
            // below looks for the bound in any delete order, whichever file it concerns.
            EXPECT_NE(d.OP, "20") << c.cle;
            if (d.OP == "04")
                EXPECT_EQ(d.Texte.find(c.cle), std::string::npos) << c.cle << " " << d.Texte;
        }
        EXPECT_TRUE(LogContient("Err: ToolsGIE_GIECheckImport: delete order on " + std::string(c.fichier) +
                                " not sent: its bound holds \"<\" or \">\"; the change waits until the row is "
                                "mended |Cle: " + c.cle))
            << c.cle;
        EXPECT_EQ(Stockee(14, cle14), ligne) << c.cle; // still "O"

        // Mended, the change goes whole.
        std::string k = cle14;
        // Key 0 of file 14 is 18 characters: "001" and the fifteen digits.
        k.resize(18, ' ');
        // A delete acts on the row last read, so the equal read has to come first. The mended row
        // has the same key, which is why the old one is removed before the insertion.
        ASSERT_EQ(codec::Store().Call(btrop::LireEgal, k, 0, 14, 1, "Test"), 0);
        ASSERT_EQ(codec::Store().Call(btrop::Supprimer, k, 0, 14, 1, "Test"), 0);
        Inserer(14, Ligne(14, {{1, "001"}, {4, Id("700")}, {20, "CAMP09"}, {130 + 89, "O"}}));
        appel = Importer();
        EXPECT_FALSE(appel.Abandon) << c.cle;
        EXPECT_EQ(envoi.envois.back().OP, "20") << c.cle;
        // Removes the mended row so that the next case can insert its own under the same key.
        ASSERT_EQ(codec::Store().Call(btrop::LireEgal, k, 0, 14, 1, "Test"), 0);
        ASSERT_EQ(codec::Store().Call(btrop::Supprimer, k, 0, 14, 1, "Test"), 0);
    }
}

TEST_F(OutilGIETest, TwoPeersGetTheRowsWhichTurnNOnlyWhenTheHeaderCloses)
{
    const std::string produit = Produit("A", "O");
    Inserer(15, produit);
    // Two links, each with its own detail row, share one header: the header closes only when both
    // rows are closed.
    Changement({{1, 1, 3}, {2, 1, 3}});
    Importer(1);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 015 001PRODUIT-A", Fin(1)}));
    // A row flagged after the first peer's send reaches only the second.
    const std::string client = ClientTiers("B", "O");
    Inserer(16, client);
    Importer(2);
    EXPECT_EQ(envoi.Resumes(),
              (std::vector<std::string>{kBegin, "02 015 001PRODUIT-A", "02 016 001CLIENT-B", Fin(2)}));
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), produit);

    Fermer(0);
    // One of the two detail rows is still open, so the header stays at "45" and the product stays
    // flagged.
    EXPECT_EQ(StatutEntete(), "45");
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), produit);
    Fermer(1);
    EXPECT_EQ(StatutEntete(), "80");
    EXPECT_EQ(Stockee(15, "001PRODUIT-A")[93], 'N');
    // The client went through link 2 only. Turned to "N", it would never reach the peer of link 1.
    EXPECT_EQ(Stockee(16, "001CLIENT-B"), client); // still "O" for the next import
}

TEST_F(OutilGIETest, ARetryBeforeTheHeaderClosesSendsTheRowsAgain)
{
    Inserer(15, Produit("A", "O"));
    Changement({{1, 1, 3}});
    Importer();
    Importer(); // the first try was not acknowledged in time
    // Importer clears the messages between runs, so this is the second run alone: the product is
    // still "O" and goes again in full.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 015 001PRODUIT-A", Fin(1)}));
    Fermer(0);
    // Two sends of the same row for one link do not prevent the change to "N" when the header
    // closes.
    EXPECT_EQ(Stockee(15, "001PRODUIT-A")[93], 'N');
}

TEST_F(OutilGIETest, ARowRewrittenSinceItWasSentStaysFlagged)
{
    Inserer(15, Produit("A", "O"));
    Changement({{1, 1, 3}});
    Importer();
    // The tool imports the product again while the change is under way.
    std::string k = "001PRODUIT-A" + std::string(41, ' ');
    // The update below works on the row last read and writes what the buffer holds, so the read
    // comes before the copy.
    ASSERT_EQ(codec::Store().Call(btrop::LireEgal, k, 0, 15, 1, "Test"), 0);
    const std::string nouvelle = Ligne(15, {{1, "001PRODUIT-A"}, {60, "nouveau"}, {94, "O"}});
    std::memcpy(codec::Store().Buffer(15).data(), nouvelle.data(), nouvelle.size());
    ASSERT_EQ(codec::Store().Call(btrop::MettreAJour, k, 0, 15, 1, "Test"), 0);
    Fermer(0);
    // The stored text is no longer the one that was sent. Keeping "O" lets the next import forward
    // the new content, which the peer has not received.
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), nouvelle);
}

TEST_F(OutilGIETest, ADetailRowNotSentInThisRunLeavesTheRowsFlagged)
{
    Inserer(15, Produit("A", "O"));
    Changement({{1, 1, 3}, {2, 1, 3}});
    // Only link 2 is sent here, so nothing in this run shows which rows the peer of link 1
    // received. The header closes all the same, and the product is sent again later instead of
    // being taken as delivered.
    Importer(2); // link 1's row was acknowledged before a restart
    Fermer(0);
    Fermer(1);
    EXPECT_EQ(Stockee(15, "001PRODUIT-A")[93], 'O');
    EXPECT_TRUE(LogContient("Warning: ToolsGIE_GIECheckImport: a detail row of the change was not sent in this run"));
}

TEST_F(OutilGIETest, AReadErrorOnTheSpotsGivesUpWithoutAnEndMessage)
{
    const std::string campagne = Campagne("300", "20240101", "CAMP01", "O");
    Inserer(12, campagne);
    Inserer(15, Produit("A", "O"));
    Changement({{1, 1, 3}});
    // Status 2 on the first read of the spots. The campaigns come before them, so one row has
    // already gone when the error arrives.
    MagasinEspion echec(13, btrop::LireSupOuEgal, 2);
    const engine::AppelContexte appel = Importer();
    // The opening bracket has no closing one, unlike an import that finds nothing to send, which
    // closes with Fin(0).
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 012 001000000000000300"}));
    EXPECT_TRUE(appel.Abandon);
    EXPECT_THAT(echec.erreurs, ElementsAre("GLIM013 Lib_Contexte:ToolsGIE_GIECheckImport"));
    EXPECT_TRUE(LogContient("Err: ToolsGIE_GIECheckImport: Abandon Set to True :A"));
    EXPECT_TRUE(LogContient("ToolsGIE_GIECheckImport: Abandon = True"));
    // The messages and the products come after the spots and are not even read, although product A
    // is flagged.
    EXPECT_EQ(echec.appels[14], 0);
    EXPECT_EQ(echec.appels[15], 0);
    // The campaign row stays "O": the next try sends it again.
    EXPECT_EQ(Stockee(12, "001" + Id("300")), campagne);
}

TEST_F(OutilGIETest, NothingFlaggedSendsAnEmptyBracket)
{
    Inserer(15, Produit("A", "N"));
    // A flag that is neither "O" nor "N" counts as not flagged.
    Inserer(16, ClientTiers("B", "X"));
    Importer();
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)}));
}

TEST_F(OutilGIETest, ADeletionSendsItsBracketOnlyAndLeavesTheFlags)
{
    const std::string produit = Produit("A", "O");
    Inserer(15, produit);
    Changement({{1, 1, 3}});
    envoi.envois.clear();
    // Importer is not used because it makes an operation 2; here the call is an operation 4.
    engine::AppelContexte appel = Appel(4, "1");
    contexts::ToolsGIE_GIECheckImport(appel);
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Fin(0)}));
    Fermer(0);
    // Closing the header changes nothing, since the run sent no row: the product remains to be
    // forwarded by a later import.
    EXPECT_EQ(Stockee(15, "001PRODUIT-A"), produit);
}

TEST_F(OutilGIETest, ACampaignNamedTwiceInEitherCaseIsSentOnce)
{
    paires_[1] = {{1, 3}};
    Inserer(12, Campagne("300", "20240101", "camp01", "O"));
    Inserer(14, Ligne(14, {{1, "001"}, {4, Id("700")}, {20, "CAMP01"}, {130 + 89, "O"}}));
    Importer();
    // The two rows both go, as they are distinct; the campaign's orders go once, in the spelling
    // met first, that of file 12. The count is thus 4: two rows and two orders.
    EXPECT_EQ(envoi.Resumes(),
              (std::vector<std::string>{kBegin, "02 012 001000000000000300", "02 014 001000000000000700 CAMP01",
                                        "04 006 <CleInf:camp0100><CleSup:camp01zz><NoCle:0>",
                                        "04 007 <CleInf:camp01000000000000000><CleSup:camp01zzzzzzzzzzzzzzz><NoCle:0>",
                                        Fin(4)}));
}

TEST_F(OutilGIETest, TwoStationsPairedWithOneTargetSendTheirCommonOrdersOnce)
{
    // Both source stations feed target 3. A second delete order after the first station's rows
    // would erase them at the target, so repeating it would be more than a waste.
    paires_[1] = {{1, 3}, {2, 3}};
    Inserer(12, Campagne("300", "20240101", "CAMP01", "O"));
    for (int16_t station : {1, 2}) {
        Inserer(5, Ligne(5, {{1, "01CLIENT" + std::to_string(station)}, {11, "CAMP01"}}), station);
        Inserer(6, Ligne(6, {{1, "CAMP0101"}, {9, "message"}}), station);
    }
    const engine::AppelContexte appel = Importer();
    const std::string ordre6 = "04 006 <CleInf:CAMP0100><CleSup:CAMP01zz><NoCle:0>";
    const std::string ordre7 = "04 007 <CleInf:CAMP01000000000000000><CleSup:CAMP01zzzzzzzzzzzzzzz><NoCle:0>";
    // The second station's orders and its row like the first's are the same messages to target 3.
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, "02 012 001000000000000300", "02 005 01CLIENT1 CAMP01",
                                                          "02 005 01CLIENT2 CAMP01", ordre6, "02 006 CAMP0101message",
                                                          ordre7, Fin(6)}));
    EXPECT_EQ(CopiesDansLesCrochets(envoi.envois), "");
    EXPECT_FALSE(appel.Abandon);
}

TEST_F(OutilGIETest, TheContextsAreRegisteredUnderTheirSenderNames)
{
    // The lookup is by text, and the function's address is compared, so a name registered for the
    // wrong context fails here as well as a missing one.
    EXPECT_EQ(engine::ContexteNomme("ToolsGIE_GIECheckImport"), &contexts::ToolsGIE_GIECheckImport);
    EXPECT_EQ(engine::ContexteNomme("ToolsGIE_12_13_14_SuppressionCampagne"),
              &contexts::ToolsGIE_12_13_14_SuppressionCampagne);
    EXPECT_EQ(engine::ContexteNomme("ToolsGIE_12_13_14_SuppressionAnciennesCampagnes"),
              &contexts::ToolsGIE_12_13_14_SuppressionAnciennesCampagnes);
}

} // namespace
