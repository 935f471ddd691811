// One copy of the program runs a site, whatever runtime folder each start
// has: a second start of the site from another terminal, then the launcher
// started by hand with no runtime folder at all, each leave one copy
// running; a copy of another site runs beside it all along.
#include "Poste.h"

#include "foundation/InstanceRule.h"
#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "tests/common/AutrePoste.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// A process of the launcher's, not this test's: ended once gone or a zombie.
bool Vivant(int64_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string numero, nom, etat;
    return pid > 0 && f >> numero >> nom >> etat && etat != "Z";
}

TEST(UneCopieParSite, NiUnDeuxiemeDemarrageNiLeLanceurNeLaissentDeuxCopiesSurLeSite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24020);
    a.Creer(dir.path().toStdString(), {}, "");
    Poste autreSite("B", "127.0.0.3", 24030);
    autreSite.Creer(dir.path().toStdString(), {}, "");
    // The launcher beside the program, no wait before it stops the copy.
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini";
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantArret", "0"));
    ASSERT_TRUE(
        platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantLancement", std::to_string(kAttenteDuLanceurMs)));
    const std::string fichierPid = FichierPid(a.dossier + "/");

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS)) << a.Journal();
    autreSite.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(autreSite.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
        << autreSite.Journal();

    // A second start of the site from a terminal with another runtime folder.
    Poste second("A", "127.0.0.2", 24020);
    second.dossier = a.dossier;
    const std::string ailleurs = dir.path().toStdString() + "/ailleurs";
    fs::create_directories(ailleurs);
    fs::permissions(ailleurs, fs::perms::owner_all);
    second.environnement = {"XDG_RUNTIME_DIR=" + ailleurs};
    second.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 2; }, kDelaiS)) << a.Journal();
    EXPECT_FALSE(a.EnMarche()) << "the first copy still runs beside the second";
    EXPECT_GT(Compter(a.Journal(), "Application closed by a newer copy of the program"), 0u) << a.Journal();
    ASSERT_TRUE(Attendre([&] { return PidDuFichier(fichierPid) == second.Pid(); }, kDelaiS)) << fichierPid;

    // The launcher started by hand, with no runtime folder: it ends the
    // site's copy and starts the next.
    QProcess lanceur;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    lanceur.setProcessEnvironment(env);
    // Its output goes on where the copy it starts writes, as a terminal would.
    const QString sortie = QString::fromStdString(a.dossier + "/lanceur.txt");
    lanceur.setStandardOutputFile(sortie);
    lanceur.setStandardErrorFile(sortie);
    lanceur.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel_Launcher"), {});
    ASSERT_TRUE(lanceur.waitForFinished(kDelaiApresLanceurS * 1000));
    EXPECT_EQ(lanceur.exitCode(), 0);
    ASSERT_TRUE(Attendre([&] { return !second.EnMarche(); }, kDelaiS)) << "the second copy still runs";
    EXPECT_GT(Compter(a.Journal(), "Application closed by a signal (SIGTERM or SIGINT)"), 0u) << a.Journal();
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 3; }, kDelaiS)) << a.Journal();
    int64_t troisieme = 0;
    ASSERT_TRUE(Attendre([&] { return Vivant(troisieme = PidDuFichier(fichierPid)) && troisieme != second.Pid(); },
                         kDelaiS))
        << fichierPid;

    const std::string j = a.Journal();
    EXPECT_GT(Compter(j, "/Base=Current"), 0u) << j;
    EXPECT_EQ(Compter(j, "Address already in use"), 0u) << j;
    EXPECT_EQ(Compter(j, "No listener bound"), 0u) << j;
    // The other site was never asked anything.
    EXPECT_TRUE(autreSite.EnMarche());
    EXPECT_EQ(Compter(autreSite.Journal(), "Application closed by"), 0u) << autreSite.Journal();

    ::kill(static_cast<pid_t>(troisieme), SIGTERM);
    EXPECT_TRUE(Attendre([&] { return !Vivant(troisieme); }, kDelaiS)) << a.Journal();
    EXPECT_EQ(autreSite.Arreter(), 0);
}

// The request to quit sent by a process of the user that is not a copy of
// the program: the copy quits, and its log names the sender, not a newer
// copy; a sender that ends at once (`kill -USR1`) is named too, or said to
// have ended, never left blank: it has surely ended when the copy, held,
// takes the signal only after it.
TEST(UneCopieParSite, UneDemandeDArretDUnAutreProcessusNEstPasUneNouvelleCopie)
{
    const struct {
        const char *expediteur;
        int port;
        bool kill; // /bin/kill sends it, and ends
        bool tenue; // the copy takes it once the sender has ended
    } cas[] = {
        {"this test", 24050, false, false},
        {"kill -USR1", 24930, true, false},
        {"kill -USR1, taken after its end", 24940, true, true},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.expediteur);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Poste a("A", "127.0.0.2", c.port);
        a.Creer(dir.path().toStdString(), {}, "");
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
            << a.Journal();

        std::string expediteur = "pid " + std::to_string(::getpid()) + ": ";
        if (c.tenue)
            ::kill(a.Pid(), SIGSTOP);
        if (c.kill) {
            QProcess kill;
            kill.start("/bin/kill", {"-USR1", QString::number(a.Pid())});
            ASSERT_TRUE(kill.waitForStarted()) << "no /bin/kill (package procps)";
            expediteur = "pid " + std::to_string(kill.processId());
            ASSERT_TRUE(kill.waitForFinished());
            ASSERT_EQ(kill.exitCode(), 0);
        } else {
            ASSERT_EQ(::kill(a.Pid(), SignalDemandeArret), 0);
        }
        if (c.tenue)
            ::kill(a.Pid(), SIGCONT);
        ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
        const std::string j = a.Journal();
        EXPECT_EQ(Compter(j, "Application closed by a quit request from another process of this user"), 1u) << j;
        EXPECT_EQ(Compter(j, "newer copy"), 0u) << j;
        // Its sender is named: its program, or that it ended before it could be.
        const size_t nomme = Compter(j, "another process of this user (" + expediteur);
        EXPECT_EQ(nomme, 1u) << j;
        const size_t fini =
            Compter(j, "another process of this user (" + expediteur + ", which ended before its program could be read)");
        if (c.tenue)
            EXPECT_EQ(fini, 1u) << j;
        else if (c.kill)
            EXPECT_EQ(Compter(j, "another process of this user (" + expediteur + ": /usr/bin/kill)") + fini, 1u) << j;
        EXPECT_EQ(Compter(j, ": )"), 0u) << j;
    }
}

bool PosteB() { return tests::DevenirAutrePoste("POSTE-B"); }

// The site's computers may start the program from one shared folder: the
// other computer's copy runs beside this one's once the marker's question
// is answered, and when this computer's copy is killed, the other's next
// start is not shut out.
TEST(UneCopieParSite, DeuxPostesDuSiteSurUnMemeDossierTournentTousLesDeux)
{
    if (!tests::PossibleIci(PosteB))
        GTEST_SKIP() << "no user namespaces here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 24040);
    a.Creer(dir.path().toStdString(), {}, "");
    // The same folder and settings; its listeners on its own network.
    Poste b("A", "127.0.0.2", 24040);
    b.dossier = a.dossier;
    b.autrePoste = "POSTE-B";

    a.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS)) << a.Journal();
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 2; }, kDelaiS)) << a.Journal();
    // The question of the marker raised by the first computer was asked.
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "Application d\xC3\xA9j\xC3\xA0 lanc\xC3\xA9" "e sur le poste: ") > 0; },
                         kDelaiS))
        << a.Journal();
    EXPECT_TRUE(a.EnMarche());
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(Compter(a.Journal(), "Application closed by"), 0u) << a.Journal();
    EXPECT_EQ(Compter(a.Journal(), "Address already in use"), 0u) << a.Journal();

    a.Tuer();
    EXPECT_EQ(b.Arreter(), 0);
    b.Demarrer({});
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 3; }, kDelaiS)) << a.Journal();
    EXPECT_TRUE(b.EnMarche());
    EXPECT_EQ(b.Arreter(), 0);
}

} // namespace
