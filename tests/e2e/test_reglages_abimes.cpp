// A start on damaged settings, with nobody in front of the screen: the
// program runs on with its built-in settings, binds no listener, and its
// day log names what is wrong and says that this computer receives nothing.
#include "Poste.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

const char *const AucuneEcoute = "Warning: Init: No listener bound: this computer receives nothing";

struct Degat {
    const char *nom;
    std::function<void(const std::string &site)> abimer; // the program folder
    const char *ligne;                                   // the day log's line about it
};
void PrintTo(const Degat &d, std::ostream *os) { *os << d.nom; }

std::string Options(const std::string &site) { return site + "/C/Brennick/Vorlane/Config/VN3_Tools_Tandrel.Ini"; }
std::string FichierSite(const std::string &site) { return site + "/Settings/VN3_Config.ini"; }

void Remplacer(const std::string &fichier, const std::string &contenu)
{
    std::ofstream f(fichier, std::ios::binary | std::ios::trunc);
    f << contenu;
}

std::string Debut(const std::string &fichier, size_t n)
{
    std::ifstream f(fichier, std::ios::binary);
    std::string s(n, '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

const Degat kDegats[] = {
    {"options_file_replaced_by_a_folder",
     [](const std::string &s) {
         fs::remove(Options(s));
         fs::create_directory(Options(s));
     },
     "VN3_Tools_Tandrel.Ini: a folder stands in its place: the defaults are used"},
    // Root reads any file whatever its mode: a link to itself cannot be opened by anyone.
    {"options_file_unreadable",
     [](const std::string &s) {
         fs::remove(Options(s));
         fs::create_symlink(Options(s), Options(s));
     },
     "VN3_Tools_Tandrel.Ini: cannot be read: "},
    {"site_file_missing", [](const std::string &s) { fs::remove(FichierSite(s)); },
     "VN3_Config.ini: not found: the built-in folders are used"},
    {"site_file_random",
     [](const std::string &s) {
         std::string octets;
         for (int i = 0; i < 600; ++i)
             octets += static_cast<char>((i * 7919 + 13) % 251);
         Remplacer(FichierSite(s), octets);
     },
     "VN3_Config.ini: names no configuration folder ([Site] or [Base_01] Dossier_Config_Global): the built-in "
     "folders are used"},
    {"site_file_cut_short",
     [](const std::string &s) { Remplacer(FichierSite(s), Debut(FichierSite(s), 40)); },
     "VN3_Config.ini: names no configuration folder ([Site] or [Base_01] Dossier_Config_Global): the built-in "
     "folders are used"},
    {"configuration_folder_missing",
     [](const std::string &s) { fs::rename(s + "/C/Brennick/Vorlane/Config", s + "/C/Brennick/Vorlane/Config.old"); },
     "Err: InitGeneralSite: Configuration folder not found, made empty: C:\\Brennick\\Vorlane\\Config\\"},
};

class ReglagesAbimes : public ::testing::TestWithParam<Degat> {};

TEST_P(ReglagesAbimes, AStartInBatchModeNamesTheDamageAndSaysItReceivesNothing)
{
    const Degat &d = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste b("B", "127.0.0.3", 23880);
    b.Creer(dir.path().toStdString(), {}, "");
    d.abimer(b.dossier);
    ASSERT_TRUE(b.DemarrerEtAttendre(kDelaiS)) << b.Journal();
    EXPECT_EQ(b.Arreter(), 0);
    const std::string journal = b.Journal();
    // The line names the file or folder, and stands in a line of its own with "Err:".
    const size_t p = journal.find(d.ligne);
    ASSERT_NE(p, std::string::npos) << journal;
    const size_t debutLigne = journal.rfind('\n', p) + 1;
    const std::string ligne = journal.substr(debutLigne, journal.find('\r', p) - debutLigne);
    EXPECT_NE(ligne.find("Err: "), std::string::npos) << ligne;
    EXPECT_NE(journal.find(AucuneEcoute), std::string::npos) << journal;
    EXPECT_EQ(journal.find("SocketWrenchUDPIn.Binded"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(E2E, ReglagesAbimes, ::testing::ValuesIn(kDegats),
                         [](const auto &info) { return std::string(info.param.nom); });

// The same site undamaged binds its listeners and says nothing of the kind.
TEST(ReglagesSains, AStartThatBindsAListenerGivesNoWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste b("B", "127.0.0.3", 23882);
    b.Creer(dir.path().toStdString(), {}, "");
    ASSERT_TRUE(b.DemarrerEtAttendre(kDelaiS)) << b.Journal();
    EXPECT_EQ(b.Arreter(), 0);
    const std::string journal = b.Journal();
    EXPECT_NE(journal.find("SocketWrenchUDPIn.Binded to: 127.0.0.3:23882"), std::string::npos) << journal;
    EXPECT_EQ(journal.find(AucuneEcoute), std::string::npos);
    EXPECT_EQ(journal.find("Err: "), std::string::npos) << journal;
}

} // namespace

// A misspelled configuration folder in VN3_Config.ini: the start serves
// only station 1 on the built-in settings, and says so on the terminal of
// the operator who started it, not only in the day log.
TEST(ReglagesAbimes, AMisspelledConfigurationFolderIsSaidOnTheTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Poste b("B", "127.0.0.3", 23884);
    b.Creer(dir.path().toStdString(), {}, "");
    std::string site = Lire(FichierSite(b.dossier));
    for (size_t p; (p = site.find("Vorlane\\Config\\")) != std::string::npos;)
        site.replace(p, 15, "Vorlane\\Confg\\");
    Remplacer(FichierSite(b.dossier), site);
    ASSERT_TRUE(b.DemarrerEtAttendre(kDelaiS)) << b.Journal();
    EXPECT_EQ(b.Arreter(), 0);
    const std::string terminal = Lire(b.dossier + "/sortie.txt");
    for (const std::string ligne :
         {"Err: InitGeneralSite: Configuration folder not found, made empty: C:\\Brennick\\Vorlane\\Confg\\\n",
          "Err: InitGeneralSite: C:\\Brennick\\Vorlane\\Confg\\VN3_Systeme.ini: not found: Base_01 takes its defaults "
          "and only its station 1 is served\n"}) {
        EXPECT_NE(b.Journal().find(ligne.substr(0, ligne.size() - 1) + "\r\n"), std::string::npos) << b.Journal();
        EXPECT_EQ(Compter(terminal, ligne), 1u) << terminal;
    }
}
