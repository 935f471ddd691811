// Texts from outside made safe for the log, and 32-bit numbers read from
// settings texts.
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

#include <gtest/gtest.h>

TEST(EchappeControles, ControlCharactersAreWrittenOutAndEveryOtherByteKept)
{
    // A control byte becomes \x and two upper-case hex digits, so the CR LF of the third case
    // cannot start a forged line in the log. The NUL case passes its length, 3, because a string
    // built from the bare literal would stop at the NUL.
    const std::pair<std::string, std::string> table[] = {
        {"", ""},
        {"JSL<NoTandrel:3>", "JSL<NoTandrel:3>"},
        {"a\r\n12:00:00:000 :Err: forged", "a\\x0D\\x0A12:00:00:000 :Err: forged"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\t\x1F\x7F", "\\x09\\x1F\\x7F"},
        {"Trait\xE9 \x80\xFF", "Trait\xE9 \x80\xFF"}, // Windows-1252 letters stay
    };
    for (const auto &[texte, attendu] : table)
        EXPECT_EQ(foundation::EchappeControles(texte), attendu);
}

// A line quotes a bounded part of what came, and says how long it was.
TEST(Citation, TheFirstCharactersMadeSafeThenTheLengthOfALongerText)
{
    // The cut counts characters of the source, before they are written out: 199 letters and the CR
    // make 200, so the CR shows whole as four characters and only the b is dropped.
    const std::string long201 = std::string(199, 'a') + "\rb";
    const std::pair<std::string, std::string> table[] = {
        {"", ""},
        {"JSL<NoTandrel:3>", "JSL<NoTandrel:3>"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + "... (201 characters)"},
        {long201, std::string(199, 'a') + "\\x0D... (201 characters)"},
        {std::string(4900, '\x01'), [] {
             // 200 control characters grow to 800 on the line: the bound is on what is quoted, not
             // on the length of the result.
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "\\x01";
             return s + "... (4900 characters)";
         }()},
    };
    for (const auto &[texte, attendu] : table)
        EXPECT_EQ(foundation::Citation(texte), attendu) << texte.size();
}

TEST(ValEntier32, TheLeadingNumberRoundedTo32Bits)
{
    // Halves go to the even neighbour: 200.5 gives 200 but 201.5 gives 202. A text with no leading
    // number gives 0, not an error.
    const std::pair<const char *, int32_t> table[] = {
        {"22301", 22301}, {"  200 ", 200}, {"abc", 0}, {"", 0}, {"12abc", 12},
        {"200.5", 200},   {"201.5", 202},  {"-7", -7}, {"2147483647", 2147483647},
    };
    for (const auto &[texte, attendu] : table)
        EXPECT_EQ(ValEntier32(texte), attendu) << texte;
    // One above the largest 32-bit value must raise the overflow error; returning anything at all
    // reaches ADD_FAILURE.
    try {
        ValEntier32("2147483648");
        ADD_FAILURE() << "no overflow";
    } catch (const VbError &e) {
        EXPECT_EQ(e.numero(), vberr::Overflow);
    }
}

TEST(LireEntier, BeyondTheRangeIsRefusedWithoutAnError)
{
    // 9 followed by 399 zeros is beyond even a double, whose largest value is near 1.8e308, so the
    // refusal must also hold when the number fits no numeric type.
    const std::string chiffres400 = std::string(1, '9') + std::string(399, '0');
    const struct {
        std::string texte;
        bool lu16, lu32;
        int32_t valeur; // when read
    } table[] = {
        {"99", true, true, 99},
        {"", true, true, 0},
        {"32767", true, true, 32767},
        {"32768", false, true, 32768},
        {"-32768", true, true, -32768},
        {"99999", false, true, 99999},
        {"2147483647", false, true, 2147483647},
        {"2147483648", false, false, 0},
        {"-2147483649", false, false, 0},
        {"99999999999", false, false, 0},
        {chiffres400, false, false, 0},
    };
    for (const auto &c : table) {
        // 7 is in no row of the table, so finding it afterwards shows that a refused text left the
        // caller's variable as it was.
        int16_t v16 = 7;
        int32_t v32 = 7;
        EXPECT_EQ(LireEntier16(c.texte, v16), c.lu16) << c.texte;
        EXPECT_EQ(LireEntier32(c.texte, v32), c.lu32) << c.texte;
        EXPECT_EQ(v16, c.lu16 ? c.valeur : 7) << c.texte;
        EXPECT_EQ(v32, c.lu32 ? c.valeur : 7) << c.texte;
    }
}

TEST(ValNombre, ReadsTheNumberAtTheHeadOfTheText)
{
    // An exponent is not read, so "1e5" stops at the e and gives 1. The 19-digit case is past
    // 2^53, where doubles no longer hold every integer: the result must be the same double as the
    // literal's.
    const struct {
        std::string texte;
        double valeur;
    } table[] = {
        {"42", 42},        {"  42", 42},   {"\t+7", 7},     {"-15", -15},
        {"007", 7},        {"42abc", 42},  {"1e5", 1},      {"12.5", 12.5},
        {"-0.25x", -0.25}, {"4.2.1", 4.2}, {"", 0},         {"   ", 0},
        {"-", 0},          {"abc", 0},     {".5", 0.5},     {"123456789012345", 123456789012345.0},
        {"1234567890123456789", 1234567890123456789.0},
    };
    for (const auto &c : table)
        EXPECT_EQ(ValNombre(c.texte), c.valeur) << c.texte;
}
