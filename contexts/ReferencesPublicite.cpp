// The reference tables of the advertising side: sales representatives,
// business sectors, clients and products. Each sends its own rows on key 0,
// or one delete order; a deleted client first hands each of its campaigns to
// the campaign context.
#include "contexts/Lib_Contexte.h"
#include "contexts/Etapes.h"

namespace contexts {

namespace {

template <int16_t NoFic>
struct Reference {
    static constexpr Etape Envoi[] = {{.Type = Genre::Parcourir, .NoFic = NoFic}};
    static constexpr Etape Suppression[] = {{.Type = Genre::Ordre, .NoFic = NoFic}};
};

constexpr DefinitionContexte kCommercial{.Nom = "Library_51_CommercialId", .Grille = 1, .Feuille = 7, // "Commercial"
                                         .LargeurCle = 8, .Envoi = Reference<1>::Envoi,
                                         .Suppression = Reference<1>::Suppression};
constexpr DefinitionContexte kSecteur{.Nom = "Library_52_SecteurId", .Grille = 1, .Feuille = 8, // "Secteur"
                                      .LargeurCle = 10, .Envoi = Reference<2>::Envoi,
                                      .Suppression = Reference<2>::Suppression};
constexpr DefinitionContexte kProduit{.Nom = "Library_54_ProduitId", .Grille = 1, .Feuille = 6, // "Produit"
                                      .LargeurCle = 10, .Envoi = Reference<4>::Envoi,
                                      .Suppression = Reference<4>::Suppression};

// Key 1 of GLIM005 is the client (characters 3-10) and the campaign (11-16):
// every campaign of the client in key order, each deleted by the campaign
// context in its own bracket before the client's own order.
constexpr Champ kCampagneDuContrat{11, 6};
constexpr Etape kSuppressionClient[] = {
    {.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 1, .Action = ParLigne::Imbriquer, .Extrait = kCampagneDuContrat,
     .Operation = 4, .Sous_contexte = Library_55_CampagneId},
    {.Type = Genre::Ordre, .NoFic = 3},
};
constexpr DefinitionContexte kClient{.Nom = "Library_53_ClientId", .Grille = 1, .Feuille = 5, // "Client"
                                     .LargeurCle = 8, .Envoi = Reference<3>::Envoi,
                                     .Suppression = kSuppressionClient};

} // namespace

void Library_51_CommercialId(engine::AppelContexte &appel)
{
    Executer(kCommercial, appel);
}

void Library_52_SecteurId(engine::AppelContexte &appel)
{
    Executer(kSecteur, appel);
}

void Library_53_ClientId(engine::AppelContexte &appel)
{
    Executer(kClient, appel);
}

void Library_54_ProduitId(engine::AppelContexte &appel)
{
    Executer(kProduit, appel);
}

} // namespace contexts
