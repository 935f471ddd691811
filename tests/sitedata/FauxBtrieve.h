#pragma once
// A scripted record manager for the data-file tests: every call is recorded,
// and the statuses of the calls of one operation come from a script.
#include "foundation/FormState.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace faux {

struct Appel {
    int op = 0;
    std::string cle;    // the key bytes as handed in (up to the first zero)
    std::string cleBrute; // the first 255 bytes of the key buffer
    std::string donnees;  // the data image as handed in
    uint32_t lng = 0;
    int noCle = 0;
    std::string bloc;
    const void *adresse = nullptr; // the data buffer
};

struct Btrieve {
    std::vector<Appel> appels;
    std::vector<int32_t> attentes;
    // Statuses for the calls of operation `op`, in order; then `defaut`.
    int op = -1;
    std::deque<int16_t> script;
    int16_t defaut = 0;
    int16_t autres = 0; // every other operation
    // When set, gives the status of every call not scripted by `op`.
    std::function<int16_t(const Appel &)> statutDe;
    // Runs on each call after recording it (fills data, key, block).
    std::function<void(int op, char *bloc, uint8_t *data, uint32_t *lng, char *cle)> effet;
    // Whether an 85 comes from a file waiting for its format carry-over.
    bool conversion = false;
    // Whether an 85 comes from a file holding part of an unfinished
    // transaction over several files.
    bool moitie = false;
    // The tries to finish the failed transactions, and how many they leave.
    int finitions = 0;
    int inachevees = 0;
    // Runs after each wait between retries is recorded.
    std::function<void()> apresAttente;

    int compte(int o) const
    {
        int n = 0;
        for (const Appel &a : appels)
            n += a.op == o ? 1 : 0;
        return n;
    }
};

// The fake in use; installed by Installe().
Btrieve &courant();
void Installe();

// The lines of the technical log not yet written out, joined by "\n".
std::string Journal();
int CompteDans(const std::string &texte, const std::string &motif);
// Empties the log and every state of the data files.
void RemiseAZero();

} // namespace faux
