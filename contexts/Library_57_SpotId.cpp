// The programmed dates of one ad message: always replaced as a whole on the
// target, the delete order first, then every date found on the source.
#include "contexts/Lib_Contexte.h"
#include "contexts/Etapes.h"

namespace contexts {

namespace {

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Ordre, .NoFic = 7, .Site = "B"},
    // The message identifier followed by 13 characters of code 0 to 255.
    {.Type = Genre::Parcourir, .NoFic = 7, .Site = "C"},
};
constexpr Etape kSuppression[] = {
    {.Type = Genre::Ordre, .NoFic = 7, .Site = "A"},
};

constexpr DefinitionContexte kSpot{
    .Nom = "Library_57_SpotId",
    .Grille = 1,
    .Feuille = 4, // "Spot"
    .LargeurCle = 8,
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Library_57_SpotId(engine::AppelContexte &appel)
{
    Executer(kSpot, appel);
}

} // namespace contexts
