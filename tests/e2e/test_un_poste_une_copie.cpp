// One copy of a site runs on a computer whoever starts it, whatever folders
// can hold a lock, whatever the computer's name becomes and from whichever
// program folder of the site.
#include "Poste.h"

#include "tests/common/AutrePoste.h"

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

constexpr int kDelaiS = 90;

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
// orders, with a writable and a read-only settings folder: root's copy runs
// as the owner, so the second start makes the first quit as any newer copy
// of the program does; two never run, and no file of the site changes owner.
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
        Poste premier("A", "127.0.0.2", port);
        premier.Creer(dir.path().toStdString(), {}, "");
        Donner(dir.path().toStdString(), premier.dossier, uid);
        Poste second("A", "127.0.0.2", port);
        port += 2;
        second.dossier = premier.dossier;
        (c.utilisateurDAbord ? premier : second).utilisateur = uid;
        if (c.lectureSeule)
            premier.lectureSeule = second.lectureSeule = {premier.dossier + "/Settings"};

        premier.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Demarrages(premier) == 1; }, kDelaiS)) << premier.Journal();
        second.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return !premier.EnMarche(); }, kDelaiS)) << "two copies run: " << premier.Journal();
        ASSERT_TRUE(Attendre([&] { return Demarrages(premier) == 2; }, kDelaiS)) << premier.Journal();
        EXPECT_TRUE(second.EnMarche());
        const std::string j = premier.Journal();
        EXPECT_EQ(Compter(j, "Application closed by a newer copy of the program"), 1u) << j;
        EXPECT_EQ(Compter(j, "Instance: started by root on the site of user 31234 (uid 31234): it runs as that user"),
                  1u) << j;
        EXPECT_EQ(Compter(j, "Err: Instance:"), 0u) << j;
        EXPECT_EQ(Compter(j, "Address already in use"), 0u) << j;
        EXPECT_EQ(second.Arreter(), 0);
        EXPECT_EQ(NonA(premier.dossier, uid), "");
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
        ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, 20)) << a.Journal();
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

// A process that holds the site's lock and is not the program (a `flock`
// run by the site's user): a start stays out, and its line says what holds
// the site and how to see it, never "copy".
TEST(UnPosteUneCopie, UnDetenteurQuiNEstPasLeProgrammeEstDitTel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24492);
    a.Creer(dir.path().toStdString(), {}, "");
    QProcess verrou;
    verrou.start("flock", {"-x", QString::fromStdString(a.dossier + "/Settings/VN3_Tools_Tandrel"), "sleep", "60"});
    ASSERT_TRUE(verrou.waitForStarted());
    // Held once flock runs its command.
    ASSERT_TRUE(Attendre([&] {
        std::ifstream f("/proc/locks");
        std::string l;
        while (std::getline(f, l))
            if (l.find(" " + std::to_string(verrou.processId()) + " ") != std::string::npos)
                return true;
        return false;
    }, 10));

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "the copy runs beside the lock: " << a.Journal();
    const std::string j = a.Journal();
    const std::string pid = std::to_string(verrou.processId());
    EXPECT_EQ(Compter(j, "Err: Instance: the site's lock on this computer is held by process " + pid + " ("), 1u) << j;
    EXPECT_EQ(Compter(j, "which is not a copy of the program: this copy stops; `ps -fp " + pid + "` shows it"), 1u)
        << j;
    EXPECT_EQ(Compter(j, "copy (pid"), 0u) << j;
    EXPECT_EQ(Demarrages(a), 0u) << j;
    verrou.kill();
    verrou.waitForFinished();
}

} // namespace
