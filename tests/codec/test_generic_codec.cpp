// The one serialiser and applier on a layout with every field type, gaps,
// a cut stored image and each hook.
#include "FakeStore.h"

#include "codec/Layouts.h"
#include "codec/RecordCodec.h"
#include "foundation/FormState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace codec;
using testing_codec::FakeStore;

namespace codec {
// Offsets count bytes in the record, and bytes 5 to 7 and byte 17 belong to no field. The text
// form has no gaps: widths of 5, 10, 10, 3, 1, 3 x 5 and 4 make 48 characters, so a field's text
// position is not its offset.
#define ESSAI_FIELDS(X)                                                                            \
    X(Cle, 0, Str<5>)                                                                              \
    X(Nombre, 8, Long)                                                                             \
    X(Prix, 12, Single)                                                                            \
    X(Octet, 16, Byte)                                                                             \
    X(Actif, 18, Boolean)                                                                          \
    X(Compteurs, 20, Arr<Integer, 3>)                                                              \
    X(Fin, 26, Str<4>)
TANDREL_RECORD(EssaiRecord, ESSAI_FIELDS, 32)
TANDREL_RECORD_TABLE(EssaiRecord, ESSAI_FIELDS)
} // namespace codec

namespace {

constexpr int16_t kFic = 40;
constexpr int32_t kStocke = 28; // the last two characters of Fin are not stored

// Returned by value, so a test can alter its own copy. Mode, Rounding, Trace, LookupKeyNo, Wires
// and the hooks keep their defaults here and are set by the tests that need them.
Layout Essai()
{
    return Layout{
        .NoFic = kFic,
        .Serialiser = "ConcateneGLIMx40",
        .Applier = "GLIMx40Insert",
        .Fields = table_EssaiRecord::Fields,
        .RecordSize = sizeof(EssaiRecord),
        .StoredLength = kStocke,
        .TextLength = 48,
        .KeyPos = 1,
        .KeyLen = 5,
    };
}

EssaiRecord Exemple()
{
    EssaiRecord r{};
    // Copied by count because the third character is a zero byte, where a string copy would stop.
    // The text form carries it as a space.
    std::memcpy(r.Cle.c, "AB\0DE", 5);
    r.Nombre = 12;
    r.Prix = 1.5f;
    r.Octet = 7;
    r.Actif = {VbTrue};
    r.Compteurs = {1, -2, 3};
    std::memcpy(r.Fin.c, "WXYZ", 4);
    return r;
}

// What Exemple() must give. Prix travels in hundredths, 1.5 as 150, and a minus sign takes one
// place of its number's width, -2 as -0002.
const std::string kTexte = "AB DE" "0000000012" "0000000150" "007" "1" "00001-000200003" "WXYZ";

std::string Serialiser(const Layout &l, const EssaiRecord &r)
{
    // The last argument is the name that opens the warnings about numbers out of range.
    return SerialiserRecord(l, reinterpret_cast<const uint8_t *>(&r), {}, "Lib_Tandrel:ConcateneGLIMx40");
}

class GenericCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Key positions count from 1 in the stored record: key 0 is Cle, key 1 the two characters
        // of Fin that are stored, bytes 27 and 28.
        store.DefineFile(kFic, kStocke, {{{1, 5, false}}, {{27, 2, false}}});
        testing_codec::ViderLog();
        PbBTracerDonneesRecues = false;
    }
    // The switch is global, so it is put back even when a failed ASSERT ends a test early.
    void TearDown() override { PbBTracerDonneesRecues = false; }
    FakeStore store;
};

} // namespace

TEST_F(GenericCodecTest, EveryFieldTypeAtItsWidth)
{
    const Layout l = Essai();
    EXPECT_EQ(ComputedTextLength(l), 48);
    // 5 + 10 + 10 + 3 + 1 = 29 characters come before it, and positions count from 1.
    EXPECT_EQ(TextPosition(l, "Compteurs"), 30);
    EXPECT_EQ(Serialiser(l, Exemple()), kTexte);
}

TEST_F(GenericCodecTest, SingleRoundingFollowsTheLayout)
{
    EssaiRecord r = Exemple();
    // The nearest float is about 12.34500027, so its hundredths lie just above the tie at 1234.5.
    // The default rounding still gives 1234, Direct gives 1235.
    r.Prix = 12.345f;
    Layout l = Essai();
    EXPECT_EQ(Serialiser(l, r).substr(15, 10), "0000001234");
    l.Rounding = SingleRounding::Direct;
    EXPECT_EQ(Serialiser(l, r).substr(15, 10), "0000001235");
}

TEST_F(GenericCodecTest, DecodesBackAndRefusesWhatDoesNotFit)
{
    const Layout l = Essai();
    EssaiRecord r{};
    std::string refus;
    ASSERT_TRUE(DecoderRecord(l, kTexte, reinterpret_cast<uint8_t *>(&r), refus));
    EXPECT_EQ(r.Cle.texte(), "AB DE");
    EXPECT_EQ(r.Nombre, 12);
    EXPECT_FLOAT_EQ(r.Prix, 1.5f);
    EXPECT_EQ(r.Octet, 7);
    EXPECT_EQ(r.Actif.Value, VbTrue);
    EXPECT_EQ(r.Compteurs, (Arr<Integer, 3>{1, -2, 3}));
    EXPECT_EQ(r.Fin.texte(), "WXYZ");

    // Each text fills its field's width but exceeds its type: a Long ends at 2147483647, a Byte at
    // 255, an Integer at 32767. Compteurs(1) is the second element, at 30 + 5 = 35.
    const struct { int pos; const char *texte; const char *champ; } cas[] = {
        {6, "9999999999", "Nombre"}, {26, "300", "Octet"}, {35, "40000", "Compteurs(1)"},
    };
    for (const auto &c : cas) {
        std::string t = kTexte;
        t.replace(static_cast<size_t>(c.pos - 1), std::strlen(c.texte), c.texte);
        EXPECT_FALSE(DecoderRecord(l, t, reinterpret_cast<uint8_t *>(&r), refus)) << c.champ;
        // The space after the name is compared too, so a longer name that merely starts alike does
        // not pass.
        EXPECT_EQ(refus.substr(0, std::strlen(c.champ) + 1), std::string(c.champ) + " ") << refus;
    }
}

TEST_F(GenericCodecTest, StoredImageIsCutToTheRecordLength)
{
    const Layout l = Essai();
    // Station 2, then the key's position in the text, counted from 1, and its length.
    ASSERT_TRUE(Appliquer(l, 2, kTexte, 1, 5));
    ASSERT_EQ(store.Rows(kFic, 2).size(), 1u);
    const std::string &ligne = store.Rows(kFic, 2)[0];
    EXPECT_EQ(ligne.size(), static_cast<size_t>(kStocke));
    EXPECT_EQ(ligne.substr(26), "WX");
    EXPECT_EQ(ligne.substr(5, 3), std::string(3, '\0')); // the gap
}

TEST_F(GenericCodecTest, ApplyModesAndHooks)
{
    Layout l = Essai();
    // This mode writes without looking the key up first, so three calls with the same text leave
    // three rows and no LireEgal.
    l.Mode = ApplyMode::InsertOnly;
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 1, 5));
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 1, 5));
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 0, 5)); // the position is not used
    EXPECT_EQ(store.Rows(kFic, 2).size(), 3u);
    EXPECT_EQ(store.Count(btrop::LireEgal), 0);
    // With position 0 no key can be cut from the text, so the call carries KeyLen spaces instead.
    EXPECT_EQ(store.calls.back().key, "     ");
    EXPECT_FALSE(Appliquer(Essai(), 2, kTexte, 0, 5));
    // A key of 5 from position 47 would end at 51, past the 48 characters. The default mode needs
    // the key for its look-up and refuses.
    EXPECT_FALSE(Appliquer(Essai(), 2, kTexte, 47, 5));

    store.Rows(kFic, 2).clear();
    l = Essai();
    // Asked when the key is found: true adds a row, false updates the one found. It compares the
    // first two characters of Fin, at index 44 in the text and byte 26 in the stored row.
    l.InsertWhenFound = [](const Layout &, const std::string &texte, const std::string &stocke) {
        return texte.substr(44, 2) != stocke.substr(26, 2);
    };
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 1, 5));
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 1, 5)); // same characters: update
    EXPECT_EQ(store.Rows(kFic, 2).size(), 1u);
    std::string autre = kTexte;
    autre.replace(44, 2, "QQ");
    EXPECT_TRUE(Appliquer(l, 2, autre, 1, 5)); // they differ: a further row
    EXPECT_EQ(store.Rows(kFic, 2).size(), 2u);
    // Leaves the QQ row alone, which the look-up by key 1 below must find.
    store.Rows(kFic, 2).erase(store.Rows(kFic, 2).begin());

    store.calls.clear();
    l = Essai();
    l.LookupKeyNo = 1;
    // Position 45 and length 2 cut QQ out of Fin to match key 1. The look-up uses that key, while
    // the update that follows goes out with key 0.
    EXPECT_TRUE(Appliquer(l, 2, autre, 45, 2));
    ASSERT_EQ(store.calls.size(), 2u);
    EXPECT_EQ(store.calls[0].keyNo, 1);
    EXPECT_EQ(store.calls[0].key, "QQ");
    EXPECT_EQ(store.calls[1].op, btrop::MettreAJour);
    EXPECT_EQ(store.calls[1].keyNo, 0);

    l = Essai();
    l.AfterWrite = [](const Layout &, int16_t, const uint8_t *, int16_t st) { return st == status::DuplicateKey; };
    l.Mode = ApplyMode::InsertOnly;
    // The row left from the steps above has the same Cle, so this insert meets a duplicate on key
    // 0.
    store.files[kFic].unique = {true, false};
    EXPECT_TRUE(Appliquer(l, 2, kTexte, 1, 5)); // the hook decides what a duplicate means
}

TEST_F(GenericCodecTest, ArgumentTraceBeforeTheLookUp)
{
    Layout l = Essai();
    l.Trace = TraceMode::Arguments;
    // Five characters are no full record of 48. The result is ignored, as only the trace line
    // counts here, and it must appear even for such a text.
    Appliquer(l, 2, "ABCDE", 1, 5);
    EXPECT_TRUE(testing_codec::LignesLog().empty());
    PbBTracerDonneesRecues = true;
    Appliquer(l, 2, "ABCDE", 1, 5);
    EXPECT_EQ(testing_codec::LignesLog(),
              std::vector<std::string>{"GLIMx40Insert: NoStation: 2 |PosCle: 1 |LngCle: 5 |Cle: ABCDE |Chaine: ABCDE"});
}

TEST_F(GenericCodecTest, WireFormReplacesAFieldText)
{
    // Fin travels as two hexadecimal digits a character.
    static const WireForm hex{
        8,
        [](const Layout &, const FieldDef &f, const uint8_t *rec) {
            std::string s;
            char b[3];
            for (int i = 0; i < f.Length; ++i) {
                // The bytes are unsigned, so a value above 127 still prints as two digits and fits
                // b with its closing zero.
                std::snprintf(b, sizeof b, "%02X", rec[f.Offset + i]);
                s += b;
            }
            return s;
        },
        [](const Layout &, const FieldDef &f, const std::string &t, uint8_t *rec) {
            for (int i = 0; i < f.Length; ++i) {
                unsigned v = 0;
                // Text that does not start with a hexadecimal digit, such as "zz", converts
                // nothing and refuses the record.
                if (std::sscanf(t.substr(static_cast<size_t>(2 * i), 2).c_str(), "%2X", &v) != 1)
                    return false;
                rec[f.Offset + i] = static_cast<uint8_t>(v);
            }
            return true;
        }};
    // Static, like the form it points to, so that both outlive the layout that refers to them.
    static const WireOverride wires[] = {{"Fin", &hex}};
    Layout l = Essai();
    l.Wires = wires;
    // Fin grows from 4 to 8 characters, so 48 becomes 52. It is the last field, so no other
    // position moves.
    l.TextLength = 52;
    EXPECT_EQ(ComputedTextLength(l), 52);
    const std::string texte = Serialiser(l, Exemple());
    EXPECT_EQ(texte.substr(44), "5758595A");
    EssaiRecord r{};
    std::string refus;
    ASSERT_TRUE(DecoderRecord(l, texte, reinterpret_cast<uint8_t *>(&r), refus));
    EXPECT_EQ(r.Fin.texte(), "WXYZ");
    EXPECT_FALSE(DecoderRecord(l, texte.substr(0, 44) + "zz", reinterpret_cast<uint8_t *>(&r), refus));
}

// A value too wide for its place is replaced by the nearest one that fits, so later fields stay
// put. The sign counts: ten places hold down to -999999999, five down to -9999. Prix 3.0e7 is
// 3000000000 hundredths and stops at the largest Long, 2147483647.
TEST_F(GenericCodecTest, NumbersOutOfTheTextRangeKeepTheLayoutAndWarn)
{
    const struct {
        void (*poser)(EssaiRecord &);
        int pos;
        const char *texte;
        const char *champ;
    } cas[] = {
        {[](EssaiRecord &r) { r.Nombre = -1000000000; }, 6, "-999999999", "Nombre"},
        {[](EssaiRecord &r) { r.Prix = 3.0e7f; }, 16, "2147483647", "Prix"},
        {[](EssaiRecord &r) { r.Prix = -3.0e7f; }, 16, "-999999999", "Prix"},
        {[](EssaiRecord &r) { r.Compteurs[2] = -10000; }, 40, "-9999", "Compteurs(2)"},
    };
    for (const auto &c : cas) {
        testing_codec::ViderLog();
        EssaiRecord r = Exemple();
        c.poser(r);
        const std::string texte = Serialiser(Essai(), r);
        ASSERT_EQ(texte.size(), 48u) << c.champ;
        EXPECT_EQ(texte.substr(static_cast<size_t>(c.pos - 1), std::strlen(c.texte)), c.texte) << c.champ;
        const auto lignes = testing_codec::LignesLog();
        ASSERT_EQ(lignes.size(), 1u) << c.champ;
        // Searching backwards from index 0 can match only at the start, so this checks the line's
        // beginning.
        EXPECT_EQ(lignes[0].rfind("Warning: Lib_Tandrel:ConcateneGLIMx40: GLIM040: " + std::string(c.champ) + " = ", 0),
                  0u)
            << lignes[0];
        EXPECT_NE(lignes[0].find("|Cle: AB DE"), std::string::npos) << lignes[0];
    }
}

TEST_F(GenericCodecTest, SelfCheckNamesEveryDifference)
{
    Layout l = Essai();
    l.NoFic = 22; // the song record's agreed length is 903, its stored record 900
    l.TextLength = 50;
    store.DefineFile(22, 900, {{{1, 8, false}}});
    const std::vector<std::string> attendu = {
        "GLIM022: fields make 48 characters, layout says 50",
        "GLIM022: record text of 48 characters, peers expect 903",
        "GLIM022: stored record of 28 bytes, the catalogue says 900",
    };
    EXPECT_EQ(EcartsDuLayout(l), attendu);
    // File 41 has no agreed length and is not defined in the store, yet no catalogue line is
    // expected. A stored length of 40 exceeds the 32 bytes of the type and is reported.
    l.NoFic = 41;
    l.TextLength = 48;
    l.StoredLength = 40;
    EXPECT_EQ(EcartsDuLayout(l), (std::vector<std::string>{"GLIM041: no agreed record text length",
                                                            "GLIM041: record type of 32 bytes, stored record 40"}));
}

TEST_F(GenericCodecTest, TypedRecordToAndFromTheBuffer)
{
    EssaiRecord r = Exemple();
    EcrireBuffer(r, store.Buffer(kFic));
    EXPECT_EQ(store.BufferText(kFic).size(), static_cast<size_t>(kStocke));
    const EssaiRecord lu = LireBuffer<EssaiRecord>(store.Buffer(kFic));
    EXPECT_EQ(lu.Nombre, 12);
    EXPECT_EQ(lu.Compteurs, r.Compteurs);
    // The two characters that were not stored come back as zero bytes. The explicit count keeps
    // them in the expected string.
    EXPECT_EQ(lu.Fin.texte(), std::string("WX\0\0", 4)); // past the stored length
}
