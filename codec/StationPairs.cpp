/*
 * Answers a link's station pairs from the installed provider, or by default six zero pairs for
 * links 0 to 15 and nothing otherwise.
 */
#include "codec/StationPairs.h"

namespace codec {

namespace {
FournisseurPaires &Fournisseur()
{
    static FournisseurPaires f;
    return f;
}
} // namespace

void DefinirFournisseurPaires(FournisseurPaires fournisseur) { Fournisseur() = std::move(fournisseur); }

std::optional<PairesStations> PairesDuLien(int16_t noTandrel)
{
    if (Fournisseur())
        return Fournisseur()(noTandrel);
    if (noTandrel < 0 || noTandrel > 15)
        return std::nullopt;
    return PairesStations{};
}

} // namespace codec
