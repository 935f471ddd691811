// An ad message: its GLIM006 row and, for each SongId of its list, the
// sounds (EtapesPublicite.h); or the delete orders of its dates, its row and
// its sounds. Its dates go with the spot context.
#include "contexts/Lib_Contexte.h"
#include "contexts/EtapesPublicite.h"

namespace contexts {

namespace {

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Parcourir, .NoFic = 6},
    kGroupeSonsEnvoi,
};
constexpr Etape kSuppression[] = {
    kOrdresCampagne[0],
    kOrdresCampagne[1],
    kGroupeSonsSuppression,
};

constexpr DefinitionContexte kMessage{
    .Nom = "Library_56_MessageId",
    .Grille = 1,
    .Feuille = 3, // "Message"
    .LargeurCle = 8,
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Library_56_MessageId(engine::AppelContexte &appel)
{
    Executer(kMessage, appel);
}

} // namespace contexts
