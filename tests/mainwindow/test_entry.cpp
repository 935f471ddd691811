// The program starts on the sample site that run.sh makes, writes what it
// found (radio, base, folders) to the site's day log and keeps running until
// it is ended.
#include "ProgrammeLance.h"

#include <QTemporaryDir>

namespace {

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
    p.setProcessEnvironment(env);
    p.start(prog + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(p.waitForStarted());
    // It starts, and keeps running once the start-up is over.
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && !Has(lines, "Form_Load: PbBLaunchTimer_01"); ++i) {
        ASSERT_FALSE(p.waitForFinished(100)) << p.readAllStandardError().toStdString();
        lines = LogLines(log);
    }
    EXPECT_FALSE(p.waitForFinished(1500));
    EXPECT_EQ(p.state(), QProcess::Running);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));

    lines = LogLines(log);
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

} // namespace
