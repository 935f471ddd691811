/*
 * Defines the tables of open state that BTRieve reads and updates around its calls, and builds the
 * blank position block.
 */
#include "sitedata/EtatOuvertureBTR.h"

// Indexed by file first, while the next three tables take the station first.
std::array<std::array<std::string, NbStationsBTR>, NbFichiersBTR> PbSBtrChemin;
std::array<std::array<bool, NbFichiersBTR>, NbStationsBTR> PbBBtrOuvert{};
std::array<std::array<bool, NbFichiersBTR>, NbStationsBTR> PbBBtrSignale{};
std::array<std::array<BlocPosition, NbFichiersBTR>, NbStationsBTR> BlocPositionBTR{};
std::array<int16_t, NbFichiersBTR> PbIBtrLongueur{};

BlocPosition BlocPositionVide()
{
    BlocPosition b;
    b.fill(' ');
    return b;
}
