// Numbers read from settings texts, with the runtime's conversion errors.
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The number at the head of s from i on, and where it ends.
double teteNombre(const std::string &s, size_t &i)
{
    std::string num;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        num += s[i++];
    bool point = false, chiffre = false;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c)) {
            num += s[i];
            chiffre = true;
        } else if (c == '.' && !point) {
            point = true;
            num += s[i];
        } else
            break;
    }
    // A lone sign or point gives NaN, not 0, so callers can tell a missing number from a real
    // zero. i is left just past whatever was taken.
    return chiffre ? std::strtod(num.c_str(), nullptr) : std::nan("");
}

// v must not be NaN, which would pass both range tests; ValNombre and CIntTexte rule it out first.
// The range is tested after rounding: 32767.4 gives 32767, but 32767.5 rounds to 32768 and raises
// Overflow.
int16_t versEntier16(double v)
{
    const double r = std::nearbyint(v); // halves to the even neighbour
    if (r < -32768.0 || r > 32767.0)
        RaiseError(vberr::Overflow, "Overflow");
    return static_cast<int16_t>(r);
}

int32_t versEntier32(double v)
{
    const double r = std::nearbyint(v);
    if (r < -2147483648.0 || r > 2147483647.0)
        RaiseError(vberr::Overflow, "Overflow");
    return static_cast<int32_t>(r);
}

} // namespace

// Lenient: leading spaces and tabs are skipped and whatever follows the number is ignored, so "12
// km" gives 12 and "abc" gives 0.
double ValNombre(const std::string &text)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    // Whole numbers (the usual case, read for every received row) exactly,
    // without building a text for strtod.
    {
        size_t j = i;
        const bool negatif = text[j] == '-';
        if (text[j] == '-' || text[j] == '+')
            ++j;
        double entier = 0;
        const size_t debut = j;
        // A double holds any fifteen digits exactly. A sixteenth makes finChiffres false and sends
        // the text to teteNombre.
        for (; j < text.size() && j - debut < 15 && text[j] >= '0' && text[j] <= '9'; ++j)
            entier = entier * 10 + (text[j] - '0');
        const bool finChiffres = j == text.size() || text[j] < '0' || text[j] > '9';
        if (j > debut && finChiffres && (j == text.size() || text[j] != '.'))
            return negatif ? -entier : entier;
    }
    const double v = teteNombre(text, i);
    return std::isnan(v) ? 0 : v;
}

int16_t ValEntier16(const std::string &text) { return versEntier16(ValNombre(text)); }

int32_t ValEntier32(const std::string &text) { return versEntier32(ValNombre(text)); }

namespace {
// Out of range answers false and leaves value untouched, where versEntier16 and versEntier32 raise
// Overflow. A text without a number still succeeds, with 0, as ValNombre reads it.
template <class T>
bool lireEntier(const std::string &text, T &value)
{
    const double r = std::nearbyint(ValNombre(text));
    if (!(r >= static_cast<double>(std::numeric_limits<T>::min()) &&
          r <= static_cast<double>(std::numeric_limits<T>::max())))
        return false;
    value = static_cast<T>(r);
    return true;
}
} // namespace

bool LireEntier16(const std::string &text, int16_t &value) { return lireEntier(text, value); }

bool LireEntier32(const std::string &text, int32_t &value) { return lireEntier(text, value); }

// Strict, unlike ValEntier16: only spaces may surround the number. " 12 " gives 12, while "12a"
// and "" raise Type mismatch; teteNombre moves i, so the second search sees just the rest.
int16_t CIntTexte(const std::string &text)
{
    size_t i = text.find_first_not_of(' ');
    const double v = i == std::string::npos ? std::nan("") : teteNombre(text, i);
    if (std::isnan(v) || text.find_first_not_of(' ', i) != std::string::npos)
        RaiseError(vberr::TypeMismatch, "Type mismatch");
    return versEntier16(v);
}
