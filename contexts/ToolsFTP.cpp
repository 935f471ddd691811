// The FTP tool's data: a song sent with the transfer-detail rows of one
// transfer, and a transfer row or its deletion with its detail rows.
#include "contexts/Lib_Contexte.h"
#include "contexts/PaquetMorceau.h"

#include "foundation/Blanks.h"
#include "foundation/Lib_Public.h"

namespace contexts {

namespace {

// A transfer identifier (GLIM038 key 0) begins the key of each of its detail rows (GLIM039).
constexpr size_t kLargeurTransfert = 8;

std::vector<std::string> Transfert(const Contexte &ctx)
{
    return {ctx.Appel.CleDL};
}
bool AvecTransfert(const Contexte &ctx)
{
    return !TrimBlanks(ctx.Appel.CleDL).empty();
}

// The detail rows of the transfer are replaced as a whole on the target.
constexpr Etape kDetailsDuTransfert[] = {
    {.Type = Genre::Ordre, .NoFic = 39, .Cles = Transfert, .Si = AvecTransfert},
    {.Type = Genre::Parcourir, .NoFic = 39, .Cles = Transfert, .Si = AvecTransfert},
};

// Only the song's CATEG row, and every podcast article of the song.
const std::vector<Etape> kMorceauEnvoye = PaquetMorceau({
    .ToutesLesCategories = false,
    .TousLesArticles = true,
    .AvantArticles = kDetailsDuTransfert,
    .LecturesSansRapport = true,
});

const DefinitionContexte kDefMorceau{
    .Nom = "ToolsFTP_22_SongId",
    .Grille = 0,
    .Feuille = 2, // "Morceau"
    .LargeurCle = 8,
    .Envoi = kMorceauEnvoye,
};

constexpr Etape kTransfertEnvoye[] = {{.Type = Genre::Lire, .NoFic = 38, .SansRapport = true}};
constexpr Etape kTransfertSupprime[] = {
    {.Type = Genre::Ordre, .NoFic = 39},
    {.Type = Genre::Ordre, .NoFic = 38},
};
const DefinitionContexte kDefTransfert{
    .Nom = "ToolsFTP_38_FTPId",
    .Grille = 0,
    .Feuille = 2,
    .LargeurCle = kLargeurTransfert,
    .Envoi = kTransfertEnvoye,
    .Suppression = kTransfertSupprime,
};

} // namespace

void ToolsFTP_22_SongId(engine::AppelContexte &appel)
{
    // Padded to its width, its delete order names that one transfer's rows.
    const bool envoi = appel.Operation == 2 || appel.Operation == 3;
    if (envoi && !TrimBlanks(appel.CleDL).empty() && !CleALaLargeur(appel.CleDL, kLargeurTransfert)) {
        TraceLog(-1, -1, -1, "Err: ToolsFTP_22_SongId: transfer identifier longer than " +
                                 std::to_string(kLargeurTransfert) + " characters, change not sent |DLsId: " +
                                 appel.CleDL);
        appel.Abandon = false;
        return;
    }
    Executer(kDefMorceau, appel);
}

void ToolsFTP_38_FTPId(engine::AppelContexte &appel)
{
    Executer(kDefTransfert, appel);
}

} // namespace contexts
