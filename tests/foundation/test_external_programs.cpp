// Opening files and programs: argument lists only, and the shell's failure
// codes turned into log lines or error reports.
#include "FoundationFixture.h"

#include "foundation/ErrorGuard.h"
#include "foundation/ExecuterProgrammeExterne.h"
#include "foundation/FormState.h"
#include "platform/text/Cp1252.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using platform::text::fromUtf8;
using testing::StartsWith;

namespace {

// Gives a test a temporary folder and a count of the mails asked for. The mail handler holds a
// pointer to the fixture, so mails_ follows whatever the code under test sends during the test.
class ExternalProgramTest : public FoundationTest {
protected:
    ExternalProgramTest()
    {
        PbSEmailsTechniques = "tech@example.org";
        SetEnvoiDuMailHandler([this](EnvoiDuMailArgs &) { ++mails_; });
    }
    // Takes away the opening handler a test installed: one of them captures its loop variable by
    // reference, which is gone once the test body ends.
    ~ExternalProgramTest() override { SetOuvertureHandler(nullptr); }
    static const std::vector<std::string> &lines() { return Temp(); }
    QTemporaryDir dir_;
    int mails_ = 0;
};

TEST_F(ExternalProgramTest, MissingFileIsOneLogLine)
{
    const std::string file = dir_.filePath("absent.txt").toStdString();
    EXPECT_EQ(ExecuterProgrammeExterne(nullptr, "Open", file), 2);
    ASSERT_EQ(lines().size(), 1u);
    // Only the end of the line is compared, so whatever stands before ":Err: 53:" is left open.
    // The accented text goes through fromUtf8 because the log does not hold UTF-8.
    EXPECT_THAT(lines()[0], testing::EndsWith(":Err: 53: " + fromUtf8("Chemin d'accès non trouvé: ") + file +
                                              " |Source: Lib_Systeme:ExecuterProgrammeExterne:3"));
    EXPECT_EQ(mails_, 0);
}

TEST_F(ExternalProgramTest, FailuresGoToTheErrorReport)
{
    // Codes 31, 11 and 20 keep their own value on top of a base, so 31 gives -2147220425. The
    // others become a fixed number, and 0 and 8 share number 7.
    const struct {
        int32_t shell;
        int32_t number;
        const char *text;
        int mails; // error 7 is only logged
    } cases[] = {
        {31, -2147220456 + 31, "Il n'y a aucune application associée à ce type de fichier", 1},
        {11, -2147220456 + 11, "Cet exécutable est invalide ou corrompu", 1},
        {0, 7, "Dépassement de mémoire", 0},
        {8, 7, "Dépassement de mémoire", 0},
        {3, 76, "Chemin d'accès non trouvé", 1},
        {5, 75, "Violation de partage: Erreur d'accès au Dossier/Fichier", 1},
        {29, 285, "Le fichier ne peut être ouvert car la transaction DDE a échoué. Réessayez plus tard", 1},
        {32, 48, "Le fichier dll ne peut être trouvé", 1},
        {20, -2147220456 + 20, "Erreur à l'ouverture ou l'impression du fichier sélectionné", 1},
    };
    for (const auto &c : cases) {
        // The handler answers in place of a real opening, so x.zzz need not exist and each code
        // can be forced.
        SetOuvertureHandler([&](const QString &, const QStringList &, const QString &) { return c.shell; });
        // Log, counter and address are set afresh for each code; otherwise the three lines and the
        // mail count checked below would add up over the cases.
        Reset();
        mails_ = 0;
        PbSEmailsTechniques = "tech@example.org";
        EXPECT_EQ(ExecuterProgrammeExterne(nullptr, "Open", "x.zzz"), c.shell);
        EXPECT_EQ(PbTErreur.Numero, c.number) << c.shell;
        EXPECT_EQ(PbTErreur.Description, fromUtf8(c.text)) << c.shell;
        EXPECT_EQ(PbTErreur.Source, "VN3_Tools_Tandrel.ExecuterProgrammeExterne");
        // The framed report of the error reporter, with the procedure's context.
        EXPECT_EQ(lines().size(), 3u) << c.shell;
        std::string all;
        for (const std::string &l : lines())
            all += l;
        EXPECT_THAT(all, testing::HasSubstr("Lib_Systeme:ExecuterProgrammeExterne:3")) << c.shell;
        EXPECT_EQ(mails_, c.mails) << c.shell;
    }
}

TEST_F(ExternalProgramTest, SuccessIsReturnedWithoutALine)
{
    // 33 is one above 32, the highest failure code in the table above, so this checks the
    // boundary.
    SetOuvertureHandler([](const QString &, const QStringList &, const QString &) { return 33; });
    EXPECT_EQ(ExecuterProgrammeExterne(nullptr, "Open", "notes.txt"), 33);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(PbTErreur.Numero, 0);
}

TEST_F(ExternalProgramTest, ProgramGetsItsParametersAsArgumentsNeverThroughAShell)
{
    const std::string mkdir = "/usr/bin/mkdir";
    ASSERT_TRUE(QFileInfo(QString::fromStdString(mkdir)).isExecutable());
    // The quotes group "a b" into one argument and are dropped; $(id) and ;touch arrive as plain
    // text. A shell would have run both. The last argument is the folder the program starts in,
    // where the relative names are made.
    const int32_t r = ExecuterProgrammeExterne(nullptr, "Open", mkdir, "\"a b\" $(id) ;touch", dir_.path().toStdString());
    EXPECT_GT(r, 32);
    QElapsedTimer t;
    t.start();
    // The call can return before mkdir has finished. The loop waits for the last name in the
    // argument list, for five seconds at most.
    while (!QDir(dir_.filePath(";touch")).exists() && t.elapsed() < 5000)
        QThread::msleep(10);
    const QStringList made = QDir(dir_.path()).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_THAT(made, testing::UnorderedElementsAre("a b", "$(id)", ";touch"));
}

TEST_F(ExternalProgramTest, MissingFolderIsReported)
{
    // No handler is set here, so code 3 comes from a real attempt and gives number 76, as in the
    // table.
    EXPECT_EQ(ExecuterProgrammeExterne(nullptr, "Open", "/usr/bin/mkdir", "x", dir_.filePath("nowhere").toStdString()),
              3);
    EXPECT_EQ(PbTErreur.Numero, 76);
    EXPECT_EQ(mails_, 1);
}

} // namespace
