// The instance rule between real processes: each instance is this test
// program run as a child on its hidden entry below, on the site (program
// folder) and with the runtime folder the test gives it.
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/WaitWithEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden entry of a child instance: applies the rule with the command line
// and wait of its environment, says "READY", and runs until asked to quit
// (saying "QUIT") or for at most 60 s. Refused, it says "REFUSED" and the
// lines it logged. A stop can be noted some time after its start.
TEST(DISABLED_InstanceChild, Run)
{
    DossierApplication = qEnvironmentVariable("TANDREL_CHILD_SITE").replace('/', '\\').toStdString() + "\\";
    LigneDeCommande = qEnvironmentVariable("TANDREL_CHILD_CMDLINE").toStdString();
    if (qEnvironmentVariableIsSet("TANDREL_CHILD_STOP_AFTER"))
        QTimer::singleShot(qEnvironmentVariableIntValue("TANDREL_CHILD_STOP_AFTER"),
                           [] { foundation::NoteStop(foundation::StopOrigin::Signal); });
    // A deaf child hears the request and runs on, as a copy stuck in its unload.
    const bool sourd = qEnvironmentVariableIsSet("TANDREL_CHILD_DEAF");
    SetDemandeArretInstance([sourd] {
        std::printf("QUIT\n");
        std::fflush(stdout);
        if (!sourd)
            QCoreApplication::quit();
    });
    if (!TesterPrevInstance(qEnvironmentVariableIntValue("TANDREL_CHILD_WAIT"),
                            qEnvironmentVariableIntValue("TANDREL_CHILD_END_WAIT"))) {
        std::printf("REFUSED\n");
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            std::printf("%s\n", l.c_str());
        std::fflush(stdout);
        LibererInstance();
        return;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    LibererInstance();
}

class Child {
public:
    // A copy of the program in `site`, with `site`/run as its runtime folder
    // unless another is given.
    Child(const QString &site, const QString &cmdline, int wait, int endWait = 10000, bool deaf = false,
          int stopAfter = -1, const QString &runtime = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (stopAfter >= 0)
            env.insert("TANDREL_CHILD_STOP_AFTER", QString::number(stopAfter));
        const QString run = runtime.isEmpty() ? site + "/run" : runtime;
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("TANDREL_CHILD_SITE", site);
        env.insert("TANDREL_RUNTIME_DIR", run);
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("TANDREL_CHILD_CMDLINE", cmdline);
        env.insert("TANDREL_CHILD_WAIT", QString::number(wait));
        env.insert("TANDREL_CHILD_END_WAIT", QString::number(endWait));
        if (deaf)
            env.insert("TANDREL_CHILD_DEAF", "1");
        p_.setProcessEnvironment(env);
        p_.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_InstanceChild.Run"});
    }
    ~Child()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    // Waits for a word of the child's output; answers whether it came.
    bool says(const QByteArray &word, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!out_.contains(word) && t.elapsed() < ms) {
            p_.waitForReadyRead(50);
            out_ += p_.readAllStandardOutput();
            if (p_.state() == QProcess::NotRunning) {
                out_ += p_.readAllStandardOutput();
                break;
            }
        }
        return out_.contains(word);
    }
    bool running() const { return p_.state() == QProcess::Running; }
    qint64 pid() const { return p_.processId(); }
    bool finishes(int ms) { return p_.waitForFinished(ms); }
    void kill()
    {
        p_.kill();
        p_.waitForFinished(5000);
    }
    QByteArray output()
    {
        out_ += p_.readAllStandardOutput();
        return out_;
    }

private:
    QProcess p_;
    QByteArray out_;
};

TEST(TesterPrevInstance, NewcomerMakesTheOlderQuitAndBatchDoesNot)
{
    QTemporaryDir site;
    // A wait far longer than a start shows whether the rule waited.
    const int longWait = 30000;
    Child first(site.path(), "", longWait);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(first.says("READY", longWait));
    EXPECT_LT(t.elapsed(), longWait); // alone: no wait

    Child second(site.path(), "VN3_Tools_Tandrel.exe", 0);
    ASSERT_TRUE(second.says("READY"));
    EXPECT_TRUE(first.says("QUIT"));
    EXPECT_TRUE(first.finishes(5000));

    t.restart();
    Child batch(site.path(), "VN3_Tools_Tandrel.exe /batch=1", longWait); // any case
    ASSERT_TRUE(batch.says("READY", longWait));
    EXPECT_LT(t.elapsed(), longWait); // no wait either
    EXPECT_FALSE(second.says("QUIT", 500));
    EXPECT_TRUE(second.running());
}

// The older copy that hears the request but does not end: the newcomer
// waits its bounded time, then stops instead of running beside it.
TEST(TesterPrevInstance, ANewcomerNeverRunsBesideAnOlderThatStays)
{
    QTemporaryDir site;
    Child first(site.path(), "", 0, 10000, true);
    ASSERT_TRUE(first.says("READY"));
    Child second(site.path(), "", 0, 300);
    EXPECT_TRUE(second.says("REFUSED"));
    EXPECT_FALSE(second.output().contains("READY"));
    EXPECT_TRUE(second.finishes(5000));
    EXPECT_TRUE(first.says("QUIT"));
    EXPECT_TRUE(first.running());
}

// A newcomer stopped while it waits ends without starting and says why; the
// older copy goes on unless it was asked to quit already.
TEST(TesterPrevInstance, ANewcomerStoppedWhileItWaitsSaysWhyAndAsksNothingMore)
{
    const struct {
        const char *nom;
        int attente;  // before asking
        bool demande; // the older copy was asked to quit before the stop
        const char *ligne;
    } cas[] = {
        {"stopped before asking", 3000, false, "Application closed by a signal (SIGTERM or SIGINT) before its start, "
                                               "while the older copy (pid %1) runs: it goes on"},
        {"stopped while the older one ends", 0, true,
         "Application closed by a signal (SIGTERM or SIGINT) before its start, while the older copy (pid %1) was "
         "asked to quit and is ending"},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir site;
        // Deaf: it takes the request and goes on, so the newcomer keeps waiting.
        Child first(site.path(), "", 0, 10000, true);
        ASSERT_TRUE(first.says("READY"));
        Child second(site.path(), "", c.attente, 20000, false, 500);
        ASSERT_TRUE(second.says("REFUSED"));
        EXPECT_TRUE(second.finishes(5000));
        const QByteArray sortie = second.output();
        EXPECT_TRUE(sortie.contains(QString(c.ligne).arg(first.pid()).toUtf8())) << sortie.toStdString();
        EXPECT_FALSE(sortie.contains("Err:")) << sortie.toStdString();
        EXPECT_EQ(first.says("QUIT", c.demande ? 5000 : 300), c.demande);
    }
}

TEST(TesterPrevInstance, OlderEndingDuringTheWaitGetsNoMessage)
{
    QTemporaryDir site;
    Child first(site.path(), "", 0);
    ASSERT_TRUE(first.says("READY"));
    Child second(site.path(), "", 1500);
    QThread::msleep(300);
    first.kill(); // ends on its own during the newcomer's wait
    ASSERT_TRUE(second.says("READY"));
    EXPECT_FALSE(first.output().contains("QUIT"));

    // The newcomer now holds the rule: a third one makes it quit.
    Child third(site.path(), "", 0);
    ASSERT_TRUE(third.says("READY"));
    EXPECT_TRUE(second.says("QUIT"));
}

// The site decides, not the runtime folder: a copy of the same site started
// with another runtime folder makes the one there quit; a copy of another
// site, with the same runtime folder, runs beside both.
TEST(TesterPrevInstance, OneCopyPerSiteWhateverTheRuntimeFolder)
{
    QTemporaryDir dir;
    const QString siteA = dir.filePath("A"), siteB = dir.filePath("B");
    Child first(siteA, "", 0, 10000, false, -1, dir.filePath("run1"));
    ASSERT_TRUE(first.says("READY"));
    Child second(siteA, "", 0, 10000, false, -1, dir.filePath("run2"));
    ASSERT_TRUE(second.says("READY"));
    EXPECT_TRUE(first.says("QUIT"));
    EXPECT_TRUE(first.finishes(5000));

    Child other(siteB, "", 0, 10000, false, -1, dir.filePath("run2"));
    ASSERT_TRUE(other.says("READY"));
    EXPECT_FALSE(second.says("QUIT", 500));
    EXPECT_TRUE(second.running());
}

// A site held by a copy that cannot be asked to quit (another user's, or one
// that listens for no request, as this test process below): the newcomer
// waits its bounded time for its end, then stops instead of running beside it.
TEST(TesterPrevInstance, ACopyThatCannotBeAskedIsNeverJoined)
{
    QTemporaryDir site;
    DossierApplication = site.path().toStdString() + "/";
    const QString folder = QString::fromStdString(DossierInstance());
    DossierApplication.clear();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLockFile lock(folder + "/instance.lock");
    ASSERT_TRUE(lock.tryLock(0));

    Child second(site.path(), "", 0, 300);
    EXPECT_TRUE(second.says("REFUSED"));
    EXPECT_TRUE(second.finishes(5000));
    const QByteArray sortie = second.output();
    EXPECT_FALSE(sortie.contains("READY"));
    EXPECT_TRUE(sortie.contains(QStringLiteral("Err: Instance: the older copy (pid %1) still runs on the same data "
                                               "files after 300 ms: this copy stops")
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8()))
        << sortie.toStdString();
}

TEST(TesterPrevInstance, FolderOthersCanEnterIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a folder to another user";
    QTemporaryDir site;
    DossierApplication = site.path().toStdString() + "/";
    const QString folder = QString::fromStdString(DossierInstance());
    ASSERT_TRUE(folder.startsWith(site.path())) << folder.toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    LigneDeCommande.clear();
    state::Frm_MainBis.ListeLogTemp.Clear();
    EXPECT_TRUE(TesterPrevInstance(0));
    DossierApplication.clear();
    ASSERT_EQ(state::Frm_MainBis.ListeLogTemp.ListCount(), 1);
    EXPECT_THAT(state::Frm_MainBis.ListeLogTemp.List(0), testing::HasSubstr(":Err: Instance:"));
    EXPECT_FALSE(QFile::exists(folder + "/instance.lock"));
    LibererInstance();
}

} // namespace
