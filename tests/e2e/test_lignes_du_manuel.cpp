// Every line an operator meets on the terminal, and every error, warning and
// stop line of the day log, has its row in the handbook, word for word: the
// row's words in capitals stand for what the line fills in.
#include "Poste.h"
#include "tests/common/AutrePoste.h"
#include "tests/common/RangeesDuManuel.h"

#include "platform/ini/Ini.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

using namespace e2e;

namespace {

constexpr int kDelaiS = 90;

// The lines of TEXTE kept by RETENUE that no row of the handbook names.
std::vector<std::string> SansRangee(const std::string &texte, const std::function<bool(const std::string &)> &retenue)
{
    static const std::vector<QRegularExpression> motifs =
        tests::LignesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md");
    return tests::SansRangee(motifs, texte, retenue);
}

bool DuJournalAretenir(const std::string &l)
{
    return l.find("Err:") != std::string::npos || l.find("Warning:") != std::string::npos ||
           l.find("Application closed") != std::string::npos;
}

TEST(LignesDuManuel, ChaqueLigneDUnDemarrageEtDUnArretASaRangee)
{
    ASSERT_GT(tests::LignesDesRangees(std::string(TANDREL_SOURCE_DIR) + "/docs/operating.md").size(), 50u);
    // No row stands for any line.
    ASSERT_EQ(SansRangee("Err: Init: a line that no row names\n", DuJournalAretenir).size(), 1u);
    enum class Fin { Sigterm, Raccroche, NouvelleCopie };
    enum class Site {
        Entier,
        MailSansServeur, // an address in the "Emails" box, "Fin du programme" ticked, no ServeurSMTP
        SansConfig,      // no VN3_Config.ini beside the program: the built-in folders
    };
    const struct {
        const char *cas;
        int port;
        bool sansDossierDExecution;
        bool lectureSeule; // the settings folder read-only
        Site site;
        Fin fin;
    } cas[] = {
        {"a start with no runtime folder, stopped by SIGTERM", 24960, true, false, Site::Entier, Fin::Sigterm},
        {"a start from a terminal, closed", 24970, false, false, Site::Entier, Fin::Raccroche},
        {"a second start takes the place of the first", 24980, false, false, Site::Entier, Fin::NouvelleCopie},
        {"a start on read-only settings", 24990, false, true, Site::Entier, Fin::Sigterm},
        {"a stop mailed with no mail server", 25000, false, false, Site::MailSansServeur, Fin::Sigterm},
        {"a start with no VN3_Config.ini", 25010, false, false, Site::SansConfig, Fin::Sigterm},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.cas);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.lectureSeule &&
            !tests::PossibleIci([v = std::vector<std::string>{dir.path().toStdString()}] { return tests::LectureSeule(v); })) {
            std::cout << "skipped here (no namespaces): " << c.cas << "\n";
            continue;
        }
        Poste a("A", "127.0.0.2", c.port);
        a.Creer(dir.path().toStdString(), {}, "");
        a.sansDossierDExecution = c.sansDossierDExecution;
        a.terminal = c.fin == Fin::Raccroche;
        if (c.lectureSeule)
            a.lectureSeule = {a.dossier + "/Settings"};
        const std::string options = a.dossier + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini";
        if (c.site == Site::MailSansServeur) {
            ASSERT_TRUE(platform::ini::WriteValue(options, "Emails", "Adresses", "exploitation@exemple.test"));
            ASSERT_TRUE(platform::ini::WriteValue(options, "Emails", "Err_1", "1"));
        }
        if (c.site == Site::SansConfig)
            ASSERT_TRUE(std::filesystem::remove(a.dossier + "/Settings/VN3_Config.ini"));
        a.Demarrer({});
        ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 1; }, kDelaiS))
            << a.Journal() << Lire(a.dossier + "/sortie.txt");
        Poste nouvelle("A", "127.0.0.2", c.port);
        nouvelle.dossier = a.dossier;
        switch (c.fin) {
        case Fin::Sigterm:
            EXPECT_EQ(a.Arreter(), 0);
            break;
        case Fin::Raccroche:
            a.FermerTerminal();
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
            break;
        case Fin::NouvelleCopie:
            nouvelle.Demarrer({});
            ASSERT_TRUE(Attendre([&] { return !a.EnMarche(); }, kDelaiS)) << a.Journal();
            ASSERT_TRUE(Attendre([&] { return Compter(a.Journal(), "----- Init: Duration:") == 2; }, kDelaiS))
                << a.Journal();
            EXPECT_EQ(nouvelle.Arreter(), 0);
            break;
        }
        // Both copies write to the one output file of the folder.
        const std::string terminal = Lire(a.dossier + "/sortie.txt");
        if (c.sansDossierDExecution)
            EXPECT_NE(terminal.find("XDG_RUNTIME_DIR not set"), std::string::npos) << terminal;
        for (const std::string &l : SansRangee(terminal, [](const std::string &) { return true; }))
            ADD_FAILURE() << "a line on the terminal with no row: " << l;
        const std::string j = a.Journal();
        for (const std::string &l : SansRangee(j, DuJournalAretenir))
            ADD_FAILURE() << "a line of the day log with no row: " << l;
        EXPECT_NE(Compter(j, "Application closed by"), 0u) << j;
        if (c.site == Site::MailSansServeur)
            EXPECT_NE(Compter(j, "Err: Mail: Not sent"), 0u) << j;
        if (c.site == Site::SansConfig)
            EXPECT_NE(Compter(j, "Warning: Data_Folder: "), 0u) << j;
    }
}

} // namespace
