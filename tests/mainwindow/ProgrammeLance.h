#pragma once
// Helpers of the tests that run the program itself: the build folder, the
// environment without a display, a program folder with the sample site, and
// the lines of a day log.
#include "platform/ini/Ini.h"
#include "platform/text/Cp1252.h"
#include "tests/common/LimiteDAttente.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <string>
#include <vector>

inline QString BuildDir()
{
    const QString env = qEnvironmentVariable("TANDREL_BUILD_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + "/.." : env;
}

inline QProcessEnvironment Offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

inline std::vector<std::string> LogLines(const QString &path)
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

inline bool Has(const std::vector<std::string> &lines, const std::string &part)
{
    for (const auto &l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// The lines that contain the text, one per line, for a failure's message.
inline std::string LinesWith(const std::vector<std::string> &lines, const std::string &part)
{
    std::string found;
    for (const std::string &l : lines)
        if (l.find(part) != std::string::npos)
            found += l + "\n";
    return found;
}

// The program, copied alone into `prog`, beside the sample site (its data
// files made with the record manager's command when it is built).
inline void ProgrammeSurSiteExemple(const QString &prog)
{
    ASSERT_TRUE(QDir().mkpath(prog));
    ASSERT_TRUE(QFile::copy(BuildDir() + "/mainwindow/VN3_Tools_Tandrel", prog + "/VN3_Tools_Tandrel"));
    QFile(prog + "/VN3_Tools_Tandrel").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QStringList args{prog};
    const QString glimdb = BuildDir() + "/tools/glimdb/glimdb";
    if (QFile::exists(glimdb))
        args << glimdb;
    QProcess script;
    script.start(QString(TANDREL_SOURCE_DIR) + "/scripts/sample-site.sh", args);
    ASSERT_TRUE(script.waitForFinished(tests::kLimiteDAttenteMs));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QString data = prog + "/C/VN_Data/GLIM000.bt6";
    if (!QFile::exists(glimdb)) {
        // Without the record manager's command, a stand-in first data file.
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_GT(QFileInfo(data).size(), 0);
}

// The sample site's day log of today.
inline QString LogDuJour(const QString &prog)
{
    return prog + "/C/Vemmet/Histo_VN3_Tools_Tandrel/" + QDate::currentDate().toString("yyyyMMdd") + ".Log";
}

// The copy's listeners on its own address and on ports of these tests.
inline void Ecoutes(const QString &prog, const QString &adresse, int portLocal, int portDistant)
{
    const QString options = prog + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
    const std::string f = options.toStdString();
    ASSERT_TRUE(platform::ini::WriteValue(f, "Periph_UDP_In_Local", "Settings_00",
                                          "1|0|" + adresse.toStdString() + "|" + std::to_string(portLocal) + "|"));
    ASSERT_TRUE(platform::ini::WriteValue(f, "Periph_UDP_In_Distant", "Settings_00",
                                          "1|0|" + adresse.toStdString() + "|" + std::to_string(portDistant) + "|"));
}
