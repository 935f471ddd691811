// Two copies of the program, each started from its own folder with
// "/Batch=": a stop from the system (SIGTERM) takes the first through its
// whole unload and leaves the second running.
#include "foundation/FichierPid.h"
#include "ProgrammeLance.h"

#include "platform/ini/Ini.h"
#include "tests/common/LimiteDAttente.h"

#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

std::string Marqueur(const QString &prog, const std::string &cle)
{
    return platform::ini::ReadValue((prog + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini").toStdString(),
                                    "ApplicationActive", cle)
        .value_or("<absent>");
}

// Journal files of the open data files (the record manager removes them when
// the last connection closes).
int FichiersJournal(const QString &prog)
{
    return static_cast<int>(QDir(prog + "/C/VN_Data").entryList({"*-wal"}, QDir::Files).size());
}

// The process handles SIGTERM itself (its "SigCgt" mask in /proc).
bool PrendSigterm(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("SigCgt:"))
            return (l.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

std::string Contenu(const QString &chemin)
{
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string("<absent>");
}

TEST(ProgramStop, SigtermTakesTheUnloadAndASecondCopySurvives)
{
    QTemporaryDir dir;
    const QString progs[2] = {dir.path() + "/prog1", dir.path() + "/prog2"};
    for (int i = 0; i < 2; ++i) {
        ProgrammeSurSiteExemple(progs[i]);
        if (HasFatalFailure())
            return;
        Ecoutes(progs[i], i == 0 ? "127.0.0.2" : "127.0.0.3", 22950 + 2 * i, 22951 + 2 * i);
    }
    QProcessEnvironment env = Offscreen();
    QProcess p[2];
    for (int i = 0; i < 2; ++i) {
        p[i].setProcessEnvironment(env);
        p[i].start(progs[i] + "/VN3_Tools_Tandrel", {"/Batch=1"});
        ASSERT_TRUE(p[i].waitForStarted());
        std::vector<std::string> lines;
        for (int n = 0; n < 300 && !Has(lines, "Form_Load: PbBLaunchTimer_01"); ++n) {
            ASSERT_FALSE(p[i].waitForFinished(100)) << p[i].readAllStandardError().toStdString();
            lines = LogLines(LogDuJour(progs[i]));
        }
        EXPECT_EQ(Marqueur(progs[i], "Actif"), "1");
    }
    // Each site's pid file names its copy; the launcher beside it finds it there.
    const bool fichiersReels = QFile::exists(BuildDir() + "/tools/glimdb/glimdb");
    if (fichiersReels)
        EXPECT_GT(FichiersJournal(progs[0]), 0);
    QString pids[2];
    for (int i = 0; i < 2; ++i) {
        pids[i] = QString::fromStdString(FichierPid(progs[i].toStdString() + "/"));
        for (int n = 0; n < 50 && Contenu(pids[i]) != std::to_string(p[i].processId()); ++n)
            QThread::msleep(20);
        EXPECT_EQ(Contenu(pids[i]), std::to_string(p[i].processId()));
    }

    p[0].terminate();
    ASSERT_TRUE(p[0].waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p[0].exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p[0].exitCode(), 0);
    const std::vector<std::string> lines = LogLines(LogDuJour(progs[0]));
    size_t suivante = 0;
    for (const char *e : {"A", "B", "C", "D", "E", "F", "G", "H", "End"}) {
        const std::string attendue = std::string("---------- Frm_Main: Form_Unload: ") + e;
        size_t i = suivante;
        while (i < lines.size() && lines[i].find(attendue) == std::string::npos)
            ++i;
        ASSERT_LT(i, lines.size()) << attendue;
        suivante = i + 1;
    }
    EXPECT_TRUE(Has(lines, "Form_Unload: Start")); // no question, the closing splash
    EXPECT_TRUE(Has(lines, "Application closed by a signal (SIGTERM or SIGINT)"));
    EXPECT_TRUE(Has(lines, "Pervasive Files: Closed"));
    EXPECT_FALSE(Has(lines, "Err:")) << LinesWith(lines, "Err:");
    if (fichiersReels)
        EXPECT_EQ(FichiersJournal(progs[0]), 0);
    EXPECT_EQ(Marqueur(progs[0], "Actif"), "0");
    EXPECT_FALSE(QFile::exists(pids[0]));

    // The other copy runs on, and its pid file stays.
    EXPECT_FALSE(p[1].waitForFinished(1000));
    EXPECT_EQ(p[1].state(), QProcess::Running);
    EXPECT_EQ(Contenu(pids[1]), std::to_string(p[1].processId()));
    EXPECT_EQ(Marqueur(progs[1], "Actif"), "1");
    if (fichiersReels)
        EXPECT_GT(FichiersJournal(progs[1]), 0);

    p[1].terminate();
    ASSERT_TRUE(p[1].waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p[1].exitCode(), 0);
    EXPECT_EQ(Marqueur(progs[1], "Actif"), "0");
    EXPECT_FALSE(QFile::exists(pids[1]));
}

} // namespace

namespace {

TEST(ProgramStop, AStopDuringTheStartUpWaitsForItsEnd)
{
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog";
    ProgrammeSurSiteExemple(prog);
    if (HasFatalFailure())
        return;
    Ecoutes(prog, "127.0.0.2", 22956, 22957);
    QProcessEnvironment env = Offscreen();
    QProcess p;
    p.setProcessEnvironment(env);
    // The start-up waits 3 s first; the stop comes meanwhile, as soon as the
    // program takes SIGTERM (its first act), not after a guessed time.
    p.start(prog + "/VN3_Tools_Tandrel", {"/Batch=1", "/Wait=3000"});
    ASSERT_TRUE(p.waitForStarted());
    for (int n = 0; n < 1000 && !PrendSigterm(p.processId()); ++n)
        QThread::msleep(5);
    ASSERT_TRUE(PrendSigterm(p.processId()));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const std::vector<std::string> lines = LogLines(LogDuJour(prog));
    EXPECT_TRUE(Has(lines, "Form_Load: PbBLaunchTimer_01"));
    EXPECT_TRUE(Has(lines, "---------- Frm_Main: Form_Unload: End"));
    EXPECT_EQ(Marqueur(prog, "Actif"), "0");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(FichierPid(prog.toStdString() + "/"))));
}

} // namespace

namespace {

// The instance rule between two real copies on one site: the older one takes
// the newcomer's request as an unattended stop (no question) and ends
// through its whole unload; the newcomer waits for that end, then runs.
TEST(ProgramStop, TheOlderCopyEndsForTheNewcomerWhichNeverRunsBesideIt)
{
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog";
    ProgrammeSurSiteExemple(prog);
    if (HasFatalFailure())
        return;
    Ecoutes(prog, "127.0.0.2", 22962, 22963);
    QProcessEnvironment env = Offscreen();
    QProcess p[2];
    p[0].setProcessEnvironment(env);
    p[0].start(prog + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(p[0].waitForStarted());
    const qint64 ancien = p[0].processId();
    for (int n = 0; n < 300 && !Has(LogLines(LogDuJour(prog)), "Form_Load: PbBLaunchTimer_01"); ++n)
        ASSERT_FALSE(p[0].waitForFinished(100)) << p[0].readAllStandardError().toStdString();
    p[1].setProcessEnvironment(env);
    p[1].start(prog + "/VN3_Tools_Tandrel", {});
    ASSERT_TRUE(p[1].waitForStarted());
    ASSERT_TRUE(p[0].waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p[0].exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p[0].exitCode(), 0);
    std::vector<std::string> lines;
    for (int n = 0; n < 300 && !Has(lines, "has ended"); ++n) {
        ASSERT_FALSE(p[1].waitForFinished(100)) << p[1].readAllStandardError().toStdString();
        lines = LogLines(LogDuJour(prog));
    }
    EXPECT_TRUE(Has(lines, "Application closed by a newer copy of the program"));
    EXPECT_TRUE(Has(lines, "---------- Frm_Main: Form_Unload: End"));
    EXPECT_TRUE(Has(lines, "Instance: the older copy (pid " + std::to_string(ancien) + ") has ended"))
        << LinesWith(lines, "Instance:");
    EXPECT_FALSE(Has(lines, "Address already in use")) << LinesWith(lines, "Address");
    EXPECT_EQ(p[1].state(), QProcess::Running);
    p[1].terminate();
    ASSERT_TRUE(p[1].waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(p[1].exitCode(), 0);
}

} // namespace
