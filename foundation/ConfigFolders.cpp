/*
 * Finds the folder of the global configuration and, where the settings file does not exist yet,
 * builds it from an older layout. DetermineDossierConfig comes first: it returns the settings
 * file's path, which the other two functions take to look up the folder. The migration goes from
 * Win.ini to each base's Qz_sys.ini, and writes both the settings file and a VN3_Systeme.ini
 * beside each Qz_sys.ini. The steps run inside numbered ErrorGuard steps and pass their results
 * through locals declared outside them.
 */
#include "foundation/ConfigFolders.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/WindowServices.h"
#include "platform/text/Cp1252.h"

#include <array>

namespace {

std::string nn(int v) { return N2S(v, 2, 0, "0"); }
std::string nnn(int v) { return N2S(v, 3, 0, "0"); }

// A value made of spaces counts as missing, but one holding a tab does not.
bool vide(const std::string &s) { return TrimBlanks(s).empty(); }

// The section a folder key of an older suite file is read from.
std::string sectionDossier(const std::string &q, const std::string &cle)
{
    // The choice is made key by key, so one base can mix network and local folders. Anything but
    // exactly "ON", the default included, picks the local section.
    return LectureIni(q, "UNC_Actif", cle, "0FF") == "ON" ? "Repertoires_UNC" : "Repertoires";
}

struct DossierAncien {
    const char *cleQ;
    const char *defaut; // nullptr: the program folder
    const char *cleS;
};
// Each row pairs a key of the older file with the key it gets in the new one and the folder used
// when the older file has none.
const std::array<DossierAncien, 7> kDossiersAnciens{{
    {"REPLOG", "C:\\Vemmet\\", "Dossier_Log"},
    {"REPLOGPUB", "C:\\Vemmet\\Pub\\", "Dossier_Log_Pub"},
    {"REPBLOCNOTES", "C:\\Brennick\\Vorlane\\Notes\\", "Dossier_Notes"},
    {"REPLOCAL", nullptr, "Dossier_Local"},
    {"REPPARTAGE", nullptr, "Dossier_Shared"},
    {"REPBTR", "C:\\BTRieve\\Data\\", "Dossier_Data"},
    {"REPSAUVEGARDE", "C:\\BTRieve\\Data\\", "Dossier_Data_Backup"},
}};

struct CategorieSon {
    const char *prefixe;
    const char *section;
};
const std::array<CategorieSon, 8> kSonsAnciens{{
    {"000_", "Dossiers_Sons_Mus"},
    {"JIN_", "Dossiers_Sons_Jin"},
    {"LIN_", "Dossiers_Sons_Lin"},
    {"RUB_", "Dossiers_Sons_Rub"},
    {"INF_", "Dossiers_Sons_Inf"},
    {"PUB_", "Dossiers_Sons_Pub"},
    {"PRE_", "Dossiers_Sons_Pre"},
    {"TMP_", "Dossiers_Sons_Tmp"},
}};

// One base of the older layout into the new files.
void migrerBase(ErrorGuard &g, const std::string &p, const std::string &w, int16_t nbBase, int b,
                std::string &f, int16_t &nbStation)
{
    // With a single base, f arrives already set by migrer and is kept; with several, each base's
    // own Win.ini entry replaces it.
    const std::string bb = "Base_" + nn(b);
    g.step(51, [&] {
        // A folder read without its backslash would name files beside it.
        if (nbBase > 1)
            f = vide(LectureIni(w, "Brennick", "Ini_Base_" + nn(b), "")) ? std::string()
                                                                         : CheckRep(LectureIni(w, "Brennick", "Ini_Base_" + nn(b), ""));
    });
    // The older file is only read and the new one only written, both in the same folder, so f must
    // be settled before this point.
    const std::string q = f + "Qz_sys.ini";
    const std::string s = f + "VN3_Systeme.ini";
    g.step(53, [&] { nbStation = CIntTexte(LectureIni(q, "Stations", "Nb_Max", "1")); });
    g.step(54, [&] {
        // A lone base takes the radio's name; with several, base 2 takes the Win.ini value of
        // "Base_02", or "Base 02" by default.
        const std::string lib = nbBase == 1 ? LectureIni(q, "Div_radio", "Nom_Radio", "Nom de la radio")
                                            : LectureIni(w, "Brennick", bb, "Base " + nn(b));
        EcritureIni(s, bb, "Lib", lib);
        EcritureIni(s, bb, "NbStation", std::to_string(nbStation));
        EcritureIni(s, bb, "NoStation", "1");
    });
    g.step(55, [&] { EcritureIni(p, bb, "Dossier_Config_Global", f); });
    for (const DossierAncien &d : kDossiersAnciens)
        g.step(56, [&] {
            const std::string defaut = d.defaut ? std::string(d.defaut) : DossierApplication;
            EcritureIni(s, bb, d.cleS, LectureIni(q, sectionDossier(q, d.cleQ), d.cleQ, defaut));
        });
    // The station number changes width on the way: station 3 of base 1 is read from "Station_003"
    // and written to the section "Base_01_Station_03".
    for (int st = 1; st <= nbStation; ++st)
        g.step(57, [&] {
            EcritureIni(s, bb + "_Station_" + nn(st), "Lib",
                        LectureIni(q, "Div_Radio", "Station_" + nnn(st), "Station " + nn(st)));
        });
    const std::string bbb = nnn(b);
    for (const CategorieSon &c : kSonsAnciens)
        for (int n = 0; n <= 9; ++n)
            g.step(58, [&] {
                // For base 1, the key "JIN_04" has its switch in "UNC_Actif001" and its folder in
                // "Repertoire_Station_001" or the UNC twin of that section. It ends up as key "04"
                // of "Dossiers_Sons_Jin".
                const std::string cle = c.prefixe + nn(n);
                const bool unc = LectureIni(q, "UNC_Actif" + bbb, cle, "0FF") == "ON";
                const std::string v =
                    LectureIni(q, (unc ? "Repertoire_Station_UNC_" : "Repertoire_Station_") + bbb, cle, "");
                // A blank entry writes nothing. Otherwise the first two characters are dropped, so
                // "C:\Sons\" is stored as "\Sons\", and a value of one or two characters is stored
                // empty.
                if (!vide(v))
                    EcritureIni(s, c.section, nn(n), v.size() > 2 ? v.substr(2) : std::string());
            });
}

// The older layout (Win.ini and the suite files of each base) into the
// global configuration file and each base's system file. Nothing of the
// older files is changed.
void migrer(ErrorGuard &g, const std::string &p)
{
    // Win.ini is the root of the older layout: it gives the suite folder, the number of bases and,
    // with several bases, each one's folder and label.
    const std::string w = CheckRep(GetWinDir()) + "Win.ini";
    std::string f;
    g.step(41, [&] {
        const std::string defaut = DossierApplication + "Config\\";
        f = CheckRep(LectureIni(w, "Brennick", "UNC_Actif", "0FF") == "ON"
                         ? LectureIni(w, "Brennick", "INI_VORLANE_UNC", defaut)
                         : LectureIni(w, "Brennick", "INI_VORLANE", defaut));
    });
    int16_t nbBase = 1;
    g.step(42, [&] {
        nbBase = ValEntier16(LectureIni(w, "Brennick", "Nb_Base", "0"));
        // A missing, zero or negative count still means one base, so the loop below runs at least
        // once and the Site section never records zero.
        if (nbBase < 1)
            nbBase = 1;
    });
    g.step(43, [&] {
        EcritureIni(p, "Site", "Lib", LectureIni(f + "Qz_sys.ini", "Div_radio", "Nom_Radio", "Nom de la radio"));
        EcritureIni(p, "Site", "NbBase", std::to_string(nbBase));
        EcritureIni(p, "Site", "NoBase", "1");
    });
    int16_t nbStation = 0;
    for (int b = 1; b <= nbBase; ++b)
        migrerBase(g, p, w, nbBase, b, f, nbStation);
}

// Shows the style advice when the theme value reads as zero and the settings file does not yet
// record it as shown. The mark is written after the box, so later starts stay quiet.
void conseilStyle(ErrorGuard &g, const std::string &p)
{
    g.step(61, [&] {
        std::string theme;
        Reg_GetValue(hkey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager",
                     "ThemeActive", theme);
        if (ValNombre(theme) != 0)
            return;
        if (LectureIni(p, "ThemeWindows", "Msg", "0") != "0")
            return;
        AfficherMessageBox(platform::text::toQString("Le poste utilise le style 'Windows standard'\r\n\r\n"
                     "Pour une avoir une interface optimis\xE9"
                     "e, nous vous conseillons d'utiliser un style 'Windows XP'\r\n\r\n"
                     "Pour faire le changement,  cliquez droit sur le bureau de windows et choisissez "
                     "'Propri\xE9t\xE9s'"),
                           platform::ui::mb::Information, platform::text::toQString(state::Frm_Main.Caption),
                           OrigineBoite::Programme);
        EcritureIni(p, "ThemeWindows", "Msg", "1");
    });
}

} // namespace

std::string DetermineDossierConfig()
{
    ErrorGuard g("Lib_Public:DetermineDossierConfig");
    const std::string p = DossierApplication + "Settings\\VN3_Config.ini";
    g.step(1, [&] {
        // Zero is taken as the system not yet identified, so the lookup has to come before the
        // range test below.
        if (CodeOS == 0)
            GetOSDisplayString();
    });
    // These systems get the path at once: no folder creation, no migration and no style advice.
    if (CodeOS >= 6 && CodeOS <= 11)
        return p;
    g.step(3, [&] {
        // The split leaves its folder part in the global PbTEclateRepFicExt, which the next call
        // reads, so nothing may split another path in between.
        EclateRepFicExt(p);
        VerificationEtCreationRepertoire(PbTEclateRepFicExt.Rep, true);
    });
    bool absent = false;
    // Tested before anything is written to the file, because the migration itself creates it. Once
    // it exists, later starts skip the migration and keep the settings it holds.
    g.step(4, [&] { absent = !File_Exist(p, "Lib_Public:DetermineDossierConfig", false); });
    if (absent)
        migrer(g, p);
    conseilStyle(g, p);
    return p;
}

// Looks in the base's section and the Site section, in the order the flag asks for, and returns an
// empty string when both are blank. The caller must handle that case.
std::string DetermineDossierConfig_Bases_Dossier(const std::string &fichierConfig, int16_t noBase,
                                                 bool sectionBaseDAbord)
{
    ErrorGuard g("Lib_Public:DetermineDossierConfig_Bases_Dossier");
    std::string v;
    g.step(1, [&] {
        const std::string bb = "Base_" + nn(noBase);
        if (sectionBaseDAbord) {
            // The default folder belongs to the base's section in both orders. Here it also stands
            // in for a missing key, so Site is reached only when the key is present but blank, or
            // the default itself is blank.
            v = LectureIni(fichierConfig, bb, "Dossier_Config_Global", DossierConfigParDefaut);
            if (vide(v))
                v = LectureIni(fichierConfig, "Site", "Dossier_Config_Global", "");
        } else {
            v = LectureIni(fichierConfig, "Site", "Dossier_Config_Global", "");
            if (vide(v))
                v = LectureIni(fichierConfig, bb, "Dossier_Config_Global", DossierConfigParDefaut);
        }
    });
    return vide(v) ? std::string() : CheckRep(v);
}

// The Site folder wins; only a blank one leads to the current base's section, then to Config under
// the program folder. The trace ends in /A for the Site value and /B for the fallback.
std::string DetermineDossierConfig_Fichier(const std::string &fichierConfig)
{
    ErrorGuard g("Lib_Public:DetermineDossierConfig_Fichier");
    std::string v;
    g.step(1, [&] {
        v = LectureIni(fichierConfig, "Site", "Dossier_Config_Global", "");
        TraceLog(-1, -1, -1, "Dossier_Config_Global: " + v + " /A");
    });
    g.step(2, [&] {
        if (!vide(v))
            return;
        // The index counts from zero and the sections from one: index 0 reads "Base_01".
        v = CheckRep(LectureIni(fichierConfig, "Base_" + nn(IndexBaseCourante + 1), "Dossier_Config_Global",
                                DossierApplication + "Config\\"));
        TraceLog(-1, -1, -1, "Dossier_Config_Global: " + v + " /B");
    });
    // A value found under Site has not been through CheckRep yet, so it gets its closing backslash
    // here.
    return CheckRep(v);
}
