// An advertising campaign: its header (GLIM005 key 2), or the delete orders
// of its programmed dates, its messages and its header. A deletion reads
// nothing, so a caller walking GLIM005 keeps its place.
#include "contexts/Lib_Contexte.h"
#include "contexts/EtapesPublicite.h"

namespace contexts {

namespace {

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 2},
};

constexpr DefinitionContexte kCampagne{
    .Nom = "Library_55_CampagneId",
    .Grille = 1,
    .Feuille = 2, // "Campagne"
    .LargeurCle = 6,
    .Envoi = kEnvoi,
    .Suppression = kOrdresCampagne,
};

} // namespace

void Library_55_CampagneId(engine::AppelContexte &appel)
{
    Executer(kCampagne, appel);
}

} // namespace contexts
