#pragma once
// What every fuzz target shares: the application object the program's
// modules expect, the input cut into its parts, and the log buffers emptied
// between inputs (with no log folder the lines stay in memory).
#include "foundation/FormState.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Parts of an input are separated by this line; a seed is readable text.
inline const std::string Separateur = "\n~~~\n";

// The input cut at each separator, always `n` parts (missing ones empty,
// the last one takes the rest).
inline std::vector<std::string> Parties(const uint8_t *data, size_t size, size_t n)
{
    const std::string texte(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    size_t debut = 0;
    while (parts.size() + 1 < n) {
        const size_t p = texte.find(Separateur, debut);
        if (p == std::string::npos)
            break;
        parts.push_back(texte.substr(debut, p - debut));
        debut = p + Separateur.size();
    }
    parts.push_back(debut <= texte.size() ? texte.substr(debut) : std::string());
    parts.resize(n);
    return parts;
}

// Every part, however many.
inline std::vector<std::string> ToutesLesParties(const uint8_t *data, size_t size)
{
    const std::string texte(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    size_t debut = 0;
    for (size_t p; (p = texte.find(Separateur, debut)) != std::string::npos; debut = p + Separateur.size())
        parts.push_back(texte.substr(debut, p - debut));
    parts.push_back(texte.substr(debut));
    return parts;
}

// One application object for the process, on the offscreen platform.
inline void Application(int *argc, char ***argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(*argc, *argv);
}

inline void ViderJournaux()
{
    state::Frm_MainBis.ListeLogTemp.Clear();
    state::FrmSetup.ListeLog.Clear();
    state::Frm_Main.ListeIncidents.Clear();
}

// A broken promise of the code under test: the fuzzer keeps the input.
[[noreturn]] inline void Faute(const char *quoi)
{
    std::fprintf(stderr, "fuzz: %s\n", quoi);
    std::abort();
}

} // namespace fuzz
