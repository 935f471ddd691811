#include "foundation/ProprietaireDuSite.h"

#include "platform/text/ShellWord.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Set for the start again as the owner, read once by it: the uid of the owner.
const char *const Marque = "TANDREL_DEMARRE_PAR_ROOT";

struct Proprietaire {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string nom; // empty: no account of that number
    std::string maison;
};

// The account of UID: false when none has that number.
bool Compte(uid_t uid, Proprietaire &p)
{
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd *trouve = nullptr;
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) != 0 || !trouve)
        return false;
    p.nom = trouve->pw_name;
    p.maison = trouve->pw_dir;
    p.gid = trouve->pw_gid;
    return true;
}

// The owner of the settings folder, or of the nearest folder above it that exists.
bool ProprietaireDe(const std::string &dossierProgramme, Proprietaire &p)
{
    fs::path chemin = fs::path(dossierProgramme) / "Settings" / "VN3_Tools_Tandrel";
    struct stat st {};
    while (::stat(chemin.c_str(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || chemin == chemin.parent_path())
            return false;
        chemin = chemin.parent_path();
    }
    p.uid = st.st_uid;
    p.gid = st.st_gid;
    Compte(st.st_uid, p);
    return true;
}

// The program file as it was started: the path it was started by, made absolute.
std::string ProgrammeDemarre(char **argv)
{
    std::error_code ec;
    const std::string argv0 = argv && argv[0] ? argv[0] : "";
    if (argv0.find('/') != std::string::npos)
        return fs::absolute(argv0, ec).lexically_normal().string();
    return fs::read_symlink("/proc/self/exe", ec).string();
}

std::string Erreur() { return std::strerror(errno); }

// Becomes P for good; answers why not ("" when done).
std::string Devenir(const Proprietaire &p)
{
    if (p.nom.empty() ? ::setgroups(1, &p.gid) != 0 : ::initgroups(p.nom.c_str(), p.gid) != 0)
        return "groups: " + Erreur();
    if (::setgid(p.gid) != 0)
        return "setgid: " + Erreur();
    if (::setuid(p.uid) != 0)
        return "setuid: " + Erreur();
    if (::getuid() != p.uid || ::geteuid() != p.uid || ::setuid(0) == 0)
        return "root's rights were not given up";
    return {};
}

// The environment of the owner's own start: its home, its name, and no
// runtime folder of root's.
void Environnement(const Proprietaire &p)
{
    if (!p.nom.empty()) {
        ::setenv("HOME", p.maison.c_str(), 1);
        ::setenv("USER", p.nom.c_str(), 1);
        ::setenv("LOGNAME", p.nom.c_str(), 1);
    }
    struct stat st {};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && (::stat(runtime, &st) != 0 || st.st_uid != p.uid))
        ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv(Marque, std::to_string(p.uid).c_str(), 1);
}

} // namespace

bool DevenirProprietaireDuSite(const std::string &dossierProgramme, char **argv)
{
    Proprietaire p;
    if (::geteuid() != 0 || !ProprietaireDe(dossierProgramme, p) || p.uid == 0)
        return true;
    const std::string programme = ProgrammeDemarre(argv);
    if (const std::string cause = Devenir(p); !cause.empty()) {
        const std::string qui = p.nom.empty() ? std::to_string(p.uid) : p.nom;
        const std::string commande =
            p.nom.empty() ? "setpriv --reuid=" + std::to_string(p.uid) + " --regid=" + std::to_string(p.gid) +
                                " --clear-groups " + platform::text::ShellWord(programme)
                          : "runuser -u " + platform::text::ShellWord(p.nom) + " -- " + platform::text::ShellWord(programme);
        std::fprintf(stderr,
                     "Err: Instance: the site belongs to user %s (uid %u), and this copy, started by root, cannot run "
                     "as that user (%s): it stops; start it as that user: %s\n",
                     qui.c_str(), static_cast<unsigned>(p.uid), cause.c_str(), commande.c_str());
        return false;
    }
    Environnement(p);
    ::execv("/proc/self/exe", argv);
    return true;
}

std::string LigneDemarreParRoot()
{
    const char *marque = std::getenv(Marque);
    if (!marque)
        return {};
    const std::string uid = marque;
    ::unsetenv(Marque);
    if (uid != std::to_string(::getuid()))
        return {};
    Proprietaire p;
    const std::string qui = Compte(::getuid(), p) ? p.nom : uid;
    return "Instance: started by root on the site of user " + qui + " (uid " + uid + "): it runs as that user";
}
