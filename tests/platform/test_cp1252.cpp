/*
 * Checks the conversions between Windows-1252 bytes, code points, UTF-8 and QString: all 256 bytes
 * must survive the round trip, while text that has no byte in the code page is reduced to a
 * question mark.
 */
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

using namespace platform::text;

TEST(Cp1252, EveryByteRoundTripsThroughUtf8AndQString)
{
    for (int b = 0; b < 256; ++b) {
        // The count-and-character constructor keeps byte 0 as a string of length one.
        std::string one(1, static_cast<char>(b));
        std::string utf8 = toUtf8(one);
        EXPECT_TRUE(isValidUtf8(utf8)) << b;
        EXPECT_EQ(fromUtf8(utf8), one) << b;
        EXPECT_EQ(fromQString(toQString(one)), one) << b;
    }
}

TEST(Cp1252, KnownCodePoints)
{
    struct Case { unsigned char byte; char32_t cp; };
    const Case cases[] = {
        {0x41, U'A'},    {0x80, 0x20AC}, {0x8A, 0x0160}, {0x9F, 0x0178}, {0xE9, 0x00E9},
        {0xFF, 0x00FF},  {0xA0, 0x00A0}, {0x00, 0x0000},
        // The five undefined codes stay themselves.
        {0x81, 0x0081},  {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codePoint(c.byte), c.cp) << int(c.byte);
        EXPECT_EQ(byteOf(c.cp), c.byte) << int(c.byte);
    }
}

TEST(Cp1252, TextWithoutByteBecomesQuestionMark)
{
    // U+20AC has the byte 0x80; U+4E2D has none, and its three UTF-8 bytes give a single "?". The
    // literal is split because b is a hex digit and would be read into the \xAD escape.
    EXPECT_EQ(fromUtf8("a\xE2\x82\xAC\xE4\xB8\xAD" "b"), std::string("a\x80?b"));
    EXPECT_EQ(byteOf(0x4E2D), -1);
}

TEST(Cp1252, Utf8Validation)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("\xE9t\xE9"));        // Windows-1252 accents
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));         // cut short
}
