// The launcher: the arguments it passes, its settings, which program file
// it agrees to start, which process it ends, and the order and length of
// its waits. Real processes are copies of a small stand-in program that
// writes its pid file as the main program does.
#include "launcher/Frm_Main_Launch.h"

#include "foundation/Clock.h"
#include "foundation/FichierPid.h"
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"
#include "tests/common/AffichageFerme.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/LimiteDAttente.h"
#include "tests/common/TerminalDeTest.h"
#include "tests/common/VerrouDuSite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing::ElementsAre;

// ---- what does not need a process ----

TEST(ArgumentsProgramme, VeilleIsPassedOnWhateverItsCase)
{
    const struct {
        const char *ligne;
        QStringList attendus;
    } cas[] = {
        {"", {"/Base=Current"}},
        {"/veille=true", {"/Base=Current", "/Veille=True"}},
        {"/Test /VEILLE=TRUE", {"/Base=Current", "/Veille=True"}},
        {"x/Veille=Truey", {"/Base=Current", "/Veille=True"}},
        {"/Veille=False /Veille", {"/Base=Current"}},
    };
    for (const auto &c : cas)
        EXPECT_EQ(ArgumentsProgramme(QString::fromLatin1(c.ligne)), c.attendus) << c.ligne;
}

TEST(LireReglagesLanceur, WaitsComeFromTheSettingsOrTheirDefaults)
{
    const struct {
        const char *contenu; // nullptr: no file
        int32_t avantArret, avantLancement;
    } cas[] = {
        {nullptr, 20000, 2000},
        {"[Launcher]\r\nAttenteAvantArret=150\r\nAttenteAvantLancement=0\r\n", 150, 0},
        {"[launcher]\r\nattenteavantarret= 40 \r\n", 40, 2000},
        {"[Launcher]\r\nAttenteAvantArret=-5\r\nAttenteAvantLancement=abc\r\n", 20000, 2000},
        {"[Launcher]\r\nAttenteAvantArret=600001\r\nAttenteAvantLancement=600000\r\n", 20000, 600000},
    };
    for (const auto &c : cas) {
        QTemporaryDir d;
        if (c.contenu) {
            QDir(d.path()).mkpath("Settings/VN3_Tools_Tandrel");
            QFile f(d.filePath("Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contenu);
        }
        const ReglagesLanceur r = LireReglagesLanceur(d.path());
        EXPECT_EQ(r.AttenteAvantArret, c.avantArret) << (c.contenu ? c.contenu : "none");
        EXPECT_EQ(r.AttenteAvantLancement, c.avantLancement) << (c.contenu ? c.contenu : "none");
    }
}

// Who may change the file, its folder, or a link on the way to it: the
// owner (this user or root), and the members of a group that may write
// there; a group whose only member is the owner (a user's private group, as
// a umask of 002 leaves it) changes nothing. Every name of the group's
// number counts (groupadd -o makes a second), as for root's start. A
// refusal ends with the path to mend, which "chmod go-w" mends when the
// reason is a write bit.
TEST(RefusProgramme, OnlyAFileNobodyElseCanChangeIsStarted)
{
    constexpr const char *kFichier = "fichier modifiable par le groupe ou les autres";
    constexpr const char *kDossier = "dossier modifiable par le groupe ou les autres";
    // SecondNomPartage: the owner alone under the group's first name, another
    // user under a second name of its number; SecondNomPrive: nobody under
    // the first, the owner alone under the second.
    enum Groupe { Inchange, Prive, Partage, SansMembre, SecondNomPartage, SecondNomPrive };
    enum Lien { Aucun, LienIci, LienAilleurs, LienCasse, LienVersDossier };
    enum Fautif { Rien, LeFichier, SonDossier, LaCible, LeDossierDeLaCible };
    const struct {
        const char *nom;
        mode_t fichier, dossier;
        Groupe groupe;
        Lien lien;
        mode_t ailleurs; // the other folder, where a link points
        Fautif fautif;
        const char *raison;
    } cas[] = {
        {"private", 0700, 0700, Inchange, Aucun, 0700, Rien, ""},
        {"readable by all", 0755, 0755, Inchange, Aucun, 0700, Rien, ""},
        {"others-writable file", 0757, 0700, Inchange, Aucun, 0700, LeFichier, kFichier},
        {"others-writable folder", 0755, 0707, Inchange, Aucun, 0700, SonDossier, kDossier},
        {"not executable", 0600, 0700, Inchange, Aucun, 0700, LeFichier, "non ex\xC3\xA9" "cutable"},
        {"umask 002, the owner's own group", 0775, 0775, Prive, Aucun, 0700, Rien, ""},
        {"file writable by a group with another member", 0775, 0755, Partage, Aucun, 0700, LeFichier, kFichier},
        {"folder writable by a group with another member", 0755, 0775, Partage, Aucun, 0700, SonDossier, kDossier},
        {"file writable by a group with no member", 0775, 0755, SansMembre, Aucun, 0700, LeFichier, kFichier},
        {"file writable by a group whose second name holds another member", 0775, 0755, SecondNomPartage, Aucun, 0700,
         LeFichier, kFichier},
        {"folder writable by a group whose second name holds another member", 0755, 0775, SecondNomPartage, Aucun,
         0700, SonDossier, kDossier},
        {"umask 002, a group whose second name holds the owner alone", 0775, 0775, SecondNomPrive, Aucun, 0700, Rien,
         ""},
        {"a link in the same folder", 0700, 0700, Inchange, LienIci, 0700, Rien, ""},
        {"a link to another folder", 0755, 0755, Inchange, LienAilleurs, 0755, Rien, ""},
        {"umask 002, a link to another folder", 0775, 0775, Prive, LienAilleurs, 0775, Rien, ""},
        {"a link to a file another group member may change", 0775, 0755, Partage, LienAilleurs, 0755, LaCible, kFichier},
        {"a link into a folder another group member may change", 0755, 0755, Partage, LienAilleurs, 0775,
         LeDossierDeLaCible, kDossier},
        {"a link in a folder another group member may change", 0755, 0775, Partage, LienAilleurs, 0755, SonDossier, kDossier},
        {"a link to nothing", 0755, 0755, Inchange, LienCasse, 0755, LaCible, "fichier absent"},
        {"a link to a folder", 0755, 0755, Inchange, LienVersDossier, 0755, LaCible, "pas un fichier ordinaire"},
    };
    const bool root = ::geteuid() == 0;
    for (const auto &c : cas) {
        if (c.groupe != Inchange && !root) {
            std::printf("[  SKIPPED ] %s: making a group needs root\n", c.nom);
            continue;
        }
        std::unique_ptr<tests::GroupeDeTest> groupe, secondNom;
        if (c.groupe != Inchange) {
            const std::vector<std::string> moi{tests::GroupeDeTest::Moi()};
            const std::vector<std::string> membres = c.groupe == Partage ? std::vector<std::string>{moi[0], "nobody"}
                                                     : c.groupe == SansMembre || c.groupe == SecondNomPrive
                                                         ? std::vector<std::string>{}
                                                         : moi;
            groupe = std::make_unique<tests::GroupeDeTest>(membres);
            ASSERT_TRUE(groupe->Cree()) << c.nom;
            if (c.groupe == SecondNomPartage || c.groupe == SecondNomPrive) {
                secondNom = std::make_unique<tests::GroupeDeTest>(
                    c.groupe == SecondNomPartage ? std::vector<std::string>{"nobody"} : moi, groupe->gid());
                ASSERT_TRUE(secondNom->Cree()) << c.nom;
            }
        }
        QTemporaryDir d;
        const QString dossierProgramme = d.filePath("prog"), autre = d.filePath("autre");
        ASSERT_TRUE(QDir().mkpath(dossierProgramme) && QDir().mkpath(autre));
        const QString exe = QDir(dossierProgramme).filePath(NomProgrammeTandrel);
        const QString cible = c.lien == Aucun      ? exe
                              : c.lien == LienIci ? QDir(dossierProgramme).filePath("VN3_Tools_Tandrel-2.1")
                                                  : QDir(autre).filePath(NomProgrammeTandrel);
        if (c.lien == LienVersDossier)
            ASSERT_TRUE(QDir().mkpath(cible));
        else if (c.lien != LienCasse)
            ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), cible));
        if (c.lien != Aucun)
            ASSERT_TRUE(QFile::link(c.lien == LienIci ? QStringLiteral("VN3_Tools_Tandrel-2.1") : cible, exe));
        const auto reglerMode = [&](const QString &chemin, mode_t mode) {
            if (groupe)
                ASSERT_EQ(::chown(QFile::encodeName(chemin).constData(), static_cast<uid_t>(-1), groupe->gid()), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(chemin).constData(), mode), 0);
        };
        if (QFileInfo(cible).isFile())
            reglerMode(cible, c.fichier);
        reglerMode(dossierProgramme, c.dossier);
        reglerMode(autre, c.ailleurs);

        const QString refus = RefusProgramme(exe);
        if (c.fautif == Rien) {
            EXPECT_EQ(refus.toStdString(), "") << c.nom;
            continue;
        }
        const QString attendu = QString::fromUtf8(c.raison) + QStringLiteral(": ") +
                                (c.fautif == LeFichier ? exe
                                 : c.fautif == SonDossier ? dossierProgramme
                                 : c.fautif == LaCible    ? cible
                                                          : autre);
        EXPECT_EQ(refus.toStdString(), attendu.toStdString()) << c.nom;
        if (!QString::fromUtf8(c.raison).contains(QLatin1String("modifiable")))
            continue;
        // The operator's mend, on the path the line gives.
        const QString chemin = refus.mid(refus.lastIndexOf(QLatin1String(": ")) + 2);
        EXPECT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("go-w"), chemin}), 0) << c.nom;
        EXPECT_EQ(RefusProgramme(exe).toStdString(), "") << c.nom << ", after chmod go-w " << chemin.toStdString();
    }
    EXPECT_FALSE(RefusProgramme(QStringLiteral("/nowhere/VN3_Tools_Tandrel")).isEmpty());
    EXPECT_FALSE(RefusProgramme(QStringLiteral("VN3_Tools_Tandrel")).isEmpty());
}

// ---- runs ----

// A program folder of the test's own (its site, where the pid file is) with
// the stand-in copied in as the program, and a record of the starts asked for.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dossier = QFileInfo(programmes_.path()).canonicalFilePath();
        programme = installer(dossier);
        // The launcher's lines go to the day log: this test's, not a site's.
        Log_Tech_Folder = platform::text::fromQString(dossier) + "/Log/";
    }
    void TearDown() override
    {
        for (int64_t pid : aTuer_)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (auto &p : processus_) {
            p->kill();
            p->waitForFinished(2000);
        }
        processus_.clear();
    }

    // Copies the stand-in into a folder under the program's name.
    static QString installer(const QString &dans)
    {
        const QString exe = QDir(dans).filePath(NomProgrammeTandrel);
        EXPECT_TRUE(QFile::copy(QStringLiteral(TANDREL_STANDIN), exe));
        ::chmod(QFile::encodeName(exe).constData(), 0755);
        return exe;
    }

    // Starts a program as the test's child and, for a stand-in, waits until
    // its pid file names it.
    QProcess &demarrer(const QString &exe, const QStringList &args = {}, bool attendrePid = true,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(exe, args);
        EXPECT_TRUE(p->waitForStarted(tests::kLimiteDAttenteMs));
        if (attendrePid)
            EXPECT_EQ(attendrePidAutreQue(0), p->processId());
        processus_.push_back(std::move(p));
        return *processus_.back();
    }

    // The pid the pid file names once it names one other than `ancien`
    // (0 after 5 s); it is ended at the end of the test.
    int64_t attendrePidAutreQue(int64_t ancien)
    {
        QDeadlineTimer limite(5000);
        while (!limite.hasExpired()) {
            const int64_t pid = LireFichierPid(site());
            if (pid != 0 && pid != ancien) {
                aTuer_.push_back(pid);
                return pid;
            }
            QThread::msleep(5);
        }
        return 0;
    }

    // Lets the pid file name any process.
    void ecrirePid(int64_t pid) const
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(DossierInstance(site()))));
        const std::string chemin = FichierPid(site());
        const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string t = std::to_string(pid) + "\n";
        ASSERT_EQ(::write(fd, t.data(), t.size()), static_cast<ssize_t>(t.size()));
        ::close(fd);
    }

    // A process of the test ended (ended but not yet reaped counts).
    static bool termine(int64_t pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty(); }

    QByteArray fichierDuProgramme(const QString &nom, int64_t pid) const
    {
        QFile f(QDir(dossier).filePath(nom.arg(pid)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(absent)");
    }

    std::string site() const { return platform::text::fromQString(dossier); }

    // The launcher itself beside the program, without its waits.
    QString installerLanceur() const
    {
        const QString lanceur = QDir(dossier).filePath(QStringLiteral("VN3_Tools_Tandrel_Launcher"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(TANDREL_LANCEUR), lanceur));
        ::chmod(QFile::encodeName(lanceur).constData(), 0755);
        QDir(dossier).mkpath(QStringLiteral("Settings/VN3_Tools_Tandrel"));
        QFile f(QDir(dossier).filePath(QStringLiteral("Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Launcher.Ini")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Launcher]\r\nAttenteAvantArret=0\r\nAttenteAvantLancement=0\r\n");
        return lanceur;
    }

    // Every day log under the program folder, one after the other.
    std::string journaux() const
    {
        std::string tout;
        QDirIterator it(dossier, {QStringLiteral("*.Log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                tout += f.readAll().toStdString();
        }
        return tout;
    }

    QString dossier, programme;

private:
    QTemporaryDir programmes_;
    std::vector<std::unique_ptr<QProcess>> processus_;
    std::vector<int64_t> aTuer_;
};

TEST_F(LauncherTest, EndsTheRunningProgramAndStartsItAgainWithItsArguments)
{
    QProcess &ancien = demarrer(programme);
    const int64_t ancienPid = ancien.processId();

    EXPECT_EQ(Frm_Main_Launch(dossier, QStringLiteral("/veille=true"), {0, 300}), 0);

    EXPECT_TRUE(termine(ancienPid));
    const int64_t nouveau = attendrePidAutreQue(ancienPid);
    ASSERT_NE(nouveau, 0);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(nouveau)).symLinkTarget(), programme);
    QDeadlineTimer limite(5000);
    while (fichierDuProgramme(QStringLiteral("arguments-%1"), nouveau) == "(absent)" && !limite.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(fichierDuProgramme(QStringLiteral("arguments-%1"), nouveau), "/Base=Current\n/Veille=True\n");
}

// The site's copy runs with another runtime folder than the launcher's (a
// desktop terminal may have another, or none): the launcher still ends it.
TEST_F(LauncherTest, EndsTheSitesCopyWhateverItsRuntimeFolder)
{
    QTemporaryDir ailleurs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ailleurs.path());
    const int64_t ancien = demarrer(programme, {}, true, env).processId();

    EXPECT_EQ(ArreterProgramme(programme, tests::kLimiteDAttenteMs), ResultatArret::Termine);
    EXPECT_TRUE(termine(ancien));
}

TEST_F(LauncherTest, SigtermLetsTheProgramUnloadAndSigkillComesOnlyAfterTheWait)
{
    QProcess &sage = demarrer(programme);
    const int64_t pidSage = sage.processId();
    EXPECT_EQ(ArreterProgramme(programme, tests::kLimiteDAttenteMs), ResultatArret::Termine);
    // (Its end may already have been seen by the launcher's wait with events.)
    EXPECT_TRUE(sage.state() == QProcess::NotRunning || sage.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(sage.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(fichierDuProgramme(QStringLiteral("fin-%1"), pidSage), ""); // its unload ran
    EXPECT_EQ(LireFichierPid(site()), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STANDIN_SANS_TERM"), QStringLiteral("1"));
    QProcess &tetu = demarrer(programme, {}, true, env);
    EXPECT_EQ(ArreterProgramme(programme, 100), ResultatArret::Tue);
    EXPECT_TRUE(tetu.state() == QProcess::NotRunning || tetu.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(tetu.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(tetu.exitCode(), SIGKILL);
}

TEST_F(LauncherTest, AProcessThatIsNotTheProgramBesideTheLauncherIsLeftRunning)
{
    // The same program name in another folder, then another executable.
    QTemporaryDir autre;
    QProcess &copie = demarrer(installer(autre.path()), {}, false);
    ecrirePid(copie.processId());
    EXPECT_EQ(ArreterProgramme(programme, 100), ResultatArret::Laisse);
    QProcess &sleep = demarrer(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, false);
    ecrirePid(sleep.processId());
    EXPECT_EQ(ArreterProgramme(programme, 100), ResultatArret::Laisse);

    QThread::msleep(50);
    EXPECT_EQ(copie.state(), QProcess::Running);
    EXPECT_EQ(sleep.state(), QProcess::Running);
    EXPECT_FALSE(termine(copie.processId()));
    EXPECT_FALSE(termine(sleep.processId()));
}

// The site's copy hides its program file when it runs with a capability
// (the right to bind the site's ports): what shows it is the site's lock,
// the write lock on its lock file. A process of this user that holds it is
// ended, whatever its program file; one that holds another site's is not.
TEST_F(LauncherTest, AProcessOfThisUserThatHoldsTheSitesLockIsEnded)
{
    QTemporaryDir autreSite;
    const std::string autre = platform::text::fromQString(autreSite.path());
    for (const bool ceSite : {false, true}) {
        SCOPED_TRACE(ceSite ? "this site's lock" : "another site's lock");
        const std::string dossierDuVerrou = DossierInstance(ceSite ? site() : autre);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dossierDuVerrou)));
        const std::string verrou = dossierDuVerrou + "/VN3_Tools_Tandrel.lock";
        const pid_t pid = tests::TenirLeVerrouDuSite(verrou);
        ASSERT_GT(pid, 0);
        ecrirePid(pid);
        EXPECT_EQ(ArreterProgramme(programme, tests::kLimiteDAttenteMs),
                  ceSite ? ResultatArret::Termine : ResultatArret::Laisse);
        int statut = 0;
        EXPECT_EQ(::waitpid(pid, &statut, ceSite ? 0 : WNOHANG), ceSite ? pid : 0);
        if (!ceSite) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

TEST_F(LauncherTest, AnotherUsersCopyOfTheProgramIsLeftRunning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to start a process as another user";
    ::chmod(QFile::encodeName(dossier).constData(), 0755);
    auto p = std::make_unique<QProcess>();
    p->setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    p->start(programme);
    ASSERT_TRUE(p->waitForStarted(tests::kLimiteDAttenteMs));
    QThread::msleep(50);
    ASSERT_EQ(p->state(), QProcess::Running);
    ecrirePid(p->processId());

    EXPECT_EQ(ArreterProgramme(programme, 100), ResultatArret::Laisse);
    QThread::msleep(50);
    EXPECT_EQ(p->state(), QProcess::Running);
    p->kill();
    p->waitForFinished(2000);
}

TEST_F(LauncherTest, AProgramFileTheGroupMayChangeIsNotStarted)
{
    // A group of the owner alone changes nothing: this one has another member.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a group needs root";
    const tests::GroupeDeTest groupe({tests::GroupeDeTest::Moi(), "nobody"});
    ASSERT_TRUE(groupe.Cree());
    ASSERT_EQ(::chown(QFile::encodeName(programme).constData(), static_cast<uid_t>(-1), groupe.gid()), 0);
    ::chmod(QFile::encodeName(programme).constData(), 0775);
    int demarrages = 0;
    platform::system::ScopedProgramStarter starter([&](const std::string &, const std::vector<std::string> &) {
        ++demarrages;
        return true;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(Frm_Main_Launch(dossier, {}, {0, 0}), 1);
    const std::string erreurs = testing::internal::GetCapturedStderr();
    EXPECT_EQ(demarrages, 0);
    EXPECT_THAT(erreurs, testing::HasSubstr("Err: Frm_Main_Launch: programme non lanc"));
}

TEST_F(LauncherTest, TestShowsTheCommandAfterTheEndAndBeforeTheStart)
{
    const int64_t ancien = demarrer(programme).processId();
    std::vector<std::string> demarre;
    platform::system::ScopedProgramStarter starter([&](const std::string &p, const std::vector<std::string> &a) {
        demarre.push_back(p);
        demarre.insert(demarre.end(), a.begin(), a.end());
        return true;
    });
    bool termineAvantLaBoite = false;
    size_t demarragesAvantLaBoite = 99;
    platform::ui::ScriptedBoxes boites([&](const platform::ui::BoxRequest &) {
        termineAvantLaBoite = termine(ancien);
        demarragesAvantLaBoite = demarre.size();
        return platform::ui::mb::OK;
    });

    EXPECT_EQ(Frm_Main_Launch(dossier, QStringLiteral("/test /Veille=True"), {0, 300}), 0);

    ASSERT_EQ(boites.asked().size(), 1);
    const platform::ui::BoxRequest &b = boites.asked().front();
    EXPECT_EQ(b.prompt, platform::text::toQString("Application \xE0 lancer: ") + programme +
                            QStringLiteral(" /Base=Current /Veille=True"));
    EXPECT_EQ(b.title, QStringLiteral("Tools Kaldo Launcher"));
    EXPECT_EQ(b.buttons, platform::ui::mb::OKOnly | platform::ui::mb::Information);
    EXPECT_TRUE(termineAvantLaBoite);
    EXPECT_EQ(demarragesAvantLaBoite, 0u);
    EXPECT_THAT(demarre, ElementsAre(programme.toStdString(), "/Base=Current", "/Veille=True"));
}

// Started by hand where no display can be opened (none set, or one of a
// closed session), the launcher runs on Qt's offscreen platform, says so
// once on its terminal and in the day log, and starts the program; Qt's own
// lines about the display it could not open are not added. A platform the
// user chose is kept, even one that cannot start.
TEST_F(LauncherTest, WhereNoDisplayCanBeOpenedItRunsOffscreenAndSaysSoOnce)
{
    const QString lanceur = installerLanceur();
    QTemporaryDir execution;
    ::chmod(QFile::encodeName(execution.path()).constData(), 0700);
    const std::string ferme = tests::AffichageFerme();
    const std::string suite = ": the launcher runs without windows, on Qt's offscreen platform";
    const struct {
        const char *nom;
        std::string affichage; // "": DISPLAY not set
        const char *plateforme; // QT_QPA_PLATFORM; nullptr: not set
        std::string ligne;      // "": the launcher does not start
    } cas[] = {
        {"no display set", "", nullptr, "Frm_Main_Launch: no display is set (DISPLAY, WAYLAND_DISPLAY)" + suite},
        {"a display that cannot be opened", ferme, nullptr,
         "Warning: Frm_Main_Launch: the display " + ferme + " cannot be opened" + suite},
        {"the user's own platform", ferme, "xcb", ""},
    };
    int64_t pid = 0;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(v));
        if (!c.affichage.empty())
            env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(c.affichage));
        if (c.plateforme)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.plateforme));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), execution.path());
        const size_t avant = c.ligne.empty() ? 0 : QString::fromStdString(journaux()).count(QString::fromStdString(c.ligne));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(lanceur, {});
        ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
        const std::string erreurs = p.readAllStandardError().toStdString();
        if (c.ligne.empty()) {
            EXPECT_NE(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 134, 0) << erreurs;
            EXPECT_EQ(LireFichierPid(site()), pid);
            continue;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << erreurs;
        EXPECT_EQ(p.exitCode(), 0) << erreurs;
        EXPECT_EQ(erreurs, c.ligne + "\n");
        const std::string j = journaux();
        EXPECT_EQ(static_cast<size_t>(QString::fromStdString(j).count(QString::fromStdString(c.ligne))), avant + 1) << j;
        pid = attendrePidAutreQue(pid);
        EXPECT_NE(pid, 0) << "the program was not started";
    }
}

// The copy that the launcher starts writes nothing to the terminal the
// launcher was started from, which the launcher leaves behind when it ends:
// none of its input, output and error is that terminal.
TEST_F(LauncherTest, TheProgramItStartsHoldsNothingOfItsTerminal)
{
    const QString lanceur = installerLanceur();
    tests::TerminalDeTest terminal(site(), {lanceur.toStdString()}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(terminal.Ouvert());
    const int64_t pid = attendrePidAutreQue(0);
    ASSERT_NE(pid, 0) << "the program was not started";
    EXPECT_EQ(tests::DescripteursRetenus(static_cast<pid_t>(pid), terminal.Peripherique()), "");
    const int fin = terminal.Fin(60);
    EXPECT_TRUE(WIFEXITED(fin) && WEXITSTATUS(fin) == 0) << fin;
}

// A clock whose wall time jumps at the first pass of a wait.
class HorlogeQuiSaute : public foundation::ManualClock {
public:
    explicit HorlogeQuiSaute(int64_t sautSecondes) : saut_(sautSecondes) {}
    void idle() override
    {
        advance(1);
        if (saut_ != 0)
            setNow(now().addSecs(std::exchange(saut_, 0)));
    }

private:
    int64_t saut_;
};

TEST_F(LauncherTest, AJumpOfTheWallClockDoesNotShortenTheWaits)
{
    for (int64_t saut : {3600, -3600}) {
        HorlogeQuiSaute horloge(saut);
        foundation::ScopedClock installee(horloge);
        const int64_t debut = horloge.tickMs();
        int64_t lancement = -1;
        platform::system::ScopedProgramStarter starter([&](const std::string &, const std::vector<std::string> &) {
            lancement = horloge.tickMs();
            return true;
        });
        // No program running: the run still ends by starting one.
        EXPECT_EQ(Frm_Main_Launch(dossier, {}, {300, 50}), 0) << saut;
        EXPECT_GE(lancement - debut, 350) << saut;
        EXPECT_LT(lancement - debut, 400) << saut;
    }
}

} // namespace
