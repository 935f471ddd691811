/*
 * Works out the folders, computer names and list contents that the options form needs at its load.
 * FrmSetup_InitGeneral runs numbered steps whose order matters: the computer name and
 * DossierConfig are set first, then the suite's folders and the sound-folder table are read from
 * QZ_SYS.ini with them. DetermineDossierSon later serves that table and makes each folder when it
 * is first asked for. The DossierLog functions find a log folder without the globals those steps
 * fill, so they can run earlier.
 */
#include "sitedata/FrmSetup_InitGeneral.h"

#include "foundation/Blanks.h"
#include "foundation/ConfigFolders.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/TexteCasse.h"
#include "platform/paths/Paths.h"
#include "sitedata/Lib_Site.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::string nn(int v) { return N2S(v, 2, 0, "0"); }
bool vide(const std::string &s) { return TrimBlanks(s).empty(); }
void trace(const std::string &t) { TraceLog(-1, -1, -1, t); }

bool commencePar(const std::string &texte, const std::string &debut)
{
    return foundation::ChercheSansCasse(texte, debut) == 0;
}

// A folder on a share of this computer, as its local path.
std::string local(int16_t index, const std::string &dossier, const std::string &ordinateur)
{
    // Only a path that begins with this computer's own name is converted; a drive path or another
    // computer's share comes back unchanged.
    return commencePar(dossier, "\\\\" + ordinateur) ? ChangeUNCFolder2LocalFolder(index, dossier, ordinateur)
                                                     : dossier;
}

// A folder key of the suite folder file, from its UNC section when switched on.
std::string dossierSuite(const std::string &q, const std::string &cle, const std::string &defaut)
{
    // Each key has its own switch. The default only has to differ from "ON", so a key without a
    // switch is read from the plain section.
    const std::string section = LectureIni(q, "UNC_Actif", cle, "0FF") == "ON" ? "Repertoires_UNC" : "Repertoires";
    return CheckRep(LectureIni(q, section, cle, defaut));
}

void creer(const std::string &dossier) { VerificationEtCreationRepertoire(dossier, true); }

bool estDossier(const std::string &dossier)
{
    // False for a missing path and for a plain file of that name alike.
    return QFileInfo(QString::fromStdString(platform::paths::ToNativePath(dossier))).isDir();
}

std::string dossierLog(const std::string &dossierConfig)
{
    // The subfolder is appended directly, which relies on CheckRep having left a trailing
    // backslash on the REPLOG folder.
    return dossierSuite(dossierConfig + "QZ_SYS.ini", "REPLOG", "C:\\Vemmet\\") + "Histo_VN3_Tools_Tandrel\\";
}

void remplirListesStations()
{
    auto &f = state::FrmSetup;
    for (int p = 0; p < state::FrmSetupState::NbTandrel; ++p) {
        // Applies one action to the source and target lists of every pair of peer p, telling the
        // action which side it has.
        auto pourChaque = [&](auto &&faire) {
            for (int k = 0; k < state::FrmSetupState::NbPaires; ++k) {
                faire(f.ComboStationSource[static_cast<size_t>(k)][static_cast<size_t>(p)], true);
                faire(f.ComboStationCible[static_cast<size_t>(k)][static_cast<size_t>(p)], false);
            }
        };
        pourChaque([](state::ComboBoxState &c, bool source) {
            c.Clear();
            c.ToolTipText = source ? "Station Poste Source" : "Station Poste Cible";
            c.AddItem("00");
        });
        // "00" is already item 0, so an item's index equals its station number: index 7 is "07".
        for (int st = 1; st <= NbStationsMax; ++st)
            pourChaque([&](state::ComboBoxState &c, bool) { c.AddItem(nn(st)); });
        pourChaque([](state::ComboBoxState &c, bool) { c.SetListIndex(0); });
    }
}

void remplirPeriodes()
{
    state::ComboBoxState &c = state::FrmSetup.ComboVerificationConnexion;
    c.Clear();
    // Item k stands for 15 * (k + 1) seconds: index 0 is 15 s, index 3 is 60 s.
    for (const char *p : {"15 s", "30 s", "45 s", "60 s", "75 s", "90 s"})
        c.AddItem(p);
    c.SetListIndex(0);
}

void lireTableSons(const std::string &q)
{
    // Emptied first so that a second reading keeps nothing of the first, including the entries
    // DetermineDossierSon filled from entry 0.
    for (auto &categorie : TableDossiersSons)
        categorie.fill(std::string());
    const std::string ordinateur = state::FrmSetup.TexteComputerNameAdresse[0];
    for (size_t c = 0; c < CodesCategoriesSons.size(); ++c) {
        // Counts the folders kept, apart from the key number n: if only keys _00 and _03 hold
        // folders, they become entries 0 and 1. It cannot pass the end, as at most ten keys are
        // read.
        size_t e = 0;
        for (int n = 0; n <= 9; ++n) {
            const std::string cle = std::string(CodesCategoriesSons[c]) + "_" + nn(n);
            const std::string section = LectureIni(q, "UNC_Actif001", cle, "0FF") == "ON"
                                            ? "Repertoire_Station_UNC_001"
                                            : "Repertoire_Station_001";
            const std::string v = LectureIni(q, section, cle, "");
            // "O,folder" keeps the entry; any other head skips it.
            if (vide(v) || v.find(',') != 1 || v[0] != 'O')
                continue;
            // Drops the two characters "O,": "O,C:\Sons" leaves "C:\Sons" to be checked and, if it
            // is a share of this computer, made local.
            const std::string dossier = local(0, CheckRep(v.substr(2)), ordinateur);
            TableDossiersSons[c][e++] = dossier;
            trace("Sound Folder: " + std::string(CodesCategoriesSons[c]) + ": " + dossier);
        }
    }
}

} // namespace

void FrmSetup_InitGeneral()
{
    ErrorGuard g("FrmSetup:InitGeneral");
    g.step(1, [] { trace("FrmSetup: Init General: Start"); });
    g.step(2, [] {
        // lireTableSons compares shares with this name in step 7, so it has to be known by then.
        state::FrmSetup.TexteComputerNameAdresse[0] = ComputerName();
        state::FrmSetup.TexteComputerNameAdresse[1] = GetHostName();
    });
    // A settings folder that is already set is kept.
    g.step(3, [] {
        if (vide(DossierSettings))
            NomDossierSettings();
    });
    // Steps 6 and 7 build the path of QZ_SYS.ini from DossierConfig, so this must come before
    // them.
    g.step(4, [] { DossierConfig = DetermineDossierConfig_Fichier(DetermineDossierConfig()); });
    g.step(5, [] {
        const std::string dossier =
            ModeIDE ? std::string("C:\\Brennick\\Vorlane\\Settings\\_Local\\") : CheckRep(DossierApplication) + "Settings\\_Local\\";
        if (!FolderFound(dossier, false))
            creer(dossier);
    });
    g.step(6, [] { FrmSetup_InitGeneralDossiers(); });
    g.step(7, [] { lireTableSons(DossierConfig + "QZ_SYS.ini"); });
    // Runs steps 8 and 9 under a guard of its own with the same name, which is why the numbering
    // jumps here from 7 to 10.
    FrmSetup_InitListes();
    g.step(10, [] { trace("FrmSetup: Init General: End"); });
}

void FrmSetup_InitListes()
{
    ErrorGuard g("FrmSetup:InitGeneral");
    g.step(8, [] { remplirListesStations(); });
    g.step(9, [] { remplirPeriodes(); });
}

void FrmSetup_InitGeneralDossiers()
{
    ErrorGuard g("FrmSetup:InitGeneralDossiers");
    // Taken once at entry: DossierConfig must be set before the call, and a change to it during
    // the steps would not be seen.
    const std::string q = DossierConfig + "QZ_SYS.ini";
    std::string ordinateur;
    g.step(0, [&] { ordinateur = ComputerName(); });
    g.step(1, [&] {
        Local_Folder = dossierSuite(q, "REPLOCAL", DossierApplication);
        trace("Local_Folder: " + Local_Folder);
    });
    // Builds on Local_Folder, so it has to follow step 1.
    g.step(2, [&] {
        Local_INI_Folder = Local_Folder + "Serveur_Ini\\Tools_Scheduler\\" + "00" + "\\";
        creer(Local_INI_Folder);
        trace("Local_INI_Folder: " + Local_INI_Folder);
    });
    g.step(3, [&] {
        Data_Folder = dossierSuite(q, "REPBTR", "C:\\BTRieve\\Data\\");
        // The data files are opened where the site check found them (or
        // where the person showed them), not elsewhere.
        const std::string verifie = PbTSite.Bases[static_cast<size_t>(IndexBaseCourante)].Dossier_Data;
        // A base without a checked folder keeps the one from the ini file.
        if (!vide(verifie) && verifie != Data_Folder) {
            trace("Warning: Data_Folder: " + Data_Folder + " differs from the base's data folder " + verifie +
                  ": the base's folder is used");
            Data_Folder = verifie;
        }
        trace("Data_Folder: " + Data_Folder);
    });
    g.step(4, [&] {
        const std::string site = dossierLog(DossierConfig);
        creer(site);
        // A folder that cannot be made leaves the lines where the start's
        // "Err:" line said they go.
        Log_Tech_Folder = estDossier(site) ? site : DossierLogDuProgramme();
        trace("Log_Tech_Folder: " + Log_Tech_Folder);
    });
    // Placed under whichever folder step 4 settled on, so the program lines follow the fallback
    // too.
    g.step(5, [&] {
        Log_Prog_Folder = Log_Tech_Folder + "Prog\\";
        creer(Log_Prog_Folder);
        trace("Log_Prog_Folder: " + Log_Prog_Folder);
    });
    g.step(6, [&] {
        // The conversion to a local path uses the current base's index here, where the sound
        // folders use 0.
        Folder_Notes = local(IndexBaseCourante, dossierSuite(q, "REPBLOCNOTES", DossierApplication), ordinateur);
        creer(Folder_Notes);
        creer(Folder_Notes + "Disque\\");
        creer(Folder_Notes + "Artiste\\");
        trace("Folder_Notes: " + Folder_Notes);
    });
    g.step(7, [&] {
        Folder_Shared = local(IndexBaseCourante, dossierSuite(q, "REPPARTAGE", DossierApplication), ordinateur);
        creer(Folder_Shared);
        trace("Folder_Shared: " + Folder_Shared);
    });
}

std::string DossierLogDuSite()
{
    ErrorGuard g("Lib_Public:DossierLogDuSite");
    // Works out the configuration folder afresh instead of reading DossierConfig, which may not be
    // set yet. The empty text given on failure sends DossierLogUtilisable to the program's own
    // folder.
    return g.run([] { return dossierLog(DetermineDossierConfig_Fichier(DetermineDossierConfig())); }, std::string());
}

std::string DossierLogDuProgramme() { return CheckRep(DossierApplication) + "Log\\Histo_VN3_Tools_Tandrel\\"; }

std::string DossierLogUtilisable()
{
    const std::string site = DossierLogDuSite();
    if (vide(site))
        return DossierLogDuProgramme();
    // The folder a drive letter or a share stands for is the site's to make.
    std::string racine;
    // "C:\Logs\" has the root "C:\".
    if (site.size() >= 3 && site[1] == ':')
        racine = site.substr(0, 3);
    else if (site.rfind("\\\\", 0) == 0) {
        // The root of a share is its first two names: "\\SRV\Data\Logs\" has separators at 5 and
        // 10 and gives "\\SRV\Data\". With fewer separators the whole text is the root. A path of
        // neither form leaves racine empty.
        const size_t hote = site.find('\\', 2);
        const size_t partage = hote == std::string::npos ? hote : site.find('\\', hote + 1);
        racine = site.substr(0, partage == std::string::npos ? site.size() : partage + 1);
    }
    // The order of the tests matters: an existing folder is taken at once, and mkpath, which makes
    // all missing parents, is reached only when the root exists or there is none to check. An
    // unplugged drive thus leads to the program's folder.
    const bool fait = estDossier(site) ||
                      ((racine.empty() || estDossier(racine)) &&
                       QDir().mkpath(QString::fromStdString(platform::paths::ToNativePath(site))));
    return fait ? site : DossierLogDuProgramme();
}

std::string DetermineDossierSon(int16_t categorie, int16_t numero)
{
    ErrorGuard g("Lib_Public:DetermineDossierSon");
    return g.run([&] {
        if (categorie < 0 || categorie >= 12 || numero < 0 || numero >= 10)
            RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
        auto &cat = TableDossiersSons[static_cast<size_t>(categorie)];
        // A reference, so the fallback below is written into the table and later calls find the
        // entry filled. If entry 0 is empty as well, the entry stays empty and nothing is made on
        // disk.
        std::string &entree = cat[static_cast<size_t>(numero)];
        if (vide(entree))
            entree = cat[0];
        const std::string s = CheckRep(entree);
        // The commas on both sides make the search match whole folders: without them "C:\Sons\"
        // would be found inside "C:\Sons\Jingles\" and never be made.
        if (!vide(s) && foundation::ChercheSansCasse("," + ListeDossiersSonsVerifies, "," + s + ",") == std::string::npos) {
            creer(s);
            // Noted after the creation, so an error raised there leaves the folder unlisted and
            // the next call tries again.
            ListeDossiersSonsVerifies += s + ",";
        }
        return s;
    }, std::string());
}
