// The program starts on the sample site that run.sh makes, writes what it
// found (radio, base, folders) to the site's day log and keeps running until
// it is ended.
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString BuildDir()
{
    const QString env = qEnvironmentVariable("TANDREL_BUILD_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : env;
}

QProcessEnvironment Offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

std::vector<std::string> LogLines(const QString &path)
{
    QFile f(path);
    std::vector<std::string> lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty() && !l.startsWith("==:==:"))
            lines.push_back(platform::text::fromUtf8(l.trimmed().toStdString()));
    return lines;
}

bool Has(const std::vector<std::string> &lines, const std::string &part)
{
    for (const auto &l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(ProgramEntry, StartsOnTheSampleSite)
{
    // The program, copied alone into a folder of its own, beside the sample site.
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog";
    ASSERT_TRUE(QDir().mkpath(prog));
    ASSERT_TRUE(QFile::copy(BuildDir() + "/mainwindow/VN3_Tools_Tandrel", prog + "/VN3_Tools_Tandrel"));
    QFile(prog + "/VN3_Tools_Tandrel").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QStringList args{prog};
    const QString glimdb = BuildDir() + "/tools/glimdb/glimdb";
    if (QFile::exists(glimdb))
        args << glimdb;
    QProcess script;
    script.start(QString(TANDREL_SOURCE_DIR) + "/scripts/sample-site.sh", args);
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QString data = prog + "/C/VN_Data/GLIM000.bt6";
    if (!QFile::exists(glimdb)) {
        // Without the record manager's command, a stand-in first data file.
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_GT(QFileInfo(data).size(), 0);

    const QString log =
        prog + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" + QDate::currentDate().toString("yyyyMMdd") + ".Log";
    QProcess p;
    p.setProcessEnvironment(Offscreen());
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
    EXPECT_FALSE(Has(lines, "Err:"));
    EXPECT_TRUE(QFileInfo(prog + "/C/Brennick/Vorlane/Notes/Artiste").isDir());
    // The settings folder is beside the program.
    EXPECT_TRUE(QFileInfo(prog + "/Settings/VN3_Tools_Tandrel").isDir());
}

} // namespace
