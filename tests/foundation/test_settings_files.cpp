/*
 * Checks settings kept in ini files: reading with defaults, writing in place, the folder they live
 * in, and window positions saved among them. Paths are given as drive paths in any letter case,
 * while the test looks at the real files of a temporary tree through onC. LectureIni and
 * EcritureIni are the base; NomDossierSettings sets the shared DossierSettings, from which
 * NomFichierSettings builds the names that the position functions use. Several tests therefore
 * depend on the order of calls, since the first use of the folder also moves an old file into it.
 */
#include "FileTreeFixture.h"

#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"

#include <QCoreApplication>

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

class SettingsFilesTest : public FileTreeFixture {};

TEST_F(SettingsFilesTest, ReadsWithDefaultsAndTheLengthLimit)
{
    const std::string longValue(300, 'x');
    // The file is created as Qz_sys.ini and asked for as QZ_SYS.ini: file, section and key names
    // all match whatever their case.
    writeFile(onC("Cfg/Qz_sys.ini"), "[Site]\r\nLong=" + longValue + "\r\nVide=\r\nNom=Nord\r\n");
    const std::string file = "C:\\Cfg\\QZ_SYS.ini";
    struct Case {
        std::string file, section, key, def, expected;
    };
    // The limit of 254 applies to whatever comes back, the default of a missing file included. A
    // file name with a forbidden character is refused before that, so its default of 260 returns
    // whole. A key that is present but empty gives an empty text: the default is for missing keys
    // only.
    const std::vector<Case> cases = {
        {file, "Site", "Long", "d", std::string(254, 'x')},   // cut to 254
        {file, "site", "NOM", "d", "Nord"},
        {file, "Site", "Vide", "d", ""},                        // empty, not the default
        {file, "Site", "Manque", "d", "d"},
        {file, "Autre", "Nom", "d", "d"},
        {"C:\\Cfg\\Absent.ini", "Site", "Nom", std::string(260, 'y'), std::string(254, 'y')}, // default cut too
        {"C:\\Cfg\\QZ_SYS?.ini", "Site", "Nom", std::string(260, 'y'), std::string(260, 'y')}, // refused: untouched
        {"C:\\Cfg\\\"Q\".ini", "Site", "Nom", "d", "d"},
        {"C:\\Cfg\\A|B.ini", "Site", "Nom", "d", "d"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LectureIni(c.file, c.section, c.key, c.def), c.expected) << c.file << " " << c.key;
}

// A section written twice (a second [Emails] added by hand below the one
// the program wrote) is read from its first only, as the site's other
// programs read it: the day log says so once a file and section, naming
// both, however often and in whatever case it is read.
TEST_F(SettingsFilesTest, ASectionHeldTwiceIsSaidOnceAFileAndSection)
{
    // ServeurSMTP stands only in the second section, spelled [emails], so reading it gives the
    // default although the file holds a value.
    const std::string options = "[General]\r\nSettings_00=0|\r\n[Emails]\r\nAdresses=exploitation@exemple.test\r\n"
                                "SMTPS=0\r\n\r\n[Periph_UDP_Out]\r\nSettings_00=\r\n\r\n[emails]\r\n"
                                "ServeurSMTP=smtp.exemple.test\r\n";
    writeFile(onC("Config/mon site/VN3_Tools_Tandrel.Ini"), options);
    writeFile(onC("Config/Autre.Ini"), options);
    // The file with a single [Emails] is the control: its key is found and it adds no warning.
    writeFile(onC("Config/Une.Ini"), "[Emails]\r\nServeurSMTP=smtp.exemple.test\r\n[General]\r\n");
    const std::string fichier = "C:\\Config\\mon site\\VN3_Tools_Tandrel.Ini";
    // The second pass repeats every read, and "EMAILS" differs in case from "Emails", yet the
    // counts below stay at one for each file.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(LectureIni(fichier, "Emails", "ServeurSMTP", "absent"), "absent");
        EXPECT_EQ(LectureIni(fichier, "EMAILS", "Adresses", ""), "exploitation@exemple.test");
        EXPECT_EQ(LectureIni(fichier, "General", "Settings_00", ""), "0|");
        EXPECT_EQ(LectureIni("C:\\Config\\Autre.Ini", "Emails", "SMTPS", ""), "0");
        EXPECT_EQ(LectureIni("C:\\Config\\Une.Ini", "Emails", "ServeurSMTP", ""), "smtp.exemple.test");
    }
    std::string lignes;
    for (const std::string &l : traces())
        lignes += l + "\n";
    // This path has a space in its folder name, so the expected text takes it through
    // NativeShellWord; the path of Autre.Ini is expected as it is.
    EXPECT_EQ(tracesContaining("Warning: LectureIni: the section [Emails] is in " +
                               platform::paths::NativeShellWord(fichier) + " more than once: only the first is read"),
              1)
        << lignes;
    EXPECT_EQ(tracesContaining("Warning: LectureIni: the section [Emails] is in " + onC("Config/Autre.Ini") +
                               " more than once: only the first is read"),
              1)
        << lignes;
    // Two in all: reading [General] from the same files, where it stands once, warns of nothing.
    EXPECT_EQ(tracesContaining("Warning: LectureIni:"), 2) << lignes;
}

TEST_F(SettingsFilesTest, WriteKeepsTheRestOfTheFile)
{
    // The comment, the odd spaces around "= 1" and the blank line are there to show that a write
    // does not tidy the lines it leaves alone.
    const std::string before = "; comment\r\n[Site]\r\nNom=Nord\r\nAutre = 1 \r\n\r\n[Base_01]\r\nLib=B\r\n";
    writeFile(onC("Cfg/a.ini"), before);
    // The key is found in spite of its case and keeps the spelling it has in the file, Nom; only
    // the value changes.
    EXPECT_TRUE(EcritureIni("C:\\CFG\\A.ini", "SITE", "nom", "Sud"));
    // A new key goes at the end of its section. Its empty value is stored as such, and reads back
    // as empty rather than as the default "1".
    EXPECT_TRUE(EcritureIni("C:\\Cfg\\a.ini", "Base_01", "NbStation", ""));
    EXPECT_EQ(readFile(onC("Cfg/a.ini")),
              "; comment\r\n[Site]\r\nNom=Sud\r\nAutre = 1 \r\n\r\n[Base_01]\r\nLib=B\r\nNbStation=\r\n");
    EXPECT_EQ(LectureIni("C:\\Cfg\\a.ini", "Base_01", "NbStation", "1"), "");
}

TEST_F(SettingsFilesTest, WriteRefusesBlankNamesAndBadFileNames)
{
    writeFile(onC("a.ini"), "[S]\r\nK=1\r\n");
    EXPECT_FALSE(EcritureIni("C:\\a.ini", "   ", "K", "2"));
    EXPECT_FALSE(EcritureIni("C:\\a.ini", "S", "   ", "2"));
    EXPECT_FALSE(EcritureIni("C:\\a*.ini", "S", "K", "2"));
    // None of the three refused writes may have touched the file, even where the section or key
    // was valid.
    EXPECT_EQ(readFile(onC("a.ini")), "[S]\r\nK=1\r\n");
}

TEST_F(SettingsFilesTest, WriteMakesAMissingFolderLevelByLevel)
{
    EXPECT_TRUE(EcritureIni("C:\\Un\\Deux\\Trois\\b.ini", "S", "K", "v"));
    EXPECT_EQ(readFile(onC("Un/Deux/Trois/b.ini")), "[S]\r\nK=v\r\n");
}

TEST_F(SettingsFilesTest, WriteClearsReadOnlyOfAFileThatIsNotEmpty)
{
    writeFile(onC("ro.ini"), "[S]\r\nK=1\r\n");
    ::chmod(onC("ro.ini").c_str(), 0444);
    // The write lifts the read-only attribute and does not put it back.
    EXPECT_TRUE(EcritureIni("C:\\ro.ini", "S", "K", "2"));
    EXPECT_FALSE(readOnly(onC("ro.ini")));
    EXPECT_EQ(LectureIni("C:\\ro.ini", "S", "K", ""), "2");

    // An empty read-only file counts as missing for the attribute clearing.
    writeFile(onC("empty.ini"), "");
    ::chmod(onC("empty.ini").c_str(), 0444);
    EXPECT_FALSE(EcritureIni("C:\\empty.ini", "S", "K", "2"));
    EXPECT_TRUE(readOnly(onC("empty.ini")));
    EXPECT_EQ(tracesContaining("Warning: File_RemoveFlag: File not found: C:\\empty.ini"), 1);
}

TEST_F(SettingsFilesTest, SettingsFolderMovesTheOldFileOnce)
{
    writeFile(onC("Windows/VN3_Tools_Tandrel.Ini"), "[Version]\r\nV=1\r\n");
    // Asking for a file name is enough to set up the folder: the old file has been moved by the
    // time this returns, with no separate call to NomDossierSettings.
    EXPECT_EQ(NomFichierSettings("_Positions", ".Ini"),
              "C:\\Prog\\Settings\\VN3_Tools_Tandrel\\VN3_Tools_Tandrel_Positions.Ini");
    EXPECT_EQ(DossierSettings, "C:\\Prog\\Settings\\VN3_Tools_Tandrel\\");
    EXPECT_EQ(readFile(onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini")), "[Version]\r\nV=1\r\n");
    EXPECT_FALSE(exists(onC("Windows/VN3_Tools_Tandrel.Ini")));

    // Next start: a new old file is left alone.
    writeFile(onC("Windows/VN3_Tools_Tandrel.Ini"), "[Version]\r\nV=2\r\n");
    // The settings folder now has its own file, which must win: the value read stays 1, and the
    // old file with 2 stays where it is.
    NomDossierSettings();
    EXPECT_TRUE(exists(onC("Windows/VN3_Tools_Tandrel.Ini")));
    EXPECT_EQ(LectureIni(NomFichierSettings("", ".Ini"), "Version", "V", ""), "1");
}

TEST_F(SettingsFilesTest, SettingsFolderBesideTheProgramWhenOnlyItsNativeFolderIsKnown)
{
    // Run from the tree's own folder, so that a folder made in the working
    // folder would show there.
    const QString avant = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(root)));
    // With no program folder known as a drive path, the settings folder is built from the native
    // one, written with backslashes.
    DossierApplication.clear();
    NomDossierSettings();
    // Put back before the checks, which use full paths, so the later tests run from their usual
    // folder.
    QDir::setCurrent(avant);
    const QString programme = QCoreApplication::applicationDirPath();
    EXPECT_EQ(DossierSettings, DossierDuProgramme() + "Settings\\VN3_Tools_Tandrel\\");
    EXPECT_EQ(DossierDuProgramme(), QString(programme + "/").replace('/', '\\').toStdString());
    EXPECT_TRUE(QFileInfo(programme + "/Settings/VN3_Tools_Tandrel").isDir());
    // Only the tree's own two folders remain, so no folder was made by taking the backslashed path
    // as a name relative to the working folder.
    EXPECT_EQ(QDir(QString::fromStdString(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"C", "prog"}));
}

TEST_F(SettingsFilesTest, StartUpStepsAreShownAndTraced)
{
    // The flag is up only during the call, so the steps counted below come from this one run.
    PbBAffichageInit = true;
    NomDossierSettings();
    PbBAffichageInit = false;
    EXPECT_EQ(tracesContaining("----- Tandrel: Init: General: DossierSettings -----"), 1);
    EXPECT_EQ(tracesContaining("----- Tandrel: Init: General: DossierSettings: C -----"), 1);
    EXPECT_EQ(tracesContaining("DossierSettings: D"), 0); // no old file
    // The label keeps the last step shown, without the dashes that the log puts around it.
    EXPECT_EQ(state::FrmMsg.LabelMsgInit, "Tandrel: Init: General: DossierSettings: C");
}

TEST(PositionCorrection, KeepsTheTitleBarOnAScreen)
{
    const QList<QRect> un = {QRect(0, 0, 1024, 768)};
    // Two screens side by side, the right one lower and with a panel on top.
    const QList<QRect> deux = {QRect(0, 0, 1024, 768), QRect(1024, 130, 1280, 894)};
    // Only the title bar has to stay within reach: a window may hang off the bottom or a side
    // while enough of its bar shows. At x = -300 a width of 400 leaves 100 pixels, which is
    // enough; at -350 it leaves 50 and the window is moved. A moved window is brought fully onto
    // the screen if it fits: 768 - 300 = 468 down, 1024 - 400 = 624 across, and 1024 + 1280 - 400
    // = 1904 on the second screen. One larger than the screen starts at its corner, and without
    // screens nothing moves.
    const struct Case {
        const char *name;
        QList<QRect> screens;
        QRect frame;
        QPoint expected;
    } cases[] = {
        {"on the screen", un, {100, 100, 400, 300}, {100, 100}},
        {"at the corner", un, {0, 0, 400, 300}, {0, 0}},
        {"its lower part below the screen", un, {100, 700, 400, 300}, {100, 700}},
        {"partly off the right edge, its bar's left shows", un, {900, 100, 400, 300}, {900, 100}},
        {"partly off the left edge, its bar's right shows", un, {-300, 100, 400, 300}, {-300, 100}},
        {"its title bar above the screen", un, {100, -40, 400, 300}, {100, 0}},
        {"its title bar cut by the top edge", un, {100, -5, 400, 300}, {100, 0}},
        {"its title bar below the screen", un, {100, 750, 400, 300}, {100, 468}},
        {"far below", un, {100, 20000, 400, 300}, {100, 468}},
        {"right of the screen", un, {2000, 100, 400, 300}, {624, 100}},
        {"too little of its bar on the left edge", un, {-350, 100, 400, 300}, {0, 100}},
        {"larger than the screen", un, {-50, -50, 1200, 900}, {0, 0}},
        {"on the second screen", deux, {1500, 200, 400, 300}, {1500, 200}},
        {"under the second screen's panel", deux, {1500, 50, 400, 300}, {1500, 130}},
        {"right of the second screen", deux, {3000, 200, 400, 300}, {1904, 200}},
        {"no screen known", {}, {-5000, -5000, 400, 300}, {-5000, -5000}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceSurUnEcran(c.frame, c.screens), c.expected) << c.name;
}

TEST_F(SettingsFilesTest, WindowPositionsRoundTrip)
{
    QWidget w;
    w.setObjectName("FrmSetup");
    w.resize(200, 100);
    PositionFeuille(&w, "");
    EXPECT_EQ(w.pos(), QPoint(0, 0)); // no positions file

    w.move(40, 30);
    PositionFeuilleSauvegarde(&w, "");
    const std::string file = NomFichierSettings("_Positions", ".Ini");
    // Positions are stored in twips, 1440 to the inch, not in pixels. At 96 dots per inch that is
    // 15 to the pixel, so 40 is saved as 600.
    const double tpp = 1440.0 / w.screen()->logicalDotsPerInchY();
    EXPECT_EQ(LectureIni(file, "FrmPos", "FrmSetup_Left", ""), std::to_string(std::llround(40 * tpp)));

    w.showMaximized();
    // Saving a maximized window must leave the earlier 40, 30 in the file; the move to 0, 0 below
    // makes sure that the position read back comes from there.
    PositionFeuilleSauvegarde(&w, ""); // saves nothing
    w.showNormal();
    w.move(0, 0);
    PositionFeuille(&w, "");
    EXPECT_EQ(w.pos(), QPoint(40, 30));

    // The second argument of PositionFeuille is added to the key names, so these values are
    // separate from those saved above. Only the leading number counts: "150abc" is 150 twips, 10
    // pixels at 96 dots per inch, and "x" is 0.
    EcritureIni(file, "FrmPos", "FrmSetup_Left_Q", "150abc");
    EcritureIni(file, "FrmPos", "FrmSetup_Top_Q", "x");
    PositionFeuille(&w, "Q");
    EXPECT_EQ(w.pos(), QPoint(static_cast<int>(std::lround(150 / tpp)), 0));
}

} // namespace
