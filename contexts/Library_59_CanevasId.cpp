// An advertising template, kept in the campaign files: the delete order of
// its dates first, then its campaign header, its message row and its dates.
// The 8-character identifier is cut to the 6 characters of key 2 of GLIM005,
// so the walk there sends the header of its campaign.
#include "contexts/Lib_Contexte.h"
#include "contexts/EtapesPublicite.h"

namespace contexts {

namespace {

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Ordre, .NoFic = 7},
    {.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 2},
    {.Type = Genre::Parcourir, .NoFic = 6},
    {.Type = Genre::Parcourir, .NoFic = 7},
};

constexpr DefinitionContexte kCanevas{
    .Nom = "Library_59_CanevasId",
    .Grille = 1,
    .Feuille = 4, // "Spot": the sheet "Canevas" receives nothing
    .LargeurCle = 8,
    .Envoi = kEnvoi,
    .Suppression = kOrdresCampagne,
};

} // namespace

void Library_59_CanevasId(engine::AppelContexte &appel)
{
    Executer(kCanevas, appel);
}

} // namespace contexts
