// run.sh and test.sh in a copy of the checkout's scripts, with cmake and
// ctest replaced by stand-ins that note their arguments: the configure step
// runs only when build/ needs it, and JOBS limits the parallel jobs. Where
// the program's own behaviour is the point, the stand-in build puts the
// program the build made.
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/LimiteDAttente.h"
#include "tests/common/TerminalDeTest.h"
#include "tests/mainwindow/ProgrammeLance.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace {

class RunBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + "/checkout";
        lay(root_);
        // The stand-in program notes the runtime folder it was given.
        script(dir_.path() + "/program", "echo \"runtime $XDG_RUNTIME_DIR\" >> \"$CALLS\"\n");
        // The stand-in cmake makes what a configure and a build leave; a
        // site beside the program keeps run.sh from making the sample one.
        script(dir_.path() + "/bin/cmake", "echo \"cmake $*\" >> \"$CALLS\"\n"
                                           "case \"$1\" in\n"
                                           "--preset) mkdir -p build/mainwindow/Settings\n"
                                           "  echo \"CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd)\" > build/CMakeCache.txt\n"
                                           "  : > build/build.ninja ;;\n"
                                           "--build) cp \"" + dir_.path().toUtf8() + "/program\" build/mainwindow/VN3_Tools_Tandrel ;;\n"
                                           "esac\n");
        script(dir_.path() + "/bin/ctest", "echo \"ctest $*\" >> \"$CALLS\"\n");
    }

    // The checkout's scripts in ROOT, with stand-ins that build nothing.
    void lay(const QString &root)
    {
        ASSERT_TRUE(QDir().mkpath(root + "/scripts"));
        for (const char *f : {"run.sh", "test.sh", "CMakePresets.json", "scripts/configure.sh", "scripts/sample-site.sh",
                              "scripts/folders.sh"})
            ASSERT_TRUE(QFile::copy(QString(TANDREL_SOURCE_DIR) + "/" + f, root + "/" + f)) << f;
        script(root + "/scripts/install-deps.sh", "exit 0\n");
        script(root + "/scripts/fuzz.sh", "exit 0\n");
    }

    void script(const QString &path, const QByteArray &body)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Gives PATH and all in it to UID and GID.
    static bool give(const QString &path, uid_t uid, gid_t gid)
    {
        bool given = true;
        for (const auto &e : std::filesystem::recursive_directory_iterator(path.toStdString()))
            given = ::lchown(e.path().c_str(), uid, gid) == 0 && given;
        return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0 && given;
    }

    // Runs the checkout's script; answers its exit code.
    int run(const QString &name, const QString &jobs = {}, const QString &runtime = {}, QString checkout = {},
            const QStringList &arguments = {})
    {
        if (checkout.isNull())
            checkout = root_;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", dir_.path() + "/bin:" + env.value("PATH"));
        env.insert("CALLS", dir_.path() + "/calls");
        env.remove("JOBS");
        if (!jobs.isNull())
            env.insert("JOBS", jobs);
        env.remove("XDG_RUNTIME_DIR");
        if (!runtime.isNull())
            env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess p;
        p.setProcessEnvironment(env);
        if (as_.isEmpty())
            p.start(checkout + "/" + name, arguments);
        else
            p.start(as_[0], as_.mid(1) + QStringList{checkout + "/" + name} + arguments);
        if (!p.waitForFinished(tests::kLimiteDAttenteMs))
            return -1;
        stderr_ = p.readAllStandardError();
        stdout_ = p.readAllStandardOutput();
        return p.exitCode();
    }

    // The stand-ins' calls so far, and forgets them.
    QStringList calls()
    {
        QFile f(dir_.path() + "/calls");
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        f.remove();
        return lines;
    }

    static int count(const QStringList &lines, const QString &start)
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(start);
        return n;
    }

    QTemporaryDir dir_;
    QString root_;
    QByteArray stderr_;
    QByteArray stdout_;
    // The command that runs the scripts as another user, when not empty.
    QStringList as_;
};

TEST_F(RunBuild, RunConfiguresOnlyWhenTheBuildFolderNeedsIt)
{
    ASSERT_EQ(run("run.sh"), 0) << stderr_.toStdString();
    EXPECT_EQ(count(calls(), "cmake --preset default"), 1);
    ASSERT_EQ(run("run.sh"), 0) << stderr_.toStdString();
    QStringList second = calls();
    EXPECT_EQ(count(second, "cmake --preset"), 0) << second.join('\n').toStdString();
    EXPECT_EQ(count(second, "cmake --build --preset default"), 1);

    // Presets newer than the configuration, or a build folder without its
    // build file, make it stale.
    QFile presets(root_ + "/CMakePresets.json");
    ASSERT_TRUE(presets.open(QIODevice::ReadWrite));
    presets.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    presets.close();
    ASSERT_EQ(run("run.sh"), 0);
    EXPECT_EQ(count(calls(), "cmake --preset default"), 1);
    ASSERT_TRUE(QFile::remove(root_ + "/build/build.ninja"));
    ASSERT_EQ(run("test.sh"), 0);
    EXPECT_EQ(count(calls(), "cmake --preset default"), 1);
}

TEST_F(RunBuild, JobsLimitsTheBuildAndTheTests)
{
    const struct {
        const char *script;
        QString jobs;
        QStringList expected;
    } cases[] = {
        {"run.sh", "2", {"cmake --build --preset default -j 2"}},
        {"test.sh", "3", {"cmake --build --preset default -j 3", "ctest --preset default -j 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(run(c.script, c.jobs), 0) << stderr_.toStdString();
        const QStringList lines = calls();
        for (const QString &e : c.expected)
            EXPECT_EQ(count(lines, e), 1) << lines.join('\n').toStdString();
    }
    // Not a number: refused before anything is built.
    EXPECT_NE(run("test.sh", "many"), 0);
    EXPECT_EQ(count(calls(), "cmake --build"), 0);
    EXPECT_TRUE(stderr_.contains("JOBS")) << stderr_.toStdString();
}

// Without a session's runtime folder the program gets one of its own beside
// the build, readable by its owner only; a session's is left as it is.
TEST_F(RunBuild, RunGivesTheProgramAPrivateRuntimeFolder)
{
    ASSERT_EQ(run("run.sh"), 0) << stderr_.toStdString();
    const QString own = root_ + "/build/runtime";
    EXPECT_EQ(count(calls(), "runtime " + own), 1);
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFileDevice::Permissions());

    ASSERT_EQ(run("run.sh", {}, dir_.path()), 0) << stderr_.toStdString();
    EXPECT_EQ(count(calls(), "runtime " + dir_.path()), 1);
}

// test.sh runs root's tests in a network of their own, with its loopback
// up. A user's would be in a user namespace, where root's folders show as
// nobody's, and where root can make none: one line says so, and the tests
// run in the computer's network.
TEST_F(RunBuild, TestRunsRootsTestsInANetworkOfTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and useradd";
    if (QProcess::execute("unshare", {"-n", "true"}) != 0)
        GTEST_SKIP() << "this computer makes no network namespace";
    const std::string ici = std::filesystem::read_symlink("/proc/self/ns/net").string();
    // The stand-in ctest notes its network, its user and its loopback.
    script(dir_.path() + "/bin/ctest", "echo \"ctest $(readlink /proc/self/ns/net) $(id -u) $(ip -o link show lo | "
                                       "grep -c '<LOOPBACK,UP')\" >> \"$CALLS\"\n");
    std::unique_ptr<tests::UtilisateurDeTest> utilisateur;
    const std::string debut = "test.sh: the tests run in the computer's network, where other users may meet their ports: ";
    const struct {
        const char *who;
        bool user = false;
        bool noUnshare = false;
        // The line said; none when the tests run in a network of their own.
        std::string err;
    } cases[] = {
        {"root"},
        {"root on a computer that makes none", false, true,
         debut + "no network of their own here (unshare: unshare failed: Operation not permitted)\n"},
        // Last: the checkout is then that user's.
        {"an ordinary user", true, false,
         debut + "only root makes one (a user's, in a user namespace, shows root's folders as nobody's)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        uid_t uid = 0;
        if (c.user) {
            utilisateur = std::make_unique<tests::UtilisateurDeTest>();
            if (!utilisateur->Cree())
                GTEST_SKIP() << "useradd refused to make a user";
            uid = utilisateur->uid();
            ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
            ASSERT_TRUE(give(dir_.path(), uid, utilisateur->gid()));
            as_ = QStringList{"/usr/bin/setpriv", "--reuid", QString::number(uid), "--regid",
                              QString::number(utilisateur->gid()), "--clear-groups", "--"};
        }
        const QString unshare = dir_.path() + "/bin/unshare";
        if (c.noUnshare)
            script(unshare, "echo 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n");
        ASSERT_EQ(run("test.sh"), 0) << stderr_.toStdString();
        as_.clear();
        QFile::remove(unshare);
        QStringList ctest;
        for (const QString &l : calls())
            if (l.startsWith("ctest "))
                ctest << l;
        ASSERT_EQ(ctest.size(), 1) << stderr_.toStdString();
        const QStringList mots = ctest[0].split(' ');
        ASSERT_EQ(mots.size(), 4) << ctest[0].toStdString();
        std::vector<std::string> vu;
        for (const QString &m : mots)
            vu.push_back(m.toStdString());
        EXPECT_EQ(stderr_.toStdString(), c.err);
        EXPECT_EQ(vu[2], std::to_string(uid));
        if (!c.err.empty()) {
            EXPECT_EQ(vu[1], ici);
            continue;
        }
        EXPECT_NE(vu[1], ici);
        EXPECT_EQ(vu[3], "1") << "the loopback is down";
    }
}

// `./run.sh` with no display to open: the program itself chooses Qt's
// offscreen platform and says so once in the site's day log, as it does
// started any other way. The program is the one the build made, beside a
// sample site.
TEST_F(RunBuild, RunWithoutADisplayLetsTheProgramSayItRunsWithoutWindows)
{
    const QString prog = root_ + "/build/mainwindow";
    ProgrammeSurSiteExemple(prog);
    if (HasFatalFailure())
        return;
    Ecoutes(prog, "127.0.0.2", 22976, 22977);
    ASSERT_TRUE(QFile::remove(dir_.path() + "/program"));
    ASSERT_TRUE(QFile::copy(prog + "/VN3_Tools_Tandrel", dir_.path() + "/program"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "JOBS", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(v));
    env.insert("PATH", dir_.path() + "/bin:" + env.value("PATH"));
    env.insert("CALLS", dir_.path() + "/calls");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(root_ + "/run.sh", {});
    ASSERT_TRUE(p.waitForStarted());
    const std::string ligne =
        "main: no display is set (DISPLAY, WAYLAND_DISPLAY): the program runs without windows, on Qt's offscreen platform";
    std::vector<std::string> lines;
    for (int i = 0; i < 1200 && !Has(lines, "----- Init: Duration"); ++i) {
        ASSERT_FALSE(p.waitForFinished(100)) << p.readAllStandardError().toStdString();
        lines = LogLines(LogDuJour(prog));
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    lines = LogLines(LogDuJour(prog));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(ligne) != l.npos; }),
              1)
        << LinesWith(lines, "main:");
}

// `./run.sh` on a site whose settings folder Settings/VN3_Tools_Tandrel/ is
// missing: the program it starts stops at once, with its line in the log
// beside the program, and that is the day log run.sh names. The program is
// the one the build made.
TEST_F(RunBuild, RunNamesTheDayLogOfAProgramWithoutItsSettingsFolder)
{
    const QString site = root_ + "/site";
    ProgrammeSurSiteExemple(site);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QFile::remove(dir_.path() + "/program"));
    ASSERT_TRUE(QFile::rename(site + "/VN3_Tools_Tandrel", dir_.path() + "/program"));
    ASSERT_TRUE(QDir().mkpath(root_ + "/build/mainwindow"));
    ASSERT_TRUE(QFile::link(site + "/Settings", root_ + "/build/mainwindow/Settings"));
    ASSERT_TRUE(QDir().rename(site + "/Settings/VN3_Tools_Tandrel", site + "/Settings/VN3_Tools_Tandrel.gone"));
    const QString jour = QDate::currentDate().toString("yyyyMMdd");
    EXPECT_EQ(run("run.sh"), 1) << stderr_.toStdString();
    const QString sortie = QString::fromUtf8(stdout_);
    const QString annonce = "; its day log is ";
    ASSERT_TRUE(sortie.contains(annonce)) << sortie.toStdString();
    const QString log = sortie.mid(sortie.lastIndexOf(annonce) + annonce.size()).section('\n', 0, 0);
    // The day may turn during the run.
    if (QDate::currentDate().toString("yyyyMMdd") != jour)
        return;
    EXPECT_TRUE(Has(LogLines(log), "Err: Frm_Main:Form_Load: settings folder not found: "))
        << sortie.toStdString() << stderr_.toStdString();
}

// Every file under FOLDER, links as their targets, with its content.
std::map<std::string, std::string> WhatItHolds(const QString &folder)
{
    std::map<std::string, std::string> held;
    if (!QFileInfo::exists(folder))
        return held;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder.toStdString())) {
        if (e.is_symlink()) {
            held[e.path().string()] = "-> " + std::filesystem::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            QFile f(QString::fromStdString(e.path().string()));
            held[e.path().string()] = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(unreadable)";
        } else {
            held[e.path().string()] = "(folder)";
        }
    }
    return held;
}

// run.sh makes the sample site only where there is none: a site that lost
// its settings, or a link to a site that is not there, stops it with a line
// saying what is there and what to do, and no file of it changes.
// sample-site.sh adds only what is missing.
TEST_F(RunBuild, RunAndTheSampleSiteKeepEveryFileOfASiteThatIsThere)
{
    // A configured build that has no settings folder beside the program.
    script(dir_.path() + "/bin/cmake", "case \"$1\" in\n"
                                       "--preset) mkdir -p build/mainwindow\n"
                                       "  echo \"CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd)\" > build/CMakeCache.txt\n"
                                       "  : > build/build.ninja ;;\n"
                                       "--build) cp \"" + dir_.path().toUtf8() + "/program\" build/mainwindow/VN3_Tools_Tandrel ;;\n"
                                       "esac\n");
    const QString options = "/site/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    enum class Avant { Rien, SettingsDeplace, LienAilleurs, ConfigSupprime, SiteLa };
    const QString demarre = "run.sh: starting the program (CHECKOUT/build/mainwindow/VN3_Tools_Tandrel) on the "
                            "sample site in CHECKOUT/site; its day log is "
                            "CHECKOUT/site/C/Vemmet/Histo_VN3_Tools_Tandrel/DAY.Log\n";
    const struct {
        const char *what;
        Avant avant;
        const char *script;
        int status;
        // What it says, CHECKOUT standing for the checkout's path, DAY for today.
        QString err;
        QString out;
        // TANDREL_SITE_ADDRESS, when given.
        const char *adresse = nullptr;
    } cases[] = {
        {"no site yet: the sample one is made", Avant::Rien, "run.sh", 0,
         "sample-site.sh: no record manager command given; the data files are not made\n",
         "Sample site created in CHECKOUT/site\n" + demarre, "127.0.0.5"},
        {"a site that is there, with an address for a new one", Avant::SiteLa, "run.sh", 0, "",
         "run.sh: the sample site in CHECKOUT/site is there already: TANDREL_SITE_ADDRESS, TANDREL_SITE_LOCAL_PORT "
         "and TANDREL_SITE_REMOTE_PORT serve only to make a new one (move CHECKOUT/site away first); change its "
         "listeners in \"Fichier / Options...\", page \"P\u00e9riph\u00e9riques divers\", \"R\u00e9seau / UDP / "
         "R\u00e9ception\", or, without a window, stop the program and set in CHECKOUT" + options +
         " the address and the port (the 3rd and 4th fields) of Settings_00 in [Periph_UDP_In_Local] "
         "(TANDREL_SITE_LOCAL_PORT) and in [Periph_UDP_In_Distant] (TANDREL_SITE_REMOTE_PORT), then start it "
         "again\n" + demarre, "127.0.0.5"},
        {"a site that is there", Avant::SiteLa, "run.sh", 0, "", demarre},
        {"a site whose Settings folder was moved away", Avant::SettingsDeplace, "run.sh", 1,
         "run.sh: site/ holds a site with no Settings/VN3_Config.ini: put its Settings folder back, or move site/ away "
         "to make a new sample site\n", {}},
        {"a link to another site that is not there", Avant::LienAilleurs, "run.sh", 1,
         "run.sh: build/mainwindow/Settings leads to CHECKOUT/elsewhere/Settings, which is not there: put that site "
         "back, or remove the link to run on the sample site in site/\n", {}},
        {"sample-site.sh on a site that lost its VN3_Config.ini", Avant::ConfigSupprime, "scripts/sample-site.sh", 0,
         "sample-site.sh: no record manager command given; the data files are not made\n"
         "sample-site.sh: CHECKOUT/site/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini is there already: kept as it is\n"
         "sample-site.sh: CHECKOUT/site/C/Brennick/Vorlane/Config/VN3_Systeme.ini is there already: kept as it is\n"
         "sample-site.sh: CHECKOUT/site/C/Brennick/Vorlane/Config/QZ_SYS.ini is there already: kept as it is\n"
         "sample-site.sh: CHECKOUT" + options + " is there already: kept as it is\n",
         "Sample site completed in CHECKOUT/site: only what was missing was made\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString checkout = QFileInfo(dir_.path()).canonicalFilePath() + "/checkout-" + QString::number(n++);
        lay(checkout);
        const QString site = checkout + "/site";
        const QString lien = checkout + "/build/mainwindow/Settings";
        ASSERT_TRUE(QDir().mkpath(checkout + "/build/mainwindow"));
        if (c.avant != Avant::Rien && c.avant != Avant::LienAilleurs) {
            // A site made by an earlier run, whose options were saved since.
            ASSERT_EQ(run("scripts/sample-site.sh", {}, {}, checkout, {site}), 0) << stderr_.toStdString();
            QFile f(checkout + options);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("[Periph_UDP_Out]\r\nSettings_00=1|0|127.0.0.3|1200|01>01|Poste B\r\n");
            f.close();
            ASSERT_TRUE(QFile::link(site + "/Settings", lien));
        }
        if (c.avant == Avant::SettingsDeplace)
            ASSERT_TRUE(QDir().rename(site + "/Settings", site + "/Settings.gone"));
        if (c.avant == Avant::LienAilleurs)
            ASSERT_TRUE(QFile::link(checkout + "/elsewhere/Settings", lien));
        if (c.avant == Avant::ConfigSupprime)
            ASSERT_TRUE(QFile::remove(site + "/Settings/VN3_Config.ini"));
        auto avant = WhatItHolds(checkout + "/site");
        const QString lienAvant = QFileInfo(lien).symLinkTarget();

        if (c.adresse)
            qputenv("TANDREL_SITE_ADDRESS", c.adresse);
        const QString jour = QDate::currentDate().toString("yyyyMMdd");
        EXPECT_EQ(run(c.script, {}, {}, checkout, c.avant == Avant::ConfigSupprime ? QStringList{site} : QStringList{}),
                  c.status);
        qunsetenv("TANDREL_SITE_ADDRESS");
        EXPECT_EQ(stderr_.toStdString(), QString(c.err).replace("CHECKOUT", checkout).toStdString());
        // The day may turn during the run.
        if (!c.out.isNull() && QDate::currentDate().toString("yyyyMMdd") == jour)
            EXPECT_EQ(stdout_.toStdString(),
                      QString(c.out).replace("CHECKOUT", checkout).replace("DAY", jour).toStdString());
        auto apres = WhatItHolds(checkout + "/site");
        if (c.avant == Avant::Rien) {
            EXPECT_TRUE(QFileInfo::exists(site + "/Settings/VN3_Config.ini"));
            EXPECT_EQ(QFileInfo(lien).symLinkTarget(), site + "/Settings");
            continue;
        }
        if (c.avant == Avant::ConfigSupprime) {
            // The one file missing is made, and nothing else.
            const std::string config = (site + "/Settings/VN3_Config.ini").toStdString();
            EXPECT_EQ(apres.erase(config), 1u);
        }
        EXPECT_EQ(apres, avant);
        EXPECT_EQ(QFileInfo(lien).symLinkTarget(), lienAvant);
    }
}

// `./run.sh` by root, from a terminal of its own, in a checkout that an
// ordinary user owns: it stays out with one line that names the user, for
// that user to run it from a login of its own; nothing of the checkout
// runs, as root or as the user, and no build/ is made.
TEST_F(RunBuild, RootRunsNothingInAUsersCheckout)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and useradd";
    const tests::UtilisateurDeTest utilisateur;
    if (!utilisateur.Cree())
        GTEST_SKIP() << "useradd refused to make a user";
    const QString ran = dir_.path() + "/ran";
    script(root_ + "/scripts/install-deps.sh", "id -u >> " + ran.toUtf8() + "\nexit 0\n");
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_TRUE(give(dir_.path(), utilisateur.uid(), utilisateur.gid()));
    QTemporaryDir rootsOwn;
    ASSERT_TRUE(rootsOwn.isValid());
    const std::string prive = rootsOwn.path().toStdString();
    ASSERT_EQ(::chmod(prive.c_str(), 0700), 0);
    const std::vector<std::string> env{"PATH=" + dir_.path().toStdString() + "/bin:" +
                                       qEnvironmentVariable("PATH").toStdString()};
    tests::TerminalDeTest terminal(prive, {root_.toStdString() + "/run.sh"}, env);
    ASSERT_TRUE(terminal.Ouvert());
    terminal.Attendre(" there\r\n", tests::kLimiteDAttenteS);
    const int fin = terminal.Fin(tests::kLimiteDAttenteS);
    EXPECT_TRUE(WIFEXITED(fin) && WEXITSTATUS(fin) == 1) << fin << ": " << terminal.Vu();
    const std::string qui = "user " + utilisateur.nom() + " (uid " + std::to_string(utilisateur.uid()) + ")";
    EXPECT_EQ(terminal.Vu(), "run.sh: root runs nothing of a checkout that another user can change, and " +
                                 root_.toStdString() + " belongs to " + qui + "; the checkout is " + qui +
                                 "'s: log in as that user and run ./run.sh there\r\n");
    EXPECT_FALSE(QFile::exists(ran)) << "install-deps.sh ran";
    EXPECT_FALSE(QFileInfo::exists(root_ + "/build"));
    EXPECT_EQ(calls(), QStringList());
    EXPECT_EQ(tests::LancerCommande({"pgrep", "-u", utilisateur.nom()}), 1) << "a process of the user runs";
}

// A checkout that another user can change is that user's code: root's
// run.sh and test.sh run nothing of it as root, whatever lets the other
// user change it, and say what, naming whose it is. Its install-deps.sh
// notes who runs it in a folder of root's alone.
TEST_F(RunBuild, RootRunsNothingOfACheckoutThatAnotherUserCanChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and useradd";
    const tests::UtilisateurDeTest utilisateur;
    if (!utilisateur.Cree())
        GTEST_SKIP() << "useradd refused to make a user";
    const tests::GroupeDeTest groupe({utilisateur.nom()});
    if (!groupe.Cree())
        GTEST_SKIP() << "groupadd refused to make a group";
    const uid_t uid = utilisateur.uid();
    const gid_t gid = utilisateur.gid();
    const std::string qui = "user " + utilisateur.nom() + " (uid " + std::to_string(uid) + ")";
    QTemporaryDir rootsOwn;
    ASSERT_TRUE(rootsOwn.isValid());
    const QString asRoot = rootsOwn.path() + "/ran-as-root";
    const auto donner = [&](const QString &path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0);
    };
    const struct {
        const char *what;
        std::function<void(const QString &parent, const QString &checkout)> lay;
        // The fault the line names, PARENT and CHECKOUT standing for their paths.
        std::string fault;
        bool usersOwn = false;
    } cases[] = {
        {"root's checkout whose scripts folder is the user's",
         [&](const QString &, const QString &checkout) {
             donner(checkout + "/scripts");
             donner(checkout + "/scripts/install-deps.sh");
         },
         "CHECKOUT/scripts belongs to " + qui},
        {"root's checkout whose install-deps.sh any user may change",
         [&](const QString &, const QString &checkout) {
             ASSERT_EQ(::chmod(QFile::encodeName(checkout + "/scripts/install-deps.sh").constData(), 0777), 0);
         },
         "any user may change CHECKOUT/scripts/install-deps.sh"},
        {"root's checkout whose scripts folder a group of the user's may change",
         [&](const QString &, const QString &checkout) {
             const QByteArray scripts = QFile::encodeName(checkout + "/scripts");
             ASSERT_EQ(::lchown(scripts.constData(), 0, groupe.gid()), 0);
             ASSERT_EQ(::chmod(scripts.constData(), 0775), 0);
         },
         "the members of group " + groupe.nom() + " (gid " + std::to_string(groupe.gid()) +
             ") may change CHECKOUT/scripts"},
        {"root's checkout in a folder of the user's",
         [&](const QString &parent, const QString &) { donner(parent); },
         "PARENT belongs to " + qui},
        {"a checkout of the user's",
         [&](const QString &parent, const QString &) { ASSERT_TRUE(give(parent, uid, gid)); },
         "CHECKOUT belongs to " + qui, true},
        // Cloned under a folder whose default ACL lets the user write, then
        // made root's alone as far as modes go: what is made in it (build/)
        // would still take the user's entry.
        {"root's checkout under a folder with a default ACL of the user's, after chmod -R go-w",
         [&](const QString &parent, const QString &checkout) {
             ASSERT_TRUE(tests::AjouterACL(parent.toStdString(), tests::EntreeACL::Utilisateur, uid, 7, true));
             const QString vieux = checkout + ".vieux";
             ASSERT_TRUE(QDir().rename(checkout, vieux));
             ASSERT_EQ(QProcess::execute("cp", {"-R", vieux, checkout}), 0);
             ASSERT_TRUE(QDir(vieux).removeRecursively());
             ASSERT_EQ(QProcess::execute("chmod", {"-R", "go-w", checkout}), 0);
         },
         // The checkout took the entry as its own default ACL.
         qui + " may change CHECKOUT"},
        {"root's checkout whose scripts folder has a default ACL of a group of the user's",
         [&](const QString &, const QString &checkout) {
             ASSERT_TRUE(tests::AjouterACL((checkout + "/scripts").toStdString(), tests::EntreeACL::Groupe,
                                           groupe.gid(), 7, true));
         },
         "the members of group " + groupe.nom() + " (gid " + std::to_string(groupe.gid()) +
             ") may change CHECKOUT/scripts"},
    };
    for (const auto &c : cases) {
        for (const char *name : {"run.sh", "test.sh"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            QTemporaryDir parentDir;
            ASSERT_TRUE(parentDir.isValid());
            const QString parent = parentDir.path();
            const QString checkout = parent + "/checkout";
            ASSERT_TRUE(tests::OuvrirAuxComptes(parent.toStdString(), {uid}));
            lay(checkout);
            const QString byUser = parent + "/ran-as-user";
            script(checkout + "/scripts/install-deps.sh",
                   "id -u >> " + asRoot.toUtf8() + " || id -u >> " + byUser.toUtf8() + "\nexit 1\n");
            ASSERT_EQ(::chmod(QFile::encodeName(checkout + "/scripts/install-deps.sh").constData(), 0755), 0);
            c.lay(parent, checkout);
            EXPECT_EQ(tests::CheminsDAutrui(parent.toStdString(), {uid}), std::vector<std::string>{});

            const int status = run(name, {}, {}, checkout);
            EXPECT_NE(status, 0) << stderr_.toStdString();
            EXPECT_FALSE(QFile::exists(asRoot)) << "ran as root";
            QFile::remove(asRoot);
            std::string fault = c.fault;
            for (const auto &[from, to] : {std::pair{"CHECKOUT", checkout}, std::pair{"PARENT", parent}})
                if (const size_t i = fault.find(from); i != std::string::npos)
                    fault.replace(i, std::strlen(from), to.toStdString());
            const std::string start =
                std::string(name) + ": root runs nothing of a checkout that another user can change, and " + fault + "; ";
            const std::string line = stderr_.toStdString().substr(0, stderr_.indexOf('\n'));
            EXPECT_EQ(line.rfind(start, 0), 0u) << stderr_.toStdString();
            EXPECT_EQ(line.substr(start.size()),
                      c.usersOwn ? "the checkout is " + qui + "'s: log in as that user and run ./" + name + " there"
                                 : std::string("make a checkout of root's own, where no other user can change it"));
            EXPECT_FALSE(QFile::exists(byUser));
            EXPECT_FALSE(QFileInfo::exists(checkout + "/build"));
        }
    }
}

// scripts/install-deps.sh with stand-ins for dpkg-query (the packages in
// $MISSING are missing, or all of them), apt-get and sudo, which note who
// called them: an ordinary user with no sudo gets the one line for root to
// run, the README's own, and nothing is installed.
TEST_F(RunBuild, InstallDepsGivesRootItsLineWhereThereIsNoSudo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, and useradd";
    const tests::UtilisateurDeTest utilisateur;
    if (!utilisateur.Cree())
        GTEST_SKIP() << "useradd refused to make a user";
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir_.path().toStdString(), {utilisateur.uid()}));
    const QString deps = dir_.path() + "/install-deps.sh";
    ASSERT_TRUE(QFile::copy(QString(TANDREL_SOURCE_DIR) + "/scripts/install-deps.sh", deps));
    const QString calls = dir_.path() + "/calls";
    const QString bin = dir_.path() + "/deps-bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char *tool : {"bash", "grep", "id"})
        ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(tool), bin + "/" + tool)) << tool;
    script(bin + "/dpkg-query", "case \" $MISSING \" in *\" $3 \"*|*\" all \"*) exit 1 ;; esac\n"
                                "printf 'install ok installed'\n");
    for (const char *tool : {"apt-get", "sudo"})
        script(bin + "/" + tool, "echo \"" + QByteArray(tool) + " $(id -u) $*\" >> " + calls.toUtf8() + "\n");
    for (const QString &f : {bin, bin + "/dpkg-query", bin + "/apt-get", bin + "/sudo"})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
    // The stand-ins note their calls there, whoever runs them.
    const auto fresh = [&] {
        QFile(calls).open(QIODevice::WriteOnly);
        return ::chmod(QFile::encodeName(calls).constData(), 0666) == 0;
    };
    const QString uid = QString::number(utilisateur.uid());

    const struct {
        const char *who;
        bool user, sudo;
        QString missing;
        int status;
        QStringList calls;
        QString err;
    } cases[] = {
        {"a user with no sudo", true, false, "xauth openssl", 1, {},
         "install-deps.sh: packages missing; as root, run:\n"
         "apt-get install --no-install-recommends xauth openssl\n"},
        {"a user with sudo", true, true, "xauth openssl", 0,
         {"sudo " + uid + " apt-get update -qq",
          "sudo " + uid + " apt-get install -y -qq --no-install-recommends xauth openssl"}, {}},
        {"root", false, false, "xauth openssl", 0,
         {"apt-get 0 update -qq", "apt-get 0 install -y -qq --no-install-recommends xauth openssl"}, {}},
        {"a user with no sudo, and nothing there", true, false, "all", 1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        ASSERT_TRUE(fresh());
        EXPECT_EQ(tests::CheminsDAutrui(dir_.path().toStdString(), {utilisateur.uid()}), std::vector<std::string>{});
        if (!c.sudo)
            ASSERT_TRUE(QFile::rename(bin + "/sudo", bin + "/sudo.off"));
        QProcess p;
        QProcessEnvironment env;
        env.insert("PATH", bin);
        env.insert("MISSING", c.missing);
        p.setProcessEnvironment(env);
        if (c.user)
            p.start("/usr/bin/setpriv", {"--reuid", uid, "--regid", QString::number(utilisateur.gid()),
                                         "--clear-groups", "--", deps});
        else
            p.start(deps, {});
        ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
        if (!c.sudo)
            ASSERT_TRUE(QFile::rename(bin + "/sudo.off", bin + "/sudo"));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.status) << err.toStdString();
        EXPECT_EQ(this->calls(), c.calls);
        if (!c.err.isNull()) {
            EXPECT_EQ(err, c.err);
            continue;
        }
        if (c.missing != "all")
            continue;
        // Every package: the README gives root the same line.
        const QStringList lines = err.split('\n');
        ASSERT_GE(lines.size(), 2) << err.toStdString();
        EXPECT_TRUE(lines[1].startsWith("apt-get install --no-install-recommends g++ ")) << err.toStdString();
        QFile readme(QString(TANDREL_SOURCE_DIR) + "/README.md");
        ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(readme.readAll()).contains(lines[1] + "\n")) << lines[1].toStdString();
    }
}

} // namespace
