/*
 * Checks the text helpers that read and remove tagged fields, search without case, write numbers
 * and dates at a fixed width, and blank unprintable characters. Most tests run a table of inputs
 * against exact results, one byte for each character. Bad arguments do not throw to the caller:
 * the helper gives a fallback answer and writes a report naming its context, which Reported looks
 * for in the log. Several tests also check that the log stays empty, so that ordinary odd input is
 * not taken for an error.
 */
#include "FoundationFixture.h"

#include "foundation/TexteCasse.h"

#include <cmath>
#include <limits>

namespace {

class Formats : public FoundationTest {
protected:
    // True when the log holds a report naming the context.
    static bool Reported(const std::string &context)
    {
        // The colon after the context ends the match, so "N2S (Value: 5)" is not found in a report
        // about a longer context that merely begins the same way.
        for (const std::string &l : Temp())
            if (l.find("Err:") != std::string::npos && l.find("Source:" + context + ":") != std::string::npos)
                return true;
        return false;
    }
};

struct BaliseCase {
    std::string text, tag, def, expected;
};

TEST_F(Formats, ExtraireBaliseReadsTheFirstValueOfTheTag)
{
    const BaliseCase cases[] = {
        {"<NoStation:01><OP:2>", "<OP:", "D", "2"},
        {"<op:3>", "<OP:", "D", "3"},
        {"<OP:>", "<OP:", "D", ""},
        {"<OP:2", "<OP:", "D", "D"},
        {"<X:1>", "<OP:", "D", "D"},
        {"", "<OP:", "D", "D"},
        {"    ", "<OP:", "D", "D"},
        {"<OP:2><OP:4>", "<OP:", "D", "2"},
        {"x<Context: a B >y", "<Context:", "", " a B "},
        {"<\xC9TAT:\xE9t\xE9>", "<\xE9tat:", "", "\xE9t\xE9"}, // accented letters, case ignored
        {"<Response:127.0.0.2:200>", "<response:", "", "127.0.0.2:200"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtraireBalise(c.text, c.tag, c.def), c.expected) << c.text;
    EXPECT_TRUE(Temp().empty()) << "malformed fields are no error";
}

struct ChercheCase {
    std::string text, what;
    size_t start, expected;
};

TEST(ChercheSansCasse, FindsTheFirstOccurrenceAtOrAfterTheStartLetterCaseIgnored)
{
    const size_t npos = std::string::npos;
    // An empty search text is found at the start position itself, up to and including the end of
    // the text. Letter pairs are not all the same distance apart, and bytes that differ by 32 are
    // not always a pair, so a plain offset would fail on these rows. The row with a zero byte
    // gives its lengths, or the text would stop there.
    const ChercheCase cases[] = {
        {"<%Fin%>x", "<%fin%>", 0, 0},
        {"ab<%FIN%>", "<%Fin%>", 0, 2},
        {"<a<A", "<a", 1, 2},               // an occurrence before the start is not seen
        {"xx<", "<y", 0, npos},             // a first byte found too near the end
        {"<<Y", "<y", 0, 1},
        {"aaAB", "aab", 0, 1},              // a partial match starts the search again one byte on
        {"aaB", "ab", 0, 1},                // at the very end
        {"ab", "abc", 0, npos},
        {"abc", "c", 3, npos},
        {"abc", "", 3, 3},
        {"abc", "", 1, 1},
        {"abc", "a", 4, npos},
        {"x\xC9T\xC9", "\xE9t\xE9", 0, 1}, // accented letters
        {"\x9F\x8A\x8C\x8E", "\xFF\x9A\x9C\x9E", 0, 0},
        {"\xD7", "\xF7", 0, npos},         // the multiplication and division signs are no pair
        {"\xDF", "\xFF", 0, npos},
        {std::string("a\0B", 3), std::string("\0b", 2), 0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundation::ChercheSansCasse(c.text, c.what, c.start), c.expected)
            << "'" << c.text << "' '" << c.what << "' " << c.start;
}

TEST_F(Formats, SupprimeBaliseRemovesEveryOccurrenceOfTheWholeField)
{
    // The first field found decides what goes: every copy of that whole field is removed, case
    // ignored. <Do:A> therefore takes <do:a> with it but leaves <Do:B>. An unclosed field is left
    // alone.
    const BaliseCase cases[] = {
        {"<Do:A><X:1><do:a>", "<Do:", "", "<X:1>"},
        {"<Do:A><Do:B>", "<Do:", "", "<Do:B>"},
        {"<Do:A", "<Do:", "", "<Do:A"},
        {"<X:1>", "<Do:", "", "<X:1>"},
        {"", "<Do:", "", ""},
        {"   ", "<Do:", "", "   "},
        {"x<Do:A>y<Do:A>z", "<Do:", "", "xyz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SupprimeBalise(c.text, c.tag), c.expected) << c.text;
}

TEST_F(Formats, TagPositionsBeyond32767AreAReportedError)
{
    // The tag starts at position 40001, beyond the 32767 that a signed 16-bit number can hold.
    // Reading then gives the default, and removing gives the text back untouched.
    const std::string longText = std::string(40000, 'a') + "<OP:1>";
    EXPECT_EQ(ExtraireBalise(longText, "<OP:", "D"), "D");
    EXPECT_TRUE(Reported("Lib_Public:ExtraireBalise"));
    EXPECT_EQ(SupprimeBalise(longText, "<OP:"), longText);
    EXPECT_TRUE(Reported("Lib_Public:SupprimeBalise"));
    // A closing ">" beyond the limit counts as well.
    const std::string farClose = "<OP:" + std::string(33000, 'v') + ">";
    EXPECT_EQ(ExtraireBalise(farClose, "<OP:", "D"), "D");
}

struct N2SCase {
    double value;
    int16_t width, decimals;
    std::string fill, expected;
};

TEST_F(Formats, N2SWritesFixedWidthNumbers)
{
    // Too many digits lose the leading ones, so 123 at width 2 gives 23. The sign takes one place:
    // before the zeros with a zero fill, next to the digits with a blank one. Whole values above
    // 2147483647 are held at that number. Only the first character of the fill is used, and an
    // empty fill means a blank.
    const N2SCase cases[] = {
        {7, 2, 0, "0", "07"},
        {2024, 4, 0, "0", "2024"},
        {123, 2, 0, "0", "23"},
        {0, 3, 0, "0", "000"},
        {-5, 5, 0, "0", "-0005"},
        {-12345, 5, 0, "0", "-12345"}, // digits fill the width: one character more
        {2147483648.0, 10, 0, "0", "2147483647"},
        {1e12, 10, 0, "0", "2147483647"},
        {-42, 5, 0, " ", "  -42"},
        {42, 5, 0, " ", "   42"},
        {0.05, 6, 2, " ", "  0.06"},
        {3.14159, 8, 2, "0", "00003.15"},
        {-1.5, 6, 2, " ", " -1.50"},
        {-0.05, 6, 2, "0", "-00.06"},
        {2.5, 1, 0, "0", "3"},
        {2.4, 1, 0, "0", "2"},
        {1.994, 1, 0, "0", "2"},
        {7, 3, 0, "", "  7"},
        {7, 3, 0, "xyz", "xx7"},
        {65535, 5, 0, "0", "65535"},
        {-32768, 5, 0, "0", "-32768"},
        {5, 0, 0, "0", ""},
        {99, 3, 1, "0", "9.0"}, // the first character gives way to the point
    };
    for (const auto &c : cases)
        EXPECT_EQ(N2S(c.value, c.width, c.decimals, c.fill), c.expected)
            << c.value << " w" << c.width << " d" << c.decimals << " '" << c.fill << "'";
    // Cut digits and values held at the limit are normal results, not errors to report.
    EXPECT_TRUE(Temp().empty());
}

TEST_F(Formats, N2SWithANegativeWidthReportsTheValueAndAnswersEmpty)
{
    EXPECT_EQ(N2S(5, -1, 0, "0"), "");
    // The context carries the value, so the report tells which number was being written.
    EXPECT_TRUE(Reported("Lib_Public:N2S (Value: 5)"));
    EXPECT_EQ(N2S(-0.25, -3, 0, "0"), "");
    EXPECT_TRUE(Reported("Lib_Public:N2S (Value: -0.25)"));
}

struct CalibreCase {
    std::string text, fill;
    int32_t width;
    std::string expected;
};

TEST_F(Formats, CalibreCutsOrPadsToTheWidth)
{
    // Text is cut or padded on the right. Only the first character of the fill counts, so "xy"
    // pads with x, and an empty fill pads with blanks. The accented word has three bytes and gets
    // two blanks to reach five; in UTF-8 it would already fill the width.
    const CalibreCase cases[] = {
        {"AB", " ", 4, "AB  "},
        {"ABCDEF", " ", 4, "ABCD"},
        {"AB", "", 4, "AB  "},
        {"", "*", 3, "***"},
        {"AB", "xy", 4, "ABxx"},
        {"AB", "0", 0, ""},
        {"ABCD", " ", 4, "ABCD"},
        {"\xE9t\xE9", " ", 5, "\xE9t\xE9  "}, // one byte a character
    };
    for (const auto &c : cases)
        EXPECT_EQ(Calibre(c.text, c.fill, c.width), c.expected) << c.text << " " << c.width;
    // A width of 0 is valid and gives an empty text without complaint; a negative one gives the
    // same answer but is reported.
    EXPECT_EQ(Calibre("AB", " ", -1), "");
    EXPECT_TRUE(Reported("Lib_Public:Calibre"));
}

TEST_F(Formats, D2SWritesTheDayStamp)
{
    // The year always takes four digits, so year 100 is written 0100. The time of 23:59:59 must
    // not push the stamp to the next day.
    const std::pair<QDate, std::string> cases[] = {
        {QDate(2025, 3, 5), "20250305"},
        {QDate(2024, 12, 13), "20241213"},
        {QDate(9999, 12, 31), "99991231"},
        {QDate(100, 1, 1), "01000101"},
    };
    for (const auto &[d, expected] : cases)
        EXPECT_EQ(D2S(QDateTime(d, QTime(23, 59, 59))), expected);
    EXPECT_TRUE(Temp().empty());
}

TEST_F(Formats, D2SOfADateOutsideTheCalendarReportsAndAnswersToday)
{
    // Today comes from the fixture's clock, so the expected text does not depend on the day the
    // test runs.
    const std::string today = clock_.now().date().toString("yyyyMMdd").toStdString();
    EXPECT_EQ(D2S(QDateTime()), today);
    // This is the day after 9999-12-31, the last date accepted above; it would need a fifth digit
    // for the year.
    EXPECT_EQ(D2S(QDateTime(QDate(10000, 1, 1), QTime(0, 0))), today);
    EXPECT_TRUE(Reported("Lib_Public:D2S"));
}

TEST_F(Formats, Date2StringExFollowsThePattern)
{
    const QDateTime t(QDate(2024, 12, 13), QTime(14, 5, 9));
    // The letter case of the pattern does not matter. MM means minutes when it follows the hours
    // directly or after a separator, as in "HH MM", and the month otherwise: 05 or 12 here. A
    // letter in between breaks the link. Hours run to 23 even for hh, a blank pattern gives the
    // time, and short forms such as yy or d are copied as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"HH:MM:SS", "14:05:09"},
        {"", "14:05:09"},
        {"   ", "14:05:09"},
        {"dd/MM/yyyy", "13/12/2024"},
        {"dd/MM/yyyy HH:MM:SS", "13/12/2024 14:05:09"},
        {"yyyyMMddhhmmss", "20241213140509"},
        {"yyyy-MM-dd", "2024-12-13"},
        {"hh:mm", "14:05"},
        {"HH MM", "14 05"},
        {"HHMM", "1405"},
        {"mm", "12"},
        {"hh x mm", "14 x 12"}, // a letter between: the month
        {"YYYY/mm/DD", "2024/12/13"},
        {"yy-d", "yy-d"},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(Date2StringEx(t, pattern), expected) << "'" << pattern << "'";
    // Midnight must give six zeros, not an empty time.
    EXPECT_EQ(Date2StringEx(QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0)), "yyyyMMddhhmmss"), "20250102000000");
    EXPECT_EQ(Date2StringEx(QDateTime(QDate(2025, 1, 2), QTime(23, 59, 58)), "HH:MM:SS"), "23:59:58");
}

TEST_F(Formats, ClearChaineBlanksWhatDoesNotPrint)
{
    // The rule is not a simple range: 250 and 251 stay while 252 and 255 are blanked. The literal
    // after \xFF is split because the b would otherwise be read as another hex digit.
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {std::string("a\0b", 3), "a b"},
        {"a\xFF" "b", "a b"},
        {"\xE9\xFB", "\xE9\xFB"},   // é and û stay
        {"\xDB", "\xDB"},           // Û (219) stays
        {"\xFC", " "},              // ü (252) becomes a blank
        {"\xFA", "\xFA"},           // 250 stays
        {"\xE8\xE0\xE7\xF4\xE2\xEB\xF9", "\xE8\xE0\xE7\xF4\xE2\xEB\xF9"},
        {"\x1F \x7E", "  \x7E"},
        {"", ""},
    };
    for (const auto &[in, expected] : cases) {
        // ClearChaine changes its argument as well as returning it, so it works on a copy of the
        // constant table entry.
        std::string text = in;
        EXPECT_EQ(ClearChaine(text), expected);
        EXPECT_EQ(text, expected) << "the caller's text is cleaned too";
    }
}

} // namespace
