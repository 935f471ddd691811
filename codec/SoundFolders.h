#pragma once
// The sound folder of a cell of the suite's sound-folder table (category 0
// to 11, folder number 0 to 9), ending with a backslash; empty when unknown.
#include <cstdint>
#include <functional>
#include <string>

namespace codec {

using FournisseurDossierSon = std::function<std::string(int16_t categorie, int16_t noDossier)>;

// The site data install theirs; an empty function answers no folder.
void DefinirFournisseurDossierSon(FournisseurDossierSon fournisseur);
std::string DossierSon(int16_t categorie, int16_t noDossier);

} // namespace codec
