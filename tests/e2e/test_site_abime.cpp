// A damaged site started with nobody in front of the screen: the program
// says what is wrong in its log and never hangs on a box nobody sees.
#include "Poste.h"

#include "tests/common/AutrePoste.h"

#include <QDateTime>
#include <QProcess>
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
        b_ = std::make_unique<Poste>("B", "127.0.0.3", 25140);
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
    ASSERT_TRUE(Attendre([&] { return BoiteAuJournal(); }, kDelaiS)) << b_->Journal() << JournalDuProgramme();
    EXPECT_NE(b_->Journal().find("Impossible de trouver la base de donn\xC3\xA9"
                                 "es pour la base: Base Exemple  Fichier '"),
              std::string::npos);
    // The site's log holds the whole start: its banner before the question.
    const std::string journal = b_->Journal();
    const size_t banniere = journal.find("----- D\xC3\xA9marrage de VN3_Tools_Tandrel -----");
    EXPECT_LT(banniere, journal.find("nobody to answer")) << journal;
    EXPECT_EQ(JournalDuProgramme(), "");
    // The box answers No by itself: the start goes on without the file.
    ASSERT_TRUE(Attendre([&] { return b_->Journal().find("----- Init: Duration") != std::string::npos; }, kDelaiS))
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
    ASSERT_TRUE(Attendre([&] { return BoiteAuJournal(); }, kDelaiS)) << b_->Journal() << JournalDuProgramme();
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

// Every file and folder under DOSSIER, relative, one a line.
std::string Contenu(const std::string &dossier)
{
    std::string l;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dossier))
        l += e.path().lexically_relative(dossier).string() + "\n";
    return l;
}

// The settings folder beside the program (the site's drives, its lock)
// moved away, alone or with the whole Settings folder: the start stops at
// once with one line on the terminal and in the log beside the program,
// naming the folder; nothing is made in its place, so that moving it back
// restores the site as it was.
TEST_F(SiteAbime, WithoutItsSettingsFolderTheStartStopsNamingIt)
{
    const std::string reglages = b_->dossier + "/Settings/VN3_Tools_Tandrel";
    for (const std::string &deplace : {reglages, b_->dossier + "/Settings"}) {
        SCOPED_TRACE(deplace);
        std::filesystem::rename(deplace, deplace + ".gone");
        const std::string avant = Contenu(b_->dossier);
        b_->Demarrer();
        ASSERT_TRUE(Attendre([&] { return !b_->EnMarche(); }, kDelaiS)) << JournalDuProgramme();
        EXPECT_EQ(b_->StatutDeFin(), 1);
        const std::string ligne =
            "Err: Frm_Main:Form_Load: settings folder not found: " + reglages +
            "/: the program stops; put the site's settings folder back, then start it again";
        std::ifstream f(b_->dossier + "/sortie.txt", std::ios::binary);
        std::stringstream sortie;
        sortie << f.rdbuf();
        EXPECT_EQ(Compter(sortie.str(), "Err:"), 1u) << sortie.str();
        EXPECT_EQ(Compter(sortie.str(), ligne + "\n"), 1u) << sortie.str();
        const std::string journal = JournalDuProgramme();
        EXPECT_EQ(Compter(journal, "Err:"), 1u) << journal;
        EXPECT_EQ(Compter(journal, ligne + "\r\n"), 1u) << journal;
        // Only that log: no folder of the site, no settings folder.
        std::filesystem::remove_all(b_->dossier + "/Log");
        std::filesystem::remove(b_->dossier + "/sortie.txt");
        EXPECT_EQ(Contenu(b_->dossier), avant);
        std::filesystem::rename(deplace + ".gone", deplace);
    }
    ASSERT_TRUE(b_->DemarrerEtAttendre(kDelaiS)) << b_->Journal();
    EXPECT_EQ(b_->Arreter(), 0);
}

// A settings folder beside the program that holds only the launcher's
// settings (no drives, no site file): the site's log folder is unknown, so
// the start's lines go to the log folder beside the program; then the
// launcher (by hand, or the nightly restart's): every line of the run, the
// launcher's included, reaches the one folder the "Err:" line names;
// nothing is written into a drive folder the site never had.
TEST_F(SiteAbime, WithoutItsSiteSettingsEveryLineOfTheRunReachesTheFolderTheErrLineNames)
{
    std::filesystem::remove_all(b_->dossier + "/Settings");
    const std::string reglages = b_->dossier + "/Settings/VN3_Tools_Tandrel";
    std::filesystem::create_directories(reglages);
    std::ofstream(reglages + "/VN3_Tools_Tandrel_Launcher.Ini", std::ios::binary)
        << "[Launcher]\r\nAttenteAvantArret=0\r\nAttenteAvantLancement=" << kAttenteDuLanceurMs << "\r\n";
    b_->Demarrer();
    ASSERT_TRUE(
        Attendre([&] { return JournalDuProgramme().find("----- Init: Duration") != std::string::npos; }, kDelaiS))
        << JournalDuProgramme();
    const std::string annonce = "the lines go to ";
    const std::string debut = JournalDuProgramme();
    const size_t p = debut.find(annonce);
    ASSERT_NE(p, std::string::npos) << debut;
    EXPECT_EQ(debut.substr(p + annonce.size(), debut.find_first_of("\r\n", p) - p - annonce.size()),
              b_->dossier + "/Log/Histo_VN3_Tools_Tandrel/");

    // The launcher ends the copy, then refuses to start a program file
    // others may change: a line of its own.
    const std::string lanceur = b_->dossier + "/VN3_Tools_Tandrel_Launcher";
    std::filesystem::copy_file(TANDREL_LANCEUR, lanceur);
    std::filesystem::permissions(b_->dossier + "/VN3_Tools_Tandrel", std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    QProcess l;
    l.setProcessChannelMode(QProcess::ForwardedChannels);
    l.start(QString::fromStdString(lanceur), {});
    ASSERT_TRUE(l.waitForFinished(kDelaiApresLanceurS * 1000));
    EXPECT_FALSE(b_->EnMarche());

    const std::string journal = JournalDuProgramme();
    size_t position = 0;
    for (const char *ligne : {"----- Init: Duration", "Application closed by a signal",
                              "----- Fin de VN3_Tools_Tandrel", "Err: Frm_Main_Launch: programme non lanc"}) {
        position = journal.find(ligne, position);
        EXPECT_NE(position, std::string::npos) << ligne << " missing or out of order\n" << journal;
        if (position == std::string::npos)
            position = 0;
    }
    EXPECT_FALSE(std::filesystem::exists(b_->dossier + "/Lecteurs")) << "a drive folder the site never had";
}

// A settings folder the program may only read: the marker through which
// the site's computers see each other is not raised, and one line says so.
TEST_F(SiteAbime, WithAReadOnlySettingsFolderOneLineSaysTheOtherComputersAreNotTold)
{
    if (!tests::PossibleIci([&] { return tests::LectureSeule({b_->dossier + "/Settings"}); }))
        GTEST_SKIP() << "no read-only bind mount here (user namespaces)";
    const std::string fichier = b_->dossier + "/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini";
    b_->lectureSeule = {b_->dossier + "/Settings"};
    b_->Demarrer();
    ASSERT_TRUE(Attendre([&] { return b_->Journal().find("----- Init: Duration") != std::string::npos; }, kDelaiS))
        << b_->Journal();
    ASSERT_TRUE(Attendre([&] { return Compter(b_->Journal(), "not told") >= 1; }, kDelaiS)) << b_->Journal();
    const std::string journal = b_->Journal();
    EXPECT_EQ(Compter(journal, "Warning: Frm_Main:Form_Load: marker not raised (Actif=1, Computer="), 1u) << journal;
    EXPECT_EQ(Compter(journal, ": " + fichier + ": "), 1u) << journal;
    EXPECT_EQ(Compter(journal, "the site's other computers are not told that this copy runs"), 1u) << journal;
    EXPECT_EQ(b_->Arreter(), 0);
}

} // namespace
