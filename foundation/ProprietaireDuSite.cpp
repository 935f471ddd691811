#include "foundation/ProprietaireDuSite.h"

#include "foundation/Lib_Public.h"
#include "platform/ini/Ini.h"
#include "platform/paths/Paths.h"
#include "platform/system/Groupes.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unordered_map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Proprietaire {
    uid_t uid = 0;
    std::string nom; // empty: no account of that number
};

// The account of UID: false when none has that number.
bool Compte(uid_t uid, Proprietaire &p)
{
    p.uid = uid;
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd *trouve = nullptr;
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) != 0 || !trouve)
        return false;
    p.nom = trouve->pw_name;
    return true;
}

std::string NomDe(uid_t uid)
{
    Proprietaire p;
    return Compte(uid, p) ? p.nom : std::to_string(uid);
}

// Someone who can change what a path leads to.
struct Maitre {
    enum Genre { Utilisateur, Ecrivain, Groupe, Tous, Injugeable } genre; // Ecrivain: not the owner
    unsigned id = 0;    // the uid or the gid
    std::string chemin; // the folder or link that gives that power
    std::string raison; // why it cannot be judged
    bool lien = false;  // CHEMIN is a link, its owner the Utilisateur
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

// Everyone the ACL NOM of CHEMIN (the kernel's form: a version, then
// entries of a tag, permissions and id) lets write, each as far as its mask
// lets it; false when CHEMIN has no such ACL. A default ACL gives what is
// made in the folder its entries, the umask aside: theirs counts as a
// right on the folder itself.
bool EcrivainsDeLACL(const std::string &chemin, const char *nom, const struct stat &st, std::vector<Maitre> &maitres)
{
    std::vector<unsigned char> acl(4096);
    ssize_t n = -1;
    for (;;) {
        n = ::lgetxattr(chemin.c_str(), nom, acl.data(), acl.size());
        if (n >= 0 || errno != ERANGE || acl.size() >= (1u << 20))
            break;
        acl.resize(acl.size() * 4);
    }
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP)
            return false;
        maitres.push_back({Maitre::Injugeable, 0, chemin, "its ACL: " + std::string(std::strerror(errno))});
        return true;
    }
    const auto mot = [&](size_t i, int octets) {
        unsigned v = 0;
        for (int k = octets - 1; k >= 0; --k)
            v = (v << 8) | acl[i + static_cast<size_t>(k)];
        return v;
    };
    if (n < 4 || (n - 4) % 8 != 0 || mot(0, 4) != 2) {
        maitres.push_back({Maitre::Injugeable, 0, chemin, "an ACL of an unknown form"});
        return true;
    }
    enum : unsigned { Utilisateur = 0x02, SonGroupe = 0x04, Groupe = 0x08, Masque = 0x10, Autres = 0x20 };
    constexpr unsigned kEcrire = 2;
    bool masque = true;
    for (size_t i = 4; i < static_cast<size_t>(n); i += 8)
        if (mot(i, 2) == Masque)
            masque = (mot(i + 2, 2) & kEcrire) != 0;
    for (size_t i = 4; i < static_cast<size_t>(n); i += 8) {
        const unsigned tag = mot(i, 2);
        if ((mot(i + 2, 2) & kEcrire) == 0)
            continue;
        if (tag == Autres)
            maitres.push_back({Maitre::Tous, 0, chemin, {}});
        else if (!masque)
            continue;
        else if (tag == Utilisateur && mot(i + 4, 4) != st.st_uid)
            maitres.push_back({Maitre::Ecrivain, mot(i + 4, 4), chemin, {}});
        else if (tag == SonGroupe)
            maitres.push_back({Maitre::Groupe, st.st_gid, chemin, {}});
        else if (tag == Groupe)
            maitres.push_back({Maitre::Groupe, mot(i + 4, 4), chemin, {}});
    }
    return true;
}

// Everyone but its owner who may write CHEMIN, as lstat() found it: the
// mode's group and others, the users and groups of its access ACL, and for
// a folder those of its default ACL.
void Ecrivains(const std::string &chemin, const struct stat &st, std::vector<Maitre> &maitres)
{
    if (S_ISLNK(st.st_mode))
        return; // a link's own mode means nothing
    if (st.st_mode & S_IWOTH)
        maitres.push_back({Maitre::Tous, 0, chemin, {}});
    // With an access ACL the group bits are its mask: its entries say who.
    if (!EcrivainsDeLACL(chemin, "system.posix_acl_access", st, maitres) && (st.st_mode & S_IWGRP))
        maitres.push_back({Maitre::Groupe, st.st_gid, chemin, {}});
    if (S_ISDIR(st.st_mode))
        EcrivainsDeLACL(chemin, "system.posix_acl_default", st, maitres);
}

// Who, besides its owner, may change what folder DOSSIER holds.
void AutresMaitres(const std::string &dossier, const struct stat &st, std::vector<Maitre> &maitres)
{
    maitres.push_back({Maitre::Utilisateur, st.st_uid, dossier, {}});
    if (st.st_mode & S_ISVTX)
        return; // each entry then is its owner's, judged as it is met
    Ecrivains(dossier, st, maitres);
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
            } else {
                // Whoever may write the folder may make the missing name first.
                Ecrivains(dossier, dernier, j.maitres);
            }
            return j;
        }
        if (S_ISLNK(st.st_mode)) {
            j.maitres.push_back({Maitre::Utilisateur, st.st_uid, suivant, {}, true});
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

std::string Qui(uid_t uid) { return "user " + NomDe(uid) + " (uid " + std::to_string(uid) + ")"; }

std::string Mot(const std::string &chemin) { return platform::text::ShellWord(chemin); }

// The first thing on J's way that keeps it from being wholly QUI's.
std::string FauteSurLeChemin(const Jugement &j, uid_t qui)
{
    for (const Maitre &m : j.maitres) {
        switch (m.genre) {
        case Maitre::Utilisateur:
            if (m.id != 0 && m.id != qui)
                return Mot(m.chemin) + " belongs to " + Qui(m.id);
            break;
        case Maitre::Ecrivain:
            if (m.id != 0 && m.id != qui)
                return Qui(m.id) + " may change " + Mot(m.chemin);
            break;
        case Maitre::Groupe:
            if (std::string nom = std::to_string(m.id); !platform::system::GroupeDeLuiSeul(m.id, qui, nom))
                return "the members of group " + nom + " (gid " + std::to_string(m.id) + ") may change " +
                       Mot(m.chemin);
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

// What in J keeps it from being wholly QUI's ("" when nothing): QUI root,
// or an ordinary user with root's folders above. A fault met behind a link
// of QUI's is that link's, which QUI takes away: what lies behind it may be
// anyone's, and no remedy names it.
std::string Faute(const Jugement &j, uid_t qui)
{
    const std::string faute = FauteSurLeChemin(j, qui);
    if (faute.empty() || qui == 0)
        return faute;
    Jugement avant;
    std::string lien;
    for (const Maitre &m : j.maitres) {
        if (!FauteSurLeChemin(avant, qui).empty())
            break;
        if (m.lien && m.id == qui)
            lien = m.chemin;
        avant.maitres.push_back(m);
    }
    return lien.empty() ? faute : Mot(lien) + " leads out of what " + Qui(qui) + " alone may change";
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

// The line of a start by root that stays out because FAUTE. SITE is the
// ordinary user whose site it is (0: none), ENTIER whether it is wholly
// that user's. It gives no command that runs anything as that user: from
// root, each would share root's terminal, session or keys with that user's
// processes; the user starts it from a login of its own.
void Refuser(const std::string &faute, uid_t site, bool entier)
{
    std::string remede = "make it root's alone";
    if (site != 0) {
        Proprietaire p;
        if (!Compte(site, p))
            remede = "the site is uid " + std::to_string(site) + "'s, which has no account: make one for that uid " +
                     "(useradd -u " + std::to_string(site) + " NAME), then log in as that user and start it there";
        else
            remede = "the site is " + Qui(site) + "'s" +
                     (entier ? ": log in as that user and start it there"
                             : ", and must be wholly that user's: log in as that user, make it so and start it there");
    }
    std::fprintf(stderr,
                 "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly its own, "
                 "which no other user can change, and %s; %s\n",
                 faute.c_str(), remede.c_str());
}

// What keeps the settings file FICHIER, as lstat() found it, from being
// root's alone ("" when nothing).
std::string FauteDuFichier(const std::string &fichier, const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return Mot(fichier) + " is a link";
    if (!S_ISREG(st.st_mode))
        return Mot(fichier) + " is not a file";
    if (st.st_uid != 0)
        return Mot(fichier) + " belongs to " + Qui(st.st_uid);
    Jugement j;
    Ecrivains(fichier, st, j.maitres);
    return Faute(j, 0);
}

// Says a fault of a running copy once: on the terminal, and in the day log
// where that can be written.
void DireUneFois(const std::string &ligne)
{
    static thread_local bool dejaDedans = false;
    if (dejaDedans)
        return;
    dejaDedans = true;
    std::fprintf(stderr, "%s\n", ligne.c_str());
    TraceLog(-1, -1, -1, platform::text::fromUtf8(ligne));
    dejaDedans = false;
}

// A run of root's reads no settings file that another user can change,
// whatever its settings name later: each is judged at every read, and a
// refused one is said once.
void GarderLesFichiersDeRoot()
{
    platform::ini::SetFileGuard([](const std::string &fichier, const struct stat &st) {
        static std::mutex verrou;
        static std::unordered_map<std::string, bool> dits;
        const std::string faute = FauteDuFichier(fichier, st);
        if (faute.empty())
            return true;
        {
            const std::lock_guard<std::mutex> garde(verrou);
            if (!dits.emplace(fichier, true).second)
                return false;
        }
        DireUneFois("Err: Instance: this copy runs as root and reads no file that another user can change: " + faute);
        return false;
    });
}

// A run of root's opens nothing in a folder that another user can change,
// whatever its settings or its files name later: each folder is judged once,
// at its first path, and a refused one is said once.
void GarderLesDossiersDeRoot()
{
    platform::paths::SetFolderGuard([](const std::string &dossier) {
        static std::mutex verrou;
        static std::unordered_map<std::string, bool> juges, dites;
        std::string faute;
        bool dire = false;
        {
            const std::lock_guard<std::mutex> garde(verrou);
            if (const auto trouve = juges.find(dossier); trouve != juges.end())
                return trouve->second;
            faute = Faute(Juger(dossier), 0);
            juges[dossier] = faute.empty();
            // One folder reached by paths written two ways is said once.
            dire = !faute.empty() && dites.emplace(faute, true).second;
        }
        if (dire)
            DireUneFois("Err: Instance: this copy runs as root and opens nothing in a folder that another user can "
                        "change: " + faute);
        return faute.empty();
    });
}

// The folders a site's settings name: its drives, shares and mounts. The
// user shares of the computer are not the site's: one is judged only when a
// path of the site leads to it.
std::vector<std::string> DossiersNommes(const std::string &dossierProgramme)
{
    const platform::paths::PathTable t = platform::paths::LoadTable(dossierProgramme, {});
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

// The settings files that a site's settings folder holds, read before any
// setting can name another.
std::vector<std::string> FichiersDeReglages(const std::string &dossierProgramme)
{
    const std::string reglages = dossierProgramme + "/Settings/";
    return {reglages + "VN3_Config.ini", reglages + "VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini",
            reglages + "VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini",
            reglages + "VN3_Tools_Tandrel/VN3_Tools_Tandrel_Registre.Ini"};
}

// Root's run goes on only over what is wholly root's: DOSSIERS, then the
// settings files FICHIERS, then the folders that NOMMES (read once those
// files are judged) answers.
bool RootSeulement(const std::vector<std::string> &dossiers, const std::vector<std::string> &fichiers,
                   const std::function<std::vector<std::string>()> &nommes)
{
    if (::geteuid() != 0)
        return true;
    std::vector<Jugement> jugements;
    for (const std::string &d : dossiers)
        jugements.push_back(Juger(d));
    for (const Jugement &j : jugements)
        if (const std::string faute = Faute(j, 0); !faute.empty()) {
            // Whose the site is: its first folder's owner, or the one
            // ordinary user found on its ways.
            uid_t site = jugements.front().existe ? jugements.front().proprietaire : 0;
            if (site == 0 && !UnSeulUtilisateur(jugements, site))
                site = 0;
            if (site == 0) {
                Refuser(faute, 0, false);
                return false;
            }
            for (const Jugement &k : jugements)
                if (const std::string autre = Faute(k, site); !autre.empty()) {
                    Refuser(autre, site, false);
                    return false;
                }
            Refuser(faute, site, true);
            return false;
        }
    for (const std::string &f : fichiers) {
        struct stat st {};
        if (::lstat(f.c_str(), &st) != 0)
            continue; // in a folder of root's alone, nobody else can make it
        if (const std::string faute = FauteDuFichier(f, st); !faute.empty()) {
            Refuser(faute, 0, false);
            return false;
        }
    }
    GarderLesFichiersDeRoot();
    for (const std::string &d : nommes())
        if (const std::string faute = Faute(Juger(d), 0); !faute.empty()) {
            Refuser(faute, 0, false);
            return false;
        }
    GarderLesDossiersDeRoot();
    return true;
}

} // namespace

bool RootPeutLancerLeSite(const std::string &dossierProgramme)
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
    return RootSeulement({dossierProgramme, dossierProgramme + "/Settings/VN3_Tools_Tandrel"},
                         FichiersDeReglages(dossierProgramme), [&] { return DossiersNommes(dossierProgramme); });
}

bool RootPeutOuvrirLesDossiers(const std::function<std::vector<std::string>()> &dossiers)
{
    if (::geteuid() != 0)
        return true;
    // Naming them may read settings: those are judged first.
    GarderLesFichiersDeRoot();
    const std::vector<std::string> natifs = dossiers();
    return natifs.empty() || RootSeulement(natifs, {}, [] { return std::vector<std::string>(); });
}
