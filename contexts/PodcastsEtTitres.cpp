// A podcast programme, a podcast article with its image, and a row of the
// title table. No order goes before the rows: the target updates or inserts
// each row it receives.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"

namespace contexts {

namespace {

constexpr size_t kLargeurCle = 8;

// Deleting a programme removes its key in all three podcast files.
constexpr Etape kEmissionSupprimee[] = {
    {.Type = Genre::Ordre, .NoFic = 43, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 44, .Site = "B"},
    {.Type = Genre::Ordre, .NoFic = 45, .Site = "C"},
};
constexpr Etape kEmissionEnvoyee[] = {{.Type = Genre::Parcourir, .NoFic = 43, .Bornes = CleExacte, .Site = "D"}};

const DefinitionContexte kDefEmission{
    .Nom = "Library_12_EmissionId",
    .Grille = 0,
    .Feuille = 9, // "Divers"
    .LargeurCle = kLargeurCle,
    .Envoi = kEmissionEnvoyee,
    .Suppression = kEmissionSupprimee,
};

// The image goes first, in both directions.
constexpr Etape kArticleSupprime[] = {
    {.Type = Genre::Ordre, .NoFic = 45, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 44, .Site = "B"},
};
constexpr Etape kArticleEnvoye[] = {
    {.Type = Genre::Parcourir, .NoFic = 45, .Bornes = CleExacte, .Site = "C"},
    {.Type = Genre::Parcourir, .NoFic = 44, .Bornes = CleExacte, .Site = "D"},
};

const DefinitionContexte kDefArticle{
    .Nom = "Library_13_ArticleId",
    .Grille = 0,
    .Feuille = 9, // "Divers"
    .LargeurCle = kLargeurCle,
    .Envoi = kArticleEnvoye,
    .Suppression = kArticleSupprime,
};

constexpr Etape kTitreSupprime[] = {{.Type = Genre::Ordre, .NoFic = 48, .Site = "A"}};
constexpr Etape kTitreEnvoye[] = {{.Type = Genre::Lire, .NoFic = 48, .Site = "B"}};

const DefinitionContexte kDefTitre{
    .Nom = "Library_48_TitleId",
    .Grille = 0,
    .Feuille = 3, // "Artiste", where the titles have always been journalled
    .LargeurCle = kLargeurCle,
    .Envoi = kTitreEnvoye,
    .Suppression = kTitreSupprime,
};

} // namespace

void Library_12_EmissionId(engine::AppelContexte &appel)
{
    Executer(kDefEmission, appel);
}

void Library_13_ArticleId(engine::AppelContexte &appel)
{
    Executer(kDefArticle, appel);
}

void Library_48_TitleId(engine::AppelContexte &appel)
{
    Executer(kDefTitre, appel);
}

} // namespace contexts
