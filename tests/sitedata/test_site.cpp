// Reading the site at start-up: the base count, the base choice (command
// line, batch, dialog), the write-back, the base's folders, the data-file
// check, the program copy and the sound folders.
#include "SiteFixture.h"

#include "foundation/FileOps.h"
#include "foundation/Pickers.h"
#include "sitedata/FrmSetup_InitGeneral.h"

namespace {

using Entrees = std::vector<site_seams::EntreeBase>;

class SiteTest : public SiteFixture {
protected:
    // Installs a scripted dialog that records what it was given and answers
    // the base (or -1).
    void dialogue(int16_t reponse)
    {
        site_seams::DefinirDialogueChoixBase(
            [this, reponse](const Entrees &e, int16_t sel, const std::function<void()> &avant) {
                // Everything is stored in the fixture because the dialog runs inside
                // InitGeneralSite, and the test can only look once that has returned.
                ++dialogues;
                entrees = e;
                selection = sel;
                avant();
                // Read straight after avant() so that the flag is seen while the dialog counts as
                // open; InitGeneralSite lowers it again before it returns.
                modaleAffichee = PbBFeuilleModaleAffichee;
                // The answer travels through this global and is the index of a base from 0, not a
                // row of the list. -1 stands for Quit.
                PbIChoixBase = reponse;
            });
    }
    int dialogues = 0;
    Entrees entrees;
    // Starts at a value that no test expects as a preselection, so a dialog that was never shown
    // cannot pass for one that preselected base 0.
    int16_t selection = -9;
    bool modaleAffichee = false;
};

TEST_F(SiteTest, OneBaseShowsNoDialogAndWritesNothingBack)
{
    // NbBase is left out, so the site has its default of one base and there is nothing to choose.
    ini(config(), {{"Site", "Lib", "Radio"}, {"Base_01", "Dossier_Config_Global", "C:\\Cfg1\\"}});
    ini(systeme("Cfg1"), {{"Base_01", "Lib", "Base Une"},
                          {"Base_01", "NbStation", "3"},
                          {"Base_01", "Dossier_Data", "C:\\Donnees"},
                          {"Base_01_Station_02", "Lib", "Deux"}});
    donnees("Donnees");
    // Scripted although it must stay unused: the counter then proves that no dialog was shown.
    dialogue(0);
    const std::string avant = readFile(config());

    InitGeneralSite();

    EXPECT_EQ(dialogues, 0);
    // The whole text is compared, so even a key rewritten with the same value in another layout
    // would be noticed.
    EXPECT_EQ(readFile(config()), avant);
    EXPECT_EQ(PbTSite.NbBase, 1);
    const BaseSite &b = PbTSite.Bases[0];
    EXPECT_EQ(b.Lib, "Base Une");
    EXPECT_EQ(b.NbStation, 3);
    // The settings gave this folder without its last backslash. Reading adds it, because file
    // names are appended directly to the folder.
    EXPECT_EQ(b.Dossier_Data, "C:\\Donnees\\");
    EXPECT_EQ(b.Stations[0].Lib, "Station 1");
    EXPECT_EQ(b.Stations[1].Lib, "Deux");
    EXPECT_EQ(b.Stations[2].Lib, "Station 3");
    EXPECT_EQ(DossiersConfigBases[0], "C:\\Cfg1\\");
    EXPECT_EQ(fins, 0);
}

TEST_F(SiteTest, DefaultsAndTheFoldersMadeOnDisk)
{
    // Creates the data folder with its GLIM000.bt6; without that file the start would stop to ask
    // where the data is.
    donnees("VN_Data");
    // Makes InitGeneralSite trace each of its steps, which is how the order is checked below.
    PbBAffichageInit = true;
    InitGeneralSite();
    PbBAffichageInit = false;
    std::vector<std::string> etapes;
    // The searched prefix is 28 characters long, so the step name runs from there to the next
    // space: "----- Init: InitGeneralSite:GA1 -----" yields "GA1".
    for (const std::string &l : traces())
        if (const size_t p = l.find("----- Init: InitGeneralSite:"); p != std::string::npos)
            etapes.push_back(l.substr(p + 28, l.find(' ', p + 28) - p - 28));
    // Step C is absent because it belongs to the dialog, which a site with one base does not
    // reach.
    EXPECT_EQ(etapes, (std::vector<std::string>{"A", "B", "D", "E", "F", "G", "GA", "GA1", "GB", "H", "I"}));
    EXPECT_EQ(state::FrmMsg.LabelMsgInit, "Init: InitGeneralSite:I");
    const BaseSite &b = PbTSite.Bases[0];
    EXPECT_EQ(DossiersConfigBases[0], "C:\\Brennick\\Vorlane\\Config\\");
    EXPECT_EQ(b.Lib, "Base 1");
    EXPECT_EQ(b.NbStation, 1);
    EXPECT_EQ(b.Stations[0].Lib, "Station 1");
    struct Case {
        std::string valeur, natif;
    };
    // Each folder is written once, in native form, and the expected value is derived from it:
    // "VN_Data/_Bkp" becomes "C:\VN_Data\_Bkp\". The loop then checks both the setting and the
    // folder created on disk.
    for (const Case &c : {Case{b.Dossier_Log, "Vemmet"},
                          Case{b.Dossier_Local, "Brennick/Vorlane/Settings/_Local"},
                          Case{b.Dossier_Shared, "Brennick/Vorlane/Shared"},
                          Case{b.Dossier_Data, "VN_Data"},
                          Case{b.Backup, "VN_Data/_Bkp"},
                          Case{PbTSite.Settings_Local_Folder, "Brennick/Vorlane/Settings/_Local"},
                          Case{b.Sounds_Folders[0].Dossier[0], "VN_Sons/Musique"},
                          Case{b.Sounds_Folders[9].Dossier[7], "VN_Sons/Autre"}}) {
        EXPECT_EQ(c.valeur, "C:\\" + QString::fromStdString(c.natif).replace('/', '\\').toStdString() + "\\");
        EXPECT_TRUE(QFileInfo(QString::fromStdString(onC(c.natif))).isDir()) << c.natif;
    }
    EXPECT_TRUE(exists(onC("Brennick/Vorlane/Config")));
    // A default sound folder is created but not switched on; only an entry in the settings can
    // make it active.
    EXPECT_FALSE(b.Sounds_Folders[0].Actif[0]);
}

TEST_F(SiteTest, EachFolderFromItsOwnSectionAndKey)
{
    struct Case {
        std::string section, cle, valeur;
        std::string BaseSite::*champ; // nullptr: the site's local settings folder
    };
    // Each key has its own value, so a folder read from the wrong key or stored in the wrong field
    // shows up as a mismatch.
    const std::vector<Case> cases = {
        {"Base_01", "Dossier_Log", "C:\\S\\Log", &BaseSite::Dossier_Log},
        {"Base_01", "Dossier_Local", "C:\\S\\Local", &BaseSite::Dossier_Local},
        {"Base_01", "Dossier_Shared", "C:\\S\\Shared", &BaseSite::Dossier_Shared},
        {"Base_01", "Dossier_Data", "C:\\S\\Data", &BaseSite::Dossier_Data},
        {"Base_01_Settings_Folders", "Backup", "C:\\S\\Bkp", &BaseSite::Backup},
        {"Site", "Settings_Local_Folder", "C:\\S\\SettingsLocal", nullptr},
    };
    // The site's own key goes into the program's configuration file and the others into the
    // settings file of the base, which is where InitGeneralSite looks for each.
    for (const Case &c : cases)
        ini(c.champ ? systeme("Brennick/Vorlane/Config") : config(), {{c.section, c.cle, c.valeur}});
    donnees("S/Data");
    InitGeneralSite();
    for (const Case &c : cases) {
        const std::string &lu = c.champ ? PbTSite.Bases[0].*c.champ : PbTSite.Settings_Local_Folder;
        EXPECT_EQ(lu, c.valeur + "\\") << c.cle;
        // Drops the three characters "C:\" and turns the separators round: "C:\S\Log" becomes
        // "S/Log", which onC places under the test's drive.
        const std::string natif = QString::fromStdString(c.valeur.substr(3)).replace('\\', '/').toStdString();
        EXPECT_TRUE(QFileInfo(QString::fromStdString(onC(natif))).isDir()) << c.cle;
    }
}

TEST_F(SiteTest, NoBaseOptionTakesThatBaseAndRecordsIt)
{
    siteDeBases(3, 1);
    // Answers a different base from the one requested, so a dialog shown by mistake would also
    // change the results below.
    dialogue(0);
    // The option counts from 0 and the NoBase key from 1: 2 here selects the third base, recorded
    // as "3".
    PbIDefaultNoBase = 2;
    InitGeneralSite();
    EXPECT_EQ(dialogues, 0);
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "3");
    EXPECT_EQ(lire(config(), "Site", "Dossier_Config_Global"), "C:\\Cfg3\\");
    EXPECT_EQ(DossiersConfigBases[0], "C:\\Cfg3\\");
    // Once chosen, the base becomes the only one and moves to slot 0 with its folder. That is why
    // both the count and the index are reset, and why the rest of the program reads Bases[0].
    EXPECT_EQ(PbTSite.NbBase, 1);
    EXPECT_EQ(PbIChoixBase, 0);
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data3\\");
}

TEST_F(SiteTest, NoBaseOptionBeyondTheBasesAsksInstead)
{
    siteDeBases(3, 1);
    dialogue(1);
    // With three bases the valid values are 0 to 2, so 3 is the first one out of range. The
    // program warns and falls back to the dialog, whose answer 1 is recorded as base 2.
    PbIDefaultNoBase = 3;
    InitGeneralSite();
    EXPECT_EQ(dialogues, 1);
    EXPECT_EQ(tracesContaining("Warning: InitGeneralSite: /NoBase=3 outside the 3 bases"), 1);
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "2");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data2\\");
}

TEST_F(SiteTest, BatchAndTheNightlyRestartTakeTheSitesCurrentBase)
{
    // The nightly restart must not wait on the dialog of a multi-base site.
    for (const char *ligne : {"/wait=10 /BATCH=1", "/Base=Current /Veille=True", "/base=current"}) {
        // Each command line needs a fresh start, because the previous pass has already reduced the
        // site to its chosen base.
        ResetSitePourTests();
        siteDeBases(3, 2);
        // The dialog would give base 1 while the site's current base is 2, so the two ways of
        // choosing cannot be confused.
        dialogue(0);
        dialogues = 0;
        LigneDeCommande = ligne;
        InitGeneralSite();
        EXPECT_EQ(dialogues, 0) << ligne;
        EXPECT_EQ(lire(config(), "Site", "NoBase"), "2") << ligne;
        EXPECT_EQ(DossiersConfigBases[0], "C:\\Cfg2\\") << ligne;
        EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data2\\") << ligne;
    }
}

// The current base is found by comparing the site's folder with the folder of each base. When none
// is equal the first base is taken, and both keys are rewritten to agree with it.
TEST_F(SiteTest, BatchWithoutAMatchTakesTheFirstBase)
{
    siteDeBases(3, 0);
    ini(config(), {{"Site", "Dossier_Config_Global", "C:\\cfg2\\"}}); // letter case counts
    LigneDeCommande = "/Batch=";
    InitGeneralSite();
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "1");
    EXPECT_EQ(lire(config(), "Site", "Dossier_Config_Global"), "C:\\Cfg1\\");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data1\\");
}

TEST_F(SiteTest, DialogListsTheBasesAndPreselectsTheCurrentOne)
{
    siteDeBases(3, 3);
    dialogue(1);
    PbBAffichageInit = true;
    InitGeneralSite();
    PbBAffichageInit = false;
    ASSERT_EQ(entrees.size(), 3u);
    EXPECT_EQ(entrees[0].libelle, "Base A");
    EXPECT_EQ(entrees[2].libelle, "Base C");
    // The current base is number 3, which is row 2 of the list counted from 0.
    EXPECT_EQ(selection, 2);
    EXPECT_TRUE(modaleAffichee);
    EXPECT_FALSE(PbBFeuilleModaleAffichee);
    EXPECT_EQ(PbSFeuilleModaleOrigine, "Lib_Site:InitGeneralSite");
    EXPECT_EQ(tracesContaining("Open Modal Form: FrmSelectBase"), 1);
    // The splash screen is hidden while the dialog is up, so that it does not cover it, and shown
    // again afterwards.
    EXPECT_EQ(splash, (std::vector<bool>{false, true}));
    EXPECT_EQ(tracesContaining("----- Init: InitGeneralSite:C -----"), 1);
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "2");
    EXPECT_EQ(lire(config(), "Site", "Dossier_Config_Global"), "C:\\Cfg2\\");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data2\\");
}

TEST_F(SiteTest, DialogLabelsFallBackToTheFirstSectionThenTheNumber)
{
    siteDeBases(3, 0);
    // Base 2 has a blank label under its own section, so the one in Base_01 of the same file is
    // used. Base 3 has only a space, which also counts as blank, and ends up with its number on
    // two digits.
    ini(systeme("Cfg2"), {{"Base_02", "Lib", ""}, {"Base_01", "Lib", "Premiere"}});
    ini(systeme("Cfg3"), {{"Base_03", "Lib", " "}});
    dialogue(0);
    InitGeneralSite();
    ASSERT_EQ(entrees.size(), 3u);
    EXPECT_EQ(entrees[1].libelle, "Premiere");
    EXPECT_EQ(entrees[2].libelle, "Base 03");
    EXPECT_EQ(selection, 0);
}

TEST_F(SiteTest, SkippedBaseKeepsTheLaterEntriesOnTheirBases)
{
    // Base 2's own key blank and no site folder: base 2 has no folder.
    siteDeBases(3, 0);
    ini(config(), {{"Base_02", "Dossier_Config_Global", ""}});
    // The list has two rows but the answer is 2, the base index carried by the second row. Taking
    // it as a row number would point past the end of the list.
    dialogue(2);
    InitGeneralSite();
    ASSERT_EQ(entrees.size(), 2u);
    EXPECT_EQ(entrees[0].base, 0);
    EXPECT_EQ(entrees[1].base, 2);
    EXPECT_EQ(entrees[1].libelle, "Base C");
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "3");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data3\\");
}

TEST_F(SiteTest, QuitEndsBeforeAnythingIsWrittenBack)
{
    siteDeBases(2, 1);
    // Quit asks for the program to end. The fixture only counts that request, so InitGeneralSite
    // returns here and the test can check that it stopped before touching the file or reading the
    // base.
    dialogue(-1);
    const std::string avant = readFile(config());
    InitGeneralSite();
    EXPECT_EQ(fins, 1);
    EXPECT_EQ(readFile(config()), avant);
    EXPECT_TRUE(PbTSite.Bases[0].Dossier_Data.empty());
}

TEST_F(SiteTest, MoreThanFiveBasesAndTwentyStationsAreClamped)
{
    siteDeBases(5, 5);
    // Claims two bases more than the five that siteDeBases prepared; the tables hold no more than
    // five.
    ini(config(), {{"Site", "NbBase", "7"}});
    // The chosen base is read as the only one, so its settings come from section Base_01 of its
    // own file even though it is the site's fifth base.
    ini(systeme("Cfg5"), {{"Base_01", "NbStation", "25"}});
    dialogue(4);
    InitGeneralSite();
    EXPECT_EQ(entrees.size(), 5u);
    EXPECT_EQ(tracesContaining("Warning: InitGeneralSite: NbBase 7: only the first 5 bases are used"), 1);
    EXPECT_EQ(PbTSite.Bases[0].NbStation, 20);
    EXPECT_EQ(PbTSite.Bases[0].Stations[19].Lib, "Station 20");
    EXPECT_EQ(tracesContaining("Warning: InitGeneralSite: Base_01 has 25 stations"), 1);
}

// A count that is no count of at least 1 would leave the program with no
// base or no data file: one "Err:" naming file, section and key, and the
// default 1 is read instead.
TEST_F(SiteTest, DamagedCountsAreReportedOnceAndTheDefaultIsUsed)
{
    struct Case {
        const char *cle; // "NbBase" or "NbStation"
        const char *valeur;
    };
    // A count that is merely too large, such as 7 bases, is cut to the limit with a warning. These
    // values are treated as damage instead: 99999 gives 1 and not the maximum, and 0.2 is refused
    // since it is not a whole number from 1 on.
    const Case cases[] = {{"NbBase", "0"},     {"NbBase", "-2"},     {"NbBase", "deux"},     {"NbBase", "99999"},
                          {"NbStation", "0"},  {"NbStation", "-1"},  {"NbStation", "trois"}, {"NbStation", "99999"},
                          {"NbStation", "0.2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cle) + "=" + c.valeur);
        ResetSitePourTests();
        // The traces are counted for each case, so lines left by the previous one must go.
        state::Frm_MainBis.ListeLogTemp.Clear();
        const bool base = std::string(c.cle) == "NbBase";
        // Only one of the two files receives the damaged value. When NbBase is the bad one,
        // NbStation is a valid 2, and finding 2 afterwards shows that the rest of the settings was
        // still read.
        ini(config(), {{"Site", "NbBase", base ? c.valeur : "1"},
                       {"Site", "Dossier_Config_Global", "C:\\Brennick\\Vorlane\\Config\\"}});
        ini(systeme("Brennick/Vorlane/Config"), {{"Base_01", "NbStation", base ? "2" : c.valeur}});
        donnees("VN_Data");
        InitGeneralSite();
        EXPECT_EQ(PbTSite.NbBase, 1);
        EXPECT_EQ(PbTSite.Bases[0].NbStation, base ? 2 : 1);
        EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\VN_Data\\");
        const std::string fichier = base ? "C:\\Prog\\Settings\\VN3_Config.ini"
                                         : "C:\\Brennick\\Vorlane\\Config\\VN3_Systeme.ini";
        const std::string section = base ? "[Site] " : "[Base_01] ";
        EXPECT_EQ(tracesContaining("Err: InitGeneralSite: " + fichier + ": " + section + c.cle + "=" + c.valeur +
                                   ": not a count from 1 on: 1 used"),
                  1);
        EXPECT_EQ(tracesContaining("Err:"), 1); // nothing else went wrong for it
    }
}

// A base whose settings file is missing (its configuration folder gone) is
// served with one station, and the line says so.
TEST_F(SiteTest, AMissingBaseSettingsFileSaysOnlyStationOneIsServed)
{
    donnees("VN_Data");
    // No settings file has been written for the base at this point; only its data folder exists.
    InitGeneralSite();
    EXPECT_EQ(PbTSite.Bases[0].NbStation, 1);
    EXPECT_EQ(tracesContaining("Err: InitGeneralSite: C:\\Brennick\\Vorlane\\Config\\VN3_Systeme.ini: not found: "
                               "Base_01 takes its defaults and only its station 1 is served"),
              1);
    // Creates the missing file. The journal is cleared as well, so that the second count concerns
    // only the second start.
    ini(systeme("Brennick/Vorlane/Config"), {{"Base_01", "NbStation", "2"}});
    state::Frm_MainBis.ListeLogTemp.Clear();
    ResetSitePourTests();
    InitGeneralSite();
    EXPECT_EQ(tracesContaining("VN3_Systeme.ini: not found"), 0);
}

TEST_F(SiteTest, SoundFolders)
{
    donnees("VN_Data");
    // An entry is a flag, a colon and a path. 1 makes the folder active and 0 keeps it inactive;
    // any other flag, like the N here, drops the whole entry in favour of the default. The key's
    // number selects the element of Sounds_Folders, so Pub_02 is read into s[1].
    ini(systeme("Brennick/Vorlane/Config"), {{"Base_01_Sounds_Folders", "Mus_01", "1:C:\\Sons\\Mus"},
                                             {"Base_01_Sounds_Folders", "Jin_01", "0:C:\\Sons\\Jin\\"},
                                             {"Base_01_Sounds_Folders", "Pub_02", "N:C:\\Sons\\Pub\\"},
                                             {"Base_01_Sounds_Folders", "Lin_03", "1:C:\\Sons\\Meme\\"},
                                             {"Base_01_Sounds_Folders", "Rub_03", "1:C:\\SONS\\MEME\\"}});
    InitGeneralSite();
    const auto &s = PbTSite.Bases[0].Sounds_Folders;
    EXPECT_TRUE(s[0].Actif[0]);
    EXPECT_EQ(s[0].Dossier[0], "C:\\Sons\\Mus\\");
    EXPECT_FALSE(s[0].Actif[1]);
    EXPECT_EQ(s[0].Dossier[1], "C:\\Sons\\Jin\\");
    EXPECT_FALSE(s[1].Actif[6]);
    EXPECT_EQ(s[1].Dossier[6], "C:\\VN_Sons\\Autre\\");
    // The setting keeps the spelling it was given, even though the folder on disk carries the
    // other one.
    EXPECT_EQ(s[2].Dossier[3], "C:\\SONS\\MEME\\");
    // Two spellings of one folder: it is made once, with the first spelling.
    const QStringList sons = QDir(QString::fromStdString(onC("Sons"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(sons, (QStringList{"Jin", "Meme", "Mus"}));
    // The path of a dropped entry must not be created either.
    EXPECT_FALSE(exists(onC("Sons/Pub")));
}

TEST_F(SiteTest, DataFileCheck)
{
    struct Case {
        const char *nom;
        bool fichier;         // GLIM000.bt6 exists
        int64_t taille;       // its size
        // The answers to give, in order. Asking more often than planned makes at() throw, so a
        // repeated question cannot go unnoticed.
        std::vector<int> reponses;
        int questions, fins;
    };
    const std::vector<Case> cases = {
        {"present", true, 4, {}, 0, 0},
        {"absent, No", false, 0, {platform::ui::mb::No}, 1, 0},
        {"empty, No", true, 0, {platform::ui::mb::No}, 1, 0},
        {"absent, Cancel", false, 0, {platform::ui::mb::Cancel}, 1, 1},
    };
    // The cases overwrite this global, so it is kept here and put back at the end for the tests
    // that follow.
    const std::string dossierLog = Log_Tech_Folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nom);
        ResetSitePourTests();
        fins = 0;
        // Removes what the previous case left behind, since "absent" must really mean that there
        // is no file.
        QDir(QString::fromStdString(onC("VN_Data"))).removeRecursively();
        if (c.fichier)
            writeFile(onC("VN_Data/GLIM000.bt6"), std::string(static_cast<size_t>(c.taille), 'x'));
        // Until the site is read, the log folder is the one beside the program.
        Log_Tech_Folder = "C:\\Prog\\Log\\Histo_VN3_Tools_Tandrel\\";
        std::vector<std::string> dossiersLog; // the log folder as each question is asked
        size_t n = 0;
        platform::ui::ScriptedBoxes boites([&](const platform::ui::BoxRequest &) {
            dossiersLog.push_back(Log_Tech_Folder);
            return c.reponses.at(n++);
        });
        InitGeneralSite();
        // The question, and the start that Cancel ends, write to the site's log.
        for (const std::string &d : dossiersLog)
            EXPECT_EQ(d, DossierLogDuSite());
        if (c.fins)
            EXPECT_EQ(Log_Tech_Folder, DossierLogDuSite());
        ASSERT_EQ(static_cast<int>(boites.asked().size()), c.questions);
        EXPECT_EQ(fins, c.fins);
        if (c.questions) {
            const platform::ui::BoxRequest &d = boites.asked()[0];
            // The second button, No, is the default, so pressing Enter by reflex neither opens the
            // folder search nor ends the program.
            EXPECT_EQ(d.buttons, platform::ui::mb::YesNoCancel + platform::ui::mb::Question +
                                     platform::ui::mb::DefaultButton2);
            EXPECT_EQ(d.title.toStdString(), state::Frm_Main.Caption);
            // The literal is cut after \xE9 because a hexadecimal escape takes in every hex digit
            // that follows, and the next letter is an e. The text is compared in the program's
            // single-byte encoding, not in UTF-8.
            EXPECT_EQ(platform::text::fromQString(d.prompt), "Impossible de trouver la base de donn\xE9" "es pour la base: Base 1\r\n\r\n"
                               "Fichier 'C:\\VN_Data\\GLIM000.bt6' non trouv\xE9\r\n\r\n"
                               "Voulez-vous rechercher manuellement la localisation de la base de donn\xE9"
                               "es Vorlane ?");
        }
        // Cancel ends before the base's later folders are read.
        EXPECT_EQ(PbTSite.Bases[0].Backup.empty(), c.fins == 1);
    }
    Log_Tech_Folder = dossierLog;
}

TEST_F(SiteTest, PickedDataFolderIsUsedAndWrittenOnlyWhenItHoldsTheFile)
{
    donnees("Ailleurs");
    QDir().mkpath(QString::fromStdString(onC("Vide")));
    std::vector<std::string> initiaux;
    // The first folder exists but lacks the data file, and the second holds it. The picker hands
    // them out in this order, one for each Yes.
    std::vector<std::string> choix = {"C:\\Vide", "C:\\Ailleurs"};
    ScopedPickers pickers(
        [&](const PickerRequest &r) -> std::optional<std::string> {
            initiaux.push_back(r.initialFolder);
            const std::string c = choix.front();
            choix.erase(choix.begin());
            return c;
        },
        nullptr);
    platform::ui::ScriptedBoxes boites([](const platform::ui::BoxRequest &) { return platform::ui::mb::Yes; });
    InitGeneralSite();
    EXPECT_EQ(boites.asked().size(), 2u);
    ASSERT_EQ(initiaux.size(), 2u);
    EXPECT_EQ(initiaux[0], "C:\\VN_Data"); // without its trailing backslash
    // The second question names the folder just picked, so the user sees which choice was
    // rejected.
    EXPECT_NE(boites.asked()[1].prompt.toStdString().find("'C:\\Vide\\GLIM000.bt6'"), std::string::npos);
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Ailleurs\\");
    // The key is written to the base's settings so that the next start finds the data without
    // asking.
    EXPECT_EQ(lire(systeme("Brennick/Vorlane/Config"), "Base_01", "Dossier_Data"), "C:\\Ailleurs\\");
}

TEST_F(SiteTest, ProgramCopyOncePerVersion)
{
    donnees("VN_Data");
    writeFile(onC("Prog/VN3_Tools_Tandrel"), "programme");
    ini(systeme("Brennick/Vorlane/Config"), {{"Base_01", "Dossier_Redist", "C:\\Redist"}});
    // The version is part of the copy's name, so an existing file with that name means that this
    // version has already been saved.
    const std::string copie =
        onC("Redist/VN/Backup/Programmes/VN3_Tools_Tandrel " + VersionApplication());
    InitGeneralSite();
    EXPECT_EQ(readFile(copie), "programme");
    EXPECT_EQ(tracesContaining("Dossier_Redist: C:\\Redist\\VN\\Backup\\Programmes\\"), 1);

    // A second start of the same version finds its copy.
    writeFile(onC("Prog/VN3_Tools_Tandrel"), "autre");
    ResetSitePourTests();
    InitGeneralSite();
    EXPECT_EQ(readFile(copie), "programme");
}

TEST_F(SiteTest, NoProgramCopyWithoutRedistOrInTheIde)
{
    donnees("VN_Data");
    writeFile(onC("Prog/VN3_Tools_Tandrel"), "programme");
    InitGeneralSite();
    // The trace line is written even when no Dossier_Redist is set, while no copy is made.
    EXPECT_EQ(tracesContaining("Dossier_Redist: "), 1);
    ResetSitePourTests();
    ini(systeme("Brennick/Vorlane/Config"), {{"Base_01", "Dossier_Redist", "C:\\Redist"}});
    // Now the folder is set, so the IDE mode is the only thing left to prevent the copy. It is a
    // global and is lowered again right after the call.
    ModeIDE = true;
    InitGeneralSite();
    ModeIDE = false;
    EXPECT_FALSE(exists(onC("Redist")));
}

TEST_F(SiteTest, ConfigurationFoldersOfTheBases)
{
    siteDeBases(3, 2);
    // With -1 the folder of each base is read into its own slot, and the slots beyond the three
    // bases stay empty.
    InitGeneralPath(-1);
    EXPECT_EQ(FichierConfigGlobal, "C:\\Prog\\Settings\\VN3_Config.ini");
    EXPECT_EQ(DossiersConfigBases, (std::array<std::string, 5>{"C:\\Cfg1\\", "C:\\Cfg2\\", "C:\\Cfg3\\", "", ""}));
    // Known slots take the site's current folder.
    InitGeneralPath(0);
    EXPECT_EQ(DossiersConfigBases[0], "C:\\Cfg2\\");
    EXPECT_EQ(DetermineFichierSysteme(2), "C:\\Cfg3\\VN3_Systeme.ini");
    // Slot 4 has no folder, so the default configuration folder is used, and the last check shows
    // that it was also created.
    EXPECT_EQ(DetermineFichierSysteme(4), "C:\\Brennick\\Vorlane\\Config\\VN3_Systeme.ini");
    EXPECT_TRUE(exists(onC("Brennick/Vorlane/Config")));
}

} // namespace
