// The nightly restart from the built program: the launcher as the build puts
// it beside the program, the option ticked, a restart time a few seconds
// after the start and short waits of the launcher. The day log shows the
// restart, the unload and a second start-up given "/Base=Current"; the new
// copy, found through its pid file, then stops cleanly.
#include "Poste.h"
#include "Relance.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "platform/system/Processes.h"
#include "platform/text/ShellWord.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/MotsDuRefus.h"
#include "tests/common/TerminalDeTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

// Where TEXTE is found after POSITION, or npos.
size_t Apres(const std::string &journal, const std::string &texte, size_t position)
{
    return position == std::string::npos ? position : journal.find(texte, position);
}

// Waits for a process reparented to this one (the subreaper) to end; its
// exit status, or -1 when it did not end in time.
int AttendreFin(pid_t pid, int secondes)
{
    int statut = 0;
    for (int i = 0; i < secondes * 10; ++i) {
        if (::waitpid(pid, &statut, WNOHANG) == pid)
            return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// The processes whose program file is PROGRAMME.
int Copies(const std::string &programme)
{
    int n = 0;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        std::error_code lu;
        n += fs::read_symlink(e.path() / "exe", lu) == fs::path(programme);
    }
    return n;
}

// Sets the process's umask for a test's length.
struct Umask {
    explicit Umask(mode_t m) : avant(::umask(m)) {}
    ~Umask() { ::umask(avant); }
    const mode_t avant;
};

} // namespace

TEST(RelanceNocturne, LeLanceurRelanceLeProgrammeALHeureDonnee)
{
    // The day log is named after the day: no test across midnight.
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 60) * 1000)
        GTEST_SKIP() << "within a minute of midnight";
    // The launcher and the copy it starts outlive their parents: they come
    // back to this process, which reaps them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 23870);
    a.Creer(dir.path().toStdString(), {}, "");

    ASSERT_EQ(fs::path(TANDREL_LANCEUR).parent_path(), fs::path(TANDREL_PROGRAMME).parent_path())
        << "the build puts the launcher beside the program";
    const std::string options = PreparerRelance(a, a.dossier + "/VN3_Tools_Tandrel_Launcher");

    const std::string fichierPid = FichierPid(a.dossier + "/");
    const Menage menage{a.dossier};
    // Started from a terminal, which the first copy leaves behind when it ends.
    a.terminal = true;
    // The first run's first tick late, past its restart time: the next run's is used.
    ASSERT_NO_FATAL_FAILURE(DemarrerAvantLaRelance(a, options, a.dossier, true));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 2; }, kDelaiApresLanceurS))
        << a.Journal();
    EXPECT_FALSE(a.EnMarche()) << "the first copy still runs";

    const std::string j = a.Journal();
    size_t p = Apres(j, "----- Init: Duration:", 0);
    for (const char *e : {"Restart needed: Launch: ", "Restart needed: Close Application. Launch again Application",
                          "Frm_Main: Form_Unload: Start", "Frm_Main: Form_Unload: End", "Fin de VN3_Tools_Tandrel",
                          "/Base=Current", "----- Init: Duration:"}) {
        p = Apres(j, e, p);
        ASSERT_NE(p, std::string::npos) << "\"" << e << "\" missing or out of order\n" << j;
    }

    // The new copy's first ticks, after the restart time, start no restart
    // (the second tick's worker choice is logged after the first's restart check).
    ASSERT_TRUE(Attendre(
        [&] { return Compter(a.Journal(), "Timer01s: PbBLaunchTimer_02_Source_TraiterGLIMx66 set to False") >= 2; },
        kDelaiS))
        << a.Journal();

    // The new copy, found through its pid file, ends on SIGTERM.
    int64_t pid = 0;
    ASSERT_TRUE(Attendre([&] { return (pid = PidDuFichier(fichierPid)) > 0; }, kDelaiS)) << fichierPid;
    // Its lines go to the day log, not to the first copy's terminal, nor to
    // the file that stands for what that terminal shows.
    struct stat sortie {};
    ASSERT_EQ(::stat((a.dossier + "/sortie.txt").c_str(), &sortie), 0);
    EXPECT_EQ(tests::DescripteursRetenus(static_cast<pid_t>(pid), a.Terminal(), &sortie), "");
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    EXPECT_EQ(AttendreFin(static_cast<pid_t>(pid), kDelaiS), 0) << a.Journal();
    const std::string fin = a.Journal();
    EXPECT_EQ(Compter(fin, "Frm_Main: Form_Unload: End"), 2u) << fin;
    EXPECT_EQ(Compter(fin, "Restart needed: Launch: "), 1u) << "the new copy restarted again\n" << fin;
    EXPECT_EQ(Compter(fin, "Err:"), 0u) << fin;
    // The launcher ended too.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A launcher that refuses to start the program (its file writable by
// others) says why in the site's day log, where the operator looks, not only
// on a terminal nobody reads at night; its lines come alone there, without
// the day header and the upkeep lines that are the program's.
TEST(RelanceNocturne, UnLanceurQuiRefuseLeDitDansLeJournalDuSite)
{
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 60) * 1000)
        GTEST_SKIP() << "within a minute of midnight";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 23880);
    a.Creer(dir.path().toStdString(), {}, "");
    fs::permissions(a.dossier + "/VN3_Tools_Tandrel", fs::perms::others_write, fs::perm_options::add);

    ASSERT_NO_FATAL_FAILURE(LancerLeLanceurQuiRefuse(a));
    const std::string j = a.Journal();
    EXPECT_EQ(Compter(j, "Err: Frm_Main_Launch: programme non lanc"), 1u) << j;
    EXPECT_EQ(Compter(j, "fichier modifiable par le groupe ou les autres: " + a.dossier + "/VN3_Tools_Tandrel"), 1u)
        << j;
    EXPECT_EQ(Compter(j, "App.ExeName"), 0u) << j;
    EXPECT_EQ(Compter(j, "File_Size:"), 0u) << j;
}

// The launcher's refusal names in the site's day log every path to mend,
// each as the word the operator types: the handbook's "chmod go-w" on the
// words as written mends them all in one night, whatever the names hold (a
// space, a quote, a letter the log's code page lacks).
TEST(RelanceNocturne, LeRefusDuLanceurDonneChaqueCheminEnMotQueLeManuelRepare)
{
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 60) * 1000)
        GTEST_SKIP() << "within a minute of midnight";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString() + "/f s'ite";
    Poste a("A", "127.0.0.2", 23885);
    a.Creer(racine, {}, "");
    // The program file a link to a copy kept elsewhere; the link's folder,
    // the copy and its folder all writable by others.
    const std::string bin = dir.path().toStdString() + "/bin \xC5\x82";
    const std::string programme = a.dossier + "/VN3_Tools_Tandrel";
    fs::create_directories(bin);
    fs::rename(programme, bin + "/VN3_Tools_Tandrel");
    fs::create_symlink(bin + "/VN3_Tools_Tandrel", programme);
    for (const std::string &f : {a.dossier, bin, bin + "/VN3_Tools_Tandrel"})
        fs::permissions(f, fs::perms::others_write, fs::perm_options::add);
    std::optional<tests::UtilisateurDeTest> user;
    if (::geteuid() == 0) {
        user.emplace();
        ASSERT_TRUE(user->Cree()) << "useradd refused to make a user";
    }
    ASSERT_NO_FATAL_FAILURE(LancerLeLanceurQuiRefuse(a, user ? &*user : nullptr, dir.path().toStdString()));
    const std::string j = a.Journal();
    const std::string debut =
        "Err: Frm_Main_Launch: programme non lanc\xC3\xA9: " + platform::text::ShellWord(programme) + ": ";
    const size_t p = j.find(debut);
    ASSERT_NE(p, std::string::npos) << j;
    const std::string refus = j.substr(p + debut.size(), j.find_first_of("\r\n", p) - p - debut.size());
    const auto groupes = tests::GroupesDuRefus(refus);
    ASSERT_EQ(groupes.size(), 2u) << refus;
    EXPECT_EQ(groupes[0].first, "dossier modifiable par le groupe ou les autres") << refus;
    EXPECT_EQ(groupes[1].first, "fichier modifiable par le groupe ou les autres") << refus;
    // The handbook's mend, on the words of the day log as written.
    for (const auto &[raison, mots] : groupes)
        EXPECT_EQ(tests::CommandeDuManuel("chmod go-w", mots), 0) << mots;
    // (The launcher's own check, for the user who runs it.)
    if (!user)
        EXPECT_EQ(platform::system::RefusDeLancement(programme).toStdString(), "");
}

// An ordinary install: umask 002 (folders 775, files 775, the group the
// user's own) and the launcher a link beside the program to a file kept
// elsewhere. The restart runs, and one copy comes back.
TEST(RelanceNocturne, SousUmask002AvecUnLanceurLienLaRelanceSeFaitEtUneCopieRevient)
{
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 120) * 1000)
        GTEST_SKIP() << "within two minutes of midnight";
    if (!tests::GroupeDeTest::AMoiSeul(::getegid()))
        GTEST_SKIP() << "this user's group has other members";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Umask umask(002);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 23890);
    a.Creer(racine, {}, "");
    fs::permissions(a.dossier + "/VN3_Tools_Tandrel", fs::perms::group_write, fs::perm_options::add);
    fs::create_directories(racine + "/bin");
    const std::string options = PreparerRelance(a, racine + "/bin/VN3_Tools_Tandrel_Launcher");
    fs::permissions(racine + "/bin/VN3_Tools_Tandrel_Launcher", fs::perms::group_write, fs::perm_options::add);
    for (const std::string &f : {a.dossier, racine + "/bin", a.dossier + "/VN3_Tools_Tandrel"})
        ASSERT_EQ(fs::status(f).permissions() & fs::perms::group_write, fs::perms::group_write) << f;

    const Menage menage{racine};
    ASSERT_NO_FATAL_FAILURE(DemarrerAvantLaRelance(a, options, racine));
    if (::testing::Test::IsSkipped())
        return;
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 2; }, kDelaiApresLanceurS))
        << a.Journal();
    EXPECT_FALSE(a.EnMarche()) << "the first copy still runs";
    const std::string j = a.Journal();
    size_t p = Apres(j, "Restart needed: Launch: ", 0);
    for (const char *e : {"Fin de VN3_Tools_Tandrel", "/Base=Current", "----- Init: Duration:"}) {
        p = Apres(j, e, p);
        ASSERT_NE(p, std::string::npos) << "\"" << e << "\" missing or out of order\n" << j;
    }
    EXPECT_EQ(Compter(j, "Err:"), 0u) << j;
    // One copy comes back, and stays the only one.
    int64_t pid = 0;
    ASSERT_TRUE(Attendre([&] { return (pid = PidDuFichier(FichierPid(a.dossier + "/"))) > 0; }, kDelaiS));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Copies(a.dossier + "/VN3_Tools_Tandrel"), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    EXPECT_EQ(AttendreFin(static_cast<pid_t>(pid), kDelaiS), 0) << a.Journal();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A program folder that a group with another member than root may change:
// root, which runs no site that another user can change, stays out of it,
// and its line names the folder so that the handbook's "chmod go-w FOLDER"
// mends it as written.
TEST(RelanceNocturne, UnDossierQuUnAutreMembreDuGroupePeutChangerEstRefuseAvecSonChemin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a group needs root";
    const tests::GroupeDeTest groupe({tests::GroupeDeTest::Moi(), "nobody"});
    ASSERT_TRUE(groupe.Cree());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string racine = dir.path().toStdString();
    Poste a("A", "127.0.0.2", 23895);
    a.Creer(racine, {}, "");
    ASSERT_EQ(::chown(a.dossier.c_str(), static_cast<uid_t>(-1), groupe.gid()), 0);
    ASSERT_EQ(::chmod(a.dossier.c_str(), 0775), 0);

    QProcess root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    root.setProcessEnvironment(env);
    root.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel"), {});
    ASSERT_TRUE(root.waitForFinished(kDelaiS * 1000));
    EXPECT_NE(root.exitCode(), 0);
    const std::string debut = "Err: Instance: this copy, started by root, stops: root runs only a site that is wholly "
                              "its own, which no other user can change, and the members of group " +
                              groupe.nom() + " (gid " + std::to_string(groupe.gid()) + ") may change ";
    const std::string sortie = root.readAllStandardError().toStdString();
    ASSERT_EQ(sortie.rfind(debut, 0), 0u) << sortie;
    const std::string fin = "; make it root's alone\n";
    ASSERT_GT(sortie.size(), debut.size() + fin.size()) << sortie;
    const std::string chemin = sortie.substr(debut.size(), sortie.size() - debut.size() - fin.size());
    EXPECT_EQ(chemin, a.dossier);
    // The handbook's mend, on the path of the line.
    EXPECT_EQ(QProcess::execute("chmod", {"go-w", QString::fromStdString(chemin)}), 0);
    ASSERT_TRUE(a.DemarrerEtAttendre(kDelaiS)) << a.Journal();
    EXPECT_EQ(a.Arreter(), 0);
}
