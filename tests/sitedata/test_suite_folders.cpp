// The options form's first steps: the suite's folders from "QZ_SYS.ini",
// the sound-folder table, the station lists and the link-check periods.
#include "SiteFixture.h"

#include "sitedata/FrmSetup_InitGeneral.h"

namespace {

// Points the form's steps at a configuration folder of its own, C:\Cfg\, and at a share table
// holding one share. A test writes the keys it needs to the file named by qz() before it calls a
// step, since the step reads them during the call.
class SuiteFoldersTest : public SiteFixture {
protected:
    void SetUp() override
    {
        SiteFixture::SetUp();
        ini(config(), {{"Site", "Dossier_Config_Global", "C:\\Cfg\\"}});
        // One share of this computer: \\<this computer>\Sons is C:\Partage\Sons.
        platform::paths::PathTable t = platform::paths::Table();
        // The table is read, changed and set back, so its other fields keep what the base fixture
        // left there.
        t.shares = {{"Sons", "C:\\Partage\\Sons"}};
        platform::paths::SetTable(t);
        // Real folders behind the share: Notes serves the UNC switch test, Jingles the sound table
        // test.
        QDir().mkpath(QString::fromStdString(onC("Partage/Sons/Notes")));
        QDir().mkpath(QString::fromStdString(onC("Partage/Sons/Jingles")));
        moi = ComputerName();
        DossierConfig = "C:\\Cfg\\"; // as the form's load finds it
    }
    std::string qz() const { return onC("Cfg/QZ_SYS.ini"); }
    std::string moi;
};

// No QZ_SYS.ini is written here, so each folder takes its built-in default. Notes and shared
// folders fall back to the program folder, which is why Artiste is expected under Prog.
TEST_F(SuiteFoldersTest, DefaultsWithoutTheSuiteFile)
{
    FrmSetup_InitGeneral();
    EXPECT_EQ(DossierConfig, "C:\\Cfg\\");
    EXPECT_EQ(Local_Folder, "C:\\Prog\\");
    EXPECT_EQ(Local_INI_Folder, "C:\\Prog\\Serveur_Ini\\Tools_Scheduler\\00\\");
    EXPECT_EQ(Data_Folder, "C:\\BTRieve\\Data\\");
    EXPECT_EQ(Log_Tech_Folder, "C:\\Vemmet\\Histo_VN3_Tools_Tandrel\\");
    EXPECT_EQ(Log_Prog_Folder, "C:\\Vemmet\\Histo_VN3_Tools_Tandrel\\Prog\\");
    EXPECT_EQ(Folder_Notes, "C:\\Prog\\");
    EXPECT_EQ(Folder_Shared, "C:\\Prog\\");
    for (const char *d : {"Prog/Serveur_Ini/Tools_Scheduler/00", "Vemmet/Histo_VN3_Tools_Tandrel/Prog",
                          "Prog/Disque", "Prog/Artiste", "Prog/Settings/_Local"})
        EXPECT_TRUE(QFileInfo(QString::fromStdString(onC(d))).isDir()) << d;
    // The default data folder is reported in a trace but not created, unlike the folders checked
    // above.
    EXPECT_FALSE(exists(onC("BTRieve")));
    EXPECT_EQ(state::FrmSetup.TexteComputerNameAdresse[0], moi);
    EXPECT_EQ(tracesContaining("FrmSetup: Init General: Start"), 1);
    EXPECT_EQ(tracesContaining("FrmSetup: Init General: End"), 1);
    EXPECT_EQ(tracesContaining("Data_Folder: C:\\BTRieve\\Data\\"), 1);
}

TEST_F(SuiteFoldersTest, EachFolderKeyHasItsOwnUncSwitch)
{
    // The switch is read per key and its case counts: "ON" selects the Repertoires_UNC value,
    // while "on" for REPLOG leaves the Repertoires one. REPPARTAGE has no switch, so its UNC value
    // is ignored.
    ini(qz(), {{"UNC_Actif", "REPBLOCNOTES", "ON"},
               {"UNC_Actif", "REPLOG", "on"},
               {"Repertoires", "REPBLOCNOTES", "C:\\NotesLocales"},
               {"Repertoires_UNC", "REPBLOCNOTES", "\\\\" + moi + "\\sons\\Notes"},
               {"Repertoires", "REPPARTAGE", "C:\\Partage\\Commun"},
               {"Repertoires_UNC", "REPPARTAGE", "\\\\AUTRE\\Commun"},
               {"Repertoires", "REPLOG", "C:\\Journaux"},
               {"Repertoires_UNC", "REPLOG", "C:\\JournauxUNC"},
               {"UNC_Actif", "REPLOCAL", "ON"},
               {"Repertoires_UNC", "REPLOCAL", "C:\\LocalUNC"}});
    FrmSetup_InitGeneralDossiers();
    EXPECT_EQ(Local_INI_Folder, "C:\\LocalUNC\\Serveur_Ini\\Tools_Scheduler\\00\\");
    // A notes folder on a share of this computer becomes its local path.
    EXPECT_EQ(Folder_Notes, "C:\\Partage\\Sons\\Notes\\");
    EXPECT_EQ(Folder_Shared, "C:\\Partage\\Commun\\");
    EXPECT_EQ(Log_Tech_Folder, "C:\\Journaux\\Histo_VN3_Tools_Tandrel\\");
    // The Artiste subfolder follows the notes folder, here through the translated local path.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(onC("Partage/Sons/Notes/Artiste"))).isDir());
}

// The share is named Sons as on this computer, but the host differs, so the path is not translated
// and just gains its final backslash.
TEST_F(SuiteFoldersTest, AShareOfAnotherComputerIsKept)
{
    ini(qz(), {{"UNC_Actif", "REPPARTAGE", "ON"}, {"Repertoires_UNC", "REPPARTAGE", "\\\\AUTRE\\Sons\\Commun"}});
    FrmSetup_InitGeneralDossiers();
    EXPECT_EQ(Folder_Shared, "\\\\AUTRE\\Sons\\Commun\\");
}

TEST_F(SuiteFoldersTest, DataFolderIsTheOneTheSiteCheckSettled)
{
    ini(qz(), {{"Repertoires", "REPBTR", "C:\\AncienneData"}});
    PbTSite.Bases[0].Dossier_Data = "C:\\Verifie\\";
    FrmSetup_InitGeneralDossiers();
    EXPECT_EQ(Data_Folder, "C:\\Verifie\\");
    EXPECT_EQ(tracesContaining("Warning: Data_Folder: C:\\AncienneData\\ differs"), 1);

    // The same folder gives no warning.
    PbTSite.Bases[0].Dossier_Data = "C:\\AncienneData\\";
    FrmSetup_InitGeneralDossiers();
    EXPECT_EQ(Data_Folder, "C:\\AncienneData\\");
    // Traces add up over both calls: a count still at 1 means the second call warned of nothing.
    EXPECT_EQ(tracesContaining("Warning: Data_Folder"), 1);
}

TEST_F(SuiteFoldersTest, SoundFolderTable)
{
    const std::string s = "Repertoire_Station_001";
    // An entry counts when its value starts with a capital O and a comma. Accepted entries are
    // packed from column 0 whatever their key's number: 000_01 lands in column 0 and 000_04 in
    // column 1, as 00, 02 and 03 are dropped.
    ini(qz(), {{s, "000_00", "N,C:\\Sons\\Saute"},
               {s, "000_01", "O,C:\\Sons\\Mus"},
               {s, "000_02", "OC:\\Sons\\SansVirgule"},
               {s, "000_03", "o,C:\\Sons\\Minuscule"},
               {s, "000_04", "O,C:\\Sons\\Mus2\\"},
               {s, "PUB_09", "O,C:\\Sons\\Pub"},
               {"UNC_Actif001", "JIN_00", "ON"},
               {s, "JIN_00", "O,C:\\Faux"},
               {"Repertoire_Station_UNC_001", "JIN_00", "O,\\\\" + moi + "\\Sons\\Jingles"}});
    FrmSetup_InitGeneral();
    EXPECT_EQ(TableDossiersSons[0][0], "C:\\Sons\\Mus\\");
    EXPECT_EQ(TableDossiersSons[0][1], "C:\\Sons\\Mus2\\");
    EXPECT_EQ(TableDossiersSons[0][2], "");
    EXPECT_EQ(TableDossiersSons[10][0], "C:\\Sons\\Pub\\");
    // With its switch ON, JIN_00 comes from the UNC section instead of C:\Faux, then becomes the
    // share's local path.
    EXPECT_EQ(TableDossiersSons[1][0], "C:\\Partage\\Sons\\Jingles\\");
    EXPECT_EQ(tracesContaining("Sound Folder: 000: C:\\Sons\\Mus\\"), 1);
    // One trace per folder kept: two for 000, one for PUB, one for JIN.
    EXPECT_EQ(tracesContaining("Sound Folder: "), 4);
}

TEST_F(SuiteFoldersTest, EachCategoryCodeFillsItsOwnRow)
{
    // A code's position in this list is its row in the table: 000 is row 0 and PUB row 10.
    // Reordering the list breaks the checks below.
    const std::vector<std::string> codes = {"000", "JIN", "LIN", "RUB", "INF", "EMI",
                                            "ANN", "CHR", "SPE", "PRE", "PUB"};
    // Each ini() call adds to the same file, so all eleven keys are present when the step runs
    // once.
    for (const std::string &code : codes)
        ini(qz(), {{"Repertoire_Station_001", code + "_07", "O,C:\\Sons\\" + code}});
    FrmSetup_InitGeneral();
    for (size_t c = 0; c < codes.size(); ++c)
        EXPECT_EQ(TableDossiersSons[c][0], "C:\\Sons\\" + codes[c] + "\\") << codes[c];
    EXPECT_EQ(TableDossiersSons[11][0], "");
}

TEST_F(SuiteFoldersTest, DetermineDossierSonFillsFromTheFirstEntry)
{
    TableDossiersSons[1][0] = "C:\\Sons\\Jin\\";
    // Entry 5 is empty, so the row's entry 0 is returned and also stored in entry 5; the folder is
    // created on disk.
    EXPECT_EQ(DetermineDossierSon(1, 5), "C:\\Sons\\Jin\\");
    EXPECT_EQ(TableDossiersSons[1][5], "C:\\Sons\\Jin\\");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(onC("Sons/Jin"))).isDir());
    EXPECT_EQ(DetermineDossierSon(1, 0), "C:\\Sons\\Jin\\");
    // The list of verified folders is comma-ended and holds a folder once, though two calls
    // returned it. Row 11 has no first entry to borrow, so it yields an empty string and adds
    // nothing.
    EXPECT_EQ(ListeDossiersSonsVerifies, "C:\\Sons\\Jin\\,");
    EXPECT_EQ(DetermineDossierSon(11, 0), "");
    EXPECT_EQ(DetermineDossierSon(11, 9), "");
    EXPECT_EQ(ListeDossiersSonsVerifies, "C:\\Sons\\Jin\\,");
    // Outside the table: reported, no folder.
    EXPECT_EQ(DetermineDossierSon(12, 0), "");
    EXPECT_GE(tracesContaining("Lib_Public:DetermineDossierSon"), 1);
}

TEST_F(SuiteFoldersTest, StationListsAndLinkPeriods)
{
    FrmSetup_InitGeneral();
    // 21 items: "00", which is the one selected, then "01" to "20" padded to two digits.
    std::vector<std::string> attendus = {"00"};
    for (int i = 1; i <= 20; ++i)
        attendus.push_back((i < 10 ? "0" : "") + std::to_string(i));
    for (int k = 0; k < 6; ++k)
        for (int p = 0; p < 16; ++p) {
            const auto &src = state::FrmSetup.ComboStationSource[static_cast<size_t>(k)][static_cast<size_t>(p)];
            const auto &cib = state::FrmSetup.ComboStationCible[static_cast<size_t>(k)][static_cast<size_t>(p)];
            EXPECT_EQ(src.items, attendus);
            EXPECT_EQ(cib.items, attendus);
            EXPECT_EQ(src.Text(), "00");
            EXPECT_EQ(cib.ListIndex(), 0);
            EXPECT_EQ(src.ToolTipText, "Station Poste Source");
            EXPECT_EQ(cib.ToolTipText, "Station Poste Cible");
        }
    const auto &periodes = state::FrmSetup.ComboVerificationConnexion;
    EXPECT_EQ(periodes.items, (std::vector<std::string>{"15 s", "30 s", "45 s", "60 s", "75 s", "90 s"}));
    EXPECT_EQ(periodes.Text(), "15 s");
    // A second load rebuilds the lists, it does not add to them.
    FrmSetup_InitGeneral();
    // The last combo of the 6 by 16 grid; lists that were appended to would hold 42 items here.
    // The periods are seen through a reference, so their count is also that of the second load.
    EXPECT_EQ(state::FrmSetup.ComboStationCible[5][15].ListCount(), 21);
    EXPECT_EQ(periodes.ListCount(), 6);
}

} // namespace
