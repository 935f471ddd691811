#include "foundation/ProprietaireDuSite.h"
#include "platform/btrieve/btrcall.h"
#include "tools/glimdb/Glimdb.h"

#include <iostream>
#include <sys/stat.h>

namespace {

// The folder that the command's file (or folder) lies in: the second word,
// options and their values aside.
std::vector<std::string> DossiersDeLaCommande(const std::vector<std::string> &args)
{
    std::vector<std::string> mots;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" || args[i] == "--stations")
            ++i;
        else if (args[i].rfind("--", 0) != 0)
            mots.push_back(args[i]);
    }
    if (mots.size() < 2)
        return {};
    const std::string &chemin = mots[1];
    struct stat st {};
    if (mots[0] == "create" || (::lstat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return {chemin};
    const size_t barre = chemin.find_last_of('/');
    return {barre == std::string::npos ? "." : barre == 0 ? "/" : chemin.substr(0, barre)};
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Root writes a site's data files as their owner, or not at all.
    if (!DevenirProprietaireDesDossiers(DossiersDeLaCommande(args), argv))
        return 1;
    const int status = glimdb::Run(args, std::cin, std::cout, std::cerr);
    // Every connection the record manager made on the way (the files it
    // looked at for marks too) closed before the exit.
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    return status;
}
