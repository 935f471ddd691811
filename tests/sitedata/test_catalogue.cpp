/*
 * Checks the table of Btrieve file descriptions and the functions that read it. The fixture
 * empties and refills the global table before each of its tests, which then walk the slots, ask
 * for file names and key lengths, or have a creation buffer filled from one slot. That buffer and
 * the error record are globals too, so their state carries over from one call to the next. The
 * last test takes record lengths without the fixture.
 */
#include "sitedata/CatalogueBTR.h"

#include "foundation/ErrorGuard.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table outlives the fixture object, so it is emptied first: entries left by an
        // earlier test cannot pass for the work of InitGeneralData.
        PbTBtrFichiers = {};
        InitGeneralData();
    }
};

// Slots 0 to 67 less the holes 8 and 55 make 68 - 2 = 66, the total checked below.
bool EnUsage(int n) { return n <= 67 && n != 8 && n != 55; }

TEST_F(Catalogue, SlotsInUseAndEmptySlots)
{
    int enUsage = 0;
    for (int n = 0; n < NbFichiersBTR; ++n) {
        const DescriptionFichierBTR &d = PbTBtrFichiers[static_cast<size_t>(n)];
        SCOPED_TRACE(n);
        if (EnUsage(n)) {
            ++enUsage;
            std::string attendu = std::to_string(n);
            attendu = "GLIM" + std::string(3 - attendu.size(), '0') + attendu + " ";
            EXPECT_EQ(d.Nom, attendu);
            EXPECT_FALSE(d.Description.empty());
        } else {
            EXPECT_TRUE(d.Nom.empty());
            EXPECT_TRUE(d.Description.empty());
            EXPECT_EQ(d.LngEnregistrement, 0);
            EXPECT_EQ(d.NbCles, 0);
            for (const SegmentCleBTR &g : d.Segments)
                EXPECT_EQ(g.Longueur, 0);
        }
    }
    EXPECT_EQ(enUsage, 66);
}

// Every key is inside its record, built as the segmented attribute says, and
// the keys counted from the segments are as many as NbCles.
TEST_F(Catalogue, SegmentsLieInsideTheRecordAndKeysMatchNbCles)
{
    const std::set<int32_t> attributs{2, 3, 19, 1026, 1027, 1043};
    for (int n = 0; n < NbFichiersBTR; ++n) {
        if (!EnUsage(n))
            continue;
        SCOPED_TRACE(n);
        const DescriptionFichierBTR &d = PbTBtrFichiers[static_cast<size_t>(n)];
        int cles = 0;
        bool finDesCles = false;
        for (const SegmentCleBTR &g : d.Segments) {
            // A zero length ends the list: segments in use are packed at the front, and what
            // follows the first empty one must be empty too.
            if (g.Longueur == 0) {
                finDesCles = true;
                EXPECT_EQ(g.Position, 0);
                EXPECT_EQ(g.Flags, 0);
                EXPECT_FALSE(g.Suite);
                continue;
            }
            EXPECT_FALSE(finDesCles) << "a segment after the last key";
            EXPECT_GE(g.Position, 1);
            // Positions count from 1, hence the - 1: a segment at 11 of length 10 ends on byte 20,
            // which may equal the record length but not pass it.
            EXPECT_LE(g.Position + g.Longueur - 1, d.LngEnregistrement);
            EXPECT_TRUE(attributs.count(g.Flags)) << g.Flags;
            EXPECT_EQ(g.Suite, (g.Flags & btrcle::Segmentee) != 0);
            // A key is counted on its last segment, the one without Suite. In file 21, segment 1
            // continues into segment 2, so the pair counts once.
            if (!g.Suite)
                ++cles;
        }
        EXPECT_EQ(cles, d.NbCles);
        EXPECT_TRUE(d.LngPage == 512 || d.LngPage == 1024 || d.LngPage == 1536 || d.LngPage == 2048 ||
                    d.LngPage == 4096);
        EXPECT_EQ(d.Indicateur2, (n == 47 || n == 50 || n == 59 || n == 60) ? "O" : "N");
    }
}

TEST_F(Catalogue, PerStationFiles)
{
    const std::set<int> parStation{5,  6,  7,  10, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27,
                                   28, 29, 30, 31, 32, 33, 34, 35, 36, 40, 43, 44, 45, 47,
                                   48, 49, 50, 51, 52, 53, 54, 56, 57, 58, 62, 63, 64};
    // A set drops duplicates, so this size check catches a number typed twice above before the
    // list is compared with the table.
    ASSERT_EQ(parStation.size(), 41u);
    for (int n = 0; n < NbFichiersBTR; ++n)
        if (EnUsage(n))
            EXPECT_EQ(PbTBtrFichiers[static_cast<size_t>(n)].ParStation, parStation.count(n) ? "O" : "N") << n;
}

TEST_F(Catalogue, FileNames)
{
    struct Cas {
        int16_t fic, station;
        const char *nom;
    };
    // In a per-station file the station becomes a letter, 0 giving A and 19 giving T, before a
    // two-digit number. File 65 is not per station: it keeps three digits and the same name for
    // stations 0 and 6. An empty slot yields the bare extension.
    const Cas cas[] = {
        {22, 0, "GLIMA22.bt6"}, {22, 19, "GLIMT22.bt6"}, {65, 6, "GLIM065.bt6"}, {7, 2, "GLIMC07.bt6"},
        {65, 0, "GLIM065.bt6"}, {0, 19, "GLIM000.bt6"},  {8, 0, ".bt6"},         {55, 7, ".bt6"},
        {70, 3, ".bt6"},        {64, 1, "GLIMB64.bt6"},
    };
    for (const Cas &c : cas)
        EXPECT_EQ(NomFichierBTR(c.fic, c.station), c.nom) << c.fic << "/" << c.station;
}

TEST_F(Catalogue, FileNameOutsideTheTablesIsReportedAndEmpty)
{
    // 71 is the first number past the table and 20 the first station past T. File 65 has no letter
    // in its name, yet its station is still checked.
    const int16_t cas[][2] = {{71, 0}, {-1, 0}, {22, 20}, {22, -1}, {65, 20}};
    for (const auto &c : cas) {
        PbTErreur = {};
        EXPECT_EQ(NomFichierBTR(c[0], c[1]), "") << c[0] << "/" << c[1];
        EXPECT_EQ(PbTErreur.Numero, vberr::SubscriptOutOfRange);
    }
}

TEST_F(Catalogue, KeyLengths)
{
    struct Cas {
        int fic, cle, lng;
    };
    // A length is the sum over the key's segments: key 1 of file 21 is 5 + 10 = 15. Eight
    // one-segment keys reach key 7 at most; -1 means the segments ran out before the key was
    // found.
    const Cas cas[] = {
        {21, 0, 10}, {21, 1, 15}, {29, 0, 18}, {29, 1, 30}, {29, 2, 8}, {67, 0, 42}, {65, 0, 18},
        {65, 1, 36}, {66, 0, 24}, {66, 1, 42}, {7, 3, 21},  {13, 3, 48}, {13, 4, 15},
        {22, 5, 20}, // last key of a six-key file
        {5, 5, 0},   // beyond the keys: the zero segments count as empty keys
        {5, 7, 0},  {5, 8, -1}, {13, 7, -1}, // two-segment keys leave fewer than eight
    };
    for (const Cas &c : cas)
        EXPECT_EQ(LongueurCleBTR(PbTBtrFichiers[static_cast<size_t>(c.fic)], c.cle), c.lng)
            << c.fic << " key " << c.cle;
}

TEST_F(Catalogue, TwoSegmentKeys)
{
    const DescriptionFichierBTR &g21 = PbTBtrFichiers[21];
    EXPECT_EQ(g21.Segments[1].Position, 1);
    EXPECT_EQ(g21.Segments[1].Longueur, 5);
    EXPECT_TRUE(g21.Segments[1].Suite);
    EXPECT_EQ(g21.Segments[2].Position, 11);
    EXPECT_EQ(g21.Segments[2].Longueur, 10);
    EXPECT_FALSE(g21.Segments[2].Suite);
    int deuxSegments = 0;
    for (const DescriptionFichierBTR &d : PbTBtrFichiers)
        for (const SegmentCleBTR &g : d.Segments)
            deuxSegments += g.Suite ? 1 : 0;
    EXPECT_EQ(deuxSegments, 9);
}

TEST_F(Catalogue, DescriptionsAreWindows1252)
{
    EXPECT_EQ(platform::text::toUtf8(PbTBtrFichiers[0].Description), "Paramétrage");
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the f would join \xE9.
    EXPECT_EQ(PbTBtrFichiers[56].Description, "V.2017 R\xE9""f\xE9rentiel du GLIMx35");
    EXPECT_EQ(PbTBtrFichiers[47].LngEnregistrement, 4082);
}

TEST_F(Catalogue, CreateBufferOfFile47)
{
    // The 0x55 fill gives the zero checks below their value: unused key entries must be written,
    // not just left alone.
    std::memset(&PbTBtrSpecFichier, 0x55, sizeof PbTBtrSpecFichier);
    InitStructureFichierBTR(47, true);
    // The buffer is packed: its members are compared as values, never bound
    // to a reference (the key descriptions lie at odd offsets).
    EXPECT_EQ(int{PbTBtrSpecFichier.LngEnregistrement}, 4082);
    EXPECT_EQ(int{PbTBtrSpecFichier.LngPage}, 4096);
    EXPECT_EQ(int{PbTBtrSpecFichier.NbCles}, 1);
    EXPECT_EQ(int{PbTBtrSpecFichier.Flags}, 8);
    EXPECT_EQ(int{PbTBtrSpecFichier.Cles[0].Position}, 1);
    EXPECT_EQ(int{PbTBtrSpecFichier.Cles[0].Longueur}, 11);
    EXPECT_EQ(int{PbTBtrSpecFichier.Cles[0].Flags}, 2);
    for (int i = 1; i < NbSegmentsBTR; ++i) {
        EXPECT_EQ(int{PbTBtrSpecFichier.Cles[i].Position}, 0);
        EXPECT_EQ(int{PbTBtrSpecFichier.Cles[i].Longueur}, 0);
        EXPECT_EQ(int{PbTBtrSpecFichier.Cles[i].Flags}, 0);
        EXPECT_EQ(int{PbTBtrSpecFichier.Cles[i].TypeEtendu}, 0);
    }
}

TEST_F(Catalogue, CreateBufferImageIsLittleEndianAndPacked)
{
    InitStructureFichierBTR(7, false);
    // Eight header bytes and eight key entries of seven bytes make 8 + 8 * 7 = 64. Entry 2 starts
    // at byte 22; padding would shift it.
    unsigned char b[64];
    std::memcpy(b, &PbTBtrSpecFichier, sizeof b);
    EXPECT_EQ(b[0] | b[1] << 8, 100); // record length
    EXPECT_EQ(b[2] | b[3] << 8, 512); // page size
    EXPECT_EQ(b[4] | b[5] << 8, 4);   // keys
    EXPECT_EQ(b[6] | b[7] << 8, 0);   // no compression asked
    const unsigned char *s3 = b + 8 + 2 * 7; // segment 2: 26/10/19
    EXPECT_EQ(s3[0] | s3[1] << 8, 26);
    EXPECT_EQ(s3[2] | s3[3] << 8, 10);
    EXPECT_EQ(s3[4] | s3[5] << 8, 19);
    EXPECT_EQ(s3[6], 0);
}

TEST_F(Catalogue, CreateBufferOutsideTheCatalogueLeavesItAsItWas)
{
    InitStructureFichierBTR(22, true);
    PbTErreur = {};
    InitStructureFichierBTR(71, true);
    EXPECT_EQ(PbTErreur.Numero, vberr::SubscriptOutOfRange);
    // 900 is the length of file 22, so the refused call did not overwrite it.
    EXPECT_EQ(int{PbTBtrSpecFichier.LngEnregistrement}, 900);
}

// Needs no fixture: static_assert forces evaluation at compile time, before any table is filled.
// An empty slot and a number past the end both give 0.
TEST(CatalogueIntegre, RecordLengthsAtCompileTime)
{
    static_assert(LngEnregistrementBTR(22) == 900);
    static_assert(LngEnregistrementBTR(8) == 0);
    static_assert(LngEnregistrementBTR(71) == 0);
    EXPECT_EQ(LngEnregistrementBTR(47), 4082);
}

} // namespace
