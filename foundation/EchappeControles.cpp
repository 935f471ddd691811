/*
 * Rewrites control characters as printable escapes; Citation cuts a long text before escaping it,
 * so 200 line feeds still come out as 800 characters.
 */
#include "foundation/EchappeControles.h"

namespace foundation {

std::string EchappeControles(const std::string &texte)
{
    static const char chiffres[] = "0123456789ABCDEF";
    std::string sortie;
    sortie.reserve(texte.size());
    for (const char c : texte) {
        // A byte such as 0xE9 would be negative in a signed char and pass for a control code.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            sortie += "\\x";
            sortie += chiffres[b >> 4];
            sortie += chiffres[b & 0xF];
        } else {
            sortie += c;
        }
    }
    return sortie;
}

std::string Citation(const std::string &texte)
{
    if (texte.size() <= CitationMax)
        return EchappeControles(texte);
    return EchappeControles(texte.substr(0, CitationMax)) + "... (" + std::to_string(texte.size()) + " characters)";
}

} // namespace foundation
