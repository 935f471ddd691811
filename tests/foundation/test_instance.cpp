// The instance rule between real processes: each instance is this test
// program run as a child on its hidden entry below, on the site (program
// folder) and with the runtime folder the test gives it.
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/WaitWithEvents.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/LimiteDAttente.h"
#include "tests/common/SurUnProcesseur.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void QuandDemande(int)
{
    (void)!::write(1, "QUIT\n", 5);
    ::_exit(0);
}

// A copy of an earlier version, whose lock was on the site's folders alone:
// this computer's folder (exclusive) with the settings folder (shared), or
// the settings folder alone (exclusive) where the former could not be
// opened. It says "READY", and ends when asked to quit (saying "QUIT").
void AncienneCopie(bool reglagesSeuls)
{
    const std::string site = qEnvironmentVariable("TANDREL_CHILD_SITE").toStdString();
    const std::string poste = DossierInstance(DossierApplication);
    QDir().mkpath(QString::fromStdString(poste));
    ::chmod(poste.c_str(), 0700);
    ::signal(SignalDemandeArret, QuandDemande);
    const int s = ::open((site + "/Settings/VN3_Tools_Tandrel").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool tenu = s >= 0 && ::flock(s, (reglagesSeuls ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    if (!reglagesSeuls) {
        const int p = ::open(poste.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        tenu = tenu && p >= 0 && ::flock(p, LOCK_EX | LOCK_NB) == 0;
    }
    std::printf(tenu ? "READY\n" : "REFUSED\n");
    std::fflush(stdout);
    ::sleep(60);
}

// Hidden entry of a child instance: applies the rule with the command line
// and wait of its environment, says the lines it logged and "READY", and
// runs until asked to quit (saying "QUIT") or for at most 60 s. Refused, it
// says "REFUSED" and the lines it logged. A stop can be noted some time
// after its start.
void AncienneCopie(bool reglagesSeuls);

TEST(DISABLED_InstanceChild, Run)
{
    DossierApplication = qEnvironmentVariable("TANDREL_CHILD_SITE").replace('/', '\\').toStdString() + "\\";
    if (qEnvironmentVariableIsSet("TANDREL_CHILD_OLD"))
        return AncienneCopie(qEnvironmentVariable("TANDREL_CHILD_OLD") == "ro");
    LigneDeCommande = qEnvironmentVariable("TANDREL_CHILD_CMDLINE").toStdString();
    if (qEnvironmentVariableIsSet("TANDREL_CHILD_STOP_AFTER"))
        QTimer::singleShot(qEnvironmentVariableIntValue("TANDREL_CHILD_STOP_AFTER"),
                           [] { foundation::NoteStop(foundation::StopOrigin::Signal); });
    // A deaf child hears the request and runs on, as a copy stuck in its unload.
    const bool sourd = qEnvironmentVariableIsSet("TANDREL_CHILD_DEAF");
    SetDemandeArretInstance([sourd](foundation::StopOrigin) {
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
    for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
        std::printf("%s\n", l.c_str());
    std::printf("READY\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    LibererInstance();
}

class Child {
public:
    // A copy of the program in `site`, with `site`/run as its runtime folder
    // unless another is given; `monde`, when given, sets what the child sees
    // of its computer (tests/common/AutrePoste.h) before it runs.
    Child(const QString &site, const QString &cmdline, int wait, int endWait = 10000, bool deaf = false,
          int stopAfter = -1, const QString &runtime = {}, std::function<bool()> monde = {},
          const QString &ancienne = {})
    {
        if (monde)
            p_.setChildProcessModifier([monde] {
                if (!monde())
                    ::_exit(99);
            });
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
        if (!ancienne.isEmpty())
            env.insert("TANDREL_CHILD_OLD", ancienne);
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
    bool says(const QByteArray &word, int ms = tests::kLimiteDAttenteMs)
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
    bool finishes(int ms = tests::kLimiteDAttenteMs) { return p_.waitForFinished(ms); }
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
    QByteArray errors() { return p_.readAllStandardError(); }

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
    EXPECT_TRUE(first.finishes());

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
    EXPECT_TRUE(second.finishes());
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
        EXPECT_TRUE(second.finishes());
        const QByteArray sortie = second.output();
        EXPECT_TRUE(sortie.contains(QString(c.ligne).arg(first.pid()).toUtf8())) << sortie.toStdString();
        EXPECT_FALSE(sortie.contains("Err:")) << sortie.toStdString();
        EXPECT_EQ(first.says("QUIT", c.demande ? tests::kLimiteDAttenteMs : 300), c.demande);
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
    EXPECT_TRUE(first.finishes());

    Child other(siteB, "", 0, 10000, false, -1, dir.filePath("run2"));
    ASSERT_TRUE(other.says("READY"));
    EXPECT_FALSE(second.says("QUIT", 500));
    EXPECT_TRUE(second.running());
}

// The lock of the site's copy on this computer, held by this test process
// as a copy would hold it on a read-only site (its settings folder), but
// deaf to every request.
class VerrouTenu {
public:
    explicit VerrouTenu(const QString &site)
    {
        const QString reglages = site + "/Settings/VN3_Tools_Tandrel";
        QDir().mkpath(reglages);
        ::signal(SignalDemandeArret, SIG_IGN);
        fd_ = ::open(QFile::encodeName(reglages).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        tenu_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~VerrouTenu()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::signal(SignalDemandeArret, SIG_DFL);
    }
    bool tenu() const { return tenu_; }

private:
    int fd_ = -1;
    bool tenu_ = false;
};

// Variables of this process's environment, for the children it starts
// meanwhile.
class Environnement {
public:
    void mettre(const char *nom, const QByteArray &valeur)
    {
        avant_.push_back({nom, qgetenv(nom), qEnvironmentVariableIsSet(nom)});
        qputenv(nom, valeur);
    }
    ~Environnement()
    {
        for (auto v = avant_.rbegin(); v != avant_.rend(); ++v)
            v->mis ? qputenv(v->nom, v->valeur) : qunsetenv(v->nom);
    }

private:
    struct Variable {
        const char *nom;
        QByteArray valeur;
        bool mis;
    };
    std::vector<Variable> avant_;
};

// A site held by a process of this user that takes no request (as this
// test process): the newcomer waits its bounded time for its end, then
// stops instead of running beside it. So too on a busy machine, where other
// processes let their locks go while the newcomer reads the list of locks:
// the fault shim has the newcomer let go of locks of its own, listed just
// before the site's lock (taken here on the same processor), as it reads.
TEST(TesterPrevInstance, ACopyThatCannotBeAskedIsNeverJoined)
{
    for (const bool occupee : {false, true}) {
        SCOPED_TRACE(occupee ? "locks come and go meanwhile" : "a quiet machine");
        QTemporaryDir site, verrous;
        tests::SurUnProcesseur surUn;
        ASSERT_TRUE(surUn.fixe());
        const int processeur = surUn.processeur();
        VerrouTenu verrou(site.path());
        surUn.Liberer();
        ASSERT_TRUE(verrou.tenu());

        std::optional<Child> fils;
        {
            Environnement env;
            if (occupee) {
                env.mettre("LD_PRELOAD", TANDREL_FAULT_SHIM);
                const QByteArray asan = qgetenv("ASAN_OPTIONS");
                env.mettre("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
                env.mettre("TANDREL_TEST_LOCKS_CHURN",
                           QByteArray::number(processeur) + ":" + QFile::encodeName(verrous.path()));
            }
            fils.emplace(site.path(), "", 0, 300);
        }
        Child &second = *fils;
        // Whatever time a busy machine takes to read the locks.
        EXPECT_TRUE(second.says("REFUSED", 120000));
        EXPECT_TRUE(second.finishes());
        const QByteArray sortie = second.output();
        EXPECT_FALSE(sortie.contains("READY"));
        EXPECT_TRUE(sortie.contains(QStringLiteral("Err: Instance: the older copy (pid %1) still runs on the same data "
                                                   "files after 300 ms: this copy stops")
                                        .arg(QCoreApplication::applicationPid())
                                        .toUtf8()))
            << sortie.toStdString();
        EXPECT_EQ(second.errors().contains("TANDREL_TEST_LOCKS_CHURN met"), occupee)
            << "the locks did not come and go: the test proves nothing";
    }
}

bool PosteB() { return tests::DevenirAutrePoste("POSTE-B"); }

// The site's computers may start the program from one shared folder: a copy
// on another computer runs beside this computer's, and when this one's
// copy is killed, the other computer's next start is not shut out.
TEST(TesterPrevInstance, AnotherComputerOfTheSiteRunsBesideAndIsNeverShutOut)
{
    if (!tests::PossibleIci(PosteB))
        GTEST_SKIP() << "no user namespaces here";
    QTemporaryDir site;
    const int longWait = 30000;
    Child first(site.path(), "", longWait);
    ASSERT_TRUE(first.says("READY", longWait));
    QElapsedTimer t;
    t.start();
    {
        Child other(site.path(), "", longWait, 1000, false, -1, {}, PosteB);
        ASSERT_TRUE(other.says("READY", longWait)) << other.output().toStdString();
        EXPECT_LT(t.elapsed(), longWait);
        EXPECT_FALSE(first.says("QUIT", 300));
        EXPECT_TRUE(first.running());
    }
    first.kill();
    t.restart();
    Child again(site.path(), "", longWait, 1000, false, -1, {}, PosteB);
    ASSERT_TRUE(again.says("READY", longWait)) << again.output().toStdString();
    EXPECT_LT(t.elapsed(), longWait);
}

// Writes PID in place of ANCIEN on the first line of every file of the
// site's instance folder, as if the pid of a killed copy had been reused.
void ReutiliserPid(const QString &site, qint64 ancien, qint64 pid)
{
    QDirIterator it(site + "/Settings/VN3_Tools_Tandrel/Instance", QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadWrite))
            continue;
        QByteArray texte = f.readAll();
        const QByteArray premiere = QByteArray::number(ancien) + "\n";
        if (!texte.startsWith(premiere))
            continue;
        texte.replace(0, premiere.size(), QByteArray::number(pid) + "\n");
        f.resize(0);
        f.write(texte);
    }
}

// A killed copy's lock names a pid that another process took since: the
// copy of another site, or a process of the same name that listens for
// nothing. Neither is an older copy of the site: the next start runs at
// once, and the other site's copy is never asked to quit.
TEST(TesterPrevInstance, AReusedPidIsNoOlderCopy)
{
    const int longWait = 30000;
    for (const bool autreSite : {true, false}) {
        SCOPED_TRACE(autreSite ? "another site's copy" : "a process of the same name that listens for nothing");
        QTemporaryDir dir;
        const QString siteA = dir.filePath("A"), siteB = dir.filePath("B");
        Child b(siteB, "", 0);
        ASSERT_TRUE(b.says("READY"));
        Child a(siteA, "", 0);
        ASSERT_TRUE(a.says("READY"));
        const qint64 tue = a.pid();
        a.kill();
        ReutiliserPid(siteA, tue, autreSite ? b.pid() : QCoreApplication::applicationPid());

        QElapsedTimer t;
        t.start();
        Child again(siteA, "", longWait, 1000);
        ASSERT_TRUE(again.says("READY", longWait)) << again.output().toStdString();
        EXPECT_LT(t.elapsed(), longWait);
        EXPECT_FALSE(b.says("QUIT", 300));
        EXPECT_TRUE(b.running());
    }
}

// No folder holds the site's lock: a read-only settings folder (with or
// without its instance folder), an instance folder of another user, this
// user's folder under /tmp made first by another user, change nothing: the
// copy runs without a line about it, and a second start makes it quit.
TEST(TesterPrevInstance, NoFolderIsNeededToHoldOneCopy)
{
    const struct {
        const char *nom;
        bool instancePresent;
        bool lectureSeule;
        bool autreUtilisateur;
        bool tmpDUnAutre;
    } cas[] = {
        {"read-only, its instance folder there", true, true, false, false},
        {"read-only, no instance folder", false, true, false, false},
        {"instance folder of another user", true, false, true, false},
        {"read-only, and this user's folder under /tmp another user's", false, true, false, true},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QTemporaryDir dir;
        if (c.lectureSeule && !tests::PossibleIci([&] { return tests::LectureSeule({dir.path().toStdString()}); }))
            GTEST_SKIP() << "no user namespaces here";
        if ((c.autreUtilisateur || c.tmpDUnAutre) && ::geteuid() != 0)
            GTEST_SKIP() << "needs to hand a folder to another user";
        const QString site = dir.filePath("site");
        const QString reglages = site + "/Settings/VN3_Tools_Tandrel";
        const QString instance = reglages + "/Instance";
        ASSERT_TRUE(QDir().mkpath(c.instancePresent ? instance : reglages));
        if (c.autreUtilisateur)
            ASSERT_EQ(::chown(QFile::encodeName(instance).constData(), 65534, 65534), 0);
        // This user's folder under /tmp stays as it is for the other tests
        // run meanwhile: the copies see another user's folder bound in its
        // place, in their own mount namespace.
        const std::string prive = "/tmp/VN3_Tools_Tandrel-" + std::to_string(::geteuid());
        const std::string dUnAutre = dir.filePath("prive-d-un-autre").toStdString();
        if (c.tmpDUnAutre) {
            ASSERT_TRUE(::mkdir(prive.c_str(), 0700) == 0 || errno == EEXIST);
            ASSERT_EQ(::mkdir(dUnAutre.c_str(), 0700), 0);
            ASSERT_EQ(::chown(dUnAutre.c_str(), 65534, 65534), 0);
        }
        std::function<bool()> monde;
        if (c.lectureSeule)
            // Made here: the modifier runs between fork and exec, where nothing may allocate.
            monde = [v = std::vector<std::string>{reglages.toStdString()}, prive, dUnAutre, autre = c.tmpDUnAutre] {
                return tests::LectureSeule(v) &&
                       (!autre || ::mount(dUnAutre.c_str(), prive.c_str(), nullptr, MS_BIND, nullptr) == 0);
            };

        Child first(site, "", 0, 5000, false, -1, {}, monde);
        ASSERT_TRUE(first.says("READY")) << first.output().toStdString();
        const QByteArray sortie = first.output();
        EXPECT_FALSE(sortie.contains("Instance:")) << sortie.toStdString();

        Child second(site, "", 0, 5000, false, -1, {}, monde);
        ASSERT_TRUE(second.says("READY")) << second.output().toStdString();
        EXPECT_TRUE(first.says("QUIT"));
        EXPECT_TRUE(first.finishes());
    }
}

// Upgrading a site: a copy of an earlier version, whose lock was on the
// site's folders alone, runs when the newer one starts. It is asked to quit
// and waited for, as any older copy, so that two never run side by side.
TEST(TesterPrevInstance, ACopyOfAnEarlierVersionIsAskedToQuitFirst)
{
    for (const bool reglagesSeuls : {false, true}) {
        SCOPED_TRACE(reglagesSeuls ? "the settings folder alone" : "this computer's folder and the settings folder");
        QTemporaryDir site;
        Child ancienne(site.path(), "", 0, 10000, false, -1, {}, {}, reglagesSeuls ? "ro" : "rw");
        ASSERT_TRUE(ancienne.says("READY")) << ancienne.output().toStdString();
        Child nouvelle(site.path(), "", 0, 10000);
        ASSERT_TRUE(nouvelle.says("READY")) << nouvelle.output().toStdString();
        EXPECT_TRUE(ancienne.says("QUIT"));
        const QByteArray sortie = nouvelle.output();
        EXPECT_TRUE(sortie.contains(QStringLiteral("Instance: the older copy (pid %1) has ended")
                                        .arg(ancienne.pid())
                                        .toUtf8()))
            << sortie.toStdString();
    }
}

// The lock file is taken only as a regular file of this user, never through
// a link, and this computer's folder only as a folder of this user: what
// stands in their place keeps the copy out with a line, and a file a link
// leads to is left as it was.
TEST(TesterPrevInstance, TheLockIsTakenOnlyOnAFileOfThisUser)
{
    enum class Piege { Lien, Dossier, Tube, FichierDUnAutre, PosteEnLien };
    const struct {
        const char *nom;
        Piege piege;
        const char *ligne;
    } cas[] = {
        {"a link to a file elsewhere", Piege::Lien, "cannot hold the site's lock on this computer ("},
        {"a folder", Piege::Dossier, "cannot hold the site's lock on this computer ("},
        {"a pipe", Piege::Tube, "VN3_Tools_Tandrel.lock: it is not a regular file): it stops"},
        {"a file of another user", Piege::FichierDUnAutre, "VN3_Tools_Tandrel.lock: it belongs to another user (uid 65534))"},
        {"this computer's folder a link to another", Piege::PosteEnLien, "cannot hold the site's lock on this computer ("},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.piege == Piege::FichierDUnAutre && ::geteuid() != 0)
            continue; // hands a file to another user
        QTemporaryDir dir;
        const QString site = dir.filePath("site");
        DossierApplication = QString(site).replace('/', '\\').toStdString() + "\\";
        const QString poste = QString::fromStdString(DossierInstance(DossierApplication));
        const QString ailleurs = dir.filePath("ailleurs");
        ASSERT_TRUE(QDir().mkpath(ailleurs));
        ASSERT_TRUE(QDir().mkpath(c.piege == Piege::PosteEnLien ? QFileInfo(poste).path() : poste));
        ::chmod(QFile::encodeName(poste).constData(), 0700);
        const QByteArray verrou = QFile::encodeName(poste + "/VN3_Tools_Tandrel.lock");
        const QByteArray cible = QFile::encodeName(ailleurs + "/cible");
        {
            QFile f(ailleurs + "/cible");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("intact");
        }
        switch (c.piege) {
        case Piege::Lien: ASSERT_EQ(::symlink(cible.constData(), verrou.constData()), 0); break;
        case Piege::Dossier: ASSERT_EQ(::mkdir(verrou.constData(), 0700), 0); break;
        case Piege::Tube: ASSERT_EQ(::mkfifo(verrou.constData(), 0600), 0); break;
        case Piege::FichierDUnAutre:
            ASSERT_TRUE(QFile(QFile::decodeName(verrou)).open(QIODevice::WriteOnly));
            ASSERT_EQ(::chown(verrou.constData(), 65534, 65534), 0);
            break;
        case Piege::PosteEnLien:
            ASSERT_EQ(::symlink(QFile::encodeName(ailleurs).constData(), QFile::encodeName(poste).constData()), 0);
            break;
        }
        Child copie(site, "", 0, 1000);
        ASSERT_TRUE(copie.says("REFUSED")) << copie.output().toStdString();
        EXPECT_TRUE(copie.output().contains(c.ligne)) << copie.output().toStdString();
        QFile f(ailleurs + "/cible");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "intact");
        EXPECT_EQ(QDir(ailleurs).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"cible"});
    }
}

} // namespace
