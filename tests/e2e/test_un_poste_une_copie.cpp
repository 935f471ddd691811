// One copy of a site runs on a computer whoever starts it, whatever folders
// can hold a lock, whatever the computer's name becomes and from whichever
// program folder of the site.
#include "Poste.h"

#include "tests/common/ACLDeTest.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/PidRepris.h"
#include "tests/common/VerrouDuSite.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

size_t Demarrages(const Poste &p) { return Compter(p.Journal(), "----- Init: Duration:"); }

// B started after A on the same site and computer: B makes A quit and runs.
void LeSecondPrendLaPlace(Poste &a, Poste &b)
{
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "two copies run: " << a.Journal();
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a newer copy of the program"), 1u) << a.Journal();
    EXPECT_EQ(b.Arreter(), 0);
}

// Root and the site's owner start one site on one computer, in both
// orders, with a writable and a read-only settings folder: root's start
// stays out of the owner's site, before or beside the owner's copy, which
// runs on untouched; no file of the site changes owner.
TEST(UnPosteUneCopie, DeuxUtilisateursNeFontTournerQuUneCopieDuSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs a copy as another user: needs root";
    const int uid = 31234;
    const struct {
        const char *nom;
        bool utilisateurDAbord;
        bool lectureSeule;
    } cas[] = {
        {"the user, then root", true, false},
        {"root, then the user", false, false},
        {"the user, then root, read-only settings", true, true},
        {"root, then the user, read-only settings", false, true},
    };
    int port = 24420;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste utilisateur("A", "127.0.0.2", port);
        utilisateur.Creer(dir.path().toStdString(), {}, "");
        Donner(dir.path().toStdString(), utilisateur.dossier, uid);
        utilisateur.utilisateur = uid;
        Poste root("A", "127.0.0.2", port);
        port += 2;
        root.dossier = utilisateur.dossier;
        if (c.lectureSeule)
            utilisateur.lectureSeule = root.lectureSeule = {utilisateur.dossier + "/Settings"};
        const auto rootResteDehors = [&] {
            root.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return !root.EnMarche(); }, kDelaiS)) << "root's copy runs";
            EXPECT_EQ(root.StatutDeFin(), 1);
        };

        if (!c.utilisateurDAbord)
            rootResteDehors();
        utilisateur.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(utilisateur) == 1; }, kDelaiS)) << utilisateur.Journal();
        if (c.utilisateurDAbord)
            rootResteDehors();
        EXPECT_TRUE(utilisateur.EnMarche());
        EXPECT_EQ(Compter(Lire(utilisateur.dossier + "/sortie.txt"),
                          "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly its "
                          "own"),
                  1u)
            << Lire(utilisateur.dossier + "/sortie.txt");
        const std::string j = utilisateur.Journal();
        EXPECT_EQ(Demarrages(utilisateur), 1u) << j;
        EXPECT_EQ(Compter(j, "Application closed by a newer copy of the program"), 0u) << j;
        EXPECT_EQ(Compter(j, "Err: Instance:"), 0u) << j;
        EXPECT_EQ(utilisateur.Arreter(), 0);
        EXPECT_EQ(NonA(utilisateur.dossier, uid), "");
    }
}

// A read-only settings folder and this user's folder under /tmp made first
// by another user: no folder holds a lock for the site, and still a second
// start makes the first quit rather than run beside it.
TEST(UnPosteUneCopie, SansDossierPourUnVerrouUneSeuleCopieTourne)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a folder of another user under /tmp: needs root";
    const int uid = 31236, autre = 31237;
    const std::string prive = "/tmp/VN3_Tools_Tandrel-" + std::to_string(uid);
    fs::remove_all(prive);
    ASSERT_EQ(::mkdir(prive.c_str(), 0700), 0);
    ASSERT_EQ(::chown(prive.c_str(), autre, autre), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24430);
    a.Creer(dir.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, uid);
    Poste b("A", "127.0.0.2", 24430);
    b.dossier = a.dossier;
    for (Poste *p : {&a, &b}) {
        p->utilisateur = uid;
        p->lectureSeule = {a.dossier + "/Settings"};
    }

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "two copies run: " << a.Journal();
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a newer copy of the program"), 1u) << a.Journal();
    EXPECT_EQ(b.Arreter(), 0);
    fs::remove_all(prive);
}

// The computer renamed while its copy runs is still the same computer: a
// second start makes that copy quit.
TEST(UnPosteUneCopie, UnPosteRenommeResteLeMemePoste)
{
    if (!tests::PossibleIci([] { return tests::Renommer("pc-b"); }))
        GTEST_SKIP() << "no namespaces here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24440);
    a.Creer(dir.path().toStdString(), {}, "");
    Poste b("A", "127.0.0.2", 24440);
    b.dossier = a.dossier;
    b.nomDuPoste = "pc-b";
    LeSecondPrendLaPlace(a, b);
}

// A newer copy of the site's program is told as one, when the older copy's
// program file was replaced on disk, and when it runs from another program
// folder that shares the site's settings folder: the older copy quits at once.
TEST(UnPosteUneCopie, UneNouvelleCopieEstDiteNouvelleCopie)
{
    for (const bool autreDossier : {false, true}) {
        SCOPED_TRACE(autreDossier ? "another program folder sharing Settings" : "the program file replaced");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("A", "127.0.0.2", 24450);
        a.Creer(dir.path().toStdString(), {}, "");
        Poste b("A", "127.0.0.2", 24450);
        b.dossier = a.dossier;
        if (autreDossier) {
            b.dossier = dir.path().toStdString() + "/A2";
            fs::create_directories(b.dossier + "/run");
            fs::copy_file(a.dossier + "/VN3_Tools_Tandrel", b.dossier + "/VN3_Tools_Tandrel");
            for (const char *partage : {"Settings", "C"})
                fs::create_directory_symlink(a.dossier + "/" + partage, b.dossier + "/" + partage);
        }
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
        if (!autreDossier) {
            fs::copy_file(a.dossier + "/VN3_Tools_Tandrel", a.dossier + "/VN3_Tools_Tandrel.new");
            fs::rename(a.dossier + "/VN3_Tools_Tandrel.new", a.dossier + "/VN3_Tools_Tandrel");
        }
        b.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
        const std::string j = a.Journal();
        EXPECT_EQ(Compter(j, "Application closed by a newer copy of the program"), 1u) << j;
        EXPECT_EQ(Compter(j, "quit request from another process"), 0u) << j;
        EXPECT_EQ(Compter(j, "cannot be asked"), 0u) << j;
        EXPECT_EQ(b.Arreter(), 0);
    }
}

// A mount made by the test, undone at the end.
class Montage {
public:
    Montage(const std::string &source, const std::string &cible, const char *type = nullptr, const char *options = nullptr)
        : cible_(cible)
    {
        fs::create_directories(cible);
        monte_ = ::mount(source.c_str(), cible.c_str(), type, type ? 0 : MS_BIND, options) == 0;
    }
    ~Montage()
    {
        if (monte_)
            ::umount2(cible_.c_str(), MNT_DETACH);
    }
    bool monte() const { return monte_; }

private:
    std::string cible_;
    bool monte_ = false;
};

// The site reached by a second path (a bind mount), through a second mount
// point of its filesystem, or from a network of its own: still the same site
// on the same computer, so the second start makes the first quit, and one
// copy runs.
TEST(UnPosteUneCopie, UnAutreCheminOuUnAutreReseauResteLeMemeSite)
{
    enum class Voie { Liaison, DeuxPointsDeMontage, Reseau };
    const struct {
        const char *nom;
        Voie voie;
    } cas[] = {
        {"a bind mount of the site at a second path", Voie::Liaison},
        {"two mount points of the site's filesystem", Voie::DeuxPointsDeMontage},
        {"a network namespace of its own", Voie::Reseau},
    };
    int port = 24480;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.voie == Voie::Reseau ? !tests::PossibleIci(tests::AutreReseau) : ::geteuid() != 0)
            GTEST_SKIP() << "mounts a folder or makes a network: needs root or user namespaces";
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string racine = dir.path().toStdString();
        std::unique_ptr<Montage> disque, second;
        std::string ici = racine, la = racine;
        if (c.voie == Voie::DeuxPointsDeMontage) {
            disque = std::make_unique<Montage>("tmpfs", racine + "/m1", "tmpfs", "mode=0755");
            ASSERT_TRUE(disque->monte());
            ici = racine + "/m1";
            la = racine + "/m2";
        }
        Poste a("A", "127.0.0.2", port);
        a.Creer(ici, {}, "");
        Poste b("A", "127.0.0.2", port);
        port += 2;
        b.dossier = a.dossier;
        if (c.voie == Voie::Liaison) {
            b.dossier = racine + "/A-ailleurs";
            second = std::make_unique<Montage>(a.dossier, b.dossier);
        } else if (c.voie == Voie::DeuxPointsDeMontage) {
            b.dossier = la + "/A";
            second = std::make_unique<Montage>(ici, la);
        } else {
            b.autreReseau = true;
        }
        ASSERT_TRUE(!second || second->monte());
        LeSecondPrendLaPlace(a, b);
        if (HasFatalFailure())
            return;
    }
}


// The names of the local sockets process PID listens on, as /proc/net/unix
// gives them ("@" first for an abstract one).
std::vector<std::string> SocketsNommes(pid_t pid)
{
    std::set<std::string> inodes;
    for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code erreur;
        const std::string lien = fs::read_symlink(e.path(), erreur).string();
        if (lien.rfind("socket:[", 0) == 0)
            inodes.insert(lien.substr(8, lien.size() - 9));
    }
    std::vector<std::string> noms;
    std::ifstream f("/proc/net/unix");
    std::string ligne;
    std::getline(f, ligne);
    while (std::getline(f, ligne)) {
        std::istringstream champs(ligne);
        std::string num, ref, proto, drapeaux, type, etat, inode, nom;
        if (champs >> num >> ref >> proto >> drapeaux >> type >> etat >> inode >> nom && inodes.count(inode))
            noms.push_back(nom);
    }
    return noms;
}

// Another local user who may not enter the site's folder (mode 700) takes,
// in the gap between two runs of the site's copy, whatever it can: the names
// the copy listened on, the site's folders, the owner's folder under /tmp.
// The owner's next start runs the site all the same.
TEST(UnPosteUneCopie, UnAutreUtilisateurNeGardePasLeSiteDehors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and an intruder as two other users: needs root";
    const int uid = 31240, intrus = 65534;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24490);
    a.Creer(dir.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, uid);
    ASSERT_EQ(::chmod(a.dossier.c_str(), 0700), 0);
    a.utilisateur = uid;
    const std::string prive = "/tmp/VN3_Tools_Tandrel-" + std::to_string(uid);
    fs::remove_all(prive);

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    const std::vector<std::string> noms = SocketsNommes(a.Pid());
    ASSERT_EQ(a.Arreter(), 0);

    // Prepared here: the intruder runs between fork and the end, where nothing may allocate.
    std::vector<sockaddr_un> adresses;
    for (const std::string &n : noms) {
        sockaddr_un adr{};
        adr.sun_family = AF_UNIX;
        std::memcpy(adr.sun_path, n.data(), std::min(n.size(), sizeof adr.sun_path - 1));
        if (n[0] == '@')
            adr.sun_path[0] = 0;
        adresses.push_back(adr);
    }
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel";
    const std::string instance = reglages + "/Instance/" + IdentiteDuPoste();
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t pirate = ::fork();
    if (pirate == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(intrus) != 0 || ::setuid(intrus) != 0)
            ::_exit(125);
        for (size_t i = 0; i < adresses.size(); ++i) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const socklen_t longueur = static_cast<socklen_t>(
                offsetof(sockaddr_un, sun_path) + noms[i].size());
            if (::bind(s, reinterpret_cast<const sockaddr *>(&adresses[i]), longueur) == 0)
                ::listen(s, 5);
        }
        for (const std::string *d : {&reglages, &instance}) {
            const int fd = ::open(d->c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0)
                ::flock(fd, LOCK_EX | LOCK_NB);
        }
        ::mkdir(prive.c_str(), 0700);
        (void)!::write(tube[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(tube[1]);
    char pret = 0;
    ASSERT_EQ(::read(tube[0], &pret, 1), 1);
    ::close(tube[0]);

    a.Demarrer({});
    const bool demarre = Attendre([&] { return Demarrages(a) == 2 || !a.EnMarche(); }, kDelaiS);
    ::kill(pirate, SIGKILL);
    ::waitpid(pirate, nullptr, 0);
    fs::remove_all(prive);
    ASSERT_TRUE(demarre) << a.Journal();
    EXPECT_TRUE(a.EnMarche()) << a.Journal();
    EXPECT_EQ(Demarrages(a), 2u) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Err: Instance:"), 0u) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
}

// A process that holds the site's lock and is not the program (a `sleep`
// that holds the write lock on the lock file): a start stays out, and its
// line names it, says what it is and how to see it, never "copy".
TEST(UnPosteUneCopie, UnDetenteurQuiNEstPasLeProgrammeEstDitTel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24492);
    a.Creer(dir.path().toStdString(), {}, "");
    const std::string poste = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste();
    fs::create_directories(poste);
    const pid_t dormeur = tests::TenirLeVerrouDuSite(poste + "/VN3_Tools_Tandrel.lock");
    ASSERT_GT(dormeur, 0);

    a.Demarrer({});
    const bool fini = Attendre([&] { return !a.EnMarche(); }, kDelaiS);
    ::kill(dormeur, SIGKILL);
    ::waitpid(dormeur, nullptr, 0);
    ASSERT_TRUE(fini) << "the copy runs beside the lock: " << a.Journal();
    const std::string j = a.Journal();
    const std::string d = std::to_string(dormeur);
    EXPECT_EQ(Compter(j, "Err: Instance: the site's lock on this computer is held by process " + d +
                             " (/usr/bin/sleep) of user root (uid 0), which is not a copy of the program: this copy "
                             "stops; `ps -fp " + d + "` shows it"),
              1u)
        << j;
    EXPECT_EQ(Compter(j, "copy (pid"), 0u) << j;
    EXPECT_EQ(Demarrages(a), 0u) << j;
    EXPECT_EQ(a.StatutDeFin(), 1) << j;
}

} // namespace

namespace {

// What a site left at mode 755 looks like (a umask of 022): every folder
// and file of it readable by all, written by its owner UID alone; the
// folders the program keeps private stay so. Above it, the test's folder
// lets in the owner and the test's other users AUTRES alone.
void OuvrirAuxAutres(const std::string &site, int uid, const std::vector<unsigned> &autres = {})
{
    Donner(fs::path(site).parent_path().string(), site, uid);
    tests::OuvrirAuxComptes(fs::path(site).parent_path().string(), autres);
    ::chmod(site.c_str(), 0755);
    for (const auto &e : fs::recursive_directory_iterator(site)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & 077) == 0)
            continue;
        ::chmod(e.path().c_str(), S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR) ? 0755 : 0644);
    }
}

// What a start wrote on its terminal from OFFSET of the output file on.
std::string SortieDepuis(const Poste &p, std::streamoff offset)
{
    std::ifstream f(p.dossier + "/sortie.txt", std::ios::binary);
    f.seekg(offset);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::streamoff TailleSortie(const Poste &p)
{
    struct stat st {};
    return ::stat((p.dossier + "/sortie.txt").c_str(), &st) == 0 ? st.st_size : 0;
}

// The lines of TEXTE that hold MOT.
size_t LignesAvec(const std::string &texte, const std::string &mot)
{
    std::istringstream in(texte);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += l.find(mot) != std::string::npos;
    return n;
}

// A reader's process, ended with the test.
struct Lecteur {
    pid_t pid = 0;
    ~Lecteur()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Site A, made under RACINE for PROPRIETAIRE, run once and left readable by
// all (`chmod -R a+rX`); then LECTEUR, who may read it, not write it, opens
// every folder and file of it that it can and locks each: a flock, and a
// read lock (fcntl) on the lock file. PIRATE keeps those descriptors.
void OuvrirAUnLecteur(Poste &a, const std::string &racine, const tests::UtilisateurDeTest &proprietaire,
                      const tests::UtilisateurDeTest &lecteur, Lecteur &pirate)
{
    a.Creer(racine, {}, "");
    Donner(racine, a.dossier, static_cast<int>(proprietaire.uid()));
    ASSERT_TRUE(tests::OuvrirAuxComptes(racine, {lecteur.uid()}));
    a.utilisateur = static_cast<int>(proprietaire.uid());
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << SortieDepuis(a, 0);
    ASSERT_EQ(a.Arreter(), 0);
    ASSERT_EQ(tests::LancerCommande({"chmod", "-R", "a+rX", a.dossier}), 0);
    std::vector<std::string> chemins{a.dossier};
    for (const auto &e : fs::recursive_directory_iterator(a.dossier, fs::directory_options::skip_permission_denied))
        chemins.push_back(e.path().string());
    const std::string verrou =
        a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste() + "/VN3_Tools_Tandrel.lock";
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    pirate.pid = ::fork();
    if (pirate.pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(lecteur.gid()) != 0 || ::setuid(lecteur.uid()) != 0)
            ::_exit(125);
        char pris = 0;
        for (const std::string &c : chemins) {
            const int fd = ::open(c.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            struct flock v {};
            v.l_type = F_RDLCK;
            v.l_whence = SEEK_SET;
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && c == verrou && ::fcntl(fd, F_SETLK, &v) == 0)
                pris = 1;
        }
        (void)!::write(tube[1], &pris, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(tube[1]);
    char pris = 0;
    ASSERT_EQ(::read(tube[0], &pris, 1), 1);
    ::close(tube[0]);
    ASSERT_EQ(pris, 1) << "the reader could not lock the lock file: the test proves nothing";
}

} // namespace

// On a site left at mode 755, another local user locks every folder and
// file of it that it can open, and starts the program from the site. Its
// copy stays out at once, with one line on its terminal and a non-zero
// status, and holds nothing; the owner's next start runs the site all the
// same.
TEST(UnPosteUneCopie, UnAutreUtilisateurDUnSiteOuvertNeLeGardePasDehors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and an intruder as two users: needs root";
    tests::UtilisateurDeTest proprietaire, intrus;
    ASSERT_TRUE(proprietaire.Cree() && intrus.Cree());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24640);
    a.Creer(dir.path().toStdString(), {}, "");
    OuvrirAuxAutres(a.dossier, static_cast<int>(proprietaire.uid()), {intrus.uid()});
    a.utilisateur = static_cast<int>(proprietaire.uid());
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << SortieDepuis(a, 0);
    ASSERT_EQ(a.Arreter(), 0);

    // The intruder's own copy, in the gap between two runs of the owner's.
    Poste b("A", "127.0.0.2", 24640);
    b.dossier = a.dossier;
    b.utilisateur = static_cast<int>(intrus.uid());
    const std::streamoff debut = TailleSortie(b);
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return !b.EnMarche(); }, kDelaiS)) << "the intruder's copy runs: " << a.Journal();
    const std::string sortie = SortieDepuis(b, debut);
    EXPECT_NE(b.StatutDeFin(), 0) << sortie;
    EXPECT_EQ(LignesAvec(sortie, "Err: Instance: user " + intrus.nom() + " (uid " + std::to_string(intrus.uid()) +
                                     ") may not write the site ("),
              1u)
        << sortie;
    EXPECT_EQ(LignesAvec(sortie, "so this copy may not hold its lock: it stops; start the program as the site's "
                                 "owner, " + proprietaire.nom() + " (uid " + std::to_string(proprietaire.uid()) + ")"),
              1u)
        << sortie;
    EXPECT_EQ(LignesAvec(sortie, "Err:") + LignesAvec(sortie, "Warning:"), 1u) << sortie;

    // Then a lock on every folder and file of the site it can open.
    std::vector<std::string> chemins{a.dossier};
    for (const auto &e : fs::recursive_directory_iterator(a.dossier, fs::directory_options::skip_permission_denied))
        chemins.push_back(e.path().string());
    int tube[2];
    ASSERT_EQ(::pipe(tube), 0);
    const pid_t pirate = ::fork();
    if (pirate == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(intrus.gid()) != 0 || ::setuid(intrus.uid()) != 0)
            ::_exit(125);
        char pris = 0;
        for (const std::string &c : chemins) {
            const int fd = ::open(c.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && pris < 127)
                ++pris;
        }
        (void)!::write(tube[1], &pris, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(tube[1]);
    char pris = 0;
    ASSERT_EQ(::read(tube[0], &pris, 1), 1);
    ::close(tube[0]);

    a.Demarrer({});
    const bool demarre = Attendre([&] { return Demarrages(a) == 2 || !a.EnMarche(); }, kDelaiS);
    ::kill(pirate, SIGKILL);
    ::waitpid(pirate, nullptr, 0);
    EXPECT_GT(pris, 10) << "the intruder locked almost nothing";
    ASSERT_TRUE(demarre) << a.Journal();
    EXPECT_TRUE(a.EnMarche()) << a.Journal();
    EXPECT_EQ(Demarrages(a), 2u) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Err: Instance:"), 0u) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
}

// The site's lock held by a process of the owner that is not the program
// (a `sleep` holding the write lock on the lock file). A start, by the
// owner or by root, stays out with a non-zero status and a line that names
// that holder; the handbook's remedy (`kill N`, as the user the line names
// or as root) ends it, and the next start runs the site.
TEST(UnPosteUneCopie, UnDetenteurQuiNEstPasLeProgrammeSeTermineCommeLeDitLeManuel)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site as another user: needs root";
    tests::UtilisateurDeTest proprietaire;
    ASSERT_TRUE(proprietaire.Cree());
    const int uid = static_cast<int>(proprietaire.uid());
    // Its own group, as when root starts the program on its site.
    const int gid = static_cast<int>(proprietaire.gid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24642);
    a.Creer(dir.path().toStdString(), {}, "");
    OuvrirAuxAutres(a.dossier, uid);
    a.utilisateur = uid;
    a.groupe = gid;
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << SortieDepuis(a, 0);
    ASSERT_EQ(a.Arreter(), 0);
    const std::string poste = a.dossier + "/Settings/VN3_Tools_Tandrel/Instance/" + IdentiteDuPoste();

    const struct {
        const char *nom;
        int demarreur; // who starts the program (-1: root)
        int tueur;     // who runs the remedy (0: root)
    } cas[] = {
        {"the owner starts, the owner ends the holder", uid, uid},
        {"the owner starts, root ends the holder", uid, 0},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        const pid_t dormeur = tests::TenirLeVerrouDuSite(poste + "/VN3_Tools_Tandrel.lock", uid, gid);
        ASSERT_GT(dormeur, 0);

        a.utilisateur = c.demarreur;
        a.Demarrer({});
        const bool fini = Attendre([&] { return !a.EnMarche(); }, kDelaiS);
        const std::string j = a.Journal();
        const std::string d = std::to_string(dormeur);
        if (!fini)
            ::kill(dormeur, SIGKILL);
        ASSERT_TRUE(fini) << "the copy runs beside the lock: " << j;
        EXPECT_EQ(a.StatutDeFin(), 1) << j;
        EXPECT_EQ(Compter(j, "Err: Instance: the site's lock on this computer is held by process " + d +
                                 " (/usr/bin/sleep) of user " + proprietaire.nom() + " (uid " + std::to_string(uid) +
                                 "), which is not a copy of the program: this copy stops; `ps -fp " + d +
                                 "` shows it"),
                  1u)
            << j;

        // The remedy of the handbook's row, as written, as the user it names or root.
        std::vector<std::string> remede{"kill", d};
        if (c.tueur != 0)
            remede.insert(remede.begin(), {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                           "--clear-groups"});
        EXPECT_EQ(tests::LancerCommande(remede), 0) << "kill " << d << " failed";
        ::waitpid(dormeur, nullptr, 0);
        const size_t avant = Demarrages(a);
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(a) == avant + 1 || !a.EnMarche(); }, kDelaiS)) << a.Journal();
        EXPECT_TRUE(a.EnMarche()) << a.Journal();
        EXPECT_EQ(a.Arreter(), 0);
    }
}

// On a site left readable by all with `chmod -R a+rX`, this computer's
// folder of the site and its lock file included, another local user who
// may read but not write it opens every folder and file it can and locks
// each: a flock, and a read lock (fcntl) on each file. It keeps those
// descriptors once the owner's copy has made the folder private again. The
// owner's starts run the site all the same, a second start still takes the
// first one's place, and the reader's processes are never signalled.
TEST(UnPosteUneCopie, LesVerrousDUnLecteurNeGardentPasLeSiteDehors)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and a reader as two users: needs root";
    tests::UtilisateurDeTest proprietaire, lecteur;
    ASSERT_TRUE(proprietaire.Cree() && lecteur.Cree());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24644);
    Lecteur pirate;
    ASSERT_NO_FATAL_FAILURE(OuvrirAUnLecteur(a, dir.path().toStdString(), proprietaire, lecteur, pirate));

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2 || !a.EnMarche(); }, kDelaiS)) << a.Journal();
    ASSERT_TRUE(a.EnMarche()) << a.Journal();
    // A second start of the owner's.
    Poste b("A", "127.0.0.2", 24644);
    b.dossier = a.dossier;
    b.utilisateur = a.utilisateur;
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "two copies run: " << a.Journal();
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 3 || !b.EnMarche(); }, kDelaiS)) << a.Journal();
    EXPECT_TRUE(b.EnMarche()) << a.Journal();
    const std::string j = a.Journal();
    EXPECT_EQ(Compter(j, "Application closed by a newer copy of the program"), 1u) << j;
    EXPECT_EQ(Compter(j, "Err: Instance:"), 0u) << j;
    EXPECT_EQ(b.Arreter(), 0);
    EXPECT_EQ(::waitpid(pirate.pid, nullptr, WNOHANG), 0) << "the reader's process was signalled";
}

// The reader of the test above keeps its read lock on the lock file, so
// that a start swaps in a lock file of its own. The owner's first start
// stops just before its swap (a preloaded fault) while a second start of
// the owner's comes and goes; then the first goes on. Whatever the order,
// one copy of the site runs.
TEST(UnPosteUneCopie, DeuxDemarragesQuiEchangentLeFichierDuVerrouNeFontTournerQuUneCopie)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and a reader as two users: needs root";
    tests::UtilisateurDeTest proprietaire, lecteur;
    ASSERT_TRUE(proprietaire.Cree() && lecteur.Cree());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24648);
    Lecteur pirate;
    ASSERT_NO_FATAL_FAILURE(OuvrirAUnLecteur(a, dir.path().toStdString(), proprietaire, lecteur, pirate));

    const std::string suite = dir.path().toStdString() + "/suite";
    a.environnement = {"LD_PRELOAD=" TANDREL_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                       "TANDREL_TEST_EXCHANGE_WAIT=" + suite};
    const std::streamoff debut = static_cast<std::streamoff>(Lire(a.dossier + "/sortie.txt").size());
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return SortieDepuis(a, debut).find("TANDREL_TEST_EXCHANGE_WAIT met") != std::string::npos; },
                         kDelaiS))
        << SortieDepuis(a, debut);
    Poste b("A", "127.0.0.2", 24648);
    b.dossier = a.dossier;
    b.utilisateur = a.utilisateur;
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2 || !b.EnMarche(); }, kDelaiS)) << SortieDepuis(a, debut);
    const size_t avant = Demarrages(a);
    std::ofstream(suite) << "\n";
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) > avant || !a.EnMarche(); }, kDelaiS)) << SortieDepuis(a, debut);
    // Whichever asked the other to quit, it has ended by now.
    Attendre([&] { return !a.EnMarche() || !b.EnMarche(); }, kDelaiS);
    EXPECT_FALSE(a.EnMarche() && b.EnMarche()) << "two copies run: " << a.Journal() << SortieDepuis(a, debut);
    EXPECT_TRUE(a.EnMarche() || b.EnMarche()) << a.Journal() << SortieDepuis(a, debut);
    if (a.EnMarche())
        EXPECT_EQ(a.Arreter(), 0);
    if (b.EnMarche())
        EXPECT_EQ(b.Arreter(), 0);
}

// A reader of the owner's site (left readable by all) locks (flock) its
// settings folder and leaves the lock to its child: /proc/locks names the
// reader's ended process, whose pid the owner's copy of another site takes.
// The owner's start of the site runs, and never asks that copy to quit.
TEST(UnPosteUneCopie, UnPidReprisNEstPasPrisPourUneCopieDuSite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the site and a reader as two users, and gives a process a pid: needs root";
    tests::UtilisateurDeTest proprietaire, lecteur;
    ASSERT_TRUE(proprietaire.Cree() && lecteur.Cree());
    QTemporaryDir dir, autre;
    ASSERT_TRUE(dir.isValid() && autre.isValid());
    Poste a("A", "127.0.0.2", 24652);
    Poste b("B", "127.0.0.2", 24654);
    a.Creer(dir.path().toStdString(), {}, "");
    b.Creer(autre.path().toStdString(), {}, "");
    Donner(dir.path().toStdString(), a.dossier, static_cast<int>(proprietaire.uid()));
    Donner(autre.path().toStdString(), b.dossier, static_cast<int>(proprietaire.uid()));
    a.utilisateur = b.utilisateur = static_cast<int>(proprietaire.uid());
    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << SortieDepuis(a, 0);
    ASSERT_EQ(a.Arreter(), 0);
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {lecteur.uid()}));
    ASSERT_EQ(tests::LancerCommande({"chmod", "-R", "a+rX", a.dossier}), 0);

    pid_t gardien = 0;
    const pid_t repris = tests::FlockDUnPreneurFini(a.dossier + "/Settings/VN3_Tools_Tandrel",
                                                    static_cast<int>(lecteur.uid()), static_cast<int>(lecteur.gid()),
                                                    gardien);
    ASSERT_GT(repris, 0) << "the reader could not lock the settings folder";
    struct Fin {
        pid_t pid;
        ~Fin() { ::kill(pid, SIGKILL); }
    } fin{gardien};
    b.pidVoulu = repris;
    b.Demarrer({});
    ASSERT_EQ(b.Pid(), repris) << "the pid could not be given again: the test proves nothing";
    ASSERT_TRUE(Attendre([&] { return Demarrages(b) == 1; }, kDelaiS)) << SortieDepuis(b, 0);
    ASSERT_NE(Lire("/proc/locks").find(" " + std::to_string(repris) + " "), std::string::npos)
        << "/proc/locks no longer names the reader's ended process: the test proves nothing";

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2 || !a.EnMarche(); }, kDelaiS)) << SortieDepuis(a, 0);
    EXPECT_TRUE(a.EnMarche()) << a.Journal();
    EXPECT_TRUE(b.EnMarche()) << b.Journal();
    EXPECT_EQ(Compter(b.Journal(), "Application closed by a newer copy of the program"), 0u) << b.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Instance: the older copy"), 0u) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
    EXPECT_EQ(b.Arreter(), 0);
}
