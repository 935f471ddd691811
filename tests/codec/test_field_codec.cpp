/*
 * Pins down the text form of single values in both directions, and the fixed 47-character message
 * header. Numbers are encoded at fixed widths, with values beyond them held at a limit, while the
 * number decoders return false when a value does not fit the type. The tests call plain functions
 * without a store, so their order does not matter.
 */
#include "codec/FieldCodec.h"
#include "codec/Lib_Tandrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace codec;

// The sign takes one of the five places, so -10000 and -32768 are both sent as -9999 and cannot be
// told apart at the other end.
TEST(FieldCodec, IntegerKeepsItsFiveCharacters)
{
    const struct { int16_t v; const char *texte; } cas[] = {
        {0, "00000"},      {42, "00042"},     {-5, "-0005"},     {32767, "32767"},
        {-9999, "-9999"},  {-10000, "-9999"}, {-32768, "-9999"}, {-1, "-0001"},
    };
    for (const auto &c : cas)
        EXPECT_EQ(ConcateneInteger(c.v), c.texte) << c.v;
}

TEST(FieldCodec, LongKeepsItsTenCharacters)
{
    // Ten places hold the largest Long, but a sign leaves nine digits, so -1000000000 is sent as
    // -999999999.
    const struct { int32_t v; const char *texte; } cas[] = {
        {123, "0000000123"},
        {-123, "-000000123"},
        {2147483647, "2147483647"},
        {-999999999, "-999999999"},
        {-1000000000, "-999999999"},
        {std::numeric_limits<int32_t>::min(), "-999999999"},
    };
    for (const auto &c : cas)
        EXPECT_EQ(ConcateneLong(c.v), c.texte) << c.v;
}

TEST(FieldCodec, ByteAndBoolean)
{
    EXPECT_EQ(ConcateneByte(0), "000");
    EXPECT_EQ(ConcateneByte(7), "007");
    EXPECT_EQ(ConcateneByte(255), "255");
    EXPECT_EQ(ConcateneBool({-1}), "1");
    EXPECT_EQ(ConcateneBool({1}), "0"); // only True (all bits) is "1"
    EXPECT_EQ(ConcateneBool({0}), "0");
}

// Hundredths are rounded half to even: 0.125 gives 12.5 and so 12. The float nearest 12.345 lies
// slightly above it, so Direct sees about 1234.50003 and gives 1235, while ViaSingle first rounds
// the product to the float 1234.5 and gives 1234.
TEST(FieldCodec, SingleHundredthsInBothRoundingModes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        SingleRounding mode;
        int64_t centiemes;
        // True when the value had to be limited to the range of the ten characters, and also for
        // NaN, which becomes 0.
        bool borne;
    } cas[] = {
        {2.5f, SingleRounding::ViaSingle, 250, false},
        {0.125f, SingleRounding::ViaSingle, 12, false},
        {0.035f, SingleRounding::ViaSingle, 4, false},
        {12.345f, SingleRounding::ViaSingle, 1234, false},
        {12.345f, SingleRounding::Direct, 1235, false},
        {-0.125f, SingleRounding::ViaSingle, -12, false},
        {1.0e8f, SingleRounding::ViaSingle, 2147483647, true},
        {-1.0e8f, SingleRounding::Direct, -999999999, true},
        {inf, SingleRounding::ViaSingle, 2147483647, true},
        {std::nanf(""), SingleRounding::ViaSingle, 0, true},
    };
    for (const auto &c : cas) {
        bool borne = false;
        EXPECT_EQ(SingleVersCentiemes(c.v, c.mode, borne), c.centiemes) << c.v;
        EXPECT_EQ(borne, c.borne) << c.v;
    }
}

TEST(FieldCodec, CodeZeroBecomesBlankAndNothingElseChanges)
{
    // The explicit length 7 keeps the zero code inside the string; built from the literal alone it
    // would end after "a".
    EXPECT_EQ(ConcateneCheckCodesASCII(std::string("a\0b\tc\n\xff", 7)), "a b\tc\n\xff");
}

// Blanks are skipped even between digits (" 1 2" is 12), reading stops at the first character that
// does not fit ("12ab" is 12), and a text without a number is 0.
TEST(FieldCodec, ValReadsLikeTheOriginal)
{
    const struct { const char *texte; double v; } cas[] = {
        {"", 0},     {"00042", 42}, {"-0005", -5}, {" 1 2", 12},  {"12ab", 12},
        {"abc", 0},  {"-", 0},      {"0000000150", 150}, {"1.5", 1.5}, {"     ", 0},
    };
    for (const auto &c : cas)
        EXPECT_DOUBLE_EQ(ValTexte(c.texte), c.v) << c.texte;
}

// Fractions are rounded half to even here too: "00002.5" gives 2 and "00003.5" gives 4.
TEST(FieldCodec, DecodersRefuseWhatTheTypeCannotHold)
{
    const struct { const char *texte; bool ok; int16_t v; } entiers[] = {
        {"32767", true, 32767}, {"32768", false, 0}, {"-9999", true, -9999}, {"99999", false, 0},
        {"00002.5", true, 2},   {"00003.5", true, 4}, {"", true, 0},          {"  7  ", true, 7},
    };
    for (const auto &c : entiers) {
        int16_t v = 0;
        EXPECT_EQ(DecodeInteger(c.texte, v), c.ok) << c.texte;
        if (c.ok)
            EXPECT_EQ(v, c.v) << c.texte;
    }
    int32_t l = 0;
    EXPECT_TRUE(DecodeLong("2147483647", l));
    EXPECT_EQ(l, 2147483647);
    EXPECT_FALSE(DecodeLong("9999999999", l));
    uint8_t b = 0;
    EXPECT_TRUE(DecodeByte("255", b));
    EXPECT_EQ(b, 255);
    EXPECT_FALSE(DecodeByte("256", b));
    EXPECT_FALSE(DecodeByte("-01", b));
    float s = 0;
    EXPECT_TRUE(DecodeSingle("0000000012", s));
    EXPECT_FLOAT_EQ(s, 0.12f);
    EXPECT_EQ(DecodeBoolean("1").Value, -1);
    EXPECT_EQ(DecodeBoolean("0").Value, 0);
    EXPECT_EQ(DecodeBoolean(" 1").Value, 0);
}

// Two characters each for tab, sheet and station, three for the file, two for the operation and 36
// for the guid make 47. Station 120 keeps its last two digits, "20"; file -1 is written "---"; a
// short guid is filled with zeros on the right and a long one is cut.
TEST(MessageHeader, FieldsStayAtTheirPlaces)
{
    const std::string zeros36(36, '0');
    const std::string guid40 = "0123456789abcdef0123456789abcdef01234567";
    const struct {
        int16_t tab, sheet, station, fic, op;
        std::string guid;
        std::string entete;
    } cas[] = {
        {2, 3, 1, 22, 2, "ABC", "020301022" "02" "ABC" + std::string(33, '0')},
        {2, 0, 1, -1, 19, "G", "020001---" "19" "G" + std::string(35, '0')},
        {3, 1, 5, 0, 4, "", "030105000" "04" + zeros36},
        {2, 1, 120, 7, 3, guid40, "020120007" "03" + guid40.substr(0, 36)},
    };
    for (const auto &c : cas) {
        const std::string e = Concatene_Entete(c.tab, c.sheet, c.station, c.fic, c.op, c.guid);
        EXPECT_EQ(e, c.entete);
        EXPECT_EQ(e.size(), 47u);
    }
}
