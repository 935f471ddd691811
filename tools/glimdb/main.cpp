#include "foundation/ProprietaireDuSite.h"
#include "platform/btrieve/btrcall.h"
#include "platform/paths/Paths.h"
#include "platform/system/ModeSecurise.h"
#include "platform/text/ShellWord.h"
#include "tools/glimdb/Glimdb.h"

#include <filesystem>
#include <iostream>
#include <sys/stat.h>

namespace {

// The places of the words among the arguments, options and their values aside.
std::vector<size_t> Mots(const std::vector<std::string> &args)
{
    std::vector<size_t> mots;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" || args[i] == "--stations")
            ++i;
        else if (args[i].rfind("--", 0) != 0)
            mots.push_back(i);
    }
    return mots;
}

// The native folder that the command's file (or folder) lies in, as the
// command itself will name it.
std::vector<std::string> DossiersDeLaCommande(const std::vector<std::string> &args, const std::vector<size_t> &mots)
{
    if (mots.size() < 2)
        return {};
    const std::string chemin = platform::paths::TypedToNativePath(args[mots[1]]);
    struct stat st {};
    if (args[mots[0]] == "create" || (::lstat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return {chemin};
    const size_t barre = chemin.find_last_of('/');
    return {barre == std::string::npos ? "." : barre == 0 ? "/" : chemin.substr(0, barre)};
}

} // namespace

int main(int argc, char **argv)
{
    // (Its arguments are its own: Qt reads none.)
    platform::system::OublierLeMilieuNonSur();
    std::vector<std::string> args(argv + 1, argv + argc);
    // A command it prints works pasted from any folder, whatever PATH holds.
    std::error_code ec;
    const std::filesystem::path programme = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        glimdb::Commande = platform::text::ShellWord(programme.string());
    // Root writes only data files of its own.
    const std::vector<size_t> mots = Mots(args);
    if (!RootPeutOuvrirLesDossiers([&] { return DossiersDeLaCommande(args, mots); }))
        return 1;
    const int status = glimdb::Run(args, std::cin, std::cout, std::cerr);
    // Every connection the record manager made on the way (the files it
    // looked at for marks too) closed before the exit.
    uint32_t len = 0;
    BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
    return status;
}
