// The program starts on the sample site that run.sh makes, writes what it
// found (radio, base, folders) to the site's day log and keeps running until
// it is ended.
#include "ProgrammeLance.h"
#include "tests/common/AffichageFerme.h"
#include "tests/common/LimiteDAttente.h"

#include <QTemporaryDir>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Starts the program of PROG and waits until its start-up is over and its
// timers run.
void DemarrerJusquAuxTimers(QProcess &p, const QString &prog, const QProcessEnvironment &env)
{
    const QString log = LogDuJour(prog);
    p.setProcessEnvironment(env);
    p.start(prog + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(p.waitForStarted());
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && !Has(lines, "Form_Load: PbBLaunchTimer_01"); ++i) {
        ASSERT_FALSE(p.waitForFinished(100)) << p.readAllStandardError().toStdString();
        lines = LogLines(log);
    }
}

TEST(ProgramEntry, StartsOnTheSampleSite)
{
    // The program, copied alone into a folder of its own, beside the sample site.
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog";
    ProgrammeSurSiteExemple(prog);
    if (HasFatalFailure())
        return;

    // Ports of its own, and a site of its own: copies that other tests start
    // meanwhile are none of its business.
    Ecoutes(prog, "127.0.0.2", 22958, 22959);
    QProcessEnvironment env = Offscreen();

    const QString log = LogDuJour(prog);
    QProcess p;
    // It starts, and keeps running once the start-up is over.
    ASSERT_NO_FATAL_FAILURE(DemarrerJusquAuxTimers(p, prog, env));
    EXPECT_FALSE(p.waitForFinished(1500));
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));

    std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 3u) << log.toStdString();
    EXPECT_NE(lines.front().find("D\xE9marrage de VN3_Tools_Tandrel"), std::string::npos);
    EXPECT_FALSE(Has(lines, "Command Line:")); // no argument
    EXPECT_TRUE(Has(lines, "Id Radio: Radio Exemple"));
    EXPECT_TRUE(Has(lines, "Data_Folder: C:\\VN_Data\\"));
    EXPECT_TRUE(Has(lines, "Log_Tech_Folder: C:\\Vemmet\\Histo_VN3_Tools_Tandrel\\"));
    EXPECT_TRUE(Has(lines, "Sound Folder: JIN: C:\\VN_Sons\\Jingles\\"));
    EXPECT_TRUE(Has(lines, "----- Init: Duration: "));
    EXPECT_FALSE(Has(lines, "Err:")) << LinesWith(lines, "Err:");
    EXPECT_TRUE(QFileInfo(prog + "/C/Brennick/Vorlane/Notes/Artiste").isDir());
    // The settings folder is beside the program.
    EXPECT_TRUE(QFileInfo(prog + "/Settings/VN3_Tools_Tandrel").isDir());
}

// Started where no display can be opened (none set, or one of a closed
// session or of another user), the program runs on Qt's offscreen platform
// rather than abort, and says so once in its day log; Qt's own lines about
// the display it could not open are not added to its terminal.
TEST(ProgramEntry, WhereNoDisplayCanBeOpenedItRunsOffscreenAndSaysSoOnce)
{
    const std::string ferme = tests::AffichageFerme();
    const std::string suite = ": the program runs without windows, on Qt's offscreen platform";
    const struct {
        const char *nom;
        std::string affichage; // "": DISPLAY not set
        std::string ligne;
    } cas[] = {
        {"a display that cannot be opened", ferme, "Warning: main: the display " + ferme + " cannot be opened" + suite},
        {"no display set", "", "main: no display is set (DISPLAY, WAYLAND_DISPLAY)" + suite},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        const QString prog = dir.path() + "/prog";
        ProgrammeSurSiteExemple(prog);
        if (HasFatalFailure())
            return;
        Ecoutes(prog, "127.0.0.2", 22974, 22975);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(v));
        if (!c.affichage.empty())
            env.insert("DISPLAY", QString::fromStdString(c.affichage));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);

        QProcess p;
        ASSERT_NO_FATAL_FAILURE(DemarrerJusquAuxTimers(p, prog, env));
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
        EXPECT_EQ(p.exitCode(), 0);
        const std::vector<std::string> lines = LogLines(LogDuJour(prog));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string &l) { return l.size() >= c.ligne.size() &&
                                                                   l.compare(l.size() - c.ligne.size(), c.ligne.size(),
                                                                             c.ligne) == 0; }),
                  1)
            << LinesWith(lines, "main:");
        const std::string erreurs = p.readAllStandardError().toStdString();
        EXPECT_EQ(erreurs.find("qt.qpa"), std::string::npos) << erreurs;
    }
}

} // namespace
