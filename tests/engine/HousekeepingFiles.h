#pragma once
// Rows written and read back through the program's own store (the Btrieve
// wrapper over the record manager), and the log lines written meanwhile.
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "foundation/FormState.h"

#include <algorithm>
#include <string>
#include <vector>

namespace housekeeping {

// Inserts one stored image (padded with zeros to the record length).
inline int16_t Inserer(int16_t noFic, int16_t station, const std::string &image)
{
    codec::RecordStore &store = codec::Store();
    const std::span<uint8_t> b = store.Buffer(noFic);
    std::fill(b.begin(), b.end(), uint8_t(0));
    std::copy_n(image.begin(), std::min(image.size(), b.size()), b.begin());
    std::string cle(255, ' ');
    return store.Call(btrop::Inserer, cle, 0, noFic, station, "Test");
}

// Every stored image of a file, in the order of key 0.
inline std::vector<std::string> Lignes(int16_t noFic, int16_t station)
{
    codec::RecordStore &store = codec::Store();
    std::vector<std::string> lignes;
    std::string cle(255, '\0');
    for (int16_t op = btrop::LireSupOuEgal; store.Call(op, cle, 0, noFic, station, "Test") == 0;
         op = btrop::LireSuivant)
        lignes.push_back(codec::TexteImage(store.Buffer(noFic)));
    return lignes;
}

// The first `n` characters of every row, in the order of key 0.
inline std::vector<std::string> Cles(int16_t noFic, int16_t station, size_t n)
{
    std::vector<std::string> cles;
    for (const std::string &l : Lignes(noFic, station))
        cles.push_back(l.substr(0, n));
    return cles;
}

inline const state::ListBoxState &Journal()
{
    return FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp;
}

inline void ViderJournal()
{
    state::FrmSetup.ListeLog.Clear();
    state::Frm_MainBis.ListeLogTemp.Clear();
}

// The log lines that contain a text, each from that text on.
inline std::vector<std::string> LignesJournal(const std::string &texte)
{
    std::vector<std::string> lignes;
    for (const std::string &l : Journal().items())
        if (l.find(texte) != std::string::npos)
            lignes.push_back(l.substr(l.find(texte)));
    return lignes;
}

} // namespace housekeeping
