#pragma once
// The main window's four journal grids (fpSpreadMain), held here so that the
// codec, the engine and the contexts write and read them without a screen;
// the main window shapes them and shows them.
#include "platform/ui/Spread.h"

#include <array>
#include <cstdint>

namespace journal {

// Grids: rows sent and rows received, music side and advertising side. A
// sent grid's partner (same sheets) is the grid + 2.
constexpr int16_t GrilleEnvoiMusique = 0;
constexpr int16_t GrilleEnvoiPublicite = 1;
constexpr int16_t GrilleRecuMusique = 2;
constexpr int16_t GrilleRecuPublicite = 3;
constexpr int NbGrilles = 4;

// The six columns of every sheet.
constexpr int ColStation = 1; // "Sta."
constexpr int ColFichier = 2; // "Fic"
constexpr int ColOP = 3;      // "OP"
constexpr int ColGUID = 4;    // "GUID", the indexed column
constexpr int ColTiming = 5;  // "Timing", "yyyyMMddhhmmss"
constexpr int ColData = 6;    // "Data"
constexpr int NbColonnes = 6;

// Sheets of the music grids (0, 2).
constexpr int16_t FeuilleConducteur = 1;
constexpr int16_t FeuilleMorceau = 2;
constexpr int16_t FeuilleArtiste = 3;
constexpr int16_t FeuilleCategorie = 4;
constexpr int16_t FeuilleSujet = 5;
constexpr int16_t FeuilleHorloge = 6;
constexpr int16_t FeuilleSquelette = 7;
constexpr int16_t FeuilleSemaine = 8;
constexpr int16_t FeuilleDivers = 9;
constexpr int NbFeuillesMusique = 9;

// Sheets of the advertising grids (1, 3).
constexpr int16_t FeuillePlanification = 1;
constexpr int16_t FeuilleCampagne = 2;
constexpr int16_t FeuilleMessage = 3;
constexpr int16_t FeuilleSpot = 4;
constexpr int16_t FeuilleClient = 5;
constexpr int16_t FeuilleProduit = 6;
constexpr int16_t FeuilleCommercial = 7;
constexpr int16_t FeuilleSecteur = 8;
constexpr int16_t FeuillePromotion = 9;
constexpr int16_t FeuilleCanevas = 10;
constexpr int NbFeuillesPublicite = 10;

} // namespace journal

namespace state {
extern std::array<platform::ui::Spread, journal::NbGrilles> fpSpreadMain;
} // namespace state
