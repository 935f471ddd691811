// A save that a read-only disk refuses: the reason the log keeps is the
// system's own, whole in the program's text (no UTF-8 bytes read as
// Windows-1252), and the box finds its French words for it. The disk is
// read-only for a child process of this test (even root cannot write it
// then), Qt's French texts installed as in the program.
#include "options/FrmSetup_Commandes.h"
#include "platform/ini/Ini.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/QtFrench.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/LimiteDAttente.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Hidden entry of the child: one write into the file its environment names;
// says whether it was refused, and why, in UTF-8 on a line of its own.
TEST(DISABLED_OptionsLectureSeuleChild, Run)
{
    std::unique_ptr<QTranslator> francais(platform::ui::InstallQtFrench());
    std::string pourquoi;
    const bool ecrit = platform::ini::WriteValue(qEnvironmentVariable("TANDREL_CHILD_FILE").toStdString(), "General",
                                                 "Parametre_01", "4", &pourquoi);
    std::printf("%s\nWHY:%s\nFR:%s\n", ecrit ? "WRITTEN" : "REFUSED", platform::text::toUtf8(pourquoi).c_str(),
                platform::text::toUtf8(options::RaisonEnFrancais(pourquoi)).c_str());
}

TEST(OptionsSurDisqueEnLectureSeule, LaRaisonEstCelleDuSystemeEntiere)
{
    QTemporaryDir dir;
    if (!tests::PossibleIci([&] { return tests::LectureSeule({dir.path().toStdString()}); }))
        GTEST_SKIP() << "no user namespaces here";
    const QString fichier = dir.filePath("VN3_Tools_Tandrel.Ini");
    {
        QFile f(fichier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\r\nParametre_01=3\r\n");
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TANDREL_CHILD_FILE", fichier);
    p.setProcessEnvironment(env);
    // Made here: the modifier runs between fork and exec, where nothing may allocate.
    const std::vector<std::string> dossiers{dir.path().toStdString()};
    p.setChildProcessModifier([dossiers] {
        if (!tests::LectureSeule(dossiers))
            ::_exit(99);
    });
    p.start(QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_OptionsLectureSeuleChild.Run"});
    ASSERT_TRUE(p.waitForFinished(tests::kLimiteDAttenteMs));
    const QByteArray sortie = p.readAllStandardOutput();
    EXPECT_TRUE(sortie.contains("REFUSED\n")) << sortie.toStdString();
    const std::string attendu = "WHY:" + platform::text::toUtf8(platform::text::fromQString(
                                             QString::fromLocal8Bit(std::strerror(EROFS)))) + "\n";
    EXPECT_TRUE(sortie.contains(QByteArray::fromStdString(attendu))) << sortie.toStdString();
    // The box's French words for it.
    EXPECT_TRUE(sortie.contains("FR:disque en lecture seule\n")) << sortie.toStdString();
}

} // namespace
