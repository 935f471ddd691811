// The program starts, writes a start and an end line to its day log and ends
// with status 0.
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

QString BuildDir()
{
    const QString env = qEnvironmentVariable("TANDREL_BUILD_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : env;
}

TEST(ProgramEntry, StartsWritesItsLogAndEnds)
{
    const QString dir = BuildDir() + "/mainwindow";
    const QString log = dir + "/Log/Histo_VN3_Tools_Tandrel/" + QDate::currentDate().toString("yyyyMMdd") + ".Log";
    QFile::remove(log);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(dir + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
    std::vector<std::string> lines;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (!l.isEmpty() && !l.startsWith("==:==:"))
            lines.push_back(platform::text::fromUtf8(l.trimmed().toStdString()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("D\xE9marrage de VN3_Tools_Tandrel"), std::string::npos);
    EXPECT_NE(lines[1].find("Fin de VN3_Tools_Tandrel"), std::string::npos);
}

} // namespace
