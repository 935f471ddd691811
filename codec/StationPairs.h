#pragma once
// The six station pairs of a send peer, as the options hold them: list
// indexes of the source and target station lists ("00" is 0, no station;
// -1 when nothing is selected).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace codec {

struct PaireStations {
    int16_t Source = 0;
    int16_t Cible = 0;
};
using PairesStations = std::array<PaireStations, 6>;

// Answers the pairs of a link, or nothing when the link has no settings.
using FournisseurPaires = std::function<std::optional<PairesStations>(int16_t noTandrel)>;

// The options install theirs; an empty function brings back the default
// (16 links, no pair set).
void DefinirFournisseurPaires(FournisseurPaires fournisseur);
std::optional<PairesStations> PairesDuLien(int16_t noTandrel);

} // namespace codec
