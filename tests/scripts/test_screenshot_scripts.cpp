// The screenshot scripts run beside a copy of the program that the user
// started: that copy keeps running and keeps its pid file, whatever folder
// the user's instance rule lives in; and beside whatever holds the scripts'
// default addresses, once their environment variables move them. Their
// display takes only the clients they give its cookie.
#include "foundation/FichierPid.h"
#include "tests/common/PortTenu.h"
#include "tests/mainwindow/ProgrammeLance.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using tests::PortTenu;

QByteArray Lire(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ScreenshotScripts, LeaveTheUsersCopyRunningWithItsPidFile)
{
    for (const char *tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " missing (scripts/install-deps.sh)";
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog";
    ProgrammeSurSiteExemple(prog);
    if (HasFatalFailure())
        return;
    Ecoutes(prog, "127.0.0.2", 22968, 22969);
    // The user's copy holds the lock and the pid file of its site.
    QProcessEnvironment env = Offscreen();
    QProcess copie;
    copie.setProcessEnvironment(env);
    copie.start(prog + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(copie.waitForStarted());
    const QString pidFile = QString::fromStdString(FichierPid(prog.toStdString() + "/"));
    const QByteArray pid = QByteArray::number(copie.processId()) + "\n";
    for (int i = 0; i < 300 && Lire(pidFile) != pid; ++i)
        ASSERT_FALSE(copie.waitForFinished(100)) << copie.readAllStandardError().toStdString();
    ASSERT_EQ(Lire(pidFile), pid);

    // Another run holds the scripts' default listeners and silent peers;
    // the variables move this run's sites and peers elsewhere than that
    // run and the copy.
    const struct {
        const char *adresse;
        uint16_t port;
    } defauts[] = {{"127.0.0.9", 22640}, {"127.0.0.2", 23980}, {"127.0.0.2", 23981}, {"127.0.0.3", 23990}};
    std::vector<std::unique_ptr<PortTenu>> tenus;
    for (const auto &d : defauts) {
        tenus.push_back(std::make_unique<PortTenu>(d.adresse, d.port));
        ASSERT_TRUE(tenus.back()->lie()) << d.adresse << ":" << d.port;
    }
    env.insert("TANDREL_SITE_ADDRESS", "127.0.0.3");
    env.insert("TANDREL_SITE_LOCAL_PORT", "22970");
    env.insert("TANDREL_SITE_REMOTE_PORT", "22971");
    env.insert("TANDREL_SILENT_PORT", "22972");
    env.remove("QT_QPA_PLATFORM");
    // The stop-busy script also fails when its pictures miss the busy label
    // or the closing splash.
    for (const char *name : {"screenshots-start-stop.sh", "screenshots-main-window.sh", "screenshots-stop-busy.sh"}) {
        SCOPED_TRACE(name);
        QProcess script;
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QString(TANDREL_SOURCE_DIR) + "/scripts/" + name, {BuildDir(), dir.path() + "/pictures"});
        ASSERT_TRUE(script.waitForFinished(180000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
        EXPECT_FALSE(copie.waitForFinished(200)) << "the user's copy ended";
        EXPECT_EQ(Lire(pidFile), pid);
    }
    copie.terminate();
    if (!copie.waitForFinished(10000))
        copie.kill();
}

// A stand-in program, started by a script on its display, asks the display
// with no cookie (as another user of the computer would) and with the one
// it was given, then writes the log lines the script waits for.
TEST(ScreenshotScripts, TheirDisplayTakesOnlyTheClientsHoldingItsCookie)
{
    for (const char *tool : {"Xvfb", "xdotool", "xauth"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " missing (scripts/install-deps.sh)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString vu = dir.path() + "/seen";
    const QString programme = dir.path() + "/build/mainwindow/VN3_Tools_Tandrel";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/build/mainwindow"));
    QFile f(programme);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "{ XAUTHORITY=/dev/null xdotool getdisplaygeometry 2>/dev/null; echo \"no cookie: $?\"\n"
            "  xdotool getdisplaygeometry; echo \"its cookie: $?\"; } > \"$SEEN\"\n"
            "log=\"$(dirname \"$0\")/C/Vemmet/Histo_VN3_Tools_Tandrel/$(date +%Y%m%d).Log\"\n"
            "mkdir -p \"$(dirname \"$log\")\"\n"
            "printf '%s\\n' '----- Init: Duration: 1 ms' 'Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65' >> \"$log\"\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = Offscreen();
    env.insert("SEEN", vu);
    env.remove("XAUTHORITY");
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QString(TANDREL_SOURCE_DIR) + "/scripts/screenshots-start-stop.sh",
                 {dir.path() + "/build", dir.path() + "/pictures"});
    ASSERT_TRUE(script.waitForFinished(180000));
    EXPECT_EQ(Lire(vu).toStdString(), "no cookie: 1\n1024 640\nits cookie: 0\n") << script.readAll().toStdString();
}

} // namespace
