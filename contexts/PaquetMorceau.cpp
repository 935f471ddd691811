/*
 * Builds the table of steps that sends one song, and supplies the functions those steps call for
 * keys and conditions. PaquetMorceau joins fixed fragments in sending order, with variants chosen
 * by the options. The functions that depend on the song ignore their context and decode the row
 * held in the record buffer of file 22. The read of file 22 therefore has to stay first, and no
 * step may load another song there before the podcast condition has been tested.
 */
#include "contexts/PaquetMorceau.h"

#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/layouts/GLIM022.h"
#include "foundation/Blanks.h"

namespace contexts {

namespace {

constexpr int16_t kMorceaux = 22;

GLIM022Record Morceau()
{
    // Decoded afresh at each call, so the result follows whatever row the buffer holds at that
    // moment.
    return codec::LireBuffer<GLIM022Record>(codec::Store().Buffer(kMorceaux));
}

// Characters 1-8 of a sound row hold its SongId.
constexpr Champ kSongIdDuSon{1, 8};

constexpr Etape kDebut[] = {
    {.Type = Genre::Lire, .NoFic = 22, .Absente = SiAbsente::FermerVide},
    {.Type = Genre::Lire, .NoFic = 20, .Cles = ArtistesDuMorceau},
};
constexpr Etape kCategories[] = {
    {.Type = Genre::Lire, .NoFic = 21, .Cles = CategoriesDuMorceau},
    {.Type = Genre::Lire, .NoFic = 21, .Cles = SujetsDuMorceau},
};
constexpr Etape kCategorie[] = {
    {.Type = Genre::Lire, .NoFic = 21, .Cles = CategorieDuMorceau},
};
// For files 23, 29, 31 and 32 the delete order precedes the walk; the other way round, it would
// remove the rows just sent.
constexpr Etape kLignes[] = {
    {.Type = Genre::Ordre, .NoFic = 23},
    {.Type = Genre::Parcourir, .NoFic = 23},
    // Only the song's first pile row in key order.
    {.Type = Genre::Lire, .NoFic = 24},
    // The sound rows go on after a failed send, as they always did.
    {.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = kSongIdDuSon, .StopSurAbandon = false},
    {.Type = Genre::Ordre, .NoFic = 29, .NoCle = 2},
    {.Type = Genre::Parcourir, .NoFic = 29, .NoCle = 2},
    {.Type = Genre::Ordre, .NoFic = 31},
    {.Type = Genre::Parcourir, .NoFic = 31},
    {.Type = Genre::Ordre, .NoFic = 32},
    {.Type = Genre::Parcourir, .NoFic = 32},
};
// The SongId is not at the start of key 1, so the whole file is walked and filtered. Going
// backwards, the first match is the latest article, and PremiereSeulement ends there.
constexpr Etape kDernierArticle[] = {
    {.Type = Genre::ParcourirArriere, .NoFic = 44, .NoCle = 1, .Cles = ToutLeFichier, .Si = MorceauAvecPodcast,
     .Filtre = kSongIdDeLArticle, .PremiereSeulement = true},
};
constexpr Etape kTousLesArticles[] = {
    {.Type = Genre::ParcourirArriere, .NoFic = 44, .NoCle = 1, .Cles = ToutLeFichier, .Si = MorceauAvecPodcast,
     .Filtre = kSongIdDeLArticle, .StopSurAbandon = false},
};


} // namespace

std::vector<std::string> ArtistesDuMorceau(const Contexte &)
{
    std::vector<std::string> cles;
    // Trimming only tests for a blank slot; the key keeps the identifier's full text, padding
    // included.
    for (const auto &id : Morceau().ArtisteId)
        if (!TrimBlanks(id.texte()).empty())
            cles.push_back(id.texte());
    return cles;
}

std::vector<std::string> CategoriesDuMorceau(const Contexte &)
{
    // The category's padding stays in the keys: "ROCK " gives "CATEGROCK ", "CAT_2ROCK " and
    // "CAT_3ROCK ".
    const std::string categorie = Morceau().CategorieId.texte();
    return {"CATEG" + categorie, "CAT_2" + categorie, "CAT_3" + categorie};
}

std::vector<std::string> CategorieDuMorceau(const Contexte &)
{
    return {"CATEG" + Morceau().CategorieId.texte()};
}

std::vector<std::string> SujetsDuMorceau(const Contexte &)
{
    std::vector<std::string> cles;
    // Blank slots give no key, and a subject present twice gives its key twice.
    for (const auto &id : Morceau().SujetId)
        if (!TrimBlanks(id.texte()).empty())
            cles.push_back("THEME" + id.texte());
    return cles;
}

bool MorceauAvecPodcast(const Contexte &)
{
    return Morceau().IndicateurPodcast.texte() == "O";
}

std::vector<std::string> ToutLeFichier(const Contexte &)
{
    return {std::string()};
}

std::vector<Etape> PaquetMorceau(const OptionsPaquetMorceau &options)
{
    std::vector<Etape> etapes(std::begin(kDebut), std::end(kDebut));
    if (options.ToutesLesCategories)
        etapes.insert(etapes.end(), std::begin(kCategories), std::end(kCategories));
    else
        etapes.insert(etapes.end(), std::begin(kCategorie), std::end(kCategorie));
    etapes.insert(etapes.end(), std::begin(kLignes), std::end(kLignes));
    // The caller's steps are copied, so its span need only last for this call.
    etapes.insert(etapes.end(), options.AvantArticles.begin(), options.AvantArticles.end());
    if (options.TousLesArticles)
        etapes.insert(etapes.end(), std::begin(kTousLesArticles), std::end(kTousLesArticles));
    else
        etapes.insert(etapes.end(), std::begin(kDernierArticle), std::end(kDernierArticle));
    // Runs after every fragment is in, so the caller's own lookups are changed too. The song's
    // read is marked FermerVide and keeps its report.
    if (options.LecturesSansRapport)
        for (Etape &e : etapes)
            if (e.Type == Genre::Lire && e.Absente == SiAbsente::Silencieuse)
                e.SansRapport = true;
    return etapes;
}

} // namespace contexts
