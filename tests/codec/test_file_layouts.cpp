// What the layouts of the synchronised files do beyond the common codec:
// places in the text, station masks, Single rounding, the wire form of the
// broadcast-history labels, apply modes, duplicate rows and trace lines.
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
using testing_codec::LignesLog;

namespace {

// The file of each record type the tests build.
template <class R>
constexpr int16_t kNoFic = 0;
// Vierge and Envoyer find the layout through this number and use it without a null check. The
// primary template gives 0, so a test that builds another record type needs its own specialisation
// here.
template <>
constexpr int16_t kNoFic<GLIM005Record> = 5;
template <>
constexpr int16_t kNoFic<GLIM006Record> = 6;
template <>
constexpr int16_t kNoFic<GLIM013Record> = 13;
template <>
constexpr int16_t kNoFic<GLIM020Record> = 20;
template <>
constexpr int16_t kNoFic<GLIM021Record> = 21;
template <>
constexpr int16_t kNoFic<GLIM035Record> = 35;
template <>
constexpr int16_t kNoFic<GLIM038Record> = 38;
template <>
constexpr int16_t kNoFic<GLIM045Record> = 45;
template <>
constexpr int16_t kNoFic<GLIM047Record> = 47;
template <>
constexpr int16_t kNoFic<GLIM049Record> = 49;
template <>
constexpr int16_t kNoFic<GLIM053Record> = 53;

// A record whose strings are blank and numbers zero.
template <class R>
R Vierge()
{
    // The layout tells which bytes are text, so numbers keep the zero of the initialiser instead
    // of space codes. The elements of a repeated string field lie back to back, which lets one
    // memset of Length * Count cover them.
    R r{};
    for (const FieldDef &f : TrouverLayout(kNoFic<R>)->Fields)
        if (f.Type == FieldType::String)
            std::memset(reinterpret_cast<char *>(&r) + f.Offset, ' ', static_cast<size_t>(f.Length) * f.Count);
    return r;
}

// Fills a fixed-length field as the files hold it: padded with blanks, without a closing zero, and
// cut at N when the value is longer.
template <size_t N>
void Ecrire(Str<N> &s, const std::string &v)
{
    std::memset(s.c, ' ', N);
    std::memcpy(s.c, v.data(), std::min(N, v.size()));
}

// Brings a text to an exact length, padding with blanks or cutting the end, for expected rows and
// key parts.
std::string Texte(const std::string &debut, size_t longueur)
{
    std::string t = debut;
    t.resize(longueur, ' ');
    return t;
}

// Gives each test a fresh store, an empty log and known station pairs. The log, the trace switch
// and the pair provider live outside the fixture, so they are set at the start, and the switch and
// provider are reset at the end to keep one test from influencing the next.
class FileLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_codec::ViderLog();
        PbBTracerDonneesRecues = false;
        // Link 1 pairs stations 1 and 3, link 2 pairs 2 and 12. Other links get an array of zeros,
        // not an empty optional, so they have an answer that holds no pair.
        DefinirFournisseurPaires([](int16_t lien) -> std::optional<PairesStations> {
            PairesStations p{};
            if (lien == 1)
                p[0] = {1, 3};
            if (lien == 2)
                p[0] = {2, 12};
            return p;
        });
    }
    void TearDown() override
    {
        DefinirFournisseurPaires({});
        PbBTracerDonneesRecues = false;
    }

    // Defines a file of the layout with key 0 at the layout's key and the
    // further keys given (1-based position, length), unique or not.
    void Fichier(int16_t noFic, std::vector<std::pair<int, int>> autresCles = {}, bool cle0Unique = false)
    {
        const Layout &l = *TrouverLayout(noFic);
        std::vector<std::vector<KeySegment>> cles{{{l.KeyPos, l.KeyLen, false}}};
        for (auto [pos, lng] : autresCles)
            cles.push_back({{pos, lng, false}});
        std::vector<bool> uniques(cles.size(), false);
        // Only key 0 can be made unique; the further keys accept duplicates.
        uniques[0] = cle0Unique;
        store.DefineFile(noFic, l.StoredLength, cles, uniques);
    }
    // Puts the record into the file's buffer and returns the text sent for it. The file is defined
    // here only if the test has not done so, which lets a test choose its own keys first.
    template <class R>
    std::string Envoyer(const R &r)
    {
        const Layout &l = *TrouverLayout(kNoFic<R>);
        if (!store.files.count(l.NoFic))
            Fichier(l.NoFic);
        store.SetBuffer(l.NoFic, ImageDe(r, static_cast<size_t>(l.StoredLength)));
        return Concatener(l);
    }
    // Returns the store's own rows by reference, so a test can clear them or push a row without
    // going through the codec.
    std::vector<std::string> &Lignes(int16_t noFic, int16_t station = 1) { return store.Rows(noFic, station); }

    FakeStore store;
};

} // namespace

// Positions count from 1 and are places in the sent text, not offsets in the record: Long1 of file
// 6 at 363 is read with substr(362, 10) in the next test. A number is wider as text than in
// memory, so changing the width of one field moves those behind it.
TEST_F(FileLayoutsTest, FieldsStandWhereThePeersExpectThem)
{
    const struct {
        int16_t fic;
        const char *champ;
        int pos;
    } cas[] = {
        {3, "Long1", 738},        {3, "Texte2", 748},        {4, "Long1", 80},           {4, "Texte3", 90},
        {5, "TexteStations", 99}, {5, "Long1", 120},         {6, "Texte4", 315},         {6, "Entier6", 323},
        {6, "Long1", 363},        {6, "Single2", 373},       {6, "Texte9", 417},         {7, "Single1", 62},
        {7, "Texte3", 98},        {13, "Texte2", 75},     {14, "Entier1", 129},       {14, "Texte2", 134},
        {17, "Nombre9", 331},     {17, "IdTiers1", 423}, {17, "Nombre35", 850},      {17, "Texte45", 925},
        {18, "Long1", 96},        {18, "Texte2", 146},       {20, "NbMorceaux", 47},  {20, "NbMorceauxHaut", 186},
        {20, "Nombre22", 192},    {20, "Liste37", 278},      {20, "Texte38", 303},       {26, "Nombre2", 114},
        {26, "Texte3", 124},      {30, "Nombre2", 9},        {30, "Nombre4", 250},       {30, "Nombre5", 255},
        {35, "Nombre7", 339},     {35, "Texte15", 410},      {37, "Nombre16", 164},      {37, "Texte25", 240},
        {38, "Nombres36", 513},   {38, "Nombre41", 537},     {38, "Nombres43", 548},     {38, "Textes46", 609},
        {38, "Texte69", 1008},    {39, "Nombre11", 118},     {39, "Texte14", 191},       {43, "Texte3", 2942},
        {44, "Long2", 3487},      {44, "Texte7", 3937},      {45, "Entier1", 2882},      {45, "Long2", 2913},
        {45, "Texte3", 2923},     {47, "Entier1", 14},       {47, "Texte2", 19},         {49, "TableauEntiers3", 249},
        {49, "Texte2", 969},      {53, "Long12", 420},       {53, "Texte11", 441},
    };
    for (const auto &c : cas) {
        const Layout *l = TrouverLayout(c.fic);
        ASSERT_NE(l, nullptr) << c.fic;
        EXPECT_EQ(TextPosition(*l, c.champ), c.pos) << NomFichier(c.fic) << " " << c.champ;
    }
}

TEST_F(FileLayoutsTest, NumbersTravelAtTheirPlaces)
{
    GLIM006Record r6 = Vierge<GLIM006Record>();
    Ecrire(r6.Texte1, "MSG00001");
    r6.Long1 = 12;
    // Singles travel as hundredths in ten digits: 1.5 becomes 150 and is divided again on arrival.
    r6.Single2 = 1.5f;
    const std::string t6 = Envoyer(r6);
    EXPECT_EQ(t6.substr(362, 10), "0000000012");
    EXPECT_EQ(t6.substr(372, 10), "0000000150");
    Fichier(6);
    ASSERT_TRUE(GLIMx06Insert(1, t6, 1, 8));
    const GLIM006Record recu6 = LireBuffer<GLIM006Record>(Lignes(6)[0]);
    EXPECT_EQ(recu6.Long1, 12);
    EXPECT_EQ(recu6.Single2, 1.5f);

    GLIM045Record r45 = Vierge<GLIM045Record>();
    r45.Entier1 = 7;
    r45.Long2 = 123456;
    const std::string t45 = Envoyer(r45);
    EXPECT_EQ(t45.substr(2881, 5), "00007");
    EXPECT_EQ(t45.substr(2912, 10), "0000123456");

    GLIM049Record r49 = Vierge<GLIM049Record>();
    // The array starts at position 249 with five characters an element, so element 23 begins at
    // offset 248 + 23 * 5 = 363.
    r49.TableauEntiers3[23] = 12;
    EXPECT_EQ(Envoyer(r49).substr(363, 5), "00012");

    GLIM020Record r20 = Vierge<GLIM020Record>();
    r20.Nombre22 = 0;
    EXPECT_EQ(Envoyer(r20).substr(191, 5), "00000");
}

// The station flags are renumbered in the sent text only.
TEST_F(FileLayoutsTest, StationMasksAreRenumberedInTheSentTextOnly)
{
    for (int16_t fic : {int16_t(5), int16_t(13), int16_t(21)})
        Fichier(fic);
    GLIM005Record r5 = Vierge<GLIM005Record>();
    Ecrire(r5.Texte1, "CTCLIENT1CAMP01");
    // The letters X and Y stand on either side of the five flags, to show that the renumbering
    // starts and stops at the right character.
    Ecrire(r5.TexteStations, "XONNNNY");
    store.SetBuffer(5, ImageDe(r5, 150));
    const std::string image5 = store.BufferText(5);
    const std::string t5 = ConcateneGLIMx05(1, 1, 1);
    const std::string attendu5 = TranspoStation(1, 1, 1, "ONNNN", 5);
    ASSERT_EQ(attendu5.size(), 5u);
    // Guards the test itself: if the pairs left this mask as it is, the comparison below would
    // pass without any renumbering.
    EXPECT_NE(attendu5, "ONNNN");
    EXPECT_EQ(t5.substr(98, 7), "X" + attendu5 + "Y");
    EXPECT_EQ(store.BufferText(5), image5);
    // Sending twice must give the same text. If the renumbered mask were written back to the
    // buffer, the second send would renumber it again.
    EXPECT_EQ(ConcateneGLIMx05(1, 1, 1), t5);
    EXPECT_EQ(ConcateneGLIMx05(0, 1, 1).substr(98, 7), "XONNNNY");

    GLIM013Record r13 = Vierge<GLIM013Record>();
    const std::string moitie1 = "NONNNNNNNN", moitie2 = "NNNNNNNNNN";
    // Texte2 starts at text position 75, so its offset 193 is text offset 74 + 193 = 267. The mask
    // is two halves of ten around a bar.
    std::memcpy(r13.Texte2.c + 193, (moitie1 + "|" + moitie2).data(), 21);
    store.SetBuffer(13, ImageDe(r13, 300));
    const std::string image13 = store.BufferText(13);
    const std::string t13 = ConcateneGLIMx13(2, 1, 1);
    // The halves are renumbered together as one mask of twenty, because a pair such as 2 and 12
    // reaches from one half into the other. The bar stays out of the mask and in its place.
    const std::string attendu13 = TranspoStation(2, 1, 1, moitie1 + moitie2, 13);
    ASSERT_EQ(attendu13.size(), 20u);
    EXPECT_NE(attendu13, moitie1 + moitie2);
    EXPECT_EQ(t13.substr(267, 10), attendu13.substr(0, 10));
    EXPECT_EQ(t13[277], '|');
    EXPECT_EQ(t13.substr(278, 10), attendu13.substr(10, 10));
    EXPECT_EQ(store.BufferText(13), image13);
    EXPECT_EQ(ConcateneGLIMx13(2, 1, 1), t13);

    const std::string masque21 = "ONNNNNNNNN";
    const std::string attendu21 = TranspoStation(1, 1, 1, masque21, 21);
    ASSERT_EQ(attendu21.size(), 10u);
    EXPECT_NE(attendu21, masque21);
    // The first five characters of the row decide whether its mask is renumbered. The comparison
    // is exact: "cat_2" in small letters is left alone, and so is "CAT_3".
    const struct {
        const char *type;
        bool renumerote;
    } cas[] = {{"CAT_2", true}, {"THE_2", true}, {"CATEG", false}, {"CAT_3", false},
               {"THEME", false}, {"THE_3", false}, {"cat_2", false}};
    for (const auto &c : cas) {
        GLIM021Record r21 = Vierge<GLIM021Record>();
        Ecrire(r21.Texte, std::string(c.type) + "00001");
        std::memcpy(r21.Texte.c + 848, masque21.data(), 10);
        // A zero code in the middle must arrive as a blank without ending the text, so the flags
        // at 848 are still found behind it.
        r21.Texte.c[500] = '\0';
        store.SetBuffer(21, ImageDe(r21, 980));
        const std::string t21 = ConcateneGLIMx21(1, 1, 1);
        ASSERT_EQ(t21.size(), 980u);
        EXPECT_EQ(t21.substr(848, 10), c.renumerote ? attendu21 : masque21) << c.type;
        EXPECT_EQ(t21[500], ' ');
        EXPECT_EQ(t21.substr(0, 848), std::string(r21.Texte.c, 848).replace(500, 1, " "));
    }
}

TEST_F(FileLayoutsTest, TheFtpSingleIsRoundedStraightFromTheProduct)
{
    const struct {
        float v;
        const char *ftp;    // GLIM038: rounded from the double product
        const char *commun; // GLIM006: the product rounded to a Single first
    } cas[] = {
        {12.34f, "0000001234", "0000001234"}, {0.5f, "0000000050", "0000000050"},
        {12.345f, "0000001235", "0000001234"}, {12.346f, "0000001235", "0000001235"},
        {0.125f, "0000000012", "0000000012"},
    };
    // 0.125 is an exact tie, 12.5 hundredths, and goes to the even 12 on both paths. The paths
    // part at 12.345, where rounding to a Single first removes the small excess that would lift
    // the result to 1235.
    for (const auto &c : cas) {
        GLIM038Record r38 = Vierge<GLIM038Record>();
        r38.Nombre41 = c.v;
        EXPECT_EQ(Envoyer(r38).substr(536, 10), c.ftp) << c.v;
        GLIM006Record r6 = Vierge<GLIM006Record>();
        r6.Single1 = c.v;
        EXPECT_EQ(Envoyer(r6).substr(344, 10), c.commun) << c.v;
    }
}

TEST_F(FileLayoutsTest, FtpBooleansAreTrueOnlyForOne)
{
    Fichier(38);
    GLIM038Record r = Vierge<GLIM038Record>();
    // The two parts make up the eight-character key, "FT" followed by "P00001". With the key
    // unchanged, later texts replace the first row, so row 0 holds the latest result.
    Ecrire(r.IdFTP1, "FT");
    Ecrire(r.IdFTP2, "P00001");
    const std::string texte = Envoyer(r);
    for (const auto &[car, vrai] : std::vector<std::pair<char, bool>>{{'1', true}, {' ', false}, {'0', false}, {'2', false}}) {
        std::string t = texte;
        t[48] = car;
        ASSERT_TRUE(GLIMx38Insert(1, t, 1, 8));
        EXPECT_EQ(LireBuffer<GLIM038Record>(Lignes(38)[0]).Drapeau4.Value, vrai ? VbTrue : 0) << car;
    }
}

// The labels of the broadcast history travel shifted by 32, "MO" rows as digits.
TEST_F(FileLayoutsTest, BroadcastHistoryLabelsInTheirWireForm)
{
    Fichier(47);
    // The labels are copied as raw bytes over the blank field, so zero codes and codes above 127
    // reach the serialiser unchanged. The last two characters of the 13-character key give the
    // kind of row.
    auto ligne = [](const std::string &cle13, const std::string &texte2) {
        GLIM047Record r = Vierge<GLIM047Record>();
        Ecrire(r.Texte1, cle13);
        std::memcpy(r.Texte2.c, texte2.data(), texte2.size());
        return r;
    };

    // "MO": three digits a character; the first 1355 characters travel.
    std::string long2000;
    for (int i = 0; i < 2000; ++i)
        long2000 += static_cast<char>('A' + i % 26);
    const GLIM047Record mo = ligne("HIST0000001MO", long2000);
    const std::string t = Envoyer(mo);
    // After the 18 characters in front at most 4067 remain, so 1355 groups of three (4065) fit and
    // one more does not.
    ASSERT_EQ(t.size(), 4085u);
    // "A" is code 65, written "065"; each digit is then shifted by 32, so '0' (48) becomes 80, '6'
    // becomes 86 and '5' becomes 85. "B" follows as "066".
    EXPECT_EQ(t.substr(18, 6), std::string({80, 86, 85, 80, 86, 86}));
    std::vector<std::string> log = LignesLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Warning: "), std::string::npos);
    // The warning carries the number of characters lost, 2000 - 1355 = 645, and the key of the
    // row.
    EXPECT_NE(log[0].find("645"), std::string::npos);
    EXPECT_NE(log[0].find("HIST0000001"), std::string::npos);
    for (const std::string &recu : {t, t.substr(0, t.find_last_not_of(' ') + 1)}) {
        Lignes(47).clear();
        ASSERT_TRUE(GLIMx47Insert(1, recu, 1, 11));
        const GLIM047Record r = LireBuffer<GLIM047Record>(Lignes(47)[0]);
        const std::string texte2 = r.Texte2.texte();
        EXPECT_EQ(texte2.substr(0, 1355), long2000.substr(0, 1355));
        EXPECT_EQ(texte2.substr(1355, 4066 - 1355), std::string(4066 - 1355, ' ')); // no code 0 stored
        EXPECT_EQ(r.Texte1.texte(), "HIST0000001MO");
    }

    // Any other kind, "mo" included: shifted; codes above 223 arrive as 223.
    testing_codec::ViderLog();
    Lignes(47).clear();
    // Traced by code: blank 32 goes to 64, zero to 32, 233 would pass 255 and is held there, and
    // 'x' 120 goes to 152. Lowercase "mo" takes this path, not the digits.
    const std::string t2 = Envoyer(ligne("HIST0000002mo", std::string(" \0\xE9", 3) + "x"));
    EXPECT_EQ(t2.substr(18, 4), std::string("\x40\x20\xFF\x98", 4));
    log = LignesLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Warning: "), std::string::npos);
    EXPECT_NE(log[0].find("HIST0000002"), std::string::npos);
    ASSERT_TRUE(GLIMx47Insert(1, t2, 1, 11));
    // Shifting back turns 255 into 223 (0xDF), so the capped character is not restored. The zero
    // code is stored as a blank, so it does not come back as a zero either.
    EXPECT_EQ(LireBuffer<GLIM047Record>(Lignes(47)[0]).Texte2.texte().substr(0, 5), std::string(" \x20\xDFx ", 5));

    // A character that cannot be shifted back is left out, with a warning.
    testing_codec::ViderLog();
    Lignes(47).clear();
    std::string abime = Envoyer(ligne("HIST0000003AA", "abc"));
    // Offset 19 is the second label character. Code 5 lies below the shift of 32, so "b"
    // disappears and "c" moves up beside "a".
    abime[19] = '\x05';
    ASSERT_TRUE(GLIMx47Insert(1, abime, 1, 11));
    EXPECT_EQ(LireBuffer<GLIM047Record>(Lignes(47)[0]).Texte2.texte().substr(0, 3), "ac ");
    log = LignesLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Warning: "), std::string::npos);
    EXPECT_NE(log[0].find("HIST0000003"), std::string::npos);
}

// Applying a running-order line inserts it and may then read the song it names and advance that
// song's JourConducteur. The cases run in order on the same songs, so the day left by one row is
// the starting point of the next.
TEST_F(FileLayoutsTest, RunningOrderLinesMoveTheSongDayForward)
{
    Fichier(53, {{17, 8}}, true);
    store.DefineFile(22, 900, {{{1, 8, false}}}, {true});
    auto chanson = [&](const std::string &id, const std::string &jour) {
        GLIM022Record s{};
        std::memset(&s, ' ', sizeof s);
        // The blank fill would otherwise leave space codes in the number.
        s.Nombre100 = 0;
        Ecrire(s.SongId, id);
        Ecrire(s.JourConducteur, jour);
        Lignes(22).push_back(ImageDe(s, 900));
    };
    auto jourDe = [&](size_t i) { return LireBuffer<GLIM022Record>(Lignes(22)[i]).JourConducteur.texte(); };
    // Builds the start of the line as 16 characters of day and hour, 8 of song id, then the kind.
    // Short parts are padded, so an empty id becomes eight blanks.
    auto ligne = [&](const std::string &jourHeure, const std::string &id, const std::string &genre) {
        GLIM053Record r = Vierge<GLIM053Record>();
        Ecrire(r.Texte1, Texte(jourHeure, 16) + Texte(id, 8) + genre);
        return Envoyer(r);
    };
    chanson("00000001", "20260105");
    chanson("JIN00001", "20260105");
    chanson("PUB00001", "20260105");

    // The song is read for the exact kind "Son", and then the id still counts: the "JIN" song is
    // looked up, while the "PUB" one and a blank id are not. The day is the first eight characters
    // of the line; "20260105" is earlier than the "20260106" already stored, so the song stays as
    // it is.
    const struct {
        std::string jourHeure, id, genre;
        bool lue;                // the song record is read
        std::string jourApres;   // of the song afterwards
        size_t indice;
    } cas[] = {
        {"2026010612", "00000001", "Son", true, "20260106", 0},
        {"2026010513", "00000001", "Son", true, "20260106", 0}, // earlier than the song's
        {"2026010614", "00000001", "Son", true, "20260106", 0}, // equal
        {"2026010710", "JIN00001", "Son", true, "20260107", 1},
        {"2026010810", "JIN00001", "son", false, "20260107", 1},
        {"2026010809", "PUB00001", "Son", false, "20260105", 2},
        {"2026010811", "", "Son", false, "", 0},
        {"2026010812", "99999999", "Son", true, "", 0}, // no such song
    };
    for (const auto &c : cas) {
        // Calls and errors are counted per row, so those of the row before must go first.
        store.calls.clear();
        store.errors.clear();
        const size_t avant = Lignes(53).size();
        ASSERT_TRUE(GLIMx53Insert(1, ligne(c.jourHeure, c.id, c.genre), 0, 16)) << c.jourHeure;
        EXPECT_EQ(Lignes(53).size(), avant + 1);
        int lectures = 0;
        for (const auto &call : store.calls)
            lectures += call.noFic == 22 && call.op == btrop::LireEgal;
        EXPECT_EQ(lectures, c.lue ? 1 : 0) << c.jourHeure;
        // An empty day marks a row without a song to check.
        if (!c.jourApres.empty())
            EXPECT_EQ(jourDe(c.indice), c.jourApres) << c.jourHeure;
        EXPECT_TRUE(store.errors.empty());
    }
    EXPECT_EQ(store.calls.front().key, std::string(16, ' ')); // the insert's blank key
    // The calls left are those of the last row, whose song does not exist: one read of the song
    // and no update. The line itself was therefore inserted without being looked up first.
    EXPECT_EQ(store.Count(btrop::LireEgal) + store.Count(btrop::MettreAJour), 1);

    // The same line again: refused with its own line, the first one kept.
    testing_codec::ViderLog();
    const std::string premiere = Lignes(53)[0];
    const std::string texte = ligne("2026010612", "00000001", "Son");
    std::string change = texte;
    // The change lies outside the key, so the line is still a duplicate, yet an overwritten row
    // would differ from the one saved above.
    change[300] = 'Z';
    EXPECT_FALSE(GLIMx53Insert(1, change, 1, 16));
    EXPECT_EQ(Lignes(53)[0], premiere);
    EXPECT_EQ(LignesLog(),
              std::vector<std::string>{"Err: GLIMx53Insert: Duplicate Key: " + Texte("2026010612      00000001Son", 63)});
}

TEST_F(FileLayoutsTest, ScheduledEventHistoryOnlyInserts)
{
    Fichier(35, {}, true);
    GLIM035Record r = Vierge<GLIM035Record>();
    Ecrire(r.CleEvenement, "2026010612EVT000001");
    r.Nombre7 = 5;
    const std::string premier = Envoyer(r);
    r.Nombre7 = 6;
    const std::string second = Envoyer(r);
    // Position 7 is passed on purpose. The row is inserted without a look-up, so the position has
    // no effect and the insert goes out with a key of 19 blanks.
    EXPECT_TRUE(GLIMx35Insert(1, premier, 7, 19));
    EXPECT_FALSE(GLIMx35Insert(1, second, 1, 19));
    ASSERT_EQ(Lignes(35).size(), 1u);
    // The first value, 5, survives: the second text has the same key and ends as a reported error
    // instead of an update.
    EXPECT_EQ(LireBuffer<GLIM035Record>(Lignes(35)[0]).Nombre7, 5);
    EXPECT_EQ(store.Count(btrop::LireEgal), 0);
    EXPECT_EQ(store.Count(btrop::MettreAJour), 0);
    EXPECT_EQ(store.calls.front().key, std::string(19, ' '));
    EXPECT_EQ(store.errors.size(), 1u);
}

TEST_F(FileLayoutsTest, SponsorDetailsAreFoundByKeyOne)
{
    // Key 0 covers only characters 6 to 10, while key 1 covers the first ten, so the look-up has
    // to go through key 1 to match the whole identifier. The update that follows is issued with
    // key 0.
    store.DefineFile(36, 100, {{{6, 5, false}}, {{1, 10, false}}}, {true, true});
    EXPECT_TRUE(GLIMx36Insert(1, "SPON1DET01premier", 1, 10));
    // This text has 105 characters for a record of 100, so 90 of the 95 fillers are stored.
    EXPECT_TRUE(GLIMx36Insert(1, "SPON1DET01" + std::string(95, 'x'), 1, 10));
    ASSERT_EQ(Lignes(36).size(), 1u);
    EXPECT_EQ(Lignes(36)[0], "SPON1DET01" + std::string(90, 'x'));
    EXPECT_EQ(store.calls[0].keyNo, 1);
    EXPECT_EQ(store.calls.back().op, btrop::MettreAJour);
    EXPECT_EQ(store.calls.back().keyNo, 0);
    EXPECT_TRUE(GLIMx36Insert(1, "SPON2DET02", 1, 10));
    ASSERT_EQ(Lignes(36).size(), 2u);
    EXPECT_EQ(Lignes(36)[1], Texte("SPON2DET02", 100));
}

// Rows that share a key 0 stay apart; each one sent again replaces itself.
TEST_F(FileLayoutsTest, RowsSharingKeyZeroStayApart)
{
    const struct {
        int16_t fic;
        int autrePos, autreLng; // where two rows of one key 0 differ
        bool (*envoi)(int16_t, const std::string &, int32_t, int32_t);
    } cas[] = {
        {18, 15, 16, GLIMx18Insert},
        {23, 9, 11, GLIMx23Insert},
        {24, 9, 11, GLIMx24Insert},
        {26, 10, 10, GLIMx26Insert},
        {29, 19, 20, GLIMx29Insert},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(NomFichier(c.fic));
        const Layout &l = *TrouverLayout(c.fic);
        Fichier(c.fic, {{c.autrePos, c.autreLng}});
        // Zeros keep the number fields readable. The first KeyLen characters are the same in every
        // text, the block of the other key tells two rows apart, and the character right behind it
        // shows which sending was stored last.
        auto texte = [&](char autre, char reste) {
            std::string t(static_cast<size_t>(l.TextLength), '0');
            std::fill_n(t.begin(), l.KeyLen, 'K');
            std::fill_n(t.begin() + c.autrePos - 1, c.autreLng, autre);
            t[static_cast<size_t>(c.autrePos - 1 + c.autreLng)] = reste;
            return t;
        };
        auto image = [&](const std::string &t) {
            return Texte(t, static_cast<size_t>(l.StoredLength)).substr(0, static_cast<size_t>(l.StoredLength));
        };
        // The order A, B, B, A makes the last text go back to the first row although another row
        // with the same key 0 has come in since. Two rows must remain, A with '3' and B with '2'.
        for (const std::string &t : {texte('A', '1'), texte('B', '1'), texte('B', '2'), texte('A', '3')})
            EXPECT_TRUE(c.envoi(1, t, 1, l.KeyLen));
        ASSERT_EQ(Lignes(c.fic).size(), 2u);
        // The comparison stops at 60 because numbers are stored in binary further on, for example
        // Long1 of file 18 at text position 96, and there the row no longer looks like its text.
        EXPECT_EQ(Lignes(c.fic)[0].substr(0, 60), image(texte('A', '3')).substr(0, 60));
        EXPECT_EQ(Lignes(c.fic)[1].substr(0, 60), image(texte('B', '2')).substr(0, 60));
    }
}

TEST_F(FileLayoutsTest, RowsOfUniqueKeysAreReplaced)
{
    for (int16_t fic : {int16_t(21), int16_t(25), int16_t(27), int16_t(28), int16_t(31), int16_t(32), int16_t(57)}) {
        SCOPED_TRACE(NomFichier(fic));
        const Layout &l = *TrouverLayout(fic);
        Fichier(fic, {}, true);
        const size_t n = static_cast<size_t>(l.TextLength);
        // Both texts start with the same key of 'a', so the second must replace the first. It is
        // half as long, and blanks in the rest of the row prove that nothing of the longer text
        // remains.
        EXPECT_TRUE(Appliquer(l, 1, std::string(n + 20, 'a'), 1, l.KeyLen)); // cut to the record
        EXPECT_TRUE(Appliquer(l, 1, std::string(n / 2, 'a'), 1, l.KeyLen));  // padded with blanks
        ASSERT_EQ(Lignes(fic).size(), 1u);
        EXPECT_EQ(Lignes(fic)[0], std::string(n / 2, 'a') + std::string(n - n / 2, ' '));
    }
}

TEST_F(FileLayoutsTest, SoundInformationIsRefusedWithAReport)
{
    Fichier(37, {}, true);
    EXPECT_FALSE(GLIMx37Insert(1, "SND00001" + std::string(615, '0'), 1, 8));
    // The refusal comes before any access to the store: no call is recorded, not even a look-up.
    EXPECT_TRUE(store.calls.empty());
    EXPECT_TRUE(Lignes(37).empty());
    const std::vector<std::string> log = LignesLog();
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 tests that the line begins with this prefix.
    EXPECT_EQ(log[0].rfind("Err: Lib_Tandrel:GLIMx37Insert: ", 0), 0u);
    EXPECT_NE(log[0].find("|Cle: SND00001"), std::string::npos);
}

TEST_F(FileLayoutsTest, ReceivedDataTraceOfEachApplier)
{
    const struct {
        int16_t fic;
        bool (*envoi)(int16_t, const std::string &, int32_t, int32_t);
        // Number of trace lines for a row: two for a start and end pair, one for a single line
        // with the arguments, none for an applier without a trace.
        int lignes;
    } cas[] = {
        {7, GLIMx07Insert, 1},  {18, GLIMx18Insert, 2}, {20, GLIMx20Insert, 2}, {47, GLIMx47Insert, 2},
        {48, GLIMx48Insert, 2}, {57, GLIMx57Insert, 2}, {58, GLIMx58Insert, 2}, {21, GLIMx21Insert, 0},
        {49, GLIMx49Insert, 0}, {53, GLIMx53Insert, 0}, {54, GLIMx54Insert, 0}, {26, GLIMx26Insert, 0},
        {35, GLIMx35Insert, 0}, {36, GLIMx36Insert, 0}, {38, GLIMx38Insert, 0}, {43, GLIMx43Insert, 0},
    };
    for (const auto &c : cas) {
        const Layout &l = *TrouverLayout(c.fic);
        const std::string nom = l.Applier;
        // The extra key repeats the first characters as key 1, for layouts such as file 36 that
        // look up by key 1.
        Fichier(c.fic, {{1, l.KeyLen}});
        const std::string texte = std::string(static_cast<size_t>(l.KeyLen), 'K') + "00042";
        for (bool option : {false, true}) {
            testing_codec::ViderLog();
            PbBTracerDonneesRecues = option;
            // The result is not checked, since this test is about the log. With the option off the
            // expected list is empty, so an unexpected report would fail it as well.
            c.envoi(1, texte, 1, l.KeyLen);
            std::vector<std::string> attendu;
            if (option && c.lignes == 2)
                attendu = {nom + ": Start", nom + ": End"};
            if (option && c.lignes == 1)
                attendu = {nom + ": NoStation: 1 |PosCle: 1 |LngCle: " + std::to_string(l.KeyLen) + " |Cle: " +
                           texte.substr(0, static_cast<size_t>(l.KeyLen)) + " |Chaine: " + texte};
            EXPECT_EQ(LignesLog(), attendu) << nom << " " << option;
        }
    }
}

// A row that ends early (look-up failed, write failed) still closes its
// "Start" line with "End", after its report.
TEST_F(FileLayoutsTest, EndTraceClosesEveryRowThatStarted)
{
    const struct {
        int16_t fic;
        bool (*envoi)(int16_t, const std::string &, int32_t, int32_t);
    } appliers[] = {
        {18, GLIMx18Insert}, {20, GLIMx20Insert}, {22, GLIMx22Insert}, {47, GLIMx47Insert},
        {48, GLIMx48Insert}, {57, GLIMx57Insert}, {58, GLIMx58Insert},
    };
    // The look-up fails in one round and the insert in the other, so the applier is left at two
    // different points.
    const int16_t echecs[] = {btrop::LireEgal, btrop::Inserer};
    PbBTracerDonneesRecues = true;
    for (const auto &a : appliers) {
        const Layout &l = *TrouverLayout(a.fic);
        const std::string nom = l.Applier;
        Fichier(a.fic);
        for (int16_t op : echecs) {
            SCOPED_TRACE(nom + " op " + std::to_string(op));
            testing_codec::ViderLog();
            // Only the chosen operation gets status 85. For the insert round the look-up gives 0
            // from this hook, which lets the applier get as far as writing.
            store.failWith = [op](const testing_codec::FakeCall &c) -> int16_t { return c.op == op ? 85 : 0; };
            EXPECT_FALSE(a.envoi(1, std::string(static_cast<size_t>(l.KeyLen), 'K'), 1, l.KeyLen));
            const std::vector<std::string> log = LignesLog();
            // At least two lines must exist before front and back are compared; reports of the
            // failure may stand between them.
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log.front(), nom + ": Start");
            EXPECT_EQ(log.back(), nom + ": End");
        }
    }
    store.failWith = nullptr;
}

// The song update that a running-order line asks for: a failure is reported
// with the song's key and no caller, and the line stays inserted.
TEST_F(FileLayoutsTest, FailedSongUpdateIsReportedWithoutACaller)
{
    Fichier(53, {{17, 8}}, true);
    store.DefineFile(22, 900, {{{1, 8, false}}}, {true});
    GLIM022Record s{};
    std::memset(&s, ' ', sizeof s);
    s.Nombre100 = 0;
    Ecrire(s.SongId, "00000001");
    Ecrire(s.JourConducteur, "20260105");
    Lignes(22).push_back(ImageDe(s, 900));
    GLIM053Record r = Vierge<GLIM053Record>();
    Ecrire(r.Texte1, Texte("2026010612", 16) + "00000001Son");
    const std::string texte = Envoyer(r);
    // Failing just the update on file 22 lets the insert of the line and the read of the song
    // succeed, so the failure comes at the last step.
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t {
        return c.noFic == 22 && c.op == btrop::MettreAJour ? 80 : 0;
    };
    // The applier answers true although the song kept its old day: the result speaks for the line,
    // and the song's failure shows only in the error list.
    EXPECT_TRUE(GLIMx53Insert(1, texte, 0, 16));
    store.failWith = nullptr;
    EXPECT_EQ(Lignes(53).size(), 1u);
    // The leading blank is where a caller's name would stand.
    EXPECT_EQ(store.errors, std::vector<std::string>{" GLIM22 00000001"});
}
