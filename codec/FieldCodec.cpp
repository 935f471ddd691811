/*
 * Turns numbers into fixed-width decimal text and reads such text back. The Integer and Long
 * encoders hold a value to what its width can carry, then pad it; a Single is first scaled to
 * hundredths. The integer decoders parse to a double, round half to even and refuse a result
 * outside the target type. No state is kept between calls.
 */
#include "codec/FieldCodec.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace codec {

// The sign takes one of the characters: -42 in width 5 leaves 4 places, giving "-0042". Excess
// leading digits are cut, so 123456 in width 5 gives "23456"; callers that must not lose digits
// clamp first.
std::string TexteNombre(int64_t value, int width)
{
    if (width <= 0)
        return {};
    const bool negatif = value < 0;
    // Negating in unsigned arithmetic keeps the lowest int64_t from overflowing.
    const uint64_t magnitude = negatif ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string chiffres = std::to_string(magnitude);
    const size_t place = static_cast<size_t>(negatif ? width - 1 : width);
    if (chiffres.size() > place)
        chiffres.erase(0, chiffres.size() - place);
    std::string out = negatif ? "-" : "";
    out.append(place - chiffres.size(), '0');
    out += chiffres;
    return out;
}

int64_t Borner(int64_t value, int64_t lo, int64_t hi, bool &borne)
{
    borne = value < lo || value > hi;
    return value < lo ? lo : (value > hi ? hi : value);
}

namespace {
// Round half to even whatever the thread's rounding mode.
double ArrondiPair(double v)
{
    const int ancien = std::fegetround();
    // The caller's rounding mode is put back afterwards; ties go to the even neighbour, 2.5 to 2
    // and 3.5 to 4.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(ancien);
    return r;
}
} // namespace

int64_t SingleVersCentiemes(float value, SingleRounding mode, bool &borne)
{
    double produit = static_cast<double>(value) * 100.0;
    // The extra rounding can change the result: 1.015f times 100 is about 101.4999986, which
    // becomes 101.5 as a float and then 102, where Direct gives 101.
    if (mode == SingleRounding::ViaSingle)
        produit = static_cast<double>(static_cast<float>(produit));
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(produit)) {
        borne = true;
        return 0;
    }
    const double r = ArrondiPair(produit);
    if (r < static_cast<double>(kLongTexteMin)) {
        borne = true;
        return kLongTexteMin;
    }
    if (r > static_cast<double>(kLongTexteMax)) {
        borne = true;
        return kLongTexteMax;
    }
    borne = false;
    return static_cast<int64_t>(r);
}

std::string ConcateneInteger(int16_t value)
{
    bool borne = false;
    return TexteNombre(Borner(value, kIntegerTexteMin, kIntegerTexteMax, borne), kLargeurInteger);
}

std::string ConcateneLong(int32_t value)
{
    bool borne = false;
    return TexteNombre(Borner(value, kLongTexteMin, kLongTexteMax, borne), kLargeurLong);
}

std::string ConcateneByte(uint8_t value) { return TexteNombre(value, kLargeurByte); }

// Only -1 counts as true; a Value of 1 is written "0".
std::string ConcateneBool(VbBoolean value) { return value.Value == VbTrue ? "1" : "0"; }

std::string ConcateneCheckCodesASCII(std::string text)
{
    for (char &c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

double ValTexte(const std::string &text)
{
    auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t i = 0;
    while (i < text.size() && blanc(text[i]))
        ++i;
    bool negatif = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negatif = text[i] == '-';
        ++i;
    }
    double entier = 0;
    double fraction = 0;
    double echelle = 1;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (blanc(c))
            continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (point) {
            // Each decimal weighs a tenth of the one before: "12.5" gives 12 plus 5 * 0.1.
            echelle /= 10;
            fraction += (c - '0') * echelle;
        } else {
            entier = entier * 10 + (c - '0');
        }
    }
    const double v = entier + fraction;
    return negatif ? -v : v;
}

namespace {
// The range is checked on the rounded double, before the cast, and out keeps its old value on
// failure: "32767.4" fits an Integer, "32768" does not.
template <class T>
bool DecodeEntier(const std::string &text, T &out)
{
    const double r = ArrondiPair(ValTexte(text));
    if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(r);
    return true;
}
} // namespace

bool DecodeInteger(const std::string &text, int16_t &out) { return DecodeEntier(text, out); }
bool DecodeLong(const std::string &text, int32_t &out) { return DecodeEntier(text, out); }
bool DecodeByte(const std::string &text, uint8_t &out) { return DecodeEntier(text, out); }

bool DecodeSingle(const std::string &text, float &out)
{
    // The text carries hundredths, so "150" reads as 1.5.
    const double v = ValTexte(text) / 100.0;
    if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(v);
    return true;
}

VbBoolean DecodeBoolean(const std::string &text) { return VbBoolean{text == "1" ? VbTrue : int16_t(0)}; }

} // namespace codec
