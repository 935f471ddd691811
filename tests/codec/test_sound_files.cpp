/*
 * Checks GLIMxxxDeleteSoundFiles, which removes from disk the files of one sound, on a real
 * temporary folder. The identifier is checked first, then its row is read in file 26 on the given
 * station, then the folder supplier is asked for a path with the nature and the folder number.
 * Last, the files there whose names begin with the identifier are deleted. The fixture records
 * each request to the supplier, so a test can tell how far a call went.
 */
#include "FakeStore.h"

#include "codec/Lib_Tandrel.h"
#include "codec/SoundFolders.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace codec;
using testing_codec::FakeStore;
namespace fs = std::filesystem;

namespace {

// A sound row of file 26: identifier, then folder number at character 112.
std::string LigneSon(const std::string &id, char dossier)
{
    std::string r(150, ' ');
    r.replace(0, id.size(), id);
    r[111] = dossier;
    return r;
}

class SoundFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        racine = tmp.path().toStdString();
        sons = racine + "/sons/";
        fs::create_directories(sons + "SON12345dir");
        fs::create_directories(racine + "/ailleurs");
        for (const std::string f : {"SON12345.wav", "SON12345_b.mp3", "son12345.txt", "SON123456.wav", "AUTRE.wav",
                                    "SON1234.wav", "JIN00001.wav"})
            std::ofstream(sons + f) << "x";
        std::ofstream(racine + "/ailleurs/SON12345.wav") << "x";
        // A link inside the folder to a file outside it: neither the link nor its target may be
        // deleted.
        fs::create_symlink(racine + "/ailleurs/SON12345.wav", sons + "SON12345link.wav");

        store.DefineFile(26, 150, {{{1, 8, false}}});
        store.Rows(26, 2) = {LigneSon("SON12345", '3'), LigneSon("JIN00001", 'x')};
        // The supplier keeps a pointer to this fixture, so TearDown must remove it before the
        // fixture is destroyed.
        DefinirFournisseurDossierSon([this](int16_t categorie, int16_t no) {
            demandes.push_back({categorie, no});
            return sons;
        });
    }
    void TearDown() override { DefinirFournisseurDossierSon({}); }

    std::set<std::string> Restent()
    {
        std::set<std::string> r;
        for (const auto &e : fs::directory_iterator(sons))
            r.insert(e.path().filename().string());
        return r;
    }

    QTemporaryDir tmp;
    std::string racine, sons;
    FakeStore store;
    std::vector<std::pair<int16_t, int16_t>> demandes;
};

// Must list exactly what SetUp creates in the folder, the directory and the link included, since
// tests compare it with the whole content.
const std::set<std::string> kTous = {"SON12345.wav",  "SON12345_b.mp3", "son12345.txt",   "SON123456.wav",
                                     "AUTRE.wav",     "SON1234.wav",    "JIN00001.wav",   "SON12345dir",
                                     "SON12345link.wav"};

} // namespace

TEST_F(SoundFilesTest, DeletesOnlyTheRegularFilesOfTheFolderThatBeginWithTheKey)
{
    EXPECT_TRUE(GLIMxxxDeleteSoundFiles(2, "SON12345"));
    // The lower-case son12345.txt is gone, so case does not count, and so is SON123456.wav, since
    // only the beginning of the name is compared. SON1234.wav is too short to match.
    EXPECT_EQ(Restent(), (std::set<std::string>{"AUTRE.wav", "SON1234.wav", "JIN00001.wav", "SON12345dir",
                                                "SON12345link.wav"}));
    EXPECT_TRUE(fs::exists(racine + "/ailleurs/SON12345.wav"));
    ASSERT_EQ(demandes.size(), 1u);
    // SON is not one of the nature codes, hence category 0; the 3 comes from the row.
    EXPECT_EQ(demandes[0], std::make_pair(int16_t(0), int16_t(3)));
    ASSERT_FALSE(store.calls.empty());
    EXPECT_EQ(store.calls[0].op, btrop::LireEgal);
    EXPECT_EQ(store.calls[0].station, 2);
}

TEST_F(SoundFilesTest, NatureAndFolderNumberSelectTheFolder)
{
    EXPECT_TRUE(GLIMxxxDeleteSoundFiles(2, "JIN00001"));
    ASSERT_EQ(demandes.size(), 1u);
    EXPECT_EQ(demandes[0], std::make_pair(int16_t(1), int16_t(0))); // "x" is not a digit
    EXPECT_EQ(Restent().count("JIN00001.wav"), 0u);
}

// An identifier is exactly 8 characters, with no blank, wildcard, dot or slash. Others are refused
// before the store is read, so no such text reaches a file name.
TEST_F(SoundFilesTest, KeysThatAreNotASoundIdentifierDeleteNothing)
{
    for (const std::string cle : {"../SON12", "SON1234*", "SON?2345", "SON1234", "SON123456", "", "SON 2345",
                                  "..\\SON12", "/SON1234"}) {
        EXPECT_FALSE(GLIMxxxDeleteSoundFiles(2, cle)) << cle;
        EXPECT_EQ(Restent(), kTous) << cle;
    }
    EXPECT_TRUE(store.calls.empty());
}

// The rows exist on station 2 only. Finding no row counts as success, since there is nothing to
// delete, and the folder is not even asked for.
TEST_F(SoundFilesTest, RowOnAnotherStationOrNoRowDeletesNothing)
{
    EXPECT_TRUE(GLIMxxxDeleteSoundFiles(1, "SON12345"));
    EXPECT_TRUE(GLIMxxxDeleteSoundFiles(2, "SON99999"));
    EXPECT_EQ(Restent(), kTous);
    EXPECT_TRUE(demandes.empty());
}

// Digits, lower case, an empty code and unlisted codes all fall back to nature 0.
TEST(NatureMorceau, CodesAreComparedExactly)
{
    const struct { const char *code; int16_t nature; } cas[] = {
        {"000", 0}, {"123", 0}, {"999", 0}, {"JIN", 1}, {"LIN", 2}, {"RUB", 3}, {"INF", 4},
        {"EMI", 5}, {"ANN", 6}, {"CHR", 7}, {"SPE", 8}, {"PUB", 0}, {"jin", 0}, {"", 0},
    };
    for (const auto &c : cas)
        EXPECT_EQ(NatureMorceau(c.code), c.nature) << c.code;
}

// The row is found but no folder can be given for it. Unlike a missing row, this is a failure.
TEST_F(SoundFilesTest, UnknownSoundFolderDeletesNothing)
{
    DefinirFournisseurDossierSon({});
    EXPECT_FALSE(GLIMxxxDeleteSoundFiles(2, "SON12345"));
    EXPECT_EQ(Restent(), kTous);
}
