// Station-validity masks: the full form of 20 "O"/"N" characters and its
// compact forms of 5 and 10 characters.
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

#include <array>

namespace {

// Character of the 5-character form for each sum (station i counts 1,
// i + 5 counts 2, i + 10 counts 4, i + 15 counts 8).
constexpr std::array<char, 16> Codes05 = {'N', 'O', '1', '2', 'B', 'A', 'D', 'C',
                                          'F', 'E', 'H', 'G', 'J', 'I', 'L', 'K'};
constexpr std::array<char, 4> Codes10 = {'N', 'O', '1', '2'};

char Station(const std::string &mask, size_t k) { return k < mask.size() ? mask[k] : '\0'; }

} // namespace

std::string StationValidite_05_To_20(const std::string &compact)
{
    ErrorGuard g("Lib_Public:StationValidite_05_To_20");
    return g.run(
        [&] {
            std::string mask(20, 'N');
            for (size_t i = 0; i < 5 && i < compact.size(); ++i) {
                size_t somme = 0;
                while (somme < Codes05.size() && Codes05[somme] != compact[i])
                    ++somme;
                if (somme == Codes05.size())
                    continue; // no code: the four stations stay "N"
                for (size_t b = 0; b < 4; ++b)
                    mask[i + 5 * b] = (somme >> b) & 1 ? 'O' : 'N';
            }
            return mask;
        },
        std::string());
}

// A station whose character is not "O" counts as not valid, so the packed
// form always has its full length and every group keeps its place.
std::string StationValidite_20_To_05_Chaine(const std::string &mask)
{
    ErrorGuard g("Lib_Public:StationValidite_20_To_05_Chaine");
    return g.run(
        [&] {
            std::string compact;
            for (size_t i = 0; i < 5; ++i) {
                size_t somme = 0;
                for (size_t b = 0; b < 4; ++b)
                    if (Station(mask, i + 5 * b) == 'O')
                        somme |= size_t(1) << b;
                compact += Codes05[somme];
            }
            return compact;
        },
        std::string());
}

std::string StationValidite_10_To_20(const std::string &compact)
{
    ErrorGuard g("Lib_Public:StationValidite_10_To_20");
    return g.run(
        [&] {
            std::string mask(20, 'N');
            for (size_t i = 0; i < 10; ++i) {
                char c = Station(compact, i);
                if (c == ' ')
                    c = 'O';
                // Anything else, and a missing character, reads as "O".
                const bool premier = c != 'N' && c != '1';
                const bool second = c == '1' || c == '2';
                mask[i] = premier ? 'O' : 'N';
                mask[i + 10] = second ? 'O' : 'N';
            }
            return mask;
        },
        std::string());
}

std::string StationValidite_20_To_10_Chaine(const std::string &mask)
{
    ErrorGuard g("Lib_Public:StationValidite_20_To_10_Chaine");
    return g.run(
        [&] {
            std::string compact;
            for (size_t i = 0; i < 10; ++i) {
                const size_t somme = (Station(mask, i) == 'O' ? 1 : 0) + (Station(mask, i + 10) == 'O' ? 2 : 0);
                compact += Codes10[somme];
            }
            return compact;
        },
        std::string());
}
