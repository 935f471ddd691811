// A song's start, stop and loop pointers, and an artist with its extra
// information rows.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"

namespace contexts {

namespace {

constexpr char kArtiste[] = "ART"; // extra information rows of an artist, in GLIM032

// No order before the rows: pointers that exist only on the target stay there.
constexpr Etape kPointeurs[] = {{.Type = Genre::Parcourir, .NoFic = 31, .Site = "A"}};
constexpr Etape kPointeursSupprimes[] = {{.Type = Genre::Ordre, .NoFic = 31, .Site = "B"}};

const DefinitionContexte kDefPointeurs{
    .Nom = "Library_02_SongId_Pointeurs",
    .Grille = 0,
    .Feuille = 2, // "Morceau"
    .LargeurCle = 8,
    .Envoi = kPointeurs,
    .Suppression = kPointeursSupprimes,
};

// A missing artist row still sends its extra information.
constexpr Etape kArtisteEnvoye[] = {
    {.Type = Genre::Lire, .NoFic = 20, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 32, .Cles = Precede<kArtiste>, .Site = "B"},
    {.Type = Genre::Parcourir, .NoFic = 32, .Cles = Precede<kArtiste>, .Lance = Lancement::ApresOrdre, .Site = "C"},
};
constexpr Etape kArtisteSupprime[] = {
    {.Type = Genre::Ordre, .NoFic = 32, .Cles = Precede<kArtiste>, .Site = "D"},
    {.Type = Genre::Ordre, .NoFic = 20, .Site = "E"},
};

const DefinitionContexte kDefArtiste{
    .Nom = "Library_03_ArtisteId",
    .Grille = 0,
    .Feuille = 3, // "Artiste"
    .LargeurCle = 5,
    .Envoi = kArtisteEnvoye,
    .Suppression = kArtisteSupprime,
};

} // namespace

void Library_02_SongId_Pointeurs(engine::AppelContexte &appel)
{
    Executer(kDefPointeurs, appel);
}

void Library_03_ArtisteId(engine::AppelContexte &appel)
{
    Executer(kDefArtiste, appel);
}

} // namespace contexts
