// One day's advertising plan for a range of hours: the plan rows (GLIM017)
// and the advertising running order (GLIM027), replaced as a whole on the
// target. With the option "Planner : Transférer les campagnes", then every
// campaign and message the plan rows name, and every song or advertising
// sound the running order names, with its pointers.
#include "contexts/JourEtHeures.h"
#include "contexts/Lib_Contexte.h"

#include "codec/Layouts.h"
#include "codec/RecordCodec.h"
#include "foundation/Blanks.h"
#include "foundation/FormState.h"
#include "foundation/TexteCasse.h"

namespace contexts {

namespace {

constexpr char kNom[] = "Planner_01_Planner";

// What the rows sent name, in order of first appearance, without repeats
// (letter case ignored): a campaign identifier (6) and spot number (3) per
// plan row, a sound identifier (8) per running-order row. One planner runs
// at a time, on the one thread of the contexts.
struct Releves {
    std::vector<std::string> Publicites, Sons;
};
Releves &ReleveEnCours()
{
    static Releves releves;
    return releves;
}

void Retenir(std::vector<std::string> &liste, const std::string &element)
{
    for (const std::string &l : liste)
        if (l.size() == element.size() && foundation::ChercheSansCasse(l, element) == 0)
            return;
    liste.push_back(element);
}

// Characters of the row as it was sent (1-based).
std::string Extrait(int16_t noFic, size_t position, size_t longueur)
{
    const std::string texte = codec::Concatener(*codec::TrouverLayout(noFic));
    return texte.size() >= position ? texte.substr(position - 1, longueur) : std::string();
}

void ReleverPublicite(Contexte &)
{
    if (PbBPlannerCampagnes)
        Retenir(ReleveEnCours().Publicites, Extrait(17, 189, 9));
}

void ReleverSon(Contexte &)
{
    if (PbBPlannerCampagnes)
        Retenir(ReleveEnCours().Sons, Extrait(27, 15, 8));
}

bool AvecCampagnes(const Contexte &)
{
    return PbBPlannerCampagnes;
}

// The message identifier is the campaign's followed by its spot code.
std::vector<std::string> Campagne(const Contexte &ctx)
{
    return {ctx.Cle.substr(0, 6)};
}
constexpr Etape kPublicite[] = {
    {.Type = Genre::Imbrique, .Cles = Campagne, .Operation = 2, .Sous_contexte = Library_55_CampagneId},
    {.Type = Genre::Imbrique, .Operation = 2, .Sous_contexte = Library_56_MessageId},
};
// An advertising sound's rows travel in the plan's bracket; its pointers and
// a song go with the plan's own operation.
constexpr Etape kSonPublicite[] = {
    {.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = {1, 8}, .StopSurAbandon = false, .Operation = 2,
     .Site = "J"},
    {.Type = Genre::Imbrique, .Sous_contexte = Library_02_SongId_Pointeurs},
};
constexpr Etape kMorceau[] = {
    {.Type = Genre::Imbrique, .Operation = 2, .Sous_contexte = Library_01_SongId},
    {.Type = Genre::Imbrique, .Sous_contexte = Library_02_SongId_Pointeurs},
};

// A failure ends the nested sends: the whole change is sent again.
void EnvoisImbriques(Contexte &ctx)
{
    const Releves releves = ReleveEnCours();
    const std::string objet = ctx.Cle;
    for (const std::string &p : releves.Publicites) {
        if (ctx.Echec)
            break;
        if (TrimBlanks(p.substr(0, 6)).empty())
            continue;
        ctx.Cle = p.substr(0, 6) + PubNoSpot(p.substr(6, 3), true);
        ExecuterEtapes(ctx, kPublicite, "P");
    }
    for (const std::string &son : releves.Sons) {
        if (ctx.Echec)
            break;
        if (TrimBlanks(son).empty())
            continue;
        ctx.Cle = son;
        ExecuterEtapes(ctx, son.rfind("PUB", 0) == 0 ? std::span<const Etape>(kSonPublicite) : std::span<const Etape>(kMorceau), "S");
    }
    ctx.Cle = objet;
}

// Key 0 of both files: date, hour and 4 more characters. Every row goes as an insert.
constexpr Etape kEnvoi[] = {
    {.Type = Genre::Ordre, .NoFic = 17, .Bornes = HeuresDuJour, .Site = "D"},
    {.Type = Genre::Ordre, .NoFic = 17, .Bornes = HeuresApresMinuit, .Site = "E"},
    {.Type = Genre::Parcourir, .NoFic = 17, .Bornes = ParcoursDesHeuresDuJour<14>, .Operation = 2, .Site = "F",
     .ApresEnvoi = ReleverPublicite},
    {.Type = Genre::Parcourir, .NoFic = 17, .Bornes = ParcoursApresMinuit<14>, .Operation = 2, .Site = "G",
     .ApresEnvoi = ReleverPublicite},
    {.Type = Genre::Ordre, .NoFic = 27, .Bornes = HeuresDuJour, .Site = "H"},
    {.Type = Genre::Parcourir, .NoFic = 27, .Bornes = ParcoursDesHeuresDuJour<14>, .Operation = 2, .Site = "I",
     .ApresEnvoi = ReleverSon},
    {.Type = Genre::Code, .Si = AvecCampagnes, .Code = EnvoisImbriques},
};
constexpr Etape kSuppression[] = {
    {.Type = Genre::Ordre, .NoFic = 17, .Bornes = HeuresDuJour, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 17, .Bornes = HeuresApresMinuit, .Site = "B"},
    {.Type = Genre::Ordre, .NoFic = 27, .Bornes = HeuresDuJour, .Site = "C"},
};

const DefinitionContexte kDefPlan{
    .Nom = kNom,
    .Grille = 1,
    .Feuille = 1, // "Planification"
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Planner_01_Planner(engine::AppelContexte &appel)
{
    const bool jour = appel.Operation >= 2 && appel.Operation <= 4;
    if (jour && !JourEtHeuresValides(kNom, appel)) {
        appel.Abandon = false;
        return;
    }
    ReleveEnCours() = {};
    // A message sent here carries no song list of its own.
    appel.ListeSongs.clear();
    Executer(kDefPlan, appel);
}

} // namespace contexts
