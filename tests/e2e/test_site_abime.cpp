// A damaged site started with nobody in front of the screen: the program
// says what is wrong in its log and never hangs on a box nobody sees.
#include "Poste.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace e2e;

namespace {

class SiteAbime : public ::testing::Test {
protected:
    // B with its data folder gone (its first data file missing).
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        b_ = std::make_unique<Poste>("B", "127.0.0.3", 23760);
        b_->Creer(dir_.path().toStdString(), {}, "");
        std::filesystem::remove(b_->Fichier("GLIM000.bt6"));
    }
    void TearDown() override
    {
        if (b_->EnMarche())
            b_->Tuer();
    }
    // The log beside the program, for lines written before the site is read.
    std::string JournalDuProgramme() const
    {
        const std::string jour = QDateTime::currentDateTime().toString("yyyyMMdd").toStdString();
        std::ifstream f(b_->dossier + "/Log/Histo_VN3_Tools_Tandrel/" + jour + ".Log", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool BoiteAuJournal() const
    {
        // The main window has no caption yet: the box shows the program's name.
        return b_->Journal().find("Err: Message box, nobody to answer: VN3_Tools_Tandrel: Impossible de trouver") !=
               std::string::npos;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Poste> b_;
};

TEST_F(SiteAbime, ABatchStartWithoutItsDataRunsOnAfterTheBoxWithItsLineInTheLog)
{
    b_->Demarrer();
    ASSERT_TRUE(Attendre([&] { return BoiteAuJournal(); }, 30)) << b_->Journal() << JournalDuProgramme();
    EXPECT_NE(b_->Journal().find("Impossible de trouver la base de donn\xC3\xA9"
                                 "es pour la base: Base Exemple  Fichier '"),
              std::string::npos);
    // The site's log holds the whole start: its banner before the question.
    const std::string journal = b_->Journal();
    const size_t banniere = journal.find("----- D\xC3\xA9marrage de VN3_Tools_Tandrel -----");
    EXPECT_LT(banniere, journal.find("nobody to answer")) << journal;
    EXPECT_EQ(JournalDuProgramme(), "");
    // The box answers No by itself: the start goes on without the file.
    ASSERT_TRUE(Attendre([&] { return b_->Journal().find("----- Init: Duration") != std::string::npos; }, 30))
        << b_->Journal();
    EXPECT_NE(b_->Journal().find("Message box answered: No"), std::string::npos);
    EXPECT_NE(b_->Journal().find("Pervasive Files: Opened: 79 of 80"), std::string::npos) << b_->Journal();
    EXPECT_NE(b_->Journal().find("Err: Pervasive Files: Not opened: C:\\VN_Data\\GLIM000.bt6: not found"),
              std::string::npos);
    EXPECT_EQ(b_->Arreter(), 0);
}

TEST_F(SiteAbime, ASigtermWhileTheBoxIsUpClosesItAndEndsTheProgram)
{
    b_->Demarrer();
    ASSERT_TRUE(Attendre([&] { return BoiteAuJournal(); }, 30)) << b_->Journal() << JournalDuProgramme();
    EXPECT_EQ(b_->Arreter(), 0);
    // Closed by the stop, not by the box's own wait for nobody; the line
    // names the question it closed.
    const std::string journal = b_->Journal();
    EXPECT_NE(journal.find("Warning: Message box closed by the stop: VN3_Tools_Tandrel: Impossible de trouver la base "
                           "de donn\xC3\xA9"
                           "es pour la base: Base Exemple"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("Vorlane ?: No"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("Message box answered: No"), std::string::npos) << journal;
}

// The settings folder beside the program missing: the site's log folder is
// unknown, so the start's lines go to the log folder beside the program,
// where the handbook says to look, and to standard error.
TEST_F(SiteAbime, WithoutItsSettingsFolderTheStartSaysWhyBesideTheProgram)
{
    std::filesystem::remove_all(b_->dossier + "/Settings");
    b_->Demarrer();
    ASSERT_TRUE(Attendre([&] { return JournalDuProgramme().find("Err:") != std::string::npos; }, 30))
        << b_->Journal();
    const std::string journal = JournalDuProgramme();
    EXPECT_NE(journal.find("----- D\xC3\xA9marrage de VN3_Tools_Tandrel -----"), std::string::npos) << journal;
    EXPECT_NE(journal.find("not found"), std::string::npos) << journal;
    std::ifstream f(b_->dossier + "/sortie.txt", std::ios::binary);
    std::stringstream sortie;
    sortie << f.rdbuf();
    EXPECT_NE(sortie.str().find("Err:"), std::string::npos) << sortie.str();
    b_->Arreter();
}

} // namespace
