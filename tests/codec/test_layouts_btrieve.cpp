// Layouts that depart from the common applier, through the Btrieve wrapper
// and the record manager itself.
#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "RealDataFiles.h"

#include <gtest/gtest.h>

#include <set>

using namespace codec;

namespace {

constexpr int16_t kFichiers[] = {22, 26, 53};

// Opens the real files afresh for the tests and reads rows back through BTRieve, whose key and
// status are the globals PbSBtrCle and PbIBtrS.
class LayoutsBtrieve : public RealDataFilesTest {
protected:
    void SetUp() override { Ouvrir({std::begin(kFichiers), std::end(kFichiers)}, 1); }
    // Characters 10-19 of every stored row of a sound identifier, in key order.
    static std::multiset<std::string> Lignes(const std::string &cle)
    {
        std::multiset<std::string> lignes;
        PbSBtrCle = cle;
        // Operation 5 gets the row equal to the key, 6 the next in key order. The loop ends on a
        // non-zero status or when the key moves to another identifier, so cle must be eight
        // characters long.
        BTRieve(5, PbSBtrCle, 0, 26, 1, "Test");
        while (PbIBtrS == 0 && PbSBtrCle.substr(0, 8) == cle) {
            const std::string ligne = TexteImage(Store().Buffer(26));
            // Character 20 is joined on, the one Son() varies, to show which insert a row came
            // from.
            lignes.insert(ligne.substr(9, 10) + ligne[19]);
            BTRieve(6, PbSBtrCle, 0, 26, 1, "Test");
        }
        return lignes;
    }

    static std::string JourDeLaChanson(const std::string &id)
    {
        PbSBtrCle = id;
        BTRieve(5, PbSBtrCle, 0, 22, 1, "Test");
        // An empty string means the song was not found.
        return PbIBtrS == 0 ? TexteImage(Store().Buffer(22)).substr(470, 8) : std::string();
    }

};

std::string Son(char part, char reste)
{
    // Nine characters, then ten of part, put reste at index 19, where Lignes() reads it.
    std::string t = "SON00001 " + std::string(10, part) + reste;
    t.resize(156, ' ');
    return t;
}

std::string LigneConducteur(const std::string &jourHeure, const std::string &id)
{
    // The day and hour are padded to 16 characters, the key length the tests pass, so the song
    // identifier starts at character 17.
    std::string t = jourHeure;
    t.resize(16, ' ');
    t += id + "Son";
    t.resize(605, ' ');
    return t;
}

} // namespace

TEST_F(LayoutsBtrieve, SoundRowsOfOneIdentifierKeepTheirOwnPlaces)
{
    // Characters 10 to 19 tell the rows of one identifier apart: A3 replaces A1, B2 replaces B1
    // and B4 replaces B2, leaving two rows.
    for (const std::string &t : {Son('A', '1'), Son('B', '1'), Son('B', '2'), Son('A', '3'), Son('B', '4')})
        EXPECT_TRUE(GLIMx26Insert(1, t, 1, 8));
    EXPECT_EQ(Lignes("SON00001"), (std::multiset<std::string>{std::string(10, 'A') + "3", std::string(10, 'B') + "4"}));
}

TEST_F(LayoutsBtrieve, RunningOrderLineMovesTheSongDayForwardOnce)
{
    std::string chanson(903, ' ');
    chanson.replace(0, 8, "00000001");
    chanson.replace(470, 8, "20260105");
    chanson.replace(854, 5, "00000");
    ASSERT_TRUE(GLIMx22Insert(1, chanson, 1, 8));

    EXPECT_TRUE(GLIMx53Insert(1, LigneConducteur("2026010612", "00000001"), 1, 16));
    EXPECT_EQ(JourDeLaChanson("00000001"), "20260106");
    // An earlier day is accepted as a line but leaves the song's day at the later one.
    EXPECT_TRUE(GLIMx53Insert(1, LigneConducteur("2026010412", "00000001"), 1, 16));
    EXPECT_EQ(JourDeLaChanson("00000001"), "20260106");
    EXPECT_FALSE(GLIMx53Insert(1, LigneConducteur("2026010612", "00000001"), 1, 16)); // the same line again
    EXPECT_TRUE(GLIMx53Insert(1, LigneConducteur("2026010712", "00000002"), 1, 16)); // a song not held
}
