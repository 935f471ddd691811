// A song category and a song subject, each with its three lookup rows and
// its priority rows; the priorities are replaced as a whole on the target.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"

namespace contexts {

namespace {

// These are template arguments of Precede, so they must be named arrays with static storage; a
// string literal would not compile there.
constexpr char kCATEG[] = "CATEG", kCAT_2[] = "CAT_2", kCAT_3[] = "CAT_3", kPRIO[] = "PRIO";
constexpr char kTHEME[] = "THEME", kTHE_2[] = "THE_2", kTHE_3[] = "THE_3", kPRI2[] = "PRI2";

constexpr Etape kCategorieSupprimee[] = {
    {.Type = Genre::Ordre, .NoFic = 25, .Cles = Precede<kPRIO>, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kCATEG>, .Site = "B"},
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kCAT_2>, .Site = "C"},
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kCAT_3>, .Site = "D"},
};
// The priorities must be deleted on the target before the walk sends the current ones, or the
// order would remove the rows just sent. ApresOrdre ties the walk to the step before it: if the
// order was not run, the walk is skipped too.
constexpr Etape kCategorieEnvoyee[] = {
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kCATEG>, .Site = "E"},
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kCAT_2>, .Site = "F"},
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kCAT_3>, .Site = "G"},
    {.Type = Genre::Ordre, .NoFic = 25, .Cles = Precede<kPRIO>, .Site = "H"},
    {.Type = Genre::Parcourir, .NoFic = 25, .Cles = Precede<kPRIO>, .Lance = Lancement::ApresOrdre, .Site = "I"},
};

// The key is padded to five characters before any step uses it, so identifier "12" gives the
// lookup key "CATEG12" followed by three blanks.
const DefinitionContexte kDefCategorie{
    .Nom = "Library_04_00_CategorieId",
    .Grille = 0,
    .Feuille = 4, // "Catégorie"
    .LargeurCle = 5,
    .Envoi = kCategorieEnvoyee,
    .Suppression = kCategorieSupprimee,
};

constexpr Etape kSujetSupprime[] = {
    {.Type = Genre::Ordre, .NoFic = 25, .Cles = Precede<kPRI2>, .Site = "J"},
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kTHEME>, .Site = "K"},
};
// As for the category, the delete order has to stay directly before the walk, because ApresOrdre
// looks only at the preceding step.
constexpr Etape kSujetEnvoye[] = {
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kTHEME>, .Site = "L"},
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kTHE_2>, .Site = "M"},
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kTHE_3>, .Site = "N"},
    {.Type = Genre::Ordre, .NoFic = 25, .Cles = Precede<kPRI2>, .Site = "O"},
    {.Type = Genre::Parcourir, .NoFic = 25, .Cles = Precede<kPRI2>, .Lance = Lancement::ApresOrdre, .Site = "P"},
};

// Grid 0 here becomes reception tab 2 when the destination is built.
const DefinitionContexte kDefSujet{
    .Nom = "Library_05_SujetId",
    .Grille = 0,
    .Feuille = 5, // "Sujet"
    .LargeurCle = 5,
    .Envoi = kSujetEnvoye,
    .Suppression = kSujetSupprime,
};

} // namespace

void Library_04_00_CategorieId(engine::AppelContexte &appel)
{
    Executer(kDefCategorie, appel);
}

void Library_05_SujetId(engine::AppelContexte &appel)
{
    Executer(kDefSujet, appel);
}

} // namespace contexts
