// The daily song counts and summed durations of categories, subjects and
// artists, on data files of the record manager for two stations.
#include "HousekeepingFiles.h"
#include "tests/codec/RealDataFiles.h"

#include "engine/MAJDureesMoyennes.h"
#include "foundation/FormState.h"
#include "platform/text/Cp1252.h"
#include "sitedata/Lib_Site.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace housekeeping;

namespace {

// File numbers passed to the housekeeping helpers. Each is combined with a station number, so one
// file number stands for a separate set of rows per station.
constexpr int16_t kArtistes = 20, kDivers = 21, kMorceaux = 22;

// Overwrites characters in place, so a fixed-length record keeps its size and its other offsets as
// long as position plus text stays within the image. An empty text changes nothing. The image is
// taken by value, which lets the expectations patch a copy of the inserted row.
std::string Pose(std::string image, size_t position, const std::string &texte)
{
    image.replace(position, texte.size(), texte);
    return image;
}

// A category or subject row: type, identifier, a label, and old totals.
std::string Divers(const std::string &type, const std::string &id)
{
    // Dots fill the bytes that no field sets, so a write at a wrong offset shows up when whole
    // rows are compared.
    std::string r(980, '.');
    r = Pose(r, 0, type + id);
    r = Pose(r, 10, "Libelle " + id);
    // Four digits of count at 676, directly followed by eight digits of duration at 680. The old
    // values are not zero, so a row that ends at zero was really rewritten.
    return Pose(Pose(r, 676, "7777"), 680, "88888888");
}

// The count is split: its last four digits sit at 46, behind the indicator at 45, and its leading
// digit sits far off at 185.
std::string Artiste(const std::string &id)
{
    std::string r(300, '.');
    r = Pose(r, 0, id);
    r = Pose(r, 15, "Nom " + id);
    r = Pose(r, 45, "X6666");        // IndicateurMorceaux, NbMorceaux
    r = Pose(r, 50, "55555555");     // DureeCumulee
    return Pose(r, 185, "4");        // NbMorceauxHaut
}

struct Morceau {
    std::string id, artiste1, artiste2, categorie;
    std::vector<std::string> sujets; // elements 1 to 15, from the first
    std::string flag, duree2, dureeHaute, duree;
};

std::string Chanson(const Morceau &m)
{
    // Blanks, not dots: subjects that are not supplied must read as blank elements, and an empty
    // duration text leaves its field blank.
    std::string r(900, ' ');
    r = Pose(r, 0, m.id);
    r = Pose(r, 8, m.artiste1);
    r = Pose(r, 13, m.artiste2);
    r = Pose(r, 68, m.categorie);
    // Elements are five characters wide from 113, so the third one starts at 123.
    for (size_t i = 0; i < m.sujets.size(); ++i)
        r = Pose(r, 113 + 5 * i, m.sujets[i]);
    r = Pose(r, 103, m.duree);
    r = Pose(r, 411, m.flag);
    r = Pose(r, 412, m.duree2);
    return Pose(r, 465, m.dureeHaute);
}

class DureesMoyennes : public RealDataFilesTest {
protected:
    void SetUp() override
    {
        Ouvrir({kArtistes, kDivers, kMorceaux}, 2);
        IndexBaseCourante = 0;
        // The run covers as many stations as this says; the third test lowers it to 1.
        PbTSite.Bases[0].NbStation = 2;
        // The tests count journal lines, so whatever was logged during the setup must go first.
        ViderJournal();
    }
    void TearDown() override
    {
        PbTSite.Bases[0].NbStation = 0;
        // The label is global, while the callback of one test captures that test's local variables
        // by reference; it must not outlive them.
        state::Frm_Main.LabelTraitementEnCours[1].onChanged = nullptr;
        RealDataFilesTest::TearDown();
    }
    // A failed ASSERT_EQ leaves only this helper, not the calling test; the message then shows the
    // start of the refused row.
    static void Remplir(int16_t fic, int16_t station, const std::vector<std::string> &images)
    {
        for (const std::string &i : images)
            ASSERT_EQ(Inserer(fic, station, i), 0) << i.substr(0, 10);
    }
    // Returns the first row that begins with the given text, or an empty string, which can't equal
    // a full expected image.
    static std::string Ligne(int16_t fic, int16_t station, const std::string &debut)
    {
        for (const std::string &l : Lignes(fic, station))
            if (l.compare(0, debut.size(), debut) == 0)
                return l;
        return {};
    }
};

} // namespace

TEST_F(DureesMoyennes, TwoStationsGetTheirOwnCountsAndSumsAtTheFieldsOffsets)
{
    // Category 00002 has no song and must drop to zero. The last two rows reuse identifiers of
    // counted rows under other types.
    Remplir(kDivers, 1,
            {Divers("CATEG", "00001"), Divers("CATEG", "00002"), Divers("THEME", "00010"), Divers("THEME", "00020"),
             Divers("CAT_2", "00001"), Divers("THE_2", "00010")});
    Remplir(kMorceaux, 1,
            {
                // Flag "O": Duree2 is the duration (215); ART02 is only its second artist.
                Chanson({"00000001", "ART01", "ART02", "00001", {"00010", "00020"}, "O", "0215", "00", "0180"}),
                // High-order digits before Duree: 10180.
                Chanson({"00000002", "ART02", "     ", "00001", {"00020"}, "N", "0215", "01", "0180"}),
                // A blank element 2 ends the look before subject 00010; 180.
                Chanson({"00000003", "ART01", "     ", "00003", {"00030", "     ", "00010"}, "N", "9999", "00",
                         "0180"}),
            });
    Remplir(kArtistes, 1, {Artiste("ART01"), Artiste("ART02"), Artiste("ART03"), Artiste("     ")});
    // Same identifiers as station 1 but another duration, so totals carried over from one station
    // to the other would show.
    Remplir(kDivers, 2, {Divers("CATEG", "00001"), Divers("THEME", "00010")});
    Remplir(kMorceaux, 2, {Chanson({"00000001", "ART01", "     ", "00001", {"00010"}, "N", "", "  ", "0300"})});
    Remplir(kArtistes, 2, {Artiste("ART01")});

    MAJDureesMoyennes();

    // Category 00001 has songs 1 and 2: 215 + 10180 = 10395. Subject 00010 gets only song 1, since
    // song 3 lists it after a blank.
    const struct {
        int16_t station;
        const char *type, *id, *nb, *duree;
    } divers[] = {
        {1, "CATEG", "00001", "0002", "00010395"}, {1, "CATEG", "00002", "0000", "00000000"},
        {1, "THEME", "00010", "0001", "00000215"}, {1, "THEME", "00020", "0002", "00010395"},
        {2, "CATEG", "00001", "0001", "00000300"}, {2, "THEME", "00010", "0001", "00000300"},
    };
    // The expected row is the inserted one with just the two totals replaced, so a change to any
    // other byte fails too.
    for (const auto &c : divers)
        EXPECT_EQ(Ligne(kDivers, c.station, std::string(c.type) + c.id),
                  Pose(Pose(Divers(c.type, c.id), 676, c.nb), 680, c.duree))
            << c.station << " " << c.type << c.id;
    // Rows of other types are neither counted nor written.
    EXPECT_EQ(Ligne(kDivers, 1, "CAT_2"), Divers("CAT_2", "00001"));
    EXPECT_EQ(Ligne(kDivers, 1, "THE_2"), Divers("THE_2", "00010"));

    // ART01 gets 215 + 180 = 395 from songs 1 and 3; ART02 gets only song 2, where it is the first
    // artist. The indicator is "O" with songs and "N" without.
    const struct {
        int16_t station;
        const char *id, *indicateur, *haut, *nb, *duree;
    } artistes[] = {
        {1, "ART01", "O", "0", "0002", "00000395"},
        {1, "ART02", "O", "0", "0001", "00010180"},
        {1, "ART03", "N", "0", "0000", "00000000"},
        {2, "ART01", "O", "0", "0001", "00000300"},
    };
    for (const auto &c : artistes) {
        std::string attendu = Pose(Artiste(c.id), 45, std::string(c.indicateur) + c.nb);
        attendu = Pose(Pose(attendu, 50, c.duree), 185, c.haut);
        EXPECT_EQ(Ligne(kArtistes, c.station, c.id), attendu) << c.station << " " << c.id;
    }
    // A blank artist keeps its values.
    EXPECT_EQ(Ligne(kArtistes, 1, "     "), Artiste("     "));

    // One Start and one End per section, although two stations are processed.
    for (const char *section : {"Catégorie", "Sujet", "Artiste"})
        for (const char *bout : {": Start", ": End"})
            EXPECT_EQ(LignesJournal(platform::text::fromUtf8(std::string("MAJ Durée moyenne ") + section) + bout).size(),
                      1u)
                << section << bout;
    EXPECT_TRUE(LignesJournal("Warning").empty());
}

TEST_F(DureesMoyennes, TheLabelShowsForTheWholeRun)
{
    std::vector<bool> vu;
    state::LabelState &label = state::Frm_Main.LabelTraitementEnCours[1];
    // Records the visibility at each notification; the expected pair means exactly two of them,
    // shown and then hidden.
    label.onChanged = [&] { vu.push_back(label.Visible); };
    MAJDureesMoyennes();
    EXPECT_EQ(vu, (std::vector<bool>{true, false}));
    EXPECT_EQ(label.Caption, platform::text::fromUtf8("MAJ des durées moyennes"));
}

TEST_F(DureesMoyennes, CountsBeyondTheirDigitsAreCappedWithAWarningAndLongScansLogProgress)
{
    PbTSite.Bases[0].NbStation = 1;
    // Above 9999, the most a four-digit count holds, and past 10000 only once, so one progress
    // line is due per scan. At 2 each, the durations sum to 24690.
    constexpr int kNb = 12345;
    Remplir(kDivers, 1, {Divers("CATEG", "00001")});
    Remplir(kArtistes, 1, {Artiste("ART01")});
    for (int i = 1; i <= kNb; ++i) {
        // Adding 100000000 and dropping the leading 1 pads with zeros: 1 becomes 00000001 and
        // 12345 becomes 00012345.
        const std::string id = std::to_string(100000000 + i).substr(1);
        ASSERT_EQ(Inserer(kMorceaux, 1, Chanson({id, "ART01", "     ", "00001", {}, "N", "", "00", "0002"})), 0);
    }

    MAJDureesMoyennes();

    // Cut to its last four digits, 12345 would read as 2345.
    EXPECT_EQ(Ligne(kDivers, 1, "CATEG00001"), Pose(Pose(Divers("CATEG", "00001"), 676, "9999"), 680, "00024690"));
    // Only the category warns: the artist's 12345 fits, as 1 at 185 and 2345 at 46.
    EXPECT_EQ(LignesJournal("Warning: ").size(), 1u);
    // The warning gives the real count, not the capped 9999.
    EXPECT_EQ(LignesJournal("Warning: Frm_MainBis:MAJDureesMoyennes: CATEG 00001 |NbMorceaux: 12345").size(), 1u);
    // The artist's count has five digits: the first goes into NbMorceauxHaut.
    EXPECT_EQ(Ligne(kArtistes, 1, "ART01"),
              Pose(Pose(Pose(Artiste("ART01"), 45, "O2345"), 50, "00024690"), 185, "1"));
    const std::string categorie = platform::text::fromUtf8("MAJ Durée moyenne Catégorie");
    EXPECT_EQ(LignesJournal(categorie + ": Station: 1 |Songs read: 10000"), std::vector<std::string>{categorie + ": Station: 1 |Songs read: 10000"});
    EXPECT_EQ(LignesJournal(platform::text::fromUtf8("MAJ Durée moyenne Artiste: Station: 1 |Songs read: 10000")).size(), 1u);
}

namespace {
// Keeps the real entry point, both for forwarding from the replacement and for restoring the seam.
int16_t (*const kReel)(uint16_t, void *, void *, uint32_t *, void *, uint8_t, int8_t) = BTRCALL;
// The rows found by the scans are gone when read again.
int16_t RelectureVaine(uint16_t op, void *bloc, void *data, uint32_t *lng, void *cle, uint8_t lngCle, int8_t noCle)
{
    // Only the read by exact key fails; the other operations go through, so the scans still find
    // their rows.
    return op == B_GET_EQUAL ? int16_t(BTR_KEY_NOT_FOUND) : kReel(op, bloc, data, lng, cle, lngCle, noCle);
}
} // namespace

TEST_F(DureesMoyennes, ARowNotFoundAgainKeepsItsValuesAndTheScansGoOn)
{
    Remplir(kDivers, 1, {Divers("CATEG", "00001"), Divers("CATEG", "00002"), Divers("THEME", "00010")});
    Remplir(kMorceaux, 1, {Chanson({"00000001", "ART01", "     ", "00001", {"00010"}, "N", "", "00", "0180"})});
    Remplir(kArtistes, 1, {Artiste("ART01"), Artiste("ART02")});
    // Swapped in after the rows are inserted, and put back right after the run so that the checks
    // below don't meet the simulated status.
    btrseam::Appel = RelectureVaine;
    MAJDureesMoyennes();
    btrseam::Appel = kReel;
    // A successful update would have given category 00001 the totals 0001 and 00000180, and zeros
    // to 00002; the old 7777 and 88888888 must remain in both.
    EXPECT_EQ(Lignes(kDivers, 1),
              (std::vector<std::string>{Divers("CATEG", "00001"), Divers("CATEG", "00002"), Divers("THEME", "00010")}));
    EXPECT_EQ(Lignes(kArtistes, 1), (std::vector<std::string>{Artiste("ART01"), Artiste("ART02")}));
    // Artiste's End line shows that the run got through that section despite the failed reads.
    EXPECT_EQ(LignesJournal(platform::text::fromUtf8("MAJ Durée moyenne Artiste: End")).size(), 1u);
    EXPECT_TRUE(LignesJournal("Err:").empty());
}
