/*
 * Finds one Windows-1252 text inside another, ignoring letter case and without using the locale. A
 * table built at compile time gives each byte its lower-case form and tells whether another byte
 * shares it. The search folds both texts through that table, and the first byte sought decides
 * between a memchr scan and a folded test at each position.
 */
#include "foundation/TexteCasse.h"

#include <array>
#include <cstring>

namespace foundation {

namespace {

constexpr unsigned char Minuscule(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 0x20);
    // 0xD7 + 0x20 is 0xF7, the division sign: without the exclusion the two signs would match.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // À..Þ, the multiplication sign aside
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A; // Š
    case 0x8C: return 0x9C; // Œ
    case 0x8E: return 0x9E; // Ž
    case 0x9F: return 0xFF; // Ÿ
    default: return c;
    }
}

struct Tables {
    std::array<unsigned char, 256> minuscule{};
    std::array<bool, 256> seule{}; // no other byte has this lower-case form
};

constexpr Tables FaireTables()
{
    Tables t;
    std::array<int, 256> formes{};
    for (int c = 0; c < 256; ++c) {
        t.minuscule[static_cast<size_t>(c)] = Minuscule(static_cast<unsigned char>(c));
        // Counts the bytes folding to each form: 2 for "a" (from "A" and "a"), 1 for "<".
        ++formes[t.minuscule[static_cast<size_t>(c)]];
    }
    for (int c = 0; c < 256; ++c)
        t.seule[static_cast<size_t>(c)] = formes[t.minuscule[static_cast<size_t>(c)]] == 1;
    return t;
}

constexpr Tables kTables = FaireTables();

inline unsigned char Min(char c) { return kTables.minuscule[static_cast<unsigned char>(c)]; }

} // namespace

unsigned char MinusculeCp1252(unsigned char c) { return kTables.minuscule[c]; }

size_t ChercheSansCasse(const std::string &text, const std::string &what, size_t start)
{
    if (start > text.size())
        return std::string::npos;
    if (what.empty())
        return start;
    // Cannot wrap, since start is at most the size here; dernier relies on this test in turn.
    if (what.size() > text.size() - start)
        return std::string::npos;
    const char *const t = text.data();
    const size_t dernier = text.size() - what.size(); // last place it may start
    const unsigned char premier = Min(what[0]);
    // A first byte with no other case (the "<" of a tag) is looked for as it stands.
    const bool seul = kTables.seule[static_cast<unsigned char>(what[0])];
    for (size_t i = start; i <= dernier; ++i) {
        if (seul) {
            // The count stops hits at dernier: with 10 bytes of text and 3 sought, i = 5 scans 5
            // to 7.
            const void *p = std::memchr(t + i, what[0], dernier - i + 1);
            if (!p)
                return std::string::npos;
            i = static_cast<size_t>(static_cast<const char *>(p) - t);
        } else if (Min(t[i]) != premier) {
            continue;
        }
        // Both branches have already matched the first byte.
        size_t k = 1;
        while (k < what.size() && Min(t[i + k]) == Min(what[k]))
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string::npos;
}

} // namespace foundation
