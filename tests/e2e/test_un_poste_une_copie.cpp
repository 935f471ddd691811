// One copy of a site runs on a computer whoever starts it, whatever folders
// can hold a lock, whatever the computer's name becomes and from whichever
// program folder of the site.
#include "Poste.h"

#include "tests/common/AutrePoste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kDelaiS = 90;

size_t Demarrages(const Poste &p) { return Compter(p.Journal(), "----- Init: Duration:"); }

// The site's folder (and the test's folder above it) handed to UID.
void Donner(const std::string &racine, const std::string &site, int uid)
{
    ::chmod(racine.c_str(), 0755);
    for (const auto &e : fs::recursive_directory_iterator(site))
        ::lchown(e.path().c_str(), uid, uid);
    ::lchown(site.c_str(), uid, uid);
}

// The files and folders of the site that do not belong to UID (but the
// test's own record of the copies' output).
std::string NonA(const std::string &site, int uid)
{
    std::string liste;
    for (const auto &e : fs::recursive_directory_iterator(site)) {
        struct stat st {};
        if (e.path().filename() != "sortie.txt" && ::lstat(e.path().c_str(), &st) == 0 &&
            static_cast<int>(st.st_uid) != uid)
            liste += e.path().string() + " (uid " + std::to_string(st.st_uid) + ")\n";
    }
    return liste;
}

// Root and an ordinary user start one site on one computer, in both orders,
// with a writable and a read-only settings folder: the first copy runs on,
// the second stays out with one line that names the first's user and pid,
// and no file of the site changes owner.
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
        ASSERT_TRUE(Attendre([&] { return !second.EnMarche(); }, kDelaiS)) << "the second copy runs beside the first";
        EXPECT_TRUE(premier.EnMarche());
        const std::string j = premier.Journal();
        const std::string qui = c.utilisateurDAbord ? "31234 (uid 31234)" : "root (uid 0)";
        EXPECT_EQ(Compter(j, "Err: Instance:"), 1u) << j;
        EXPECT_EQ(Compter(j, "the copy (pid " + std::to_string(premier.Pid()) + ") of user " + qui), 1u) << j;
        EXPECT_EQ(Compter(j, "Address already in use"), 0u) << j;
        EXPECT_EQ(premier.Arreter(), 0);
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

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 1; }, kDelaiS)) << a.Journal();
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Demarrages(a) == 2; }, kDelaiS)) << a.Journal();
    ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << "two copies run: " << a.Journal();
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(Compter(a.Journal(), "Application closed by a newer copy of the program"), 1u) << a.Journal();
    EXPECT_EQ(b.Arreter(), 0);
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

} // namespace
