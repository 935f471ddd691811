#include "foundation/ProprietaireDuSite.h"

#include "foundation/Lib_Public.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    p.uid = uid;
    p.gid = uid;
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

std::string NomDe(uid_t uid)
{
    Proprietaire p;
    return Compte(uid, p) ? p.nom : std::to_string(uid);
}

// Someone who can change what a path leads to.
struct Maitre {
    enum Genre { Utilisateur, Groupe, Tous, Injugeable } genre;
    unsigned id = 0;    // the uid or the gid
    std::string chemin; // the folder or link that gives that power
    std::string raison; // why it cannot be judged
};

struct Jugement {
    std::vector<Maitre> maitres;
    bool existe = false; // the whole path leads to a folder
    uid_t proprietaire = 0;
    std::string dossier; // where the path leads, links followed
};

std::string Sous(const std::string &dossier, const std::string &nom)
{
    return dossier == "/" ? "/" + nom : dossier + "/" + nom;
}

void Composants(const std::string &chemin, std::deque<std::string> &file, bool devant)
{
    std::vector<std::string> noms;
    size_t debut = 0;
    while (debut <= chemin.size()) {
        const size_t fin = std::min(chemin.find('/', debut), chemin.size());
        if (fin > debut)
            noms.push_back(chemin.substr(debut, fin - debut));
        debut = fin + 1;
    }
    if (devant)
        file.insert(file.begin(), noms.begin(), noms.end());
    else
        file.insert(file.end(), noms.begin(), noms.end());
}

// Who, besides its owner, may change what folder DOSSIER holds.
void AutresMaitres(const std::string &dossier, const struct stat &st, std::vector<Maitre> &maitres)
{
    maitres.push_back({Maitre::Utilisateur, st.st_uid, dossier, {}});
    if (st.st_mode & S_ISVTX)
        return; // each entry then is its owner's, judged as it is met
    if (st.st_mode & S_IWOTH)
        maitres.push_back({Maitre::Tous, 0, dossier, {}});
    else if (st.st_mode & S_IWGRP)
        maitres.push_back({Maitre::Groupe, st.st_gid, dossier, {}});
}

// Walks CHEMIN from "/" as the system would, links not followed but read
// and walked by hand, and answers everyone who can change where it leads
// or what it holds.
Jugement Juger(const std::string &chemin)
{
    Jugement j;
    std::deque<std::string> reste;
    if (chemin.empty() || chemin[0] != '/') {
        std::error_code ec;
        Composants(fs::current_path(ec).string(), reste, false);
    }
    Composants(chemin, reste, false);
    std::string dossier = "/";
    struct stat st {};
    if (::lstat("/", &st) != 0) {
        j.maitres.push_back({Maitre::Injugeable, 0, "/", std::strerror(errno)});
        return j;
    }
    AutresMaitres("/", st, j.maitres);
    struct stat dernier = st;
    int liens = 0;
    while (!reste.empty()) {
        const std::string nom = reste.front();
        reste.pop_front();
        if (nom == ".")
            continue;
        if (nom == "..") {
            dossier = fs::path(dossier).parent_path().string();
            ::lstat(dossier.c_str(), &dernier);
            continue;
        }
        const std::string suivant = Sous(dossier, nom);
        if (::lstat(suivant.c_str(), &st) != 0) {
            const int erreur = errno;
            if (erreur != ENOENT) {
                j.maitres.push_back({Maitre::Injugeable, 0, suivant, std::strerror(erreur)});
            } else if ((dernier.st_mode & (S_IWOTH | S_IWGRP)) != 0) {
                // Whoever may write the folder may make the missing name first.
                j.maitres.push_back({(dernier.st_mode & S_IWOTH) ? Maitre::Tous : Maitre::Groupe,
                                     static_cast<unsigned>(dernier.st_gid), dossier, {}});
            }
            return j;
        }
        if (S_ISLNK(st.st_mode)) {
            j.maitres.push_back({Maitre::Utilisateur, st.st_uid, suivant, {}});
            char cible[PATH_MAX];
            const ssize_t n = ::readlink(suivant.c_str(), cible, sizeof cible - 1);
            if (n <= 0 || ++liens > 40) {
                j.maitres.push_back({Maitre::Injugeable, 0, suivant,
                                     n <= 0 ? std::string(std::strerror(errno)) : "a loop of links"});
                return j;
            }
            const std::string lien(cible, static_cast<size_t>(n));
            if (lien[0] == '/') {
                dossier = "/";
                ::lstat("/", &dernier);
            }
            Composants(lien, reste, true);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return j; // not a folder: nothing is opened below it
        dossier = suivant;
        dernier = st;
        AutresMaitres(dossier, st, j.maitres);
    }
    j.existe = true;
    j.proprietaire = dernier.st_uid;
    j.dossier = dossier;
    return j;
}

// Whether nobody but UID belongs to group GID (a group of UID's own, or root's).
bool GroupeDeLuiSeul(gid_t gid, uid_t uid)
{
    std::vector<char> tampon(65536);
    group gr{};
    group *trouve = nullptr;
    if (::getgrgid_r(gid, &gr, tampon.data(), tampon.size(), &trouve) != 0 || !trouve)
        return false;
    const std::string nom = NomDe(uid);
    for (char **m = trouve->gr_mem; *m; ++m)
        if (nom != *m)
            return false;
    bool seul = true;
    ::setpwent();
    while (const passwd *p = ::getpwent())
        if (p->pw_gid == gid && p->pw_uid != uid)
            seul = false;
    ::endpwent();
    return seul;
}

std::string Qui(uid_t uid) { return "user " + NomDe(uid) + " (uid " + std::to_string(uid) + ")"; }

std::string Mot(const std::string &chemin) { return platform::text::ShellWord(chemin); }

// What in J keeps it from being wholly QUI's ("" when nothing): QUI root,
// or an ordinary user with root's folders above.
std::string Faute(const Jugement &j, uid_t qui)
{
    for (const Maitre &m : j.maitres) {
        switch (m.genre) {
        case Maitre::Utilisateur:
            if (m.id != 0 && m.id != qui)
                return Mot(m.chemin) + " belongs to " + Qui(m.id);
            break;
        case Maitre::Groupe:
            if (!GroupeDeLuiSeul(m.id, qui)) {
                group *g = ::getgrgid(m.id);
                return "the members of group " + std::string(g ? g->gr_name : std::to_string(m.id)) + " (gid " +
                       std::to_string(m.id) + ") may change " + Mot(m.chemin);
            }
            break;
        case Maitre::Tous:
            return "any user may change " + Mot(m.chemin);
        case Maitre::Injugeable:
            return Mot(m.chemin) + " cannot be judged (" + m.raison + ")";
        }
    }
    if (j.existe && j.proprietaire != qui)
        return Mot(j.dossier) + " belongs to " + Qui(j.proprietaire);
    return {};
}

// Whether one ordinary user at most owns anything on the judged ways: QUI
// (0 when none).
bool UnSeulUtilisateur(const std::vector<Jugement> &jugements, uid_t &qui)
{
    qui = 0;
    for (const Jugement &j : jugements)
        for (const Maitre &m : j.maitres)
            if (m.genre == Maitre::Utilisateur && m.id != 0) {
                if (qui != 0 && qui != m.id)
                    return false;
                qui = m.id;
            }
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

std::string Commande(const Proprietaire &p, const std::string &programme)
{
    return p.nom.empty() ? "setpriv --reuid=" + std::to_string(p.uid) + " --regid=" + std::to_string(p.gid) +
                               " --clear-groups " + Mot(programme)
                         : "runuser -u " + Mot(p.nom) + " -- " + Mot(programme);
}

// The line of a start that stays out because FAUTE; SITE is the site's
// ordinary user (0: none).
void Refuser(const std::string &faute, uid_t site, char **argv, bool parRoot)
{
    std::string remede;
    if (site != 0) {
        Proprietaire p;
        Compte(site, p);
        remede = "start it as " + Qui(site) + ": " + Commande(p, ProgrammeDemarre(argv));
    } else {
        remede = "make it root's alone";
    }
    std::fprintf(stderr,
                 "Err: Instance: this copy, %s, stops: %s runs a site only when all its folders are one user's "
                 "and no other user can change them, and %s; %s\n",
                 parRoot ? "started by root" : "started by root as the site's owner", parRoot ? "root" : "it",
                 faute.c_str(), remede.c_str());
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

// The environment of the owner's own login, and nothing of root's: the
// display, the language and the time zone, a plain search path, the
// owner's home and names.
void Environnement(const Proprietaire &p)
{
    std::vector<std::string> garde;
    for (char **e = environ; e && *e; ++e) {
        const std::string v = *e;
        const std::string nom = v.substr(0, v.find('='));
        if (nom == "DISPLAY" || nom == "QT_QPA_PLATFORM" || nom == "LANG" || nom == "LANGUAGE" || nom == "TZ" ||
            nom.rfind("LC_", 0) == 0)
            garde.push_back(v);
    }
    ::clearenv();
    for (const std::string &v : garde) {
        const size_t egal = v.find('=');
        ::setenv(v.substr(0, egal).c_str(), v.substr(egal + 1).c_str(), 1);
    }
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    ::setenv("HOME", p.nom.empty() ? "/" : p.maison.c_str(), 1);
    ::setenv("USER", p.nom.empty() ? std::to_string(p.uid).c_str() : p.nom.c_str(), 1);
    ::setenv("LOGNAME", p.nom.empty() ? std::to_string(p.uid).c_str() : p.nom.c_str(), 1);
    // The owner's own runtime folder, as a login makes it.
    const std::string runtime = "/run/user/" + std::to_string(p.uid);
    struct stat st {};
    if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == p.uid)
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv(Marque, std::to_string(p.uid).c_str(), 1);
}

// No descriptor of root's crosses to the owner's start.
void FermerDescripteurs()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    for (int fd = 3; fd < 65536; ++fd)
        ::close(fd);
}

// The folders a site's settings name: its drives, shares and mounts.
std::vector<std::string> DossiersNommes(const std::string &dossierProgramme)
{
    const platform::paths::PathTable t = platform::paths::LoadProgramTable(dossierProgramme);
    std::vector<std::string> dossiers{t.defaultDriveRoot};
    for (const auto &[lettre, dossier] : t.drives)
        dossiers.push_back(dossier);
    for (const platform::paths::Share &s : t.shares)
        if (!s.localPath.empty() && s.localPath[0] == '/')
            dossiers.push_back(s.localPath);
    for (const auto &[unc, dossier] : t.mounts)
        dossiers.push_back(dossier);
    return dossiers;
}

// Judges DOSSIERS for the run as it now is (root, or the owner that root
// became): false, with its line, when one is not wholly this run's.
bool DossiersDeCeluiQuiTourne(const std::vector<std::string> &dossiers, char **argv)
{
    const uid_t moi = ::geteuid();
    for (const std::string &d : dossiers)
        if (const std::string faute = Faute(Juger(d), moi); !faute.empty()) {
            Refuser(faute, moi, argv, moi == 0);
            return false;
        }
    return true;
}

// A run that stays root opens nothing in a folder that another user can
// change, whatever its settings or its files name later: each folder is
// judged once, at its first path, and a refused one is said once.
void GarderLesDossiersDeRoot()
{
    platform::paths::SetFolderGuard([](const std::string &dossier) {
        static std::mutex verrou;
        static std::unordered_map<std::string, bool> juges;
        static thread_local bool dejaDedans = false;
        std::string faute;
        {
            const std::lock_guard<std::mutex> garde(verrou);
            if (const auto trouve = juges.find(dossier); trouve != juges.end())
                return trouve->second;
            faute = Faute(Juger(dossier), 0);
            juges[dossier] = faute.empty();
        }
        if (!faute.empty() && !dejaDedans) {
            dejaDedans = true;
            const std::string ligne =
                "Err: Instance: this copy runs as root and opens nothing in a folder that another user can change: " +
                faute;
            std::fprintf(stderr, "%s\n", ligne.c_str());
            TraceLog(-1, -1, -1, platform::text::fromUtf8(ligne));
            dejaDedans = false;
        }
        return faute.empty();
    });
}

bool ParRootCommeProprietaire() { return std::getenv(Marque) && ::geteuid() != 0; }

// Settles whom the run is over DOSSIERS; SUITE then judges, as that run,
// what the folders' settings name.
bool Devenir(const std::vector<std::string> &dossiers, char **argv,
             const std::function<std::vector<std::string>()> &suite)
{
    if (ParRootCommeProprietaire())
        return DossiersDeCeluiQuiTourne(suite(), argv);
    if (::geteuid() != 0)
        return true;
    std::vector<Jugement> jugements;
    for (const std::string &d : dossiers)
        jugements.push_back(Juger(d));
    uid_t qui = 0;
    if (!UnSeulUtilisateur(jugements, qui)) {
        // The site is the first folder's owner's; the line names what is not.
        const uid_t site = jugements.front().existe && jugements.front().proprietaire != 0
                               ? jugements.front().proprietaire
                               : qui;
        for (const Jugement &j : jugements)
            if (const std::string faute = Faute(j, site); !faute.empty()) {
                Refuser(faute, site, argv, true);
                return false;
            }
    }
    for (const Jugement &j : jugements)
        if (const std::string faute = Faute(j, qui); !faute.empty()) {
            Refuser(faute, qui, argv, true);
            return false;
        }
    if (qui == 0) {
        if (!DossiersDeCeluiQuiTourne(suite(), argv))
            return false;
        GarderLesDossiersDeRoot();
        return true;
    }
    Proprietaire p;
    Compte(qui, p);
    if (const std::string cause = Devenir(p); !cause.empty()) {
        const std::string nom = p.nom.empty() ? std::to_string(p.uid) : p.nom;
        std::fprintf(stderr,
                     "Err: Instance: the site belongs to user %s (uid %u), and this copy, started by root, cannot run "
                     "as that user (%s): it stops; start it as that user: %s\n",
                     nom.c_str(), static_cast<unsigned>(p.uid), cause.c_str(),
                     Commande(p, ProgrammeDemarre(argv)).c_str());
        return false;
    }
    Environnement(p);
    FermerDescripteurs();
    ::execv("/proc/self/exe", argv);
    return DossiersDeCeluiQuiTourne(suite(), argv);
}

} // namespace

bool DevenirProprietaireDuSite(const std::string &dossierProgramme, char **argv)
{
    // The program's paths are texts, which hold no byte that is no UTF-8:
    // from such a folder, every path would name another file.
    if (!platform::text::isValidUtf8(dossierProgramme)) {
        std::fprintf(stderr,
                     "Err: Instance: the program folder %s has a name that is not UTF-8, which the program cannot "
                     "name: this copy stops; rename the folder\n",
                     Mot(dossierProgramme).c_str());
        return false;
    }
    return Devenir({dossierProgramme, dossierProgramme + "/Settings/VN3_Tools_Tandrel"}, argv,
                   [&] { return DossiersNommes(dossierProgramme); });
}

bool DevenirProprietaireDesDossiers(const std::vector<std::string> &dossiers, char **argv)
{
    return dossiers.empty() || Devenir(dossiers, argv, [] { return std::vector<std::string>(); });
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
    return "Instance: started by root on the site of user " + NomDe(::getuid()) + " (uid " + uid +
           "): it runs as that user";
}
