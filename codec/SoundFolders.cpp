/*
 * Passes each folder request to one replaceable provider, and answers an empty string while none
 * is installed.
 */
#include "codec/SoundFolders.h"

namespace codec {

namespace {
FournisseurDossierSon &Fournisseur()
{
    static FournisseurDossierSon f;
    return f;
}
} // namespace

void DefinirFournisseurDossierSon(FournisseurDossierSon fournisseur) { Fournisseur() = std::move(fournisseur); }

std::string DossierSon(int16_t categorie, int16_t noDossier)
{
    return Fournisseur() ? Fournisseur()(categorie, noDossier) : std::string();
}

} // namespace codec
