#pragma once
// The nightly restart around a real program: its launcher put beside it,
// a restart time just after the start-up, and a failed run's processes
// swept away.
#include "Poste.h"

#include "foundation/FichierPid.h"
#include "platform/ini/Ini.h"
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"

#include <QDate>
#include <QProcess>
#include <QTime>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// The restart time after the program is started: its first tick must come
// before it (the first tick of a run at or after that time does not
// restart).
inline constexpr int kAvancesS[] = {6, 20, 60};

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
            for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
                const std::string nom = e.path().filename().string();
                if (nom.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::error_code lu;
                if (std::filesystem::read_symlink(e.path() / "exe", lu).string().rfind(dossier + "/", 0) != 0)
                    continue;
                const pid_t pid = static_cast<pid_t>(std::stol(nom));
                if (::kill(pid, SIGKILL) == 0)
                    ::waitpid(pid, nullptr, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < fin);
    }
};

// The launcher beside A's program (LANCEUR: where it is put, a link in
// its place when not there), its waits those of the tests (the closing
// copy is left the time of its unload), box 12 "Relancer le programme
// toutes les nuits" ticked. Answers the options file.
inline std::string PreparerRelance(const Poste &a, const std::string &lanceur)
{
    const std::string beside = a.dossier + "/VN3_Tools_Tandrel_Launcher";
    std::filesystem::copy_file(TANDREL_LANCEUR, lanceur);
    if (lanceur != beside)
        std::filesystem::create_symlink(lanceur, beside);
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel";
    std::filesystem::create_directories(reglages);
    EXPECT_TRUE(platform::ini::WriteValue(reglages + "/VN3_Tools_Tandrel_Launcher.Ini", "Launcher",
                                          "AttenteAvantArret", std::to_string(kAttenteDuLanceurMs)));
    EXPECT_TRUE(platform::ini::WriteValue(reglages + "/VN3_Tools_Tandrel_Launcher.Ini", "Launcher",
                                          "AttenteAvantLancement", "1000"));
    const std::string options = a.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    EXPECT_TRUE(platform::ini::WriteValue(options, "General", "Settings_00", "0|0|0|0|0|0|1|0|0|0|1|1|1|"));
    return options;
}

// The time of the copy's first tick after its start-up, as its day log
// gives it: the first worker chosen (the start-up raised the flag of
// header expansion), no later than the tick that decides whether today's
// restart is still to come. Invalid until that line is written.
inline QTime PremierTop(const std::string &journal)
{
    const size_t init = journal.rfind("----- Init: Duration:");
    const size_t p = init == std::string::npos ? init : journal.find("Timer01s: PbBLaunchTimer_0", init);
    if (p == std::string::npos)
        return {};
    const size_t debut = journal.rfind('\n', p) + 1;
    return QTime::fromString(QString::fromStdString(journal.substr(debut, 8)), "HH:mm:ss");
}

// Starts A with its restart time a few seconds after the end of its
// start-up. A run whose first tick, as the copy logs it, came at or after
// that time proves nothing (that tick marks the day as done): it is
// stopped (with whatever it began) and done again with the next advance.
// RETENU: the first run is held (stopped) from the end of its start-up
// until its restart time has passed, as a late first tick would be.
inline void DemarrerAvantLaRelance(Poste &a, const std::string &options, const std::string &racine,
                                   bool retenu = false)
{
    for (const int avance : kAvancesS) {
        // Whole seconds, as the options file holds it and the copy compares
        // it: a first tick in the same second already marks the day as done.
        const QTime maintenant = QTime::currentTime().addSecs(avance);
        const QTime heure(maintenant.hour(), maintenant.minute(), maintenant.second());
        if (heure < QTime::currentTime())
            GTEST_SKIP() << "the restart time would fall after midnight";
        ASSERT_TRUE(platform::ini::WriteValue(options, "General", "HeureRelanceNocturne",
                                              heure.toString("HH:mm:ss").toStdString()));
        a.Demarrer();
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") >= 1; }, kDelaiS))
            << a.Journal();
        if (retenu && avance == kAvancesS[0]) {
            ASSERT_EQ(::kill(a.Pid(), SIGSTOP), 0);
            while (QTime::currentTime() <= heure.addSecs(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(::kill(a.Pid(), SIGCONT), 0);
        }
        QTime top;
        ASSERT_TRUE(Attendre([&] { return (top = PremierTop(a.Journal())).isValid(); }, kDelaiS)) << a.Journal();
        if (top < heure)
            return;
        ASSERT_NE(avance, kAvancesS[std::size(kAvancesS) - 1]) << "every first tick came after its restart time";
        a.Tuer();
        { const Menage balayage{racine}; }
        std::filesystem::remove(FichierPid(a.dossier + "/"));
        std::filesystem::remove(a.dossier + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" +
                   QDate::currentDate().toString("yyyyMMdd").toStdString() + ".Log");
    }
}

// Starts the launcher put beside A's program, without its waits, and
// waits for its end: it refuses to start the program.
// The launcher runs as the test's process, or as USER (a root test hands
// the site to an ordinary user: root itself runs no site that others may
// change).
inline void LancerLeLanceurQuiRefuse(const Poste &a, const tests::UtilisateurDeTest *user = nullptr,
                              const std::string &racine = {})
{
    std::filesystem::copy_file(TANDREL_LANCEUR, a.dossier + "/VN3_Tools_Tandrel_Launcher");
    const std::string reglages = a.dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini";
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantArret", "0"));
    ASSERT_TRUE(platform::ini::WriteValue(reglages, "Launcher", "AttenteAvantLancement", "0"));
    if (user) {
        ASSERT_TRUE(tests::OuvrirAuxComptes(racine, {user->uid()}));
        for (const auto &e : std::filesystem::recursive_directory_iterator(racine))
            ::lchown(e.path().c_str(), user->uid(), user->gid());
        EXPECT_EQ(tests::CheminsDAutrui(racine, {user->uid()}), std::vector<std::string>{});
    }
    QProcess lanceur;
    lanceur.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString programme = QString::fromStdString(a.dossier + "/VN3_Tools_Tandrel_Launcher");
    if (user)
        lanceur.start("setpriv", {QStringLiteral("--reuid=%1").arg(user->uid()), QStringLiteral("--regid=%1").arg(user->gid()),
                                  "--clear-groups", programme});
    else
        lanceur.start(programme, {});
    ASSERT_TRUE(lanceur.waitForFinished(kDelaiS * 1000));
    EXPECT_EQ(lanceur.exitCode(), 1);
}

} // namespace e2e
