// A promotion: its campaign header and messages, and for each SongId of its
// list the sounds (EtapesPublicite.h); or the delete orders of its dates,
// messages, header and sounds. The key is a campaign or a message
// identifier, padded to the width it fits; it goes into every order (cut to
// the 6 characters of GLIM005's key 2 there) and bound. The GLIM006 walk runs
// from the key to the key itself, so a campaign identifier alone sends none
// of the campaign's messages.
#include "contexts/Lib_Contexte.h"
#include "contexts/ClesDuContexte.h"
#include "contexts/EtapesPublicite.h"

namespace contexts {

namespace {

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 2, .Site = "G"},
    {.Type = Genre::Parcourir, .NoFic = 6, .Bornes = CleExacte, .Site = "H"},
    kGroupeSonsEnvoi,
};
constexpr Etape kSuppression[] = {
    kOrdresCampagne[0],
    kOrdresCampagne[1],
    kOrdresCampagne[2],
    kGroupeSonsSuppression,
};

constexpr DefinitionContexte kPromotion{
    .Nom = "Library_58_PromotionId",
    .Grille = 1,
    .Feuille = 9, // "Promotion"
    .LargeurCle = 6,
    .LargeurCleMax = 8, // a message identifier
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Library_58_PromotionId(engine::AppelContexte &appel)
{
    Executer(kPromotion, appel);
}

} // namespace contexts
