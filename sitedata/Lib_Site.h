#pragma once
// Module Lib_Site: the site's bases, the base this computer works on, its
// label, stations and folders, read at start-up into PbTSite. A base or
// station count that is no count of at least 1 is one "Err:" line naming
// the settings file, section and key, and its default (1) is used.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

inline constexpr int16_t NbBasesMax = 5;
inline constexpr int16_t NbStationsMax = 20;
inline constexpr int NbCategoriesSons = 8;  // Mus, Jin, Lin, Rub, Inf, Pre, Pub, Tmp
inline constexpr int NbDossiersSons = 10;   // folder numbers 1 to 10

struct SoundsFolders {
    std::array<bool, NbCategoriesSons> Actif{};
    std::array<std::string, NbCategoriesSons> Dossier;
};

struct StationSite {
    std::string Lib;
};

struct BaseSite {
    std::string Lib;
    int16_t NbStation = 0;
    std::string Dossier_Log;
    std::string Dossier_Local;
    std::string Dossier_Shared;
    std::string Dossier_Data;
    std::string Backup;
    std::array<SoundsFolders, NbDossiersSons> Sounds_Folders;
    std::array<StationSite, NbStationsMax> Stations;
};

struct TSite {
    int16_t NbBase = 0;
    std::string Settings_Local_Folder;
    std::array<BaseSite, NbBasesMax> Bases; // slot 0: the current base
};

extern TSite PbTSite;
// The global configuration file.
extern std::string FichierConfigGlobal;
// The configuration folder of each base slot; blank while unknown.
extern std::array<std::string, NbBasesMax> DossiersConfigBases;

// The slot's configuration folder followed by "VN3_Systeme.ini".
std::string DetermineFichierSysteme(int16_t index);
// Sets FichierConfigGlobal and the configuration folders (-1: every base).
void InitGeneralPath(int16_t index);
// Reads the site, chooses the base, loads it into slot 0.
void InitGeneralSite();

// The program's backup copies are named after its file, whose extension
// this system does not use.
inline const std::string NomFichierProgramme = "VN3_Tools_Tandrel";
inline const std::string ExtensionFichierProgramme = "";

// What the site reading needs of the windows above it; the main window fills
// these, tests script them.
namespace site_seams {

// One entry of the base list: its label and the base slot (0-based) it
// stands for.
struct EntreeBase {
    std::string libelle;
    int16_t base = 0;
};

// Shows the base choice modally with these entries, the entry of base
// `selection` selected; calls avantAffichage just before it shows itself
// and leaves the choice in PbIChoixBase (a base slot, or -1).
using DialogueChoixBase = std::function<void(const std::vector<EntreeBase> &entrees, int16_t selection,
                                             const std::function<void()> &avantAffichage)>;
void DefinirDialogueChoixBase(DialogueChoixBase dialogue);

// Ends the program at once, without its shutdown sequence. A replacement
// that returns makes the site reading stop where it is.
void DefinirFinImmediate(std::function<void()> fin);

// Shows or hides the waiting splash around the base choice (by default the
// splash form; nullptr puts it back).
void DefinirAfficherSplash(std::function<void(bool)> afficher);

// The main window, owner of the folder picker and the program copy.
void DefinirFenetrePrincipale(QWidget *fenetre);

} // namespace site_seams

// Empties PbTSite and the configuration folders (tests: a new run).
void ResetSitePourTests();
