// A clock with its skeleton rows, a skeleton on its own, and a week. The
// skeleton rows of an owner are replaced as a whole on the target.
#include "contexts/ClesDuContexte.h"
#include "contexts/Lib_Contexte.h"
#include "foundation/Lib_Public.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace contexts {

namespace {

constexpr char kHORLO[] = "HORLO";

constexpr Etape kHorlogeSupprimee[] = {
    {.Type = Genre::Ordre, .NoFic = 30, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 21, .Cles = Precede<kHORLO>, .Site = "B"},
};
// A missing clock row still sends the skeleton rows.
constexpr Etape kHorlogeEnvoyee[] = {
    {.Type = Genre::Lire, .NoFic = 21, .Cles = Precede<kHORLO>, .Site = "C"},
    {.Type = Genre::Ordre, .NoFic = 30, .Site = "D"},
    {.Type = Genre::Parcourir, .NoFic = 30, .Lance = Lancement::ApresOrdre, .Site = "E"},
};

const DefinitionContexte kDefHorloge{
    .Nom = "Library_06_HorlogeId",
    .Grille = 0,
    .Feuille = 6, // "Horloge"
    .LargeurCle = 5,
    .Envoi = kHorlogeEnvoyee,
    .Suppression = kHorlogeSupprimee,
};

constexpr Etape kSqueletteSupprime[] = {{.Type = Genre::Ordre, .NoFic = 30, .Site = "A"}};
constexpr Etape kSqueletteEnvoye[] = {
    {.Type = Genre::Ordre, .NoFic = 30, .Site = "B"},
    {.Type = Genre::Parcourir, .NoFic = 30, .Lance = Lancement::ApresOrdre, .Site = "C"},
};

const DefinitionContexte kDefSquelette{
    .Nom = "Library_07_SqueletteId",
    .Grille = 0,
    .Feuille = 7, // "Squelette"
    .LargeurCle = 5,
    .Envoi = kSqueletteEnvoye,
    .Suppression = kSqueletteSupprime,
};

// The type codes of the lookup-row file: a week keyed by one of them would
// name every row of that kind.
constexpr std::array<std::string_view, 25> kCodesDeType = {
    "CATEG", "CAT_2", "CAT_3", "THEME", "THE_2", "THE_3", "HORLO", "SPONS", "EXCLU",
    "GROUP", "SONOR", "VOIX ", "LIB01", "LIB02", "LIB03", "ALBUM", "PAQUE", "CODEI",
    "CODEO", "AUTEU", "COMPO", "INTER", "LABEL", "DISTR", "BANKS",
};
constexpr size_t kLargeurSemaine = 5;

// A week's rows are the lookup rows whose key begins with its identifier, so
// the delete order's bounds are that identifier (the frame padded it with
// blanks to its width): never a type code. Answers false with an "Err:" line
// otherwise.
bool SemaineSupprimable(const Contexte &ctx)
{
    const std::string &id = ctx.Cle;
    const bool entier =
        id.size() == kLargeurSemaine && std::none_of(id.begin(), id.end(), [](char c) { return c == '\0'; });
    const bool codeDeType = std::find(kCodesDeType.begin(), kCodesDeType.end(), id) != kCodesDeType.end();
    if (entier && !codeDeType)
        return true;
    TraceLog(-1, -1, -1,
             "Err: " + std::string(ctx.Def.Nom) + ": the week identifier holds a code 0 or is a type code of GLIM021, " +
                 "no delete order |Cle: " + id);
    return false;
}

constexpr Etape kSemaineEnvoyee[] = {{.Type = Genre::Parcourir, .NoFic = 21, .Site = "A"}};
constexpr Etape kSemaineSupprimee[] = {{.Type = Genre::Ordre, .NoFic = 21, .Si = SemaineSupprimable, .Site = "B"}};

const DefinitionContexte kDefSemaine{
    .Nom = "Library_08_SemaineId",
    .Grille = 0,
    .Feuille = 8, // "Semaine"
    .LargeurCle = kLargeurSemaine,
    .Envoi = kSemaineEnvoyee,
    .Suppression = kSemaineSupprimee,
};

} // namespace

void Library_06_HorlogeId(engine::AppelContexte &appel)
{
    Executer(kDefHorloge, appel);
}

void Library_07_SqueletteId(engine::AppelContexte &appel)
{
    Executer(kDefSquelette, appel);
}

void Library_08_SemaineId(engine::AppelContexte &appel)
{
    Executer(kDefSemaine, appel);
}

} // namespace contexts
