#pragma once
// The handbook's two computers for the end-to-end benchmarks that an
// operator's site is measured on, the program files they compare, and the
// junk an admitted peer may send.
// Needs TANDREL_PROGRAMME and TANDREL_SOURCE_DIR.
#include "tests/e2e/Poste.h"

#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A's and B's folders under RACINE, made by scripts/two-computers.sh with
// their remote listeners on A's and B's remote ports (the local ones on the
// next); the script sends one change across and stops both. A and B then
// run PROGRAMME, when one is given. NOM names the benchmark in its lines.
inline bool DeuxPostesDuManuel(const char *nom, const std::string &racine, e2e::Poste &a, e2e::Poste &b,
                               const std::string &programme)
{
    const std::string build = std::filesystem::path(TANDREL_PROGRAMME).parent_path().parent_path().string();
    const std::string commande = "TANDREL_A_PORT=" + std::to_string(a.portDistant) +
                                 " TANDREL_B_PORT=" + std::to_string(b.portDistant) + " /bin/bash '" TANDREL_SOURCE_DIR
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

// The folder the benchmark works in, removed at its end unless BENCH_KEEP
// is set (then named on the error output), and the program files given as
// arguments, absolute: one empty name, the build's own program, when none is.
struct Banc {
    QTemporaryDir dossier;
    std::vector<std::string> programmes;

    Banc(const char *nom, int argc, char **argv)
    {
        dossier.setAutoRemove(std::getenv("BENCH_KEEP") == nullptr);
        if (!dossier.autoRemove())
            std::fprintf(stderr, "%s: the program folders are kept in %s\n", nom, qPrintable(dossier.path()));
        for (int i = 1; i < argc; ++i)
            programmes.push_back(std::filesystem::absolute(argv[i]).string());
        if (programmes.empty())
            programmes.emplace_back();
    }
    std::string Racine(const std::string &nom) const { return dossier.path().toStdString() + "/" + nom; }
    // Runs F(i, programme) for each program in turn, named first when there
    // are several; answers false at the first that fails.
    template <class F>
    bool ChaqueProgramme(F &&f) const
    {
        for (size_t i = 0; i < programmes.size(); ++i) {
            if (programmes.size() > 1)
                std::printf("-- %s\n", programmes[i].c_str());
            if (!f(i, programmes[i]))
                return false;
        }
        return true;
    }
};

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
