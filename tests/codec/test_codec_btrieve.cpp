// The song record and the key-range delete through the Btrieve wrapper and
// the record manager itself, on real data files of two stations.
#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/StationPairs.h"
#include "RealDataFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace codec;

namespace {

class CodecBtrieve : public RealDataFilesTest {
protected:
    void SetUp() override { Ouvrir({22}, 2); }
    // Reads by key 0 with Btrieve operation 5 (Get Equal) and returns the status: 0 when the key
    // is found, 4 when it is not. A found record lands in PbTBtrBuf022, from which the test sends
    // or compares it.
    static int16_t Lire(const std::string &cle, int16_t station)
    {
        PbSBtrCle = cle;
        BTRieve(5, PbSBtrCle, 0, 22, station, "Test");
        return PbIBtrS;
    }

};

GLIM022Record Chanson(const char *id)
{
    GLIM022Record r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.SongId.c, id, 8);
    std::memcpy(r.ArtisteId[0].c, "ART01", 5);
    std::memcpy(r.Texte4.c, "Un titre", 8);
    std::memcpy(r.StationValidite.c, "ONNNN", 5);
    // The blank fill left space codes in this number too, so it needs a real value.
    r.Nombre100 = -5;
    return r;
}

} // namespace

TEST_F(CodecBtrieve, SongTravelsFromOneStationToAnotherAndRangeDeleteRemovesIt)
{
    const std::string image = ImageDe(Chanson("SONG0001"), 900);
    std::memcpy(PbTBtrBuf022.data(), image.data(), 900);
    PbSBtrCle = "";
    BTRieve(2, PbSBtrCle, 0, 22, 1, "Test");
    ASSERT_EQ(PbIBtrS, 0);

    ASSERT_EQ(Lire("SONG0001", 1), 0);
    std::string texte = ConcateneGLIMx22(0, 1, 2);
    // An Integer turns two stored bytes into five characters, hence 903 for 900 bytes.
    ASSERT_EQ(texte.size(), 903u);
    texte.erase(texte.find_last_not_of(' ') + 1);
    // Status 4 proves that station 2 starts without the song, so the first apply has to insert.
    ASSERT_EQ(Lire("SONG0001", 2), 4);
    EXPECT_TRUE(GLIMx22Insert(2, texte, 1, 8));
    EXPECT_TRUE(GLIMx22Insert(2, texte, 1, 8)); // the second time an update

    ASSERT_EQ(Lire("SONG0001", 2), 0);
    EXPECT_EQ(TexteImage(PbTBtrBuf022), image);

    EXPECT_TRUE(GLIMxxxDelete(2, "SONG", "SONG", 8, 0, 22, "Test"));
    EXPECT_EQ(Lire("SONG0001", 2), 4);
    // The same key on station 1 is still there, so the delete touched station 2 alone.
    EXPECT_EQ(Lire("SONG0001", 1), 0);
}
