// The two-computers script, as a newcomer runs it from a terminal that has no
// runtime folder: the change travels, and neither copy writes a word on its
// own output.
#include "tests/mainwindow/ProgrammeLance.h"

#include <QTemporaryDir>

namespace {

TEST(TwoComputersScript, TheChangeTravelsAndNeitherCopyWritesOnItsOutput)
{
    QTemporaryDir dir;
    const QString work = dir.path() + "/essai";
    QProcessEnvironment env = Offscreen();
    env.remove("XDG_RUNTIME_DIR");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Away from the script's default ports, which a run by hand may hold.
    env.insert("TANDREL_A_PORT", "22980");
    env.insert("TANDREL_B_PORT", "22990");
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QString(TANDREL_SOURCE_DIR) + "/scripts/two-computers.sh", {work, BuildDir()});
    ASSERT_TRUE(script.waitForFinished(180000));
    const std::string sortie = script.readAll().toStdString();
    EXPECT_EQ(script.exitCode(), 0) << sortie;
    EXPECT_NE(sortie.find("The change reached B and was acknowledged."), std::string::npos) << sortie;
    for (const char *copie : {"A", "B"}) {
        QFile f(work + "/" + copie + "/sortie.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << copie;
        EXPECT_EQ(f.readAll().toStdString(), "") << copie;
    }
}

} // namespace
