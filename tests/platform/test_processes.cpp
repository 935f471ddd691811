// Processes are found and ended by the path of their executable, not by a
// name two programs can share.
#include "platform/system/Processes.h"
#include "tests/common/DossierTemporaire.h"
#include "tests/common/LimiteDAttente.h"
#include "tests/common/MotsDuRefus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

TEST(ProcessesOfImage, FindsAndEndsOnlyTheGivenExecutable)
{
    // Two copies of one program under the same name in two folders.
    QTemporaryDir a, b;
    const QString exeA = a.filePath("VN3_Tools_Tandrel"), exeB = b.filePath("VN3_Tools_Tandrel");
    ASSERT_TRUE(QFile::copy("/bin/sleep", exeA));
    ASSERT_TRUE(QFile::copy("/bin/sleep", exeB));
    QProcess pa, pb;
    pa.start(exeA, {"30"});
    pb.start(exeB, {"30"});
    ASSERT_TRUE(pa.waitForStarted());
    ASSERT_TRUE(pb.waitForStarted());

    EXPECT_THAT(platform::system::ProcessesOfImage(exeA), testing::ElementsAre(pa.processId()));
    EXPECT_THAT(platform::system::ProcessesOfImage(exeB), testing::ElementsAre(pb.processId()));
    EXPECT_TRUE(platform::system::ProcessesOfImage(a.filePath("absent")).empty());

    EXPECT_EQ(platform::system::EndProcessesOfImage(exeA, 2000), 1);
    EXPECT_TRUE(pa.waitForFinished(tests::kLimiteDAttenteMs));
    EXPECT_EQ(pb.state(), QProcess::Running);
    EXPECT_EQ(platform::system::EndProcessesOfImage(exeB, 2000), 1);
    EXPECT_TRUE(pb.waitForFinished(tests::kLimiteDAttenteMs));
}

TEST(StartProgramIn, StartsWithAnArgumentList)
{
    QTemporaryDir d;
    EXPECT_TRUE(platform::system::StartProgramIn("/usr/bin/touch", {"x y", "$(id)"}, d.path()));
    EXPECT_FALSE(platform::system::StartProgramIn(d.filePath("absent"), {}, {}));
}

// A refusal names every path to mend, each as the shell word the operator
// types, so that the handbook's "chmod go-w FILE" mends them all at once, as
// written. The words stay plain where no quoting is needed, and keep to what
// the day log can carry (Windows-1252, one line).
TEST(RefusDeLancement, NommeChaqueCheminAReparerEnMotDuShell)
{
    const std::string modifiableF = "fichier modifiable par le groupe ou les autres: ";
    const std::string modifiableD = "dossier modifiable par le groupe ou les autres: ";
    struct Cas {
        const char *nom;
        // Makes the layout under ROOT; answers the program file the launcher would start.
        std::function<std::string(const std::string &racine)> poser;
        // The refusal, "{R}" standing for ROOT.
        std::string refus;
    };
    // On the bytes of the names: a name that is no UTF-8 stays itself.
    const auto dossier = [](const std::string &chemin, mode_t mode) {
        ASSERT_EQ(::mkdir(chemin.c_str(), 0700), 0) << chemin;
        ASSERT_EQ(::chmod(chemin.c_str(), mode), 0) << chemin;
    };
    const auto fichier = [](const std::string &chemin, mode_t mode) {
        const int fd = ::open(chemin.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << chemin;
        ::close(fd);
        ASSERT_EQ(::chmod(chemin.c_str(), mode), 0) << chemin;
    };
    const auto lien = [](const std::string &cible, const std::string &chemin) {
        ASSERT_EQ(::symlink(cible.c_str(), chemin.c_str()), 0) << chemin;
    };
    // A program in folder NAME that others may write.
    const auto dansUnDossierOuvert = [&](const char *nom) {
        return [&, nom](const std::string &r) {
            dossier(r + "/" + nom, 0777);
            fichier(r + "/" + nom + "/prog", 0755);
            return r + "/" + nom + "/prog";
        };
    };
    const Cas cas[] = {
        {"an ordinary path, as before", dansUnDossierOuvert("site"), modifiableD + "{R}/site"},
        {"a space", dansUnDossierOuvert("f site"), modifiableD + "'{R}/f site'"},
        {"a quote", dansUnDossierOuvert("l'site"), modifiableD + "'{R}/l'\\''site'"},
        {"a shell character", dansUnDossierOuvert("a;b$(id)"), modifiableD + "'{R}/a;b$(id)'"},
        {"a letter of Windows-1252", dansUnDossierOuvert("caf\xC3\xA9"), modifiableD + "'{R}/caf\xC3\xA9'"},
        {"a letter outside Windows-1252", dansUnDossierOuvert("bin \xC5\x82"),
         modifiableD + "'{R}/bin '\"$(printf '\\305\\202')\""},
        {"a newline inside a name", dansUnDossierOuvert("a\nb"), modifiableD + "'{R}/a'\"$(printf '\\012\\142')\""},
        {"a newline ending a name", dansUnDossierOuvert("a\n"), modifiableD + "'{R}/a'\"$(printf '\\012/')\""},
        {"a byte that is no UTF-8", dansUnDossierOuvert("d\xff x"), modifiableD + "'{R}/d'\"$(printf '\\377')\"' x'"},
        {"a link to a program in a folder whose name is no UTF-8",
         [&](const std::string &r) {
             dossier(r + "/site", 0755);
             dossier(r + "/d\xff x", 0777);
             fichier(r + "/d\xff x/prog", 0755);
             lien(r + "/d\xff x/prog", r + "/site/prog");
             return r + "/site/prog";
         },
         modifiableD + "'{R}/d'\"$(printf '\\377')\"' x'"},
        {"a linked launcher whose file and folder others may write",
         [&](const std::string &r) {
             dossier(r + "/site", 0755);
             dossier(r + "/bin", 0777);
             fichier(r + "/bin/prog", 0777);
             lien(r + "/bin/prog", r + "/site/prog");
             return r + "/site/prog";
         },
         modifiableF + "{R}/bin/prog; " + modifiableD + "{R}/bin"},
        {"a link in a folder others may write, to another such folder",
         [&](const std::string &r) {
             dossier(r + "/site", 0777);
             dossier(r + "/bin", 0777);
             fichier(r + "/bin/prog", 0755);
             lien("../bin/prog", r + "/site/prog");
             return r + "/site/prog";
         },
         modifiableD + "{R}/site {R}/bin"},
        {"a link beside its file, in a folder others may write",
         [&](const std::string &r) {
             dossier(r + "/site", 0777);
             fichier(r + "/site/vrai", 0755);
             lien("vrai", r + "/site/prog");
             return r + "/site/prog";
         },
         modifiableD + "{R}/site"},
    };
    for (const Cas &c : cas) {
        const tests::DossierTemporaire d;
        const std::string racine = d.chemin();
        ASSERT_EQ(racine.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_.-"),
                  std::string::npos);
        const std::string programme = c.poser(racine);
        if (::testing::Test::HasFatalFailure())
            return;
        std::string attendu = c.refus;
        for (size_t p; (p = attendu.find("{R}")) != std::string::npos;)
            attendu.replace(p, 3, racine);
        const std::string refus = platform::system::RefusDeLancement(programme).toUtf8().toStdString();
        EXPECT_EQ(refus, attendu) << c.nom;
        // The handbook's mend, on the words as written.
        for (const auto &[raison, mots] : tests::GroupesDuRefus(refus)) {
            ASSERT_NE(raison.find("modifiable"), std::string::npos) << c.nom << ": " << refus;
            EXPECT_EQ(tests::CommandeDuManuel("chmod go-w", mots), 0) << c.nom << ": " << mots;
        }
        EXPECT_EQ(platform::system::RefusDeLancement(programme).toStdString(), "")
            << c.nom;
    }
}

} // namespace
