/*
 * Turns a song of file 22 into text and back, and compares both ends byte for byte.
 * ConcateneGLIMx22 makes 903 characters from the row in the record buffer; GLIMx22Insert makes a
 * stored row of 900 bytes from such a text, inserting it or updating the one with the same key.
 * The store is a fake, while the log, the trace option and the supplier of station pairs are
 * shared by the whole program, so the fixture sets them before each test.
 */
#include "FakeStore.h"

#include "codec/Layouts.h"
#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/StationPairs.h"
#include "foundation/FormState.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace codec;
using testing_codec::FakeStore;

namespace {

// The length of the stored image. The text is 3 longer because Nombre100 takes 2 bytes in the row
// and 5 characters in the text.
constexpr int32_t kLongueur = 900;

// A song whose every field holds characters of its own.
GLIM022Record Chanson(const char *id = "SONG0001")
{
    GLIM022Record r;
    char *p = reinterpret_cast<char *>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        p[i] = static_cast<char>('A' + i % 26);
    // Exactly 8 characters are copied, so id must hold at least that many. This and the next two
    // lines must come after the fill, which would overwrite them.
    std::memcpy(r.SongId.c, id, 8);
    std::memcpy(r.StationValidite.c, "ONNNN", 5);
    r.Nombre100 = 42;
    return r;
}

class SongRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.DefineFile(22, kLongueur, {{{1, 8, false}}, {{9, 5, false}}}, {true, false});
        testing_codec::ViderLog();
        PbBTracerDonneesRecues = false;
        // Link 1 pairs station 1 with station 2, while any other link gets pairs left at zero.
        // That makes link 0 the case where the mask travels unchanged.
        DefinirFournisseurPaires([](int16_t lien) -> std::optional<PairesStations> {
            PairesStations p{};
            if (lien == 1)
                p[0] = {1, 2};
            return p;
        });
    }
    // The supplier and the option outlive the fixture, so they are put back for the tests that
    // follow.
    void TearDown() override
    {
        DefinirFournisseurPaires({});
        PbBTracerDonneesRecues = false;
    }

    // The sender reads the record buffer and not an argument, so the image has to be placed there
    // first.
    std::string Envoyer(const GLIM022Record &r, int16_t lien = 0)
    {
        store.SetBuffer(22, ImageDe(r, kLongueur));
        return ConcateneGLIMx22(lien, 1, 1);
    }
    bool Recevoir(const std::string &texte, int16_t station = 3) { return GLIMx22Insert(station, texte, 1, 8); }
    const std::vector<std::string> &Lignes(int16_t station = 3) { return store.Rows(22, station); }

    FakeStore store;
};

} // namespace

// Positions count from 1. Nombre100 starts at 855 and the next field at 860, which shows the 5
// characters of the number.
TEST_F(SongRecordTest, TableMatchesTheStoredImage)
{
    EXPECT_EQ(ComputedTextLength(kGLIM022), 903);
    const struct { const char *champ; int pos; } cas[] = {
        {"SongId", 1},       {"ArtisteId", 9},       {"SujetId", 114},  {"StationValidite", 454},
        {"DureeHaute", 466}, {"Nombre100", 855},     {"Texte101", 860}, {"Texte106", 903},
    };
    for (const auto &c : cas)
        EXPECT_EQ(TextPosition(kGLIM022, c.champ), c.pos) << c.champ;
    EXPECT_TRUE(EcartsLayouts().empty());
}

// The first 854 characters are the same on both sides. After the number the text runs 3 characters
// ahead of the image: 859 in the text is 856 in the row.
TEST_F(SongRecordTest, TextDiffersFromTheImageOnlyWhereTheEncodingSays)
{
    const GLIM022Record r = Chanson();
    const std::string image = ImageDe(r, kLongueur);
    const std::string texte = Envoyer(r);
    ASSERT_EQ(texte.size(), 903u);
    EXPECT_EQ(texte.substr(0, 854), image.substr(0, 854));
    EXPECT_EQ(texte.substr(854, 5), "00042");
    EXPECT_EQ(texte.substr(859), image.substr(856));
}

TEST_F(SongRecordTest, AppliedIntoAFreshBaseEqualsTheSourceByteForByte)
{
    GLIM022Record r = Chanson();
    for (auto *champ : {&r.Texte101, &r.Texte102, &r.Texte106})
        std::memset(champ->c, ' ', sizeof champ->c);
    // Blanks three fields with one call, which holds only while they follow each other in the
    // record without a gap.
    std::memset(&r.Texte103, ' ', sizeof r.Texte103 + sizeof r.Texte104 + sizeof r.Texte105);
    const std::string image = ImageDe(r, kLongueur);
    const std::string texte = Envoyer(r);
    std::string rogne = texte;
    rogne.erase(rogne.find_last_not_of(' ') + 1); // the sender trims trailing blanks
    // With all the fields after the number blank, trimming stops at the last digit of "00042", at
    // 854 + 5 = 859. The receiver has to fill the rest with blanks again.
    ASSERT_EQ(rogne.size(), 859u);

    for (const std::string &recu : {texte, rogne}) {
        store.Rows(22, 3).clear();
        EXPECT_TRUE(Recevoir(recu));
        ASSERT_EQ(Lignes().size(), 1u);
        EXPECT_EQ(Lignes()[0], image);
    }
}

TEST_F(SongRecordTest, SecondReceptionUpdatesTheStoredSong)
{
    GLIM022Record r = Chanson();
    EXPECT_TRUE(Recevoir(Envoyer(r)));
    r.Nombre100 = 7;
    std::memcpy(r.Texte4.c, "Another title", 13);
    EXPECT_TRUE(Recevoir(Envoyer(r)));
    ASSERT_EQ(Lignes().size(), 1u);
    EXPECT_EQ(Lignes()[0], ImageDe(r, kLongueur));
    EXPECT_EQ(store.Count(btrop::MettreAJour), 1);
    EXPECT_EQ(store.Count(btrop::Inserer), 1);
}

// The pair 1 and 2 turns "ONNNN" into "OONNN" at character 454 of the text. The buffer keeps the
// mask as stored, so sending the same row twice gives the same text.
TEST_F(SongRecordTest, MaskIsRenumberedInTheTextOnly)
{
    const GLIM022Record r = Chanson();
    const std::string avant = ImageDe(r, kLongueur);
    const std::string texte = Envoyer(r, 1);
    EXPECT_EQ(texte.substr(453, 5), "OONNN");
    EXPECT_EQ(store.BufferText(22), avant);
    EXPECT_EQ(ConcateneGLIMx22(1, 1, 1), texte);
    EXPECT_EQ(Envoyer(r, 0).substr(453, 5), "ONNNN");
}

// Only code 0 is replaced by a blank; a tab goes through as it is. The received row therefore
// differs from the source at that one character.
TEST_F(SongRecordTest, CodeZeroTravelsAsABlank)
{
    GLIM022Record r = Chanson();
    r.Texte4.c[3] = '\0';
    r.Texte4.c[4] = '\t';
    const std::string texte = Envoyer(r);
    EXPECT_EQ(texte[26], ' ');
    EXPECT_EQ(texte[27], '\t');
    ASSERT_TRUE(Recevoir(texte));
    EXPECT_EQ(LireBuffer<GLIM022Record>(Lignes()[0]).Texte4.texte().substr(3, 2), " \t");
}

// Five characters hold any positive 16-bit number, but with the sign nothing below -9999. A lower
// value is sent as -9999 so that later fields keep their places, and the warning names the file,
// the field and the song.
TEST_F(SongRecordTest, NumberOutOfTheTextRangeKeepsTheLayoutAndWarns)
{
    const struct { int16_t v; const char *texte; bool avertit; } cas[] = {
        {-5, "-0005", false},
        {-9999, "-9999", false},
        {-12345, "-9999", true},
    };
    for (const auto &c : cas) {
        testing_codec::ViderLog();
        GLIM022Record r = Chanson();
        r.Nombre100 = c.v;
        const std::string texte = Envoyer(r);
        ASSERT_EQ(texte.size(), 903u);
        EXPECT_EQ(texte.substr(854, 5), c.texte);
        const auto lignes = testing_codec::LignesLog();
        const bool avertit = !lignes.empty() && lignes.back().find("Warning: ") != std::string::npos &&
                             lignes.back().find("GLIM022") != std::string::npos &&
                             lignes.back().find("Nombre100") != std::string::npos &&
                             lignes.back().find("SONG0001") != std::string::npos;
        EXPECT_EQ(avertit, c.avertit) << c.v;
    }
}

TEST_F(SongRecordTest, RowWithAFieldThatCannotBeConvertedIsRefused)
{
    const GLIM022Record stocke = Chanson();
    ASSERT_TRUE(Recevoir(Envoyer(stocke)));
    std::string texte = Envoyer(Chanson());
    // 99999 fits the five characters but not a 16-bit number, whose highest value is 32767. The
    // whole row is refused and the stored song stays as it was.
    texte.replace(854, 5, "99999");
    testing_codec::ViderLog();
    EXPECT_FALSE(Recevoir(texte));
    EXPECT_EQ(Lignes()[0], ImageDe(stocke, kLongueur));
    EXPECT_EQ(store.Count(btrop::MettreAJour), 0);
    const auto lignes = testing_codec::LignesLog();
    ASSERT_FALSE(lignes.empty());
    EXPECT_NE(lignes.back().find("Err: "), std::string::npos);
    EXPECT_NE(lignes.back().find("Nombre100"), std::string::npos);
}

// Code 84 on the look-up does not mean that the song is absent, so neither an update nor an insert
// may follow. The second song is there to show a write that lands on the wrong row.
TEST_F(SongRecordTest, FailedLookUpWritesNothing)
{
    ASSERT_TRUE(Recevoir(Envoyer(Chanson("SONG0001"))));
    ASSERT_TRUE(Recevoir(Envoyer(Chanson("SONG0002"))));
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t { return c.op == btrop::LireEgal ? 84 : 0; };
    GLIM022Record r = Chanson("SONG0001");
    r.Nombre100 = 9;
    EXPECT_FALSE(Recevoir(Envoyer(r)));
    EXPECT_EQ(store.Count(btrop::MettreAJour), 0);
    EXPECT_EQ(store.errors.size(), 1u);
    EXPECT_EQ(LireBuffer<GLIM022Record>(Lignes()[1]).SongId.texte(), "SONG0002");
}

TEST_F(SongRecordTest, FailedWriteIsReportedToTheCaller)
{
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t { return c.op == btrop::Inserer ? 18 : 0; };
    EXPECT_FALSE(Recevoir(Envoyer(Chanson())));
    EXPECT_EQ(store.errors.size(), 1u);
}

// The log is compared whole, so it must be emptied before each pass. The first pass inserts and
// the second updates.
TEST_F(SongRecordTest, ReceivedDataTraceFollowsTheOption)
{
    for (bool option : {false, true}) {
        testing_codec::ViderLog();
        PbBTracerDonneesRecues = option;
        ASSERT_TRUE(Recevoir(Envoyer(Chanson())));
        std::vector<std::string> attendu;
        if (option)
            attendu = {"GLIMx22Insert: Start", "GLIMx22Insert: End"};
        EXPECT_EQ(testing_codec::LignesLog(), attendu);
    }
}

// "AB" is filled with blanks before the key is taken, so both receptions look for the same 8
// characters and the second one updates. The missing number is read as 0 and the missing texts as
// blanks.
TEST_F(SongRecordTest, TextShorterThanItsKeyIsPaddedBeforeTheKeyIsCut)
{
    EXPECT_TRUE(Recevoir("AB"));
    EXPECT_TRUE(Recevoir("AB"));
    ASSERT_EQ(Lignes().size(), 1u);
    EXPECT_EQ(store.calls.front().key, "AB      ");
    EXPECT_EQ(store.Count(btrop::MettreAJour), 1);
    const GLIM022Record r = LireBuffer<GLIM022Record>(Lignes()[0]);
    EXPECT_EQ(r.SongId.texte(), "AB      ");
    EXPECT_EQ(r.Nombre100, 0);
    EXPECT_EQ(r.Texte106.texte(), " ");
}
