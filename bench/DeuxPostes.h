#pragma once
// The handbook's two computers for the end-to-end benchmarks that an
// operator's site is measured on, and the program files they compare.
// Needs TANDREL_PROGRAMME and TANDREL_SOURCE_DIR.
#include "tests/e2e/Poste.h"

#include <QTemporaryDir>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

} // namespace bench
