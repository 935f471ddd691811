// The spot number code of a message identifier.
#include "contexts/Lib_Contexte.h"
#include "tests/contexts/ContextFixture.h"

#include <gtest/gtest.h>

using contexts::PubNoSpot;

TEST(PubNoSpot, NumberToCode)
{
    // From 100 on, the letter counts tens above 100 and the digit is the unit: 260 gives 16 tens,
    // hence Q0. Z9 is 359, so 360 has no code. Halves round to the even number: 99.5 becomes 100,
    // 98.5 becomes 98.
    const struct {
        const char *numero;
        const char *code;
    } cas[] = {
        {"0", "00"},    {"7", "07"},   {"99", "99"},   {"100", "A0"},  {"109", "A9"}, {"110", "B0"},
        {"260", "Q0"},  {"359", "Z9"}, {"360", ""},    {"-1", ""},     {"007", "07"}, {"", "00"},
        {"abc", "00"},  {"99.5", "A0"}, {"98.5", "98"}, {"40000", "00"}, {" 12", "12"}, {"12abc", "12"},
    };
    for (const auto &c : cas)
        EXPECT_EQ(PubNoSpot(c.numero, true), c.code) << c.numero;
}

TEST(PubNoSpot, ANumberBeyondSixteenBitsIsReported)
{
    testing_contexts::ViderLog();
    // This is also the code of spot 0; only the log tells the two apart.
    EXPECT_EQ(PubNoSpot("40000", true), "00");
    EXPECT_TRUE(testing_contexts::LogContient("Lib_Contexte:PubNoSpot"));
    // Without this second emptying, the message about 40000 would still be found below.
    testing_contexts::ViderLog();
    EXPECT_EQ(PubNoSpot("359", true), "Z9");
    EXPECT_FALSE(testing_contexts::LogContient("Lib_Contexte:PubNoSpot"));
}

TEST(PubNoSpot, CodeToNumber)
{
    // A capital letter becomes its two-digit tens and the rest is carried over as it stands, so A5
    // gives 105 and AX gives 10X. A leading digit only gets a zero in front.
    const struct {
        const char *code;
        const char *numero;
    } cas[] = {
        {"00", "000"}, {"99", "099"}, {"57", "057"}, {"A0", "100"}, {"A5", "105"}, {"Q0", "260"}, {"Z9", "359"},
        {"a5", ""},    {"", ""},      {"-1", ""},    {"7", "07"},   {"A", "10"},   {"AX", "10X"},
    };
    for (const auto &c : cas)
        EXPECT_EQ(PubNoSpot(c.code, false), c.numero) << c.code;
}

TEST(PubNoSpot, EverySpotNumberComesBackFromItsCode)
{
    for (int n = 0; n <= 359; ++n) {
        // Three digits and the terminating zero.
        char attendu[4];
        std::snprintf(attendu, sizeof attendu, "%03d", n);
        const std::string code = PubNoSpot(std::to_string(n), true);
        ASSERT_EQ(code.size(), 2u) << n;
        EXPECT_EQ(PubNoSpot(code, false), attendu) << n;
    }
}
