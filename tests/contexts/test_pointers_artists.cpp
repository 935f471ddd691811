// The song pointer and artist contexts: golden sequences, and a failed send
// that stops the artist.
#include "Sequences.h"

#include "contexts/Lib_Contexte.h"

using namespace testing_contexts;
using contexts::Library_02_SongId_Pointeurs;
using contexts::Library_03_ArtisteId;

namespace {

// Pointers of a song and of its two neighbours; an artist with two extra
// information rows, its neighbours, and a missing artist whose rows exist.
class PointersAndArtists : public SequencesTest {
protected:
    // Lists the three files SetUp fills; ToolsFTP extends its own list with 38 and 39 in the same
    // way.
    std::vector<int16_t> Fichiers() const override { return {20, 31, 32}; }
    void SetUp() override
    {
        SequencesTest::SetUp();
        // MOR00001 owns 001 and 002. The keys of MOR00000 and MOR00002 sort just before and after
        // them, so a walk that starts too early or ends too late shows up in the sequence.
        for (const char *p : {"MOR00000999", "MOR00001001", "MOR00001002", "MOR00002001"})
            Inserer(31, Ligne(31, {{1, p}}));
        for (const char *a : {"AR000", "AR001", "AR002"})
            Inserer(20, Ligne(20, {{1, a}}));
        // ARTAR00901 has no AR009 row in file 20, which gives the missing-artist case. MOR0000101
        // hangs on a song, and no artist order names it.
        for (const char *r : {"ARTAR00001", "ARTAR00101", "ARTAR00102", "ARTAR00201", "ARTAR00901", "MOR0000101"})
            Inserer(32, Ligne(32, {{1, r}}));
    }
};

} // namespace

TEST_F(PointersAndArtists, GoldenSequences)
{
    // The expected lists leave out the begin and end messages. An artist's old information rows
    // are ordered away before the new ones go, and a deletion removes them before the artist row
    // itself.
    Verifier({
        {"pointers, operation 2", Library_02_SongId_Pointeurs, 2, "MOR00001",
         {"02 031 MOR00001001", "02 031 MOR00001002"}},
        {"pointers, operation 3, no rows", Library_02_SongId_Pointeurs, 3, "MOR00003", {}},
        {"pointers, operation 4", Library_02_SongId_Pointeurs, 4, "MOR00001", {Ordre("031", "MOR00001")}},
        {"pointers, other operation", Library_02_SongId_Pointeurs, 5, "MOR00001", {}},
        {"artist, operation 2", Library_03_ArtisteId, 2, "AR001",
         {"02 020 AR001", Ordre("032", "ARTAR001"), "02 032 ARTAR00101", "02 032 ARTAR00102"}},
        {"artist, operation 3", Library_03_ArtisteId, 3, "AR002",
         {"03 020 AR002", Ordre("032", "ARTAR002"), "03 032 ARTAR00201"}},
        {"artist missing, operation 2", Library_03_ArtisteId, 2, "AR009",
         {Ordre("032", "ARTAR009"), "02 032 ARTAR00901"}},
        {"artist, operation 4", Library_03_ArtisteId, 4, "AR001", {Ordre("032", "ARTAR001"), Ordre("020", "AR001")}},
    });
}

TEST_F(PointersAndArtists, TheArtistJournalsOnItsOwnSheetAndThePointersOnTheSongs)
{
    Lancer(Library_03_ArtisteId, 2, "AR001");
    Lancer(Library_02_SongId_Pointeurs, 2, "MOR00001");
    // Six is begin, four messages and end for the artist; four is begin, two pointers and end. The
    // journal keeps both runs, so index 6 is where the sheet changes from 3 to 2.
    ASSERT_EQ(journal.lignes.size(), 6u + 4u);
    for (size_t i = 0; i < journal.lignes.size(); ++i)
        EXPECT_EQ(std::make_pair(journal.lignes[i].NoTab, journal.lignes[i].NoSheet),
                  std::make_pair(int16_t(0), int16_t(i < 6 ? 3 : 2)))
            << i;
    EXPECT_EQ(envoi.envois[1].NoSheet, "02");
}

TEST_F(PointersAndArtists, AFailedArtistOrderStopsTheArtistWithoutEnd)
{
    // Positions count from 1, so the order for file 032 fails right after the begin. The failed
    // send is still recorded and journalled, but neither the order for 020 nor the end follows.
    envoi.echecs = {2};
    const engine::AppelContexte appel = Lancer(Library_03_ArtisteId, 4, "AR001");
    EXPECT_EQ(envoi.Resumes(), (std::vector<std::string>{kBegin, Ordre("032", "ARTAR001")}));
    EXPECT_EQ(journal.lignes.size(), 2u);
    EXPECT_TRUE(appel.Abandon);
    EXPECT_TRUE(LogContient("Library_03_ArtisteId: Abandon = True"));
    // The slot is emptied even when the context gives up, so the next begin finds no leftover GUID
    // there.
    EXPECT_EQ(contexts::TransactionEnCours[1], "");
}
