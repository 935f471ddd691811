// Tagged text, fixed-width numbers and texts, day stamps, date patterns and
// the cleaning of texts. Their output travels on the wire and names files:
// every rule here is exact, byte for byte.
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

using foundation::ChercheSansCasse;
using foundation::EstVide;

namespace {

// The runtime's string functions, with its errors for bad arguments.
std::string Chaine(int64_t n, char c)
{
    if (n < 0)
        RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
    return std::string(static_cast<size_t>(n), c);
}

std::string Droite(const std::string &s, int64_t n)
{
    if (n < 0)
        RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
    return static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<size_t>(n));
}

std::string Milieu(const std::string &s, int64_t start, int64_t n)
{
    if (start < 1 || n < 0)
        RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
    if (static_cast<size_t>(start) > s.size())
        return {};
    return s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n));
}

// Rounds to a 32-bit integer, halves to even.
int32_t EntierLong(double x)
{
    const double r = std::nearbyint(x);
    if (std::isnan(r) || r < -2147483648.0 || r > 2147483647.0)
        RaiseError(vberr::Overflow, "Overflow");
    return static_cast<int32_t>(r);
}

// The number a text reads as: blanks skipped, an optional sign, digits and
// one point, up to the first character that cannot belong to it.
double LitNombre(const std::string &s)
{
    std::string n;
    bool point = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if ((c == '-' || c == '+') && n.empty())
            n += c;
        else if (c >= '0' && c <= '9')
            n += c;
        else if (c == '.' && !point) {
            point = true;
            n += c;
        } else
            break;
    }
    return n.empty() ? 0.0 : std::atof(n.c_str());
}

// A number in its ordinary decimal form, as error contexts show it.
std::string NombreEnTexte(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}

// Finds the tag (case ignored) and its closing ">": the 0-based positions of
// the tag and of the value's end. False when either is missing. Positions
// are counted in 16-bit integers.
bool TrouveBalise(const std::string &text, const std::string &tag, size_t &debut, size_t &fin)
{
    debut = ChercheSansCasse(text, tag);
    if (debut == std::string::npos)
        return false;
    if (debut + 1 > 32767)
        RaiseError(vberr::Overflow, "Overflow");
    fin = text.find('>', debut + 1);
    if (fin == std::string::npos)
        return false;
    if (fin + 1 > 32767)
        RaiseError(vberr::Overflow, "Overflow");
    if (fin < debut + tag.size())
        RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
    return true;
}

} // namespace

std::string ExtraireBalise(const std::string &text, const std::string &tag, const std::string &def)
{
    ErrorGuard g("Lib_Public:ExtraireBalise");
    return g.run(
        [&]() -> std::string {
            g.at(10);
            if (EstVide(text))
                return def;
            size_t debut = 0, fin = 0;
            g.at(20);
            if (!TrouveBalise(text, tag, debut, fin))
                return def;
            g.at(30);
            return text.substr(debut + tag.size(), fin - debut - tag.size());
        },
        def);
}

std::string SupprimeBalise(const std::string &text, const std::string &tag)
{
    ErrorGuard g("Lib_Public:SupprimeBalise");
    return g.run(
        [&]() -> std::string {
            g.at(10);
            if (EstVide(text))
                return text;
            size_t debut = 0, fin = 0;
            g.at(20);
            if (!TrouveBalise(text, tag, debut, fin))
                return text;
            g.at(30);
            const std::string champ = tag + text.substr(debut + tag.size(), fin - debut - tag.size()) + ">";
            // Every occurrence goes, scanned left to right without overlap.
            std::string reste;
            size_t pos = 0;
            for (size_t trouve; (trouve = ChercheSansCasse(text, champ, pos)) != std::string::npos;
                 pos = trouve + champ.size())
                reste += text.substr(pos, trouve - pos);
            return reste + text.substr(pos);
        },
        text);
}

std::string N2S(double value, int16_t width, int16_t decimals, const std::string &fill)
{
    // A whole number without decimals cannot fail: written without the
    // guard, whose context would format the value on every call.
    if (decimals == 0 && width >= 0 && value >= 0 && value <= 2147483647.0 && value == std::floor(value)) {
        const std::string chiffres = std::to_string(static_cast<int32_t>(value));
        const size_t w = static_cast<size_t>(width);
        return chiffres.size() >= w ? chiffres.substr(chiffres.size() - w)
                                    : std::string(w - chiffres.size(), fill.empty() ? ' ' : fill[0]) + chiffres;
    }
    ErrorGuard g("Lib_Public:N2S (Value: " + NombreEnTexte(value) + ")");
    std::string text;
    bool negatif = false;
    char remplissage = ' ';
    int32_t multiplicateur = 0;
    double produit = 0;
    int32_t entier = 0;
    g.step(10, [&] {
        if (value < 0) {
            negatif = true;
            value = std::fabs(value);
        }
    });
    g.step(20, [&] { remplissage = fill.empty() ? ' ' : fill[0]; });
    g.step(30, [&] { multiplicateur = EntierLong(std::pow(10.0, decimals)); });
    g.step(40, [&] {
        produit = (value + 0.005) * multiplicateur;
        if (produit > 2147483647.0)
            produit = 2147483647.0;
    });
    g.step(50, [&] { entier = EntierLong(produit); });
    g.step(60, [&] { text = Droite(Chaine(width, remplissage) + std::to_string(entier), width); });
    if (decimals != 0)
        g.step(70, [&] {
            text = Milieu(text, 2, int64_t(width) - decimals - 1) + "." + Droite(text, decimals);
        });
    g.step(80, [&] {
        const size_t point = text.find('.');
        if (point == std::string::npos)
            return;
        for (size_t i = point + 1; i < text.size(); ++i)
            if (text[i] == ' ')
                text[i] = '0';
        if (LitNombre(text) < 1 && point > 0)
            text[point - 1] = '0';
    });
    if (negatif)
        g.step(90, [&] {
            const size_t blanc = text.rfind(' ');
            if (blanc != std::string::npos)
                text[blanc] = '-';
            else if (text.empty())
                return;
            else if (text[0] < '1' || text[0] > '9')
                text[0] = '-';
            else
                text = "-" + text;
        });
    return text;
}

std::string Calibre(const std::string &text, const std::string &fill, int32_t width)
{
    ErrorGuard g("Lib_Public:Calibre");
    return g.run(
        [&] {
            const char c = fill.empty() ? ' ' : fill[0];
            std::string out = text.substr(0, static_cast<size_t>(std::max(width, 0))) + Chaine(width, c);
            return out.substr(0, static_cast<size_t>(width));
        },
        std::string());
}

std::string D2S(const QDateTime &date)
{
    ErrorGuard g("Lib_Public:D2S");
    const auto jour = [](const QDate &d) {
        return N2S(d.year(), 4, 0, "0") + N2S(d.month(), 2, 0, "0") + N2S(d.day(), 2, 0, "0");
    };
    std::string r;
    g.run([&] {
        g.at(10);
        const QDate d = date.date();
        // The calendar the program's dates live in runs from year 100 to 9999.
        if (!date.isValid() || d.year() < 100 || d.year() > 9999)
            RaiseError(vberr::Overflow, "Overflow");
        g.at(20);
        r = jour(d);
    });
    // A date out of the calendar reads as today; the clock is read only then
    // (a local time read checks the time-zone file).
    return g.failed() ? jour(foundation::Clock::current().now().date()) : r;
}

std::string Date2StringEx(const QDateTime &date, const std::string &pattern)
{
    ErrorGuard g("Lib_Public:Date2StringEx");
    return g.run(
        [&] {
            g.at(10);
            if (!date.isValid())
                RaiseError(vberr::TypeMismatch, "Type mismatch");
            const std::string motif = EstVide(pattern) ? std::string("HH:MM:SS") : pattern;
            const QDate d = date.date();
            const QTime t = date.time();
            const auto deux = [](int v) { return N2S(v, 2, 0, "0"); };
            // Compared where it stands, letter case aside (each log line formats its time here).
            const auto code = [&](size_t i, const char *c) {
                const size_t n = std::char_traits<char>::length(c);
                if (i + n > motif.size())
                    return false;
                for (size_t k = 0; k < n; ++k)
                    if (foundation::MinusculeCp1252(static_cast<unsigned char>(motif[i + k])) !=
                        foundation::MinusculeCp1252(static_cast<unsigned char>(c[k])))
                        return false;
                return true;
            };
            g.at(20);
            std::string out;
            bool apresHeure = false; // minutes follow an hour code
            for (size_t i = 0; i < motif.size();) {
                if (code(i, "yyyy")) {
                    out += N2S(d.year(), 4, 0, "0");
                    apresHeure = false;
                    i += 4;
                } else if (code(i, "dd")) {
                    out += deux(d.day());
                    apresHeure = false;
                    i += 2;
                } else if (code(i, "hh")) {
                    out += deux(t.hour());
                    apresHeure = true;
                    i += 2;
                } else if (code(i, "mm")) {
                    out += apresHeure ? deux(t.minute()) : deux(d.month());
                    apresHeure = false;
                    i += 2;
                } else if (code(i, "ss")) {
                    out += deux(t.second());
                    apresHeure = false;
                    i += 2;
                } else {
                    const unsigned char c = static_cast<unsigned char>(motif[i]);
                    // A letter or a digit between the hour and "mm" makes it the month.
                    if (std::isalnum(c) || c >= 0x80)
                        apresHeure = false;
                    out += motif[i++];
                }
            }
            return out;
        },
        std::string());
}

std::string ClearChaine(std::string &text)
{
    ErrorGuard g("Lib_Public:ClearChaine");
    g.run([&] {
        static const std::string gardees = "\xE9\xE8\xE0\xE7\xFB\xF4\xE2\xEB\xF9"; // é è à ç û ô â ë ù
        for (char &c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (gardees.find(c) != std::string::npos)
                continue;
            if (u < 32 || u > 250)
                c = ' ';
        }
    });
    return text;
}
