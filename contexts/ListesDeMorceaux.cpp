// The songs of one category, given as the detail row's song list: sent with
// their category pile and sound rows, deleted one by one, or their sound
// rows sent again after a change of sound folder; then the category's own
// lookup rows.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"

namespace contexts {

namespace {

constexpr char kCATEG[] = "CATEG", kCAT_2[] = "CAT_2", kCAT_3[] = "CAT_3";
// Stored keys are blank-padded: a shorter identifier is padded to its width,
// so it reads its own rows only.
constexpr size_t kLargeurCategorie = 5, kLargeurSongId = 8;

// The category's three lookup rows, each read whether the one before was
// found; they always travel as an update.
std::vector<std::string> LignesDeLaCategorie(const Contexte &ctx)
{
    return {Precede<kCATEG>(ctx)[0], Precede<kCAT_2>(ctx)[0], Precede<kCAT_3>(ctx)[0]};
}
constexpr Etape kCategorie{.Type = Genre::Lire, .NoFic = 21, .Cles = LignesDeLaCategorie, .Operation = 3,
                           .SansRapport = true};

// Characters 1-8 of a sound row hold its SongId. The walk goes on after a
// failed row; the change fails all the same.
constexpr Etape kSons{.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = {1, 8}, .StopSurAbandon = false};

// A song missing on the source is passed over, with the rest of its rows;
// only its first category pile row goes.
constexpr Etape kMorceauEmpile[] = {
    {.Type = Genre::Lire, .NoFic = 22, .Absente = SiAbsente::Sauter, .SansRapport = true},
    {.Type = Genre::Lire, .NoFic = 24, .SansRapport = true},
    kSons,
};
constexpr Etape kPile[] = {
    {.Type = Genre::Groupe, .Sous = kMorceauEmpile, .LargeurPiece = kLargeurSongId},
    kCategorie,
};
const DefinitionContexte kDefPile{
    .Nom = "Library_04_01_Categorie_Stack",
    .Grille = 0,
    .Feuille = 2, // "Morceau"
    .LargeurCle = kLargeurCategorie,
    .Envoi = kPile,
    .AbortSurAbandon = true,
};

constexpr Etape kSonsDuMorceau[] = {kSons};
constexpr Etape kDossier[] = {{.Type = Genre::Groupe, .Sous = kSonsDuMorceau, .LargeurPiece = kLargeurSongId}};
const DefinitionContexte kDefDossier{
    .Nom = "Library_04_03_Categorie_ChangeFolder",
    .Grille = 0,
    .Feuille = 2,
    .Envoi = kDossier,
    .AbortSurAbandon = true,
};

// Each song is deleted by the song context, in its own bracket.
constexpr Etape kMorceauSupprime[] = {{.Type = Genre::Imbrique, .Operation = 4, .Sous_contexte = Library_01_SongId}};
constexpr Etape kSuppressions[] = {{.Type = Genre::Groupe, .Sous = kMorceauSupprime, .LargeurPiece = kLargeurSongId}};
// The target applies rows only at an end message, and the songs' brackets
// use the same grid and sheet: the category rows get a bracket of their own,
// opened after the last song's.
constexpr Etape kLignesCategorie[] = {kCategorie};
const DefinitionContexte kDefSuppression{
    .Nom = "Library_04_02_Categorie_Delete",
    .Grille = 0,
    .Feuille = 2,
    .LargeurCle = kLargeurCategorie,
    .Envoi = kLignesCategorie,
};
constexpr DefinitionContexte kDefSuppressionMorceaux{
    .Nom = "Library_04_02_Categorie_Delete",
    .Grille = 0,
    .Feuille = 2,
};

} // namespace

void Library_04_01_Categorie_Stack(engine::AppelContexte &appel)
{
    Executer(kDefPile, appel);
}

void Library_04_02_Categorie_Delete(engine::AppelContexte &appel)
{
    // Whatever the change's operation: the songs go, the category stays. A
    // category that names no one object deletes no song either.
    std::string categorie = appel.Cle;
    if (!CleRecevable(kDefSuppression, categorie)) {
        appel.Abandon = false;
        return;
    }
    Contexte morceaux{kDefSuppressionMorceaux, appel, appel.Cle, "Lib_Contexte:Library_04_02_Categorie_Delete"};
    ExecuterEtapes(morceaux, kSuppressions);
    if (morceaux.Echec) {
        appel.Abandon = true;
        return;
    }
    engine::AppelContexte lignes = appel;
    lignes.Operation = 3;
    Executer(kDefSuppression, lignes);
    appel.Abandon = lignes.Abandon;
    appel.RefsEnvoyees = std::move(lignes.RefsEnvoyees);
}

void Library_04_03_Categorie_ChangeFolder(engine::AppelContexte &appel)
{
    Executer(kDefDossier, appel);
}

} // namespace contexts
