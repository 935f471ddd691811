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
