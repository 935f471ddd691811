// The song context: one song of the music library with every row that hangs
// on it, or the delete orders of all of them.
#include "contexts/Lib_Contexte.h"
#include "contexts/PaquetMorceau.h"

namespace contexts {

namespace {

constexpr size_t kLargeurSongId = 8;

// "REC" followed by the SongId from its fourth character: the song's recorded pile.
std::vector<std::string> CleEnregistrement(const Contexte &ctx)
{
    return {"REC" + ctx.Cle.substr(3)};
}
// "M" followed by the SongId: the song's broadcast-history codes.
std::vector<std::string> CleHistorique(const Contexte &ctx)
{
    return {"M" + ctx.Cle};
}

const std::vector<Etape> kEnvoi = PaquetMorceau({});

// Each order only while nothing failed; the song's own row last.
const Etape kSuppression[] = {
    {.Type = Genre::Ordre, .NoFic = 23},
    {.Type = Genre::Ordre, .NoFic = 24},
    {.Type = Genre::Ordre, .NoFic = 24, .Cles = CleEnregistrement},
    {.Type = Genre::Ordre, .NoFic = 26, .Suffixe = "<DeleteSoundFiles:1>"},
    {.Type = Genre::Ordre, .NoFic = 29, .NoCle = 2},
    {.Type = Genre::Ordre, .NoFic = 31},
    {.Type = Genre::Ordre, .NoFic = 32},
    // Key 1 holds the sound identifier; key 0 is the date and hour.
    {.Type = Genre::Ordre, .NoFic = 27, .NoCle = 1},
    // The SongId lies at the end of key 1 (characters 22-29), so no prefix
    // order can reach it: one key-0 order per article of the song.
    {.Type = Genre::Parcourir, .NoFic = 44, .Cles = ToutLeFichier, .Filtre = kSongIdDeLArticle,
     .Action = ParLigne::OrdreDeSaCle},
    {.Type = Genre::Ordre, .NoFic = 47, .Cles = CleHistorique},
    {.Type = Genre::Ordre, .NoFic = 53, .NoCle = 1},
    {.Type = Genre::Ordre, .NoFic = 54, .NoCle = 1},
    {.Type = Genre::Ordre, .NoFic = 22},
};

const DefinitionContexte kMorceau{
    .Nom = "Library_01_SongId",
    .Grille = 0,
    .Feuille = 2, // "Morceau"
    .LargeurCle = kLargeurSongId,
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Library_01_SongId(engine::AppelContexte &appel)
{
    Executer(kMorceau, appel);
}

} // namespace contexts
