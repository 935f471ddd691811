#pragma once
// What the benchmarks on the handbook's two computers share: the site made
// by scripts/two-computers.sh, and the junk an admitted peer may send.
#include "tests/e2e/Poste.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace bench {

// The handbook's two computers A and B under RACINE, made by its script
// with their remote listeners' ports, which sends one change across and
// stops both; each then runs PROGRAMME (empty: the one built beside).
// Answers whether they were made; NOM names the benchmark on failure.
inline bool DeuxPostes(const std::string &racine, const std::string &programme, e2e::Poste &a, e2e::Poste &b,
                       const char *nom)
{
    const std::string construit = TANDREL_PROGRAMME;
    const std::string build = std::filesystem::path(construit).parent_path().parent_path().string();
    const std::string commande = "TANDREL_A_PORT=" + std::to_string(a.portDistant) + " TANDREL_B_PORT=" +
                                 std::to_string(b.portDistant) + " /bin/bash '" TANDREL_SOURCE_DIR
                                 "/scripts/two-computers.sh' '" + racine + "' '" + build + "' >'" + racine +
                                 ".txt' 2>&1";
    const int r = std::system(commande.c_str());
    if (r == -1 || !WIFEXITED(r) || WEXITSTATUS(r) != 0) {
        std::fprintf(stderr, "%s: two-computers.sh failed, see %s.txt\n", nom, racine.c_str());
        return false;
    }
    a.dossier = racine + "/A";
    b.dossier = racine + "/B";
    if (!programme.empty())
        for (const e2e::Poste *p : {&a, &b})
            std::filesystem::copy_file(programme, p->dossier + "/VN3_Tools_Tandrel",
                                       std::filesystem::copy_options::overwrite_existing);
    return true;
}

// The I-th of eight kinds of junk from an admitted peer, each under a GUID
// of its own: noise, a refused header (station 99), a begin never ended, a
// begin with its row (two datagrams), a row and an end outside any change,
// an abort, a long row outside any change.
inline std::string Dechet(int i, std::mt19937 &g)
{
    const std::string kFin = "<%Fin%>", kReponse = "<Response:127.0.0.2:1>";
    const std::string guid = e2e::NouveauGUID();
    switch (i % 8) {
    case 0: {
        std::uniform_int_distribution<int> octet(0, 255), taille(0, 600);
        std::string s(static_cast<size_t>(taille(g)), ' ');
        for (char &c : s)
            c = static_cast<char>(octet(g));
        return s;
    }
    case 1: return "02039902002" + guid + "ART99Pop" + kFin; // station 99
    case 2: return "020301---19" + guid + kReponse + kFin;
    case 3: return "020301---19" + guid + kReponse + kFin + "02030102002" + guid + "ART98Pop" + kFin;
    case 4: return "02030102002" + guid + "ART97Pop" + kFin;
    case 5: return "020301---20" + guid + kReponse + "<NbMessages:7>" + kFin;
    case 6: return "020301---21" + guid + kReponse + kFin;
    default: return "02030102002" + guid + std::string(900, 'X') + kFin;
    }
}

} // namespace bench
