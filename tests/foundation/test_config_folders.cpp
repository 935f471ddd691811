// The global configuration file, the configuration folder of each base and
// the conversion of an older installation's settings.
#include "FileTreeFixture.h"

#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"
#include "foundation/ConfigFolders.h"
#include "foundation/SystemInfo.h"
#include "platform/ini/Ini.h"

namespace {

// Gives each test its own tree for drive C, with a current system and the first base selected. A
// test then picks the system code, writes the older ini files it needs and reads back what the
// conversion wrote. The helpers take native paths, while the functions under test answer with
// Windows ones.
class ConfigFoldersTest : public FileTreeFixture {
protected:
    void SetUp() override
    {
        FileTreeFixture::SetUp();
        CodeOS = 10;
        IndexBaseCourante = 0;
    }
    void TearDown() override
    {
        // CodeOS is global and the base fixture does not put it back.
        CodeOS = 10;
        FileTreeFixture::TearDown();
    }
    // A failed ASSERT only leaves this helper, not the test that called it.
    void set(const std::string &native, const std::string &section, const std::string &cle, const std::string &v)
    {
        QDir().mkpath(QString::fromStdString(native.substr(0, native.rfind('/'))));
        ASSERT_TRUE(platform::ini::WriteValue(native, section, cle, v));
    }
    static std::string get(const std::string &native, const std::string &section, const std::string &cle)
    {
        return platform::ini::ReadValue(native, section, cle).value_or("<absent>");
    }
    std::string config() const { return onC("Prog/Settings/VN3_Config.ini"); }
    std::string winIni() const { return onC("Windows/Win.ini"); }
    // Keeps the value in an ini file whose section is named like a registry key. The conversion
    // tests pass 1, for which the style test expects no message box, so they script no answer.
    void theme(const std::string &v)
    {
        set(onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Registre.Ini"),
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager", "ThemeActive", v);
    }
};

// The box script is there to record: a current system must return the path without creating the
// folder or asking anything.
TEST_F(ConfigFoldersTest, CurrentSystemOnlyAnswersThePath)
{
    platform::ui::ScriptedBoxes boites([](const platform::ui::BoxRequest &) { return platform::ui::mb::OK; });
    for (int code : {6, 10, 11}) {
        CodeOS = code;
        EXPECT_EQ(DetermineDossierConfig(), "C:\\Prog\\Settings\\VN3_Config.ini");
    }
    EXPECT_FALSE(exists(onC("Prog/Settings")));
    EXPECT_TRUE(boites.asked().empty());
}

// With neither Win.ini nor Qz_sys.ini in the tree, the expected values are the defaults: one base,
// one station, and a system file in the folder that Dossier_Config_Global names.
TEST_F(ConfigFoldersTest, OlderSystemWithoutOldSettingsWritesOneDefaultBase)
{
    CodeOS = 5;
    theme("1");
    EXPECT_EQ(DetermineDossierConfig(), "C:\\Prog\\Settings\\VN3_Config.ini");
    EXPECT_EQ(get(config(), "Site", "NbBase"), "1");
    EXPECT_EQ(get(config(), "Site", "NoBase"), "1");
    EXPECT_EQ(get(config(), "Site", "Lib"), "Nom de la radio");
    EXPECT_EQ(get(config(), "Base_01", "Dossier_Config_Global"), "C:\\Prog\\Config\\");
    const std::string s = onC("Prog/Config/VN3_Systeme.ini");
    EXPECT_EQ(get(s, "Base_01", "Lib"), "Nom de la radio");
    EXPECT_EQ(get(s, "Base_01", "NbStation"), "1");
    EXPECT_EQ(get(s, "Base_01", "NoStation"), "1");
    EXPECT_EQ(get(s, "Base_01_Station_01", "Lib"), "Station 01");
    EXPECT_EQ(get(s, "Base_01", "Dossier_Data"), "C:\\BTRieve\\Data\\");
    EXPECT_EQ(get(s, "Base_01", "Dossier_Local"), "C:\\Prog\\");
    EXPECT_EQ(get(s, "Base_01", "Dossier_Log_Pub"), "C:\\Vemmet\\Pub\\");
}

// Follows one older installation from Win.ini to its Qz_sys.ini and on to the new files. UNC_Actif
// is ON, so INI_VORLANE_UNC must win over C:\Faux.
TEST_F(ConfigFoldersTest, OlderInstallationOfOneBaseIsConverted)
{
    CodeOS = 5;
    theme("1");
    set(winIni(), "Brennick", "UNC_Actif", "ON");
    set(winIni(), "Brennick", "INI_VORLANE", "C:\\Faux");
    set(winIni(), "Brennick", "INI_VORLANE_UNC", "C:\\Vieux");
    const std::string q = onC("Vieux/Qz_sys.ini");
    set(q, "Div_radio", "Nom_Radio", "Radio Test");
    set(q, "Stations", "Nb_Max", "2");
    set(q, "Div_Radio", "Station_002", "Sud");
    set(q, "UNC_Actif", "REPBTR", "ON");
    set(q, "Repertoires", "REPBTR", "C:\\Local\\Data\\");
    set(q, "Repertoires_UNC", "REPBTR", "\\\\PC1\\Data\\");
    set(q, "Repertoires", "REPLOG", "C:\\Logs\\");
    set(q, "Repertoire_Station_001", "PUB_03", "O,C:\\Pubs\\");
    set(q, "Repertoire_Station_001", "JIN_00", " ");
    set(q, "UNC_Actif001", "000_01", "ON");
    set(q, "Repertoire_Station_UNC_001", "000_01", "N,\\\\PC1\\Musique\\");

    DetermineDossierConfig();
    EXPECT_EQ(get(config(), "Site", "Lib"), "Radio Test");
    EXPECT_EQ(get(config(), "Base_01", "Dossier_Config_Global"), "C:\\Vieux\\");
    const std::string s = onC("Vieux/VN3_Systeme.ini");
    EXPECT_EQ(get(s, "Base_01", "Lib"), "Radio Test");
    // Nb_Max of 2 gives two stations; only the second has a name, so the first gets Station 01.
    EXPECT_EQ(get(s, "Base_01", "NbStation"), "2");
    EXPECT_EQ(get(s, "Base_01_Station_01", "Lib"), "Station 01");
    EXPECT_EQ(get(s, "Base_01_Station_02", "Lib"), "Sud");
    // The REPBTR switch is ON, so the UNC folder replaces C:\Local\Data\; REPLOG has no switch and
    // keeps its local one.
    EXPECT_EQ(get(s, "Base_01", "Dossier_Data"), "\\\\PC1\\Data\\");
    EXPECT_EQ(get(s, "Base_01", "Dossier_Log"), "C:\\Logs\\");
    EXPECT_EQ(get(s, "Dossiers_Sons_Pub", "03"), "C:\\Pubs\\");
    EXPECT_EQ(get(s, "Dossiers_Sons_Mus", "01"), "\\\\PC1\\Musique\\");
    EXPECT_EQ(get(s, "Dossiers_Sons_Jin", "00"), "<absent>");
    // The older files are left as they were.
    EXPECT_EQ(get(q, "Stations", "Nb_Max"), "2");
}

TEST_F(ConfigFoldersTest, EveryOlderFolderAndSoundCategoryLandsUnderItsNewName)
{
    CodeOS = 5;
    theme("1");
    const std::string q = onC("Prog/Config/Qz_sys.ini");
    struct Dossier {
        const char *ancienne, *nouvelle;
    };
    const std::vector<Dossier> dossiers = {
        {"REPLOG", "Dossier_Log"},         {"REPLOGPUB", "Dossier_Log_Pub"}, {"REPBLOCNOTES", "Dossier_Notes"},
        {"REPLOCAL", "Dossier_Local"},     {"REPPARTAGE", "Dossier_Shared"}, {"REPBTR", "Dossier_Data"},
        {"REPSAUVEGARDE", "Dossier_Data_Backup"},
    };
    for (const Dossier &d : dossiers)
        set(q, "Repertoires", d.ancienne, std::string("C:\\") + d.ancienne + "\\");
    struct Son {
        const char *prefixe, *section;
    };
    const std::vector<Son> sons = {
        {"000_", "Dossiers_Sons_Mus"}, {"JIN_", "Dossiers_Sons_Jin"}, {"LIN_", "Dossiers_Sons_Lin"},
        {"RUB_", "Dossiers_Sons_Rub"}, {"INF_", "Dossiers_Sons_Inf"}, {"PUB_", "Dossiers_Sons_Pub"},
        {"PRE_", "Dossiers_Sons_Pre"}, {"TMP_", "Dossiers_Sons_Tmp"},
    };
    for (const Son &s : sons)
        set(q, "Repertoire_Station_001", std::string(s.prefixe) + "09", std::string("O,C:\\") + s.prefixe + "\\");

    DetermineDossierConfig();
    const std::string s = onC("Prog/Config/VN3_Systeme.ini");
    for (const Dossier &d : dossiers)
        EXPECT_EQ(get(s, "Base_01", d.nouvelle), std::string("C:\\") + d.ancienne + "\\") << d.ancienne;
    for (const Son &son : sons)
        EXPECT_EQ(get(s, son.section, "09"), std::string("C:\\") + son.prefixe + "\\") << son.prefixe;
}

// Base 1 has a station count, base 2 an unreadable one and base 3 no older file. The count of
// bases is written as 3 bases, so the leading number must be enough.
TEST_F(ConfigFoldersTest, OlderInstallationOfThreeBases)
{
    CodeOS = 5;
    theme("1");
    set(winIni(), "Brennick", "Nb_Base", "3 bases");
    set(winIni(), "Brennick", "Base_02", "Deux");
    for (int b = 1; b <= 3; ++b)
        set(winIni(), "Brennick", "Ini_Base_0" + std::to_string(b), "C:\\B" + std::to_string(b));
    set(onC("B1/Qz_sys.ini"), "Stations", "Nb_Max", "3");
    set(onC("B2/Qz_sys.ini"), "Stations", "Nb_Max", "pas un nombre");

    DetermineDossierConfig();
    EXPECT_EQ(get(config(), "Site", "NbBase"), "3");
    for (int b = 1; b <= 3; ++b)
        EXPECT_EQ(get(config(), "Base_0" + std::to_string(b), "Dossier_Config_Global"), "C:\\B" + std::to_string(b) + "\\");
    // Each base has its own system file, but its section keeps the base's number. Only base 2 is
    // named in Win.ini; the others get Base and two digits.
    EXPECT_EQ(get(onC("B1/VN3_Systeme.ini"), "Base_01", "Lib"), "Base 01");
    EXPECT_EQ(get(onC("B2/VN3_Systeme.ini"), "Base_02", "Lib"), "Deux");
    EXPECT_EQ(get(onC("B3/VN3_Systeme.ini"), "Base_03", "Lib"), "Base 03");
    // A count that is not a number is reported and keeps the previous base's.
    EXPECT_EQ(get(onC("B2/VN3_Systeme.ini"), "Base_02", "NbStation"), "3");
    EXPECT_EQ(get(onC("B2/VN3_Systeme.ini"), "Base_02_Station_03", "Lib"), "Station 03");
    EXPECT_GE(tracesContaining("Lib_Public:DetermineDossierConfig"), 1);
    // Base 3 has no Qz_sys.ini and gets the default of 1, not the count left from base 2.
    EXPECT_EQ(get(onC("B3/VN3_Systeme.ini"), "Base_03", "NbStation"), "1");
}

TEST_F(ConfigFoldersTest, NoBaseCountOrANegativeOneGivesOneBase)
{
    for (const char *n : {"0", "-2"}) {
        // The first round leaves a configuration file, and the conversion would skip the second
        // value if it stayed.
        QFile::remove(QString::fromStdString(config()));
        CodeOS = 5;
        theme("1");
        set(winIni(), "Brennick", "Nb_Base", n);
        DetermineDossierConfig();
        EXPECT_EQ(get(config(), "Site", "NbBase"), "1") << n;
    }
}

// The conversion would write 1 base and a Lib here, so the 4 and the absent Lib prove that the
// existing file was left alone.
TEST_F(ConfigFoldersTest, ConversionRunsOnlyWhileTheFileIsMissing)
{
    CodeOS = 5;
    theme("1");
    set(config(), "Site", "NbBase", "4");
    DetermineDossierConfig();
    EXPECT_EQ(get(config(), "Site", "NbBase"), "4");
    EXPECT_EQ(get(config(), "Site", "Lib"), "<absent>");
}

// The advice needs the plain style, theme 0, and no Msg mark from an earlier display. Each case
// writes NbBase first, so the file exists and the conversion stays out of the way.
TEST_F(ConfigFoldersTest, StyleAdviceShownOnceOnThePlainStyle)
{
    struct Case {
        const char *theme;
        const char *msg;
        bool montre;
    };
    for (const Case &c : {Case{"0", nullptr, true}, Case{"1", nullptr, false}, Case{"0", "1", false}}) {
        QFile::remove(QString::fromStdString(config()));
        set(config(), "Site", "NbBase", "1");
        if (c.msg)
            set(config(), "ThemeWindows", "Msg", c.msg);
        theme(c.theme);
        CodeOS = 2000;
        platform::ui::ScriptedBoxes boites([](const platform::ui::BoxRequest &) { return platform::ui::mb::OK; });
        DetermineDossierConfig();
        ASSERT_EQ(boites.asked().size(), c.montre ? 1u : 0u) << c.theme;
        // Showing the box writes the mark; theme 1 alone leaves none.
        EXPECT_EQ(get(config(), "ThemeWindows", "Msg"), c.montre || c.msg ? "1" : "<absent>");
        if (c.montre) {
            EXPECT_EQ(boites.asked()[0].buttons, platform::ui::mb::Information);
            EXPECT_EQ(boites.asked()[0].title.toStdString(), state::Frm_Main.Caption);
            EXPECT_EQ(boites.asked()[0].prompt.toStdString().rfind("Le poste utilise le style 'Windows standard'\r\n\r\nPour une", 0), 0u);
            EXPECT_NE(boites.asked()[0].prompt.toStdString().find("changement,  cliquez droit"), std::string::npos);
        }
    }
}

TEST_F(ConfigFoldersTest, BaseFolderFromItsSectionOrTheSite)
{
    struct Case {
        const char *base;  // nullptr: key missing
        const char *site;
        // True asks the base's section first, false the site's.
        bool baseDAbord;
        std::string attendu;
    };
    const std::vector<Case> cases = {
        {nullptr, "C:\\Site", true, "C:\\Brennick\\Vorlane\\Config\\"},
        {"", "C:\\Site", true, "C:\\Site\\"},
        {"", "", true, ""},
        {"C:\\B2", "C:\\Site", true, "C:\\B2\\"},
        {"C:\\B2", "C:\\Site", false, "C:\\Site\\"},
        {"C:\\B2", "", false, "C:\\B2\\"},
        {nullptr, "", false, "C:\\Brennick\\Vorlane\\Config\\"},
        {"", "", false, ""},
    };
    for (const Case &c : cases) {
        QFile::remove(QString::fromStdString(config()));
        set(config(), "Site", "Dossier_Config_Global", c.site);
        if (c.base)
            set(config(), "Base_02", "Dossier_Config_Global", c.base);
        EXPECT_EQ(DetermineDossierConfig_Bases_Dossier("C:\\Prog\\Settings\\VN3_Config.ini", 2, c.baseDAbord), c.attendu)
            << (c.base ? c.base : "(none)") << " / " << c.site << " / " << c.baseDAbord;
    }
}

// The site's folder comes first, then the current base's, then Config under the program folder.
TEST_F(ConfigFoldersTest, CurrentBaseFolder)
{
    const std::string c = "C:\\Prog\\Settings\\VN3_Config.ini";
    set(config(), "Site", "Dossier_Config_Global", "C:\\Courant");
    EXPECT_EQ(DetermineDossierConfig_Fichier(c), "C:\\Courant\\");
    // /A marks the site's value, traced as read without its final backslash; /B marks the base's,
    // traced with it.
    EXPECT_EQ(tracesContaining("Dossier_Config_Global: C:\\Courant /A"), 1);
    EXPECT_EQ(tracesContaining(" /B"), 0);

    set(config(), "Site", "Dossier_Config_Global", "");
    set(config(), "Base_01", "Dossier_Config_Global", "C:\\Un");
    set(config(), "Base_02", "Dossier_Config_Global", "C:\\Deux");
    // IndexBaseCourante is 0 from SetUp, which selects Base_01 and not Base_02.
    EXPECT_EQ(DetermineDossierConfig_Fichier(c), "C:\\Un\\");
    EXPECT_EQ(tracesContaining("Dossier_Config_Global: C:\\Un\\ /B"), 1);

    set(config(), "Base_01", "Dossier_Config_Global", "");
    QFile::remove(QString::fromStdString(config()));
    EXPECT_EQ(DetermineDossierConfig_Fichier(c), "C:\\Prog\\Config\\");
}

} // namespace
