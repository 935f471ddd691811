/*
 * Checks the conversions between a 20-character mask, one 'O' or 'N' per station, and its packed
 * forms of 5 and 10 characters. Character i of the five stands for stations i, i+5, i+10 and i+15;
 * character i of the ten stands for i and i+10. Tables fix how each form is read and written, odd
 * input included, and the last test sends every possible mask both ways.
 */
#include "FoundationFixture.h"

namespace {

using StationMasks = FoundationTest;

// A full mask valid for the given stations (1-based).
std::string Mask(std::initializer_list<int> valid)
{
    std::string m(20, 'N');
    // Station 1 sits at index 0, so k must lie in 1 to 20; operator[] checks no bounds.
    for (int k : valid)
        m[static_cast<size_t>(k - 1)] = 'O';
    return m;
}

TEST_F(StationMasks, ExpandFromFiveCharacters)
{
    // In "O1BNF" the second character covers stations 2, 7, 12 and 17, and '1' picks the second of
    // them, 7; 'F' in fifth place picks the fourth of 5, 10, 15 and 20.
    const std::pair<std::string, std::string> cases[] = {
        {"KKKKK", std::string(20, 'O')},
        {"NNNNN", std::string(20, 'N')},
        {"O", Mask({1})},
        {"2", Mask({1, 6})},
        {"oNNNN", std::string(20, 'N')}, // lower case is no code
        {"O1BNF", Mask({1, 7, 13, 20})},
        {"ANNNNKKK", Mask({1, 11})},      // characters after the fifth ignored
        {"XCNNN", Mask({2, 7, 12})},      // an unknown code leaves its stations "N"
        {"", std::string(20, 'N')},
    };
    for (const auto &[compact, full] : cases)
        EXPECT_EQ(StationValidite_05_To_20(compact), full) << "'" << compact << "'";
}

TEST_F(StationMasks, ExpandFromTenCharacters)
{
    // At position i, 'O' gives station i, '1' gives i+10 and '2' gives both.
    const std::pair<std::string, std::string> cases[] = {
        {"NNNNNNNNNN", std::string(20, 'N')},
        {"2222222222", std::string(20, 'O')},
        {"1NNNNNNNNN", Mask({11})},
        {" NNNNNNNNN", Mask({1})}, // a blank reads as "O"
        {"XNNNNNNNNN", Mask({1})}, // so does any other character
        {"NNNNNNNN", Mask({9, 10})}, // and a missing one
        {"ON12NNNNNNxx", Mask({1, 4, 13, 14})},
    };
    for (const auto &[compact, full] : cases)
        EXPECT_EQ(StationValidite_10_To_20(compact), full) << "'" << compact << "'";
}

TEST_F(StationMasks, PackingKeepsEveryGroupInItsPlace)
{
    // An unknown or missing station counts as not valid: the packed form
    // always has its full length.
    std::string x7 = Mask({12});
    // Index 6 is station 7; of its group only station 12 counts, hence 'B' in second place.
    x7[6] = 'X';
    EXPECT_EQ(StationValidite_20_To_05_Chaine(x7), "NBNNN");
    const std::string nineteen = std::string(19, 'O');
    EXPECT_EQ(StationValidite_20_To_05_Chaine(nineteen), "KKKKC");
    EXPECT_EQ(StationValidite_20_To_10_Chaine(nineteen), "222222222O");
    std::string x11 = Mask({1});
    x11[10] = 'x';
    EXPECT_EQ(StationValidite_20_To_10_Chaine(x11), "ONNNNNNNNN");
    std::string x1 = Mask({11});
    x1[0] = 'X';
    EXPECT_EQ(StationValidite_20_To_10_Chaine(x1), "1NNNNNNNNN");
    EXPECT_EQ(StationValidite_20_To_05_Chaine(""), "NNNNN");
    EXPECT_EQ(StationValidite_20_To_10_Chaine(""), "NNNNNNNNNN");
    EXPECT_EQ(StationValidite_20_To_05_Chaine(Mask({1, 7, 13, 20})), "O1BNF");
    EXPECT_EQ(StationValidite_20_To_05_Chaine(Mask({1, 7, 13, 20}) + "OOO"), "O1BNF");
}

TEST_F(StationMasks, EveryMaskRoundTripsThroughBothCompactForms)
{
    int failures = 0;
    std::string mask(20, 'N');
    // Bit k is station k+1. Stopping at five failures keeps a broken conversion from flooding the
    // report.
    for (uint32_t bits = 0; bits < (1u << 20) && failures < 5; ++bits) {
        for (size_t k = 0; k < 20; ++k)
            mask[k] = (bits >> k) & 1 ? 'O' : 'N';
        const std::string five = StationValidite_20_To_05_Chaine(mask);
        const std::string ten = StationValidite_20_To_10_Chaine(mask);
        if (five.size() != 5 || ten.size() != 10 || StationValidite_05_To_20(five) != mask
            || StationValidite_10_To_20(ten) != mask) {
            ADD_FAILURE() << mask << " -> " << five << " / " << ten;
            ++failures;
        }
    }
    EXPECT_TRUE(Temp().empty());
}

} // namespace
