/*
 * Converts station masks between 20 characters and two compact forms. In the 5-character form one
 * code carries four stations spaced five apart; in the 10-character form one code carries two
 * stations spaced ten apart.
 */
#include "codec/StationMasks.h"

namespace codec::masques {

namespace {
// Code of each sum of (station i) + 2 (i+5) + 4 (i+10) + 8 (i+15).
constexpr char kCodes5[] = "NO12BADCFEHGJILK";
} // namespace

std::string StationValidite_05_To_20(const std::string &code)
{
    std::string mask(20, 'N');
    for (size_t i = 0; i < 5 && i < code.size(); ++i) {
        for (int sum = 0; sum < 16; ++sum) {
            if (kCodes5[sum] != code[i])
                continue;
            // Bit b of the sum is station i + 5b: 'A' in first place is sum 5, which sets indexes
            // 0 and 10.
            for (int b = 0; b < 4; ++b)
                mask[i + 5 * b] = (sum >> b) & 1 ? 'O' : 'N';
        }
    }
    return mask;
}

std::string StationValidite_20_To_05_Chaine(const std::string &mask)
{
    std::string out;
    for (size_t i = 0; i < 5; ++i) {
        int sum = 0;
        bool valide = true;
        for (int b = 0; b < 4; ++b) {
            const size_t k = i + 5 * b;
            if (k >= mask.size() || (mask[k] != 'O' && mask[k] != 'N'))
                valide = false;
            else if (mask[k] == 'O')
                sum |= 1 << b;
        }
        // A group with a missing or foreign character adds no code, so later codes move one place
        // left.
        if (valide)
            out += kCodes5[sum];
    }
    return out;
}

std::string StationValidite_10_To_20(const std::string &code)
{
    std::string mask(20, 'N');
    for (size_t i = 0; i < 10; ++i) {
        // A blank or missing character counts as 'O', so an empty code gives ten 'O' then ten 'N'.
        const char c = i < code.size() ? (code[i] == ' ' ? 'O' : code[i]) : 'O';
        mask[i] = (c == 'N' || c == '1') ? 'N' : 'O';
        mask[i + 10] = (c == '2' || c == '1') ? 'O' : 'N';
    }
    return mask;
}

std::string StationValidite_20_To_10_Chaine(const std::string &mask)
{
    std::string out;
    for (size_t i = 0; i < 10 && i < mask.size(); ++i) {
        const bool haute = i + 10 < mask.size() && mask[i + 10] == 'O';
        if (mask[i] == 'O')
            out += haute ? '2' : 'O';
        else if (mask[i] == 'N')
            out += haute ? '1' : 'N';
    }
    return out;
}

} // namespace codec::masques
