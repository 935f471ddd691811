#include "contexts/Lib_Contexte.h"

#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace contexts {

namespace {

constexpr int16_t kNumeroMax = 359;

// The value's leading decimal number (blanks before it skipped, a sign and a
// fraction allowed), 0 when it does not begin with one.
double NombreEnTete(const std::string &valeur)
{
    size_t i = valeur.find_first_not_of(' ');
    if (i == std::string::npos)
        return 0;
    const size_t debut = i;
    if (valeur[i] == '+' || valeur[i] == '-')
        ++i;
    while (i < valeur.size() && (std::isdigit(static_cast<unsigned char>(valeur[i])) || valeur[i] == '.'))
        ++i;
    try {
        return std::stod(valeur.substr(debut, i - debut));
    } catch (...) {
        return 0;
    }
}

bool EstChiffre(char c) { return c >= '0' && c <= '9'; }
bool EstCapitale(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

std::string PubNoSpot(const std::string &valeur, bool direction)
{
    ErrorGuard guard("Lib_Contexte:PubNoSpot");
    if (!direction) {
        const char c = valeur.empty() ? '\0' : valeur[0];
        if (EstChiffre(c))
            return "0" + valeur.substr(0, 2);
        if (EstCapitale(c))
            return std::to_string(10 + (c - 'A')) + valeur.substr(1, 1);
        return {};
    }
    int16_t n = 0;
    guard.step(1, [&] {
        // Halves go to the even neighbour, as the conversion to a 16-bit number does.
        const double arrondi = std::nearbyint(NombreEnTete(valeur));
        if (arrondi > std::numeric_limits<int16_t>::max() || arrondi < std::numeric_limits<int16_t>::min())
            RaiseError(vberr::Overflow, "Overflow");
        n = static_cast<int16_t>(arrondi);
    });
    const int16_t unites = static_cast<int16_t>(n % 10);
    if (n >= 0 && n <= 99)
        return N2S(n, 2, 0, "0");
    if (n >= 100 && n <= kNumeroMax)
        return std::string(1, static_cast<char>('A' + n / 10 - 10)) + std::to_string(unites);
    return {};
}

} // namespace contexts
