/*
 * Loads the site's settings at program start, from the site file and the VN3_Systeme.ini of a
 * base's configuration folder, into PbTSite. InitGeneralSite drives it: it finds the configuration
 * folder, reads the number of bases, has one base chosen when there are several, settles the log
 * folder and then reads that base's folders, sounds and stations. The steps share
 * FichierConfigGlobal and DossiersConfigBases, which InitGeneralPath must have filled before the
 * site file is read. Missing folders are created along the way, and wrong settings are logged and
 * replaced by defaults. Dialog, splash, program end and main window are reached through
 * replaceable hooks, set by the functions of site_seams.
 */
#include "sitedata/Lib_Site.h"

#include "foundation/Blanks.h"
#include "foundation/ConfigFolders.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/TexteCasse.h"
#include "foundation/WindowServices.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

TSite PbTSite;
std::string FichierConfigGlobal;
// Slot i belongs to base number i + 1, until choisirBase copies the chosen base's folder into slot
// 0.
std::array<std::string, NbBasesMax> DossiersConfigBases;

namespace {

site_seams::DialogueChoixBase g_dialogue;
// The default does not return, but a replacement may, so the callers answer false right after it
// to unwind the start.
std::function<void()> g_fin = [] { std::exit(0); };
// The waiting splash is hidden while the dialog is up, then shown again.
void splashParDefaut(bool afficher)
{
    if (!afficher) {
        if (FrmMsgChargee)
            FrmMsgRef().hide();
    } else {
        FrmMsgRef().show();
    }
}
std::function<void(bool)> g_splash = splashParDefaut;
// Parent window for the folder dialog and the program copy; null until it is set, and not owned
// here.
QWidget *g_fenetre = nullptr;

// The order is the category index used in Sounds_Folders; index 0 is also the one whose default
// folder is Musique.
const char *const kPrefixesSons[NbCategoriesSons] = {"Mus_", "Jin_", "Lin_", "Rub_", "Inf_", "Pre_", "Pub_", "Tmp_"};

// Two digits with a leading zero, as the section and key names need: 3 gives "03", hence
// "Base_03".
std::string nn(int v) { return N2S(v, 2, 0, "0"); }
// Text made of blanks only counts as empty, so a blank setting is treated like a missing one.
bool vide(const std::string &s) { return TrimBlanks(s).empty(); }

// Zero-based access to a slot; an index outside the array raises a Basic-style error instead of
// touching memory beyond it.
std::string &dossierSlot(int16_t i)
{
    if (i < 0 || i >= NbBasesMax)
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
    return DossiersConfigBases[static_cast<size_t>(i)];
}

// Lines of the start whose settings leave the site partly served: the
// operator who started it by hand reads them on the terminal as well.
std::vector<std::string> &ditsAuTerminal()
{
    // Kept for the whole run: InitGeneralSite looks here before it repeats earlier errors on the
    // terminal, so a line is not shown twice.
    static std::vector<std::string> dits;
    return dits;
}

void direAussiAuTerminal(const std::string &ligne)
{
    TraceLog(-1, -1, -1, ligne);
    // The program's texts are held in Windows-1252, so the line is converted before it goes to the
    // terminal.
    std::fprintf(stderr, "%s\n", platform::text::toUtf8(ligne).c_str());
    ditsAuTerminal().push_back(ligne);
}

// A base's configuration folder; one that is missing is made (empty: the
// base then runs on the built-in settings), with one "Err:" line.
void verifierDossier(const std::string &dossier)
{
    if (vide(dossier))
        return;
    // Asked twice, before and after the creation, so that the message says "made empty" only when
    // the folder really exists afterwards.
    const auto present = [&] { return QFileInfo(QString::fromStdString(platform::paths::ToNativePath(dossier))).isDir(); };
    // Looked at before the folder search, which makes a missing folder.
    const bool absent = !present();
    if (!FolderFound(dossier, false))
        VerificationEtCreationRepertoire(dossier, true);
    if (absent)
        direAussiAuTerminal(std::string("Err: InitGeneralSite: Configuration folder not found") +
                            (present() ? ", made empty: " : ": ") + dossier);
}

// The site file unread, or naming no configuration folder for the current
// base, leaves the base on the built-in folders: one "Err:" line says so.
void verifierFichierSite()
{
    // A reason for an unreadable file wins; the two folder keys are looked up only when the file
    // could be read, and one of them being filled is enough.
    std::string raison = RaisonFichierIlisible(FichierConfigGlobal);
    const std::string section = "Base_" + nn(IndexBaseCourante + 1);
    if (raison.empty() && vide(LectureIni(FichierConfigGlobal, "Site", "Dossier_Config_Global", "")) &&
        vide(LectureIni(FichierConfigGlobal, section, "Dossier_Config_Global", "")))
        raison = "names no configuration folder ([Site] or [" + section + "] Dossier_Config_Global)";
    if (!raison.empty())
        TraceLog(-1, -1, -1,
                 "Err: InitGeneralSite: Site file " + FichierConfigGlobal + ": " + raison + ": the built-in folders are used");
}

void avertir(const std::string &texte) { TraceLog(-1, -1, -1, "Warning: " + texte); }

// The number a count of the site's settings begins with. A text that gives
// no count of at least 1 (a word, 0, a negative number, one beyond 16 bits)
// would leave the program without a base or a data file: it is one "Err:"
// line naming the file, the section and the key, and the default stands.
int16_t lireCompte(const std::string &fichier, const std::string &section, const std::string &cle, int16_t defaut,
                   bool signaler)
{
    const std::string texte = LectureIni(fichier, section, cle, std::to_string(defaut));
    // Rounded to a whole number, halves going to the even neighbour in the default rounding mode:
    // 3.5 gives 4, 2.5 gives 2, and 0.5 gives 0, which is refused below.
    const double v = std::nearbyint(ValNombre(texte));
    // Tested on the double before the cast, since converting a value such as 40000 to 16 bits
    // would not keep it.
    if (v >= 1 && v <= 32767)
        return static_cast<int16_t>(v);
    // InitGeneralPath passes false because InitGeneralSite reads the same NbBase key with true;
    // the operator then gets one line instead of two.
    if (signaler) {
        std::string montre = texte;
        TraceLog(-1, -1, -1, "Err: InitGeneralSite: " + fichier + ": [" + section + "] " + cle + "=" +
                                 ClearChaine(montre) + ": not a count from 1 on: " + std::to_string(defaut) + " used");
    }
    return defaut;
}

// The site folder written as the current base ("Site" / "Dossier_Config_Global").
std::string dossierSite()
{
    return CheckRep(LectureIni(FichierConfigGlobal, "Site", "Dossier_Config_Global", ""));
}

// One slot's configuration folder made known (and made on disk).
void connaitreSlot(int16_t i)
{
    // The base number is one-based, the slot zero-based: slot 0 asks for base 1.
    const std::string propre = DetermineDossierConfig_Bases_Dossier(FichierConfigGlobal, static_cast<int16_t>(i + 1), true);
    std::string &d = dossierSlot(i);
    // An empty slot takes the base's own folder. A slot already filled is refreshed from the
    // site's current folder, and falls back to the base's own one when the site names none.
    if (vide(d)) {
        d = propre;
    } else {
        const std::string site = dossierSite();
        d = vide(site) ? propre : site;
    }
    verifierDossier(d);
}

// The base to work on when the site has several; false when the program is
// to end.
bool choisirBase(ErrorGuard &g)
{
    // Read before step 57 overwrites the key: it is what the bases are compared with to find the
    // current one.
    const std::string cur = dossierSite();
    bool fait = false;
    g.step(51, [&] {
        // The nightly restart passes "/Base=Current": nobody is there to
        // answer the dialog, so the current base is taken as for "/Batch=".
        if (foundation::ChercheSansCasse(LigneDeCommande, "/Batch=") == std::string::npos &&
            foundation::ChercheSansCasse(LigneDeCommande, "/Base=Current") == std::string::npos)
            return;
        // Set before the search, so an unattended start skips the dialog even when no base
        // matches; base 1 is then taken, since the choice starts at 0.
        fait = true;
        PbIChoixBase = 0;
        for (int16_t b = 1; b <= PbTSite.NbBase; ++b) {
            const std::string s = DetermineDossierConfig_Bases_Dossier(FichierConfigGlobal, b, true);
            if (!vide(s) && s == cur) {
                PbIChoixBase = static_cast<int16_t>(b - 1);
                // With -1 the slots of the site's bases are refreshed, which gives the matching
                // base its folder before step 58 copies it.
                InitGeneralPath(-1);
                break;
            }
        }
    });
    // Zero-based, and a negative value means no choice was given. With 3 bases, 2 takes the third
    // one, while 3 is refused with a warning and leads to the dialog.
    if (!fait && PbIDefaultNoBase >= 0) {
        if (PbIDefaultNoBase < PbTSite.NbBase) {
            PbIChoixBase = PbIDefaultNoBase;
            fait = true;
        } else {
            avertir("InitGeneralSite: /NoBase=" + std::to_string(PbIDefaultNoBase) + " outside the " +
                    std::to_string(PbTSite.NbBase) + " bases: the base is asked for");
        }
    }
    if (!fait)
        g.step(53, [&] {
            // A base without a folder is left out of the list, so a row's position can differ from
            // its base; each entry therefore carries its own zero-based index.
            std::vector<site_seams::EntreeBase> entrees;
            int16_t sel = 0;
            bool trouve = false;
            for (int16_t b = 1; b <= PbTSite.NbBase; ++b) {
                const std::string s = DetermineDossierConfig_Bases_Dossier(FichierConfigGlobal, b, true);
                if (vide(s))
                    continue;
                // The first base whose folder equals the current one is preselected; without a
                // match the preselection stays on index 0.
                if (!trouve && s == cur) {
                    sel = static_cast<int16_t>(b - 1);
                    trouve = true;
                }
                const std::string fs = s + "VN3_Systeme.ini";
                // The title is looked for under the base's own number, then under Base_01 of the
                // same file, and at last made up, as "Base 02".
                std::string lib = LectureIni(fs, "Base_" + nn(b), "Lib", "");
                if (vide(lib))
                    lib = LectureIni(fs, "Base_01", "Lib", "");
                if (vide(lib))
                    lib = "Base " + nn(b);
                entrees.push_back({lib, static_cast<int16_t>(b - 1)});
            }
            // Cleared before the dialog is shown, because the answer is read from this global:
            // left at -1, the program ends below.
            PbIChoixBase = -1;
            if (!g_dialogue) {
                TraceLog(-1, -1, -1, "Err: InitGeneralSite: no base choice dialog");
                return;
            }
            // The third argument is work handed to the dialog: it hides the splash, logs the
            // opening and marks a modal form as displayed. The mark is taken off once the dialog
            // returns.
            g_dialogue(entrees, sel, [] {
                if (g_splash)
                    g_splash(false);
                TraceLog(-1, -1, -1, "Open Modal Form: FrmSelectBase");
                PbBFeuilleModaleAffichee = true;
                PbSFeuilleModaleOrigine = "Lib_Site:InitGeneralSite";
            });
            PbBFeuilleModaleAffichee = false;
        });

    AfficherEtapeInit("Init: InitGeneralSite:C");
    g.step(55, [&] {
        if (g_splash)
            g_splash(true);
    });
    // Covers a dialog closed without a choice as well as one that was not available; both leave
    // -1.
    if (PbIChoixBase < 0 || PbIChoixBase >= PbTSite.NbBase) {
        g_fin();
        return false;
    }
    g.step(57, [&] {
        // The choice is remembered in the site file, so the next start finds it as the current
        // base. NoBase is written one-based: choice 2 is stored as 3.
        EcritureIni(FichierConfigGlobal, "Site", "Dossier_Config_Global",
                    DetermineDossierConfig_Bases_Dossier(FichierConfigGlobal, static_cast<int16_t>(PbIChoixBase + 1), true));
        EcritureIni(FichierConfigGlobal, "Site", "NoBase", std::to_string(PbIChoixBase + 1));
    });
    g.step(58, [&] {
        // The dialog and /NoBase paths can arrive here with the chosen slot still empty, as only
        // slot 0 was needed until now.
        if (vide(dossierSlot(PbIChoixBase)))
            connaitreSlot(PbIChoixBase);
        DossiersConfigBases[0] = dossierSlot(PbIChoixBase);
    });
    // From here the site counts as having one base, held in slot 0. This has to follow the writes
    // above, which still need the real index.
    PbTSite.NbBase = 1;
    PbIChoixBase = 0;
    return true;
}

// Asks for the data folder until GLIM000.bt6 is found there or the person
// gives up; false when the program is to end.
bool verifierDonnees(ErrorGuard &g, BaseSite &base, const std::string &f, const std::string &b)
{
    for (;;) {
        bool present = false;
        const bool lu =
            g.step(71, [&] { present = File_Exist(base.Dossier_Data + "GLIM000.bt6", "Lib_Site:InitGeneralSite", true); });
        // A check that itself failed also goes on, rather than asking for a folder on the strength
        // of no answer.
        if (present || !lu)
            return true;
        // Preset to No, so a message box that could not be shown lets the start continue instead
        // of looping.
        int reponse = platform::ui::mb::No;
        g.step(72, [&] {
            reponse = AfficherMessageBox(platform::text::toQString("Impossible de trouver la base de donn\xE9"
                                   "es pour la base: " + base.Lib + "\r\n\r\nFichier '" + base.Dossier_Data +
                                       "GLIM000.bt6' non trouv\xE9\r\n\r\n"
                                       "Voulez-vous rechercher manuellement la localisation de la base de donn\xE9"
                                       "es Vorlane ?"),
                                         // No, the default, goes on without asking more:
                                         // the answer of a start nobody watches.
                                         platform::ui::mb::YesNoCancel + platform::ui::mb::Question +
                                             platform::ui::mb::DefaultButton2,
                                         platform::text::toQString(state::Frm_Main.Caption),
                                         OrigineBoite::Programme);
        });
        if (reponse == platform::ui::mb::Cancel) {
            g_fin();
            return false;
        }
        if (reponse != platform::ui::mb::Yes)
            return true;
        g.step(74, [&] {
            std::string initial = base.Dossier_Data;
            // The closing backslash is taken off for the folder dialog: "C:\VN_Data\" is handed
            // over as "C:\VN_Data".
            if (initial.size() > 1 && initial.back() == '\\')
                initial.pop_back();
            const std::string choisi = FolderSelect(g_fenetre, initial, "");
            // A "*" leaves the data folder as it was, and the loop then asks the question again.
            if (TrimBlanks(choisi) == "*")
                return;
            // The settings file is changed only when GLIM000.bt6 is present in the chosen folder,
            // so a wrong pick is not carried to the next start.
            if (File_Exist(CheckRep(choisi) + "GLIM000.bt6", "Lib_Site:InitGeneralSite", true))
                EcritureIni(f, b, "Dossier_Data", choisi);
            base.Dossier_Data = choisi;
        });
        foundation::ProcessPendingEvents();
    }
}

// Keeps a copy of the running program per version under the redistribution folder. The version is
// part of the file name, so a version already there is not copied again; without a Dossier_Redist
// nothing is copied and only the trace line is written.
void copierProgramme(ErrorGuard &g, const std::string &f, const std::string &b)
{
    std::string r;
    g.step(81, [&] { r = CheckRep(LectureIni(f, b, "Dossier_Redist", "")); });
    AfficherEtapeInit("Init: InitGeneralSite:GA1");
    if (!r.empty())
        g.step(82, [&] {
            r += "VN\\Backup\\Programmes\\";
            AfficherEtapeInit("Init: InitGeneralSite:GA2:" + r);
            VerificationEtCreationRepertoire(r, true);
            const std::string e = NomFichierProgramme + " " + VersionApplication() + ExtensionFichierProgramme;
            AfficherEtapeInit("Init: InitGeneralSite:GA3:" + r + e);
            if (!File_Exist(r + e, "Lib_Site:InitGeneralSite", true)) {
                AfficherEtapeInit("Init: InitGeneralSite:GA4:" + r + e);
                File_Copy(DossierApplication + NomFichierProgramme + ExtensionFichierProgramme, r + e, 5764, g_fenetre);
            }
        });
    g.step(83, [&] { TraceLog(-1, -1, -1, "Dossier_Redist: " + r); });
}

// Reads each numbered folder of each sound category, for example key Mus_01 in section
// Base_01_Sounds_Folders, and creates the folders it meets.
void lireSons(ErrorGuard &g, BaseSite &base, const std::string &f, const std::string &b)
{
    std::string liste = ",";
    for (int k = 1; k <= NbDossiersSons; ++k)
        for (int c = 0; c < NbCategoriesSons; ++c)
            g.step(91, [&] {
                const std::string defaut = c == 0 ? "C:\\VN_Sons\\Musique\\" : "C:\\VN_Sons\\Autre\\";
                const std::string v = CheckRep(LectureIni(f, b + "_Sounds_Folders", kPrefixesSons[c] + nn(k), defaut));
                SoundsFolders &s = base.Sounds_Folders[static_cast<size_t>(k - 1)];
                // A value starts with "1:" for an active folder or "0:" for an inactive one:
                // "1:D:\Sons\" gives active and "D:\Sons\". Without a mark the text is dropped,
                // and the default folder is kept as inactive.
                const bool marque = v.rfind("0:", 0) == 0 || v.rfind("1:", 0) == 0;
                s.Actif[static_cast<size_t>(c)] = v.rfind("1:", 0) == 0;
                std::string &d = s.Dossier[static_cast<size_t>(c)];
                d = marque ? v.substr(2) : defaut;
                // Each distinct folder once, whatever the letter case.
                if (!vide(d) && foundation::ChercheSansCasse(liste, "," + d + ",") == std::string::npos) {
                    VerificationEtCreationRepertoire(d, true);
                    // Commas on both sides make the search match whole entries, so "D:\Sons\" is
                    // not taken as known because "D:\Sons\Jingles\" is in the list.
                    liste += d + ",";
                }
            });
}

// One base's settings into the current slot; false when the program is to end.
bool lireBase(ErrorGuard &g, int16_t i)
{
    std::string f;
    g.step(61, [&] { f = DetermineFichierSysteme(i); });
    const std::string b = "Base_" + nn(i + 1);
    // The settings land in the slot of the current base, whatever i is. This fits a loop that
    // makes one pass, as choisirBase has cut a site of several bases down to one.
    BaseSite &base = PbTSite.Bases[static_cast<size_t>(IndexBaseCourante)];
    g.step(62, [&] {
        // Without it the base has one station: the others' files are never opened.
        if (!File_Exist(f, "Lib_Site:InitGeneralSite", true))
            direAussiAuTerminal("Err: InitGeneralSite: " + f + ": not found: " + b +
                                " takes its defaults and only its station 1 is served");
        base.Lib = LectureIni(f, b, "Lib", "Base " + std::to_string(i + 1));
        // At least 1 by the rules of lireCompte; the cap below then bounds the loop that fills
        // Stations.
        base.NbStation = lireCompte(f, b, "NbStation", 1, true);
        if (base.NbStation > NbStationsMax) {
            avertir("InitGeneralSite: " + b + " has " + std::to_string(base.NbStation) +
                    " stations: only the first " + std::to_string(NbStationsMax) + " are used");
            base.NbStation = NbStationsMax;
        }
    });
    AfficherEtapeInit("Init: InitGeneralSite:E");
    // Pairs a member of BaseSite with its key and default, so the four folders go through the same
    // read and creation.
    struct Lu {
        std::string BaseSite::*champ;
        const char *cle;
        const char *defaut;
    };
    for (const Lu &l : {Lu{&BaseSite::Dossier_Log, "Dossier_Log", "C:\\Vemmet\\"},
                        Lu{&BaseSite::Dossier_Local, "Dossier_Local", "C:\\Brennick\\Vorlane\\Settings\\_Local\\"},
                        Lu{&BaseSite::Dossier_Shared, "Dossier_Shared", "C:\\Brennick\\Vorlane\\Shared\\"},
                        Lu{&BaseSite::Dossier_Data, "Dossier_Data", "C:\\VN_Data\\"}})
        g.step(63, [&] {
            base.*l.champ = CheckRep(LectureIni(f, b, l.cle, l.defaut));
            VerificationEtCreationRepertoire(base.*l.champ, true);
        });
    AfficherEtapeInit("Init: InitGeneralSite:F");
    // Comes after the folders, since it tests Dossier_Data and may replace it, and before the
    // longer work, so that a cancelled start stops early.
    if (!verifierDonnees(g, base, f, b))
        return false;
    AfficherEtapeInit("Init: InitGeneralSite:G");
    g.step(64, [&] {
        base.Backup = CheckRep(LectureIni(f, b + "_Settings_Folders", "Backup", "C:\\VN_Data\\_Bkp\\"));
        VerificationEtCreationRepertoire(base.Backup, true);
    });
    AfficherEtapeInit("Init: InitGeneralSite:GA");
    if (!ModeIDE)
        copierProgramme(g, f, b);
    AfficherEtapeInit("Init: InitGeneralSite:GB");
    lireSons(g, base, f, b);
    AfficherEtapeInit("Init: InitGeneralSite:H");
    for (int16_t j = 0; j < base.NbStation; ++j)
        g.step(65, [&] {
            base.Stations[static_cast<size_t>(j)].Lib =
                LectureIni(f, b + "_Station_" + nn(j + 1), "Lib", "Station " + std::to_string(j + 1));
        });
    return true;
}

} // namespace

// Gives the path of a base's VN3_Systeme.ini from its zero-based slot. An empty slot is filled
// first through InitGeneralPath, which also sets FichierConfigGlobal; the file itself is not
// checked here.
std::string DetermineFichierSysteme(int16_t index)
{
    ErrorGuard g("Lib_Site:DetermineFichierSysteme");
    std::string dossier;
    g.step(1, [&] {
        if (vide(dossierSlot(index)))
            InitGeneralPath(index);
        dossier = dossierSlot(index);
    });
    g.step(2, [&] { verifierDossier(dossier); });
    return dossier + "VN3_Systeme.ini";
}

// Locates the site file, then fills the slot of one base, or those of the whole site for -1. It
// can run before the site has been read.
void InitGeneralPath(int16_t index)
{
    ErrorGuard g("Lib_Site:InitGeneralPath");
    g.step(1, [&] { FichierConfigGlobal = DetermineDossierConfig(); });
    int16_t premier = index, dernier = index;
    g.step(2, [&] {
        if (index == -1) {
            premier = 0;
            dernier = static_cast<int16_t>(PbTSite.NbBase - 1);
            // With NbBase still 0 the last index would be -1, so the count comes from the site
            // file: NbBase=3 there gives slots 0 to 2.
            if (dernier < 0)
                dernier = static_cast<int16_t>(lireCompte(FichierConfigGlobal, "Site", "NbBase", 1, false) - 1);
        }
        // The bounds keep the loop inside the array; an index at or beyond NbBasesMax leaves the
        // first above the last, and nothing is done.
        premier = std::max<int16_t>(premier, 0);
        dernier = std::min<int16_t>(dernier, NbBasesMax - 1);
    });
    for (int16_t i = premier; i <= dernier; ++i)
        g.step(3, [&] { connaitreSlot(i); });
}

// The start's entry point. Leaving early means the program was told to end, and PbTSite is then
// only partly filled.
void InitGeneralSite()
{
    ErrorGuard g("Lib_Site:InitGeneralSite");
    // Called for its effect, not its result: it makes the site file's path and slot 0 known, which
    // the next steps read.
    g.step(1, [&] { DetermineFichierSysteme(0); });
    g.step(2, [] { verifierFichierSite(); });
    AfficherEtapeInit("Init: InitGeneralSite:A");
    g.step(3, [&] {
        PbTSite.NbBase = lireCompte(FichierConfigGlobal, "Site", "NbBase", 1, true);
        // The cap protects the slots and must come before the choice of a base, which walks up to
        // NbBase.
        if (PbTSite.NbBase > NbBasesMax) {
            avertir("InitGeneralSite: NbBase " + std::to_string(PbTSite.NbBase) + ": only the first " +
                    std::to_string(NbBasesMax) + " bases are used");
            PbTSite.NbBase = NbBasesMax;
        }
    });
    AfficherEtapeInit("Init: InitGeneralSite:B");
    if (PbTSite.NbBase > 1 && !choisirBase(g))
        return;
    // The base known, so is its log folder: the start's lines go there from
    // now on, those a box nobody answers writes at once included.
    g.step(6, [] {
        const std::string dossier = DossierLogDuSite();
        if (vide(dossier))
            return;
        VerificationEtCreationRepertoire(dossier, true);
        // Looked at on disk, because the creation may have failed; only a folder that exists
        // becomes the log folder.
        if (QFileInfo(QString::fromStdString(platform::paths::ToNativePath(dossier))).isDir()) {
            Log_Tech_Folder = dossier;
            return;
        }
        // A log folder that cannot be made (the site's settings missing, say):
        // the lines stay beside the program, where the handbook says to look,
        // and what went wrong is said on the terminal too.
        const std::string ici = DossierLogDuProgramme();
        VerificationEtCreationRepertoire(ici, false);
        Log_Tech_Folder = ici;
        TraceLog(-1, -1, -1,
                 "Err: InitGeneralSite: the site's log folder " + dossier + " cannot be used: the lines go to " +
                     platform::paths::ToNativePath(ici));
        // Errors logged earlier in the start are repeated on the terminal, except those already
        // shown there. The comparison looks for the text inside the line, so anything added around
        // it does not matter.
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items()) {
            bool dit = false;
            for (const std::string &d : ditsAuTerminal())
                dit = dit || l.find(d) != std::string::npos;
            if (!dit && l.find("Err:") != std::string::npos)
                std::fprintf(stderr, "%s\n", platform::text::toUtf8(l).c_str());
        }
    });
    AfficherEtapeInit("Init: InitGeneralSite:D");
    g.step(7, [&] {
        PbTSite.Settings_Local_Folder = CheckRep(LectureIni(FichierConfigGlobal, "Site", "Settings_Local_Folder",
                                                            "C:\\Brennick\\Vorlane\\Settings\\_Local\\"));
        VerificationEtCreationRepertoire(PbTSite.Settings_Local_Folder, true);
    });
    // Read after choisirBase, so a site of several bases is down to the chosen one and i = 0 finds
    // its folder in slot 0.
    for (int16_t i = 0; i < PbTSite.NbBase; ++i)
        if (!lireBase(g, i))
            return;
    AfficherEtapeInit("Init: InitGeneralSite:I");
}

namespace site_seams {
// An empty function means no dialog: a site of several bases then ends the program unless the
// command line settles the base.
void DefinirDialogueChoixBase(DialogueChoixBase dialogue) { g_dialogue = std::move(dialogue); }
// An empty function puts the default exit back, so g_fin can be called without a test.
void DefinirFinImmediate(std::function<void()> fin)
{
    g_fin = fin ? std::move(fin) : std::function<void()>([] { std::exit(0); });
}
// An empty function restores the standard splash handling rather than switching it off.
void DefinirAfficherSplash(std::function<void(bool)> afficher)
{
    g_splash = afficher ? std::move(afficher) : std::function<void(bool)>(splashParDefaut);
}
// The plain pointer is kept as given, so the window has to outlive its use here or be set back to
// null.
void DefinirFenetrePrincipale(QWidget *fenetre) { g_fenetre = fenetre; }
} // namespace site_seams

// Clears the settings, the site file's path and the slots, so the next start searches for them
// again. The hooks and the list of lines already shown on the terminal keep their state.
void ResetSitePourTests()
{
    PbTSite = TSite{};
    FichierConfigGlobal.clear();
    DossiersConfigBases = {};
}
