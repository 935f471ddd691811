// The nightly restart from the built program: the launcher as the build puts
// it beside the program, the option ticked, a restart time a few seconds
// after the start and short waits of the launcher. The day log shows the
// restart, the unload and a second start-up given "/Base=Current"; the new
// copy, found through its pid file, then stops cleanly.
#include "Poste.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

constexpr int kDelaiS = 90;
// The restart time after the program is started: its start-up must be over
// (the first tick of a run at or after that time does not restart). A run
// whose start-up ate the whole advance proves nothing: it is stopped and
// done again with the next one.
constexpr int kAvancesS[] = {6, 20, 60};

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

// A failed run leaves nothing behind: every process of this site's program
// or launcher is ended, over some seconds after a failure, so that a copy a
// launcher still waiting starts meanwhile goes too.
struct Menage {
    std::string dossier;
    ~Menage()
    {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(::testing::Test::HasFailure() ? 8 : 0);
        do {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator("/proc", ec)) {
                const std::string nom = e.path().filename().string();
                if (nom.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::error_code lu;
                if (fs::read_symlink(e.path() / "exe", lu).string().rfind(dossier + "/", 0) != 0)
                    continue;
                const pid_t pid = static_cast<pid_t>(std::stol(nom));
                if (::kill(pid, SIGKILL) == 0)
                    ::waitpid(pid, nullptr, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < fin);
    }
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
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel";
    fs::create_directories(reglages);
    // The launcher's waits, shortened, still leave the closing copy the time
    // of its unload.
    ASSERT_TRUE(platform::ini::WriteValue(reglages + "/VN3_Tools_Tandrel_Launcher.Ini", "Launcher",
                                          "AttenteAvantArret", "3000"));
    ASSERT_TRUE(platform::ini::WriteValue(reglages + "/VN3_Tools_Tandrel_Launcher.Ini", "Launcher",
                                          "AttenteAvantLancement", "1000"));
    // Box 12, "Relancer le programme toutes les nuits", ticked.
    const std::string options = a.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    ASSERT_TRUE(platform::ini::WriteValue(options, "General", "Settings_00", "0|0|0|0|0|0|1|0|0|0|1|1|1|"));

    const std::string fichierPid = FichierPid(a.dossier + "/");
    const Menage menage{a.dossier};
    for (const int avance : kAvancesS) {
        const QTime heure = QTime::currentTime().addSecs(avance);
        if (heure < QTime::currentTime())
            GTEST_SKIP() << "the restart time would fall after midnight";
        ASSERT_TRUE(platform::ini::WriteValue(options, "General", "HeureRelanceNocturne",
                                              heure.toString("HH:mm:ss").toStdString()));
        a.Demarrer();
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 1; }, kDelaiS))
            << a.Journal();
        // Its first tick comes within a second of the end of its start-up.
        if (QTime::currentTime() < heure.addSecs(-1))
            break;
        ASSERT_NE(avance, kAvancesS[std::size(kAvancesS) - 1]) << "every start-up ate its advance";
        // Whatever that run began (a restart, a launcher) goes with it.
        a.Tuer();
        { const Menage balayage{a.dossier}; }
        fs::remove(fichierPid);
        fs::remove(a.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" +
                   QDate::currentDate().toString("yyyyMMdd").toStdString() + ".Log");
    }
    ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 2; }, kDelaiS)) << a.Journal();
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

// A launcher that refuses to start the program (its file writable by the
// group) says why in the site's day log, where the operator looks, not only
// on a terminal nobody reads at night.
TEST(RelanceNocturne, UnLanceurQuiRefuseLeDitDansLeJournalDuSite)
{
    if (QTime::currentTime().msecsSinceStartOfDay() > (24 * 3600 - 60) * 1000)
        GTEST_SKIP() << "within a minute of midnight";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste a("A", "127.0.0.2", 23880);
    a.Creer(dir.path().toStdString(), {}, "");
    fs::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini";
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantArret", "0"));
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantLancement", "0"));
    fs::permissions(a.dossier + "/VN3_Tools_Tandrel", fs::perms::group_write, fs::perm_options::add);

    QProcess lanceur;
    lanceur.setProcessChannelMode(QProcess::ForwardedChannels);
    lanceur.start(QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel_Launcher"), {});
    ASSERT_TRUE(lanceur.waitForFinished(kDelaiS * 1000));
    EXPECT_EQ(lanceur.exitCode(), 1);
    const std::string j = a.Journal();
    EXPECT_EQ(Compter(j, "Err: Frm_Main_Launch: programme non lanc"), 1u) << j;
    EXPECT_EQ(Compter(j, "fichier modifiable par le groupe ou les autres"), 1u) << j;
}
