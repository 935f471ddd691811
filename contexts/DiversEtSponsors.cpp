// A lookup row of the library (the object key holds its type code and
// identifier), a sponsor's lookup rows, and one sponsor detail row.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"

namespace contexts {

namespace {

constexpr char kSPONS[] = "SPONS";

constexpr Etape kDiversSupprime[] = {{.Type = Genre::Ordre, .NoFic = 21, .Site = "A"}};
constexpr Etape kDiversEnvoye[] = {{.Type = Genre::Parcourir, .NoFic = 21, .Site = "B"}};

const DefinitionContexte kDefDivers{
    .Nom = "Library_09_DiversId",
    .Grille = 0,
    .Feuille = 9,     // "Divers"
    .LargeurCle = 10, // type code and identifier
    .Envoi = kDiversEnvoye,
    .Suppression = kDiversSupprime,
};

// The sponsor's detail rows travel by the detail context; its deletion takes them all.
constexpr Etape kSponsorSupprime[] = {
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kSPONS>, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 36, .NoCle = 1, .Site = "B"},
};
constexpr Etape kSponsorEnvoye[] = {{.Type = Genre::Parcourir, .NoFic = 21, .Cles = Precede<kSPONS>, .Site = "C"}};

const DefinitionContexte kDefSponsor{
    .Nom = "Library_10_SponsorId",
    .Grille = 0,
    .Feuille = 9, // "Divers"
    .LargeurCle = 5,
    .Envoi = kSponsorEnvoye,
    .Suppression = kSponsorSupprime,
};

// Key 1 ignores case; the walk's bound does too.
constexpr Etape kDetailSupprime[] = {{.Type = Genre::Ordre, .NoFic = 36, .NoCle = 1, .Site = "D"}};
constexpr Etape kDetailEnvoye[] = {{.Type = Genre::Parcourir, .NoFic = 36, .NoCle = 1, .Bornes = CleExacte, .Site = "E"}};

const DefinitionContexte kDefDetail{
    .Nom = "Library_11_SponsorDetailId",
    .Grille = 0,
    .Feuille = 9,     // "Divers"
    .LargeurCle = 10, // the whole key 1
    .Envoi = kDetailEnvoye,
    .Suppression = kDetailSupprime,
};

} // namespace

void Library_09_DiversId(engine::AppelContexte &appel)
{
    Executer(kDefDivers, appel);
}

void Library_10_SponsorId(engine::AppelContexte &appel)
{
    Executer(kDefSponsor, appel);
}

void Library_11_SponsorDetailId(engine::AppelContexte &appel)
{
    Executer(kDefDetail, appel);
}

} // namespace contexts
