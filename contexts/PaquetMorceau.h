#pragma once
// The song bundle: the steps that send one song with every row that hangs on
// it (the song, its artists, category and subject rows, piles, sound rows,
// complementary keys, pointers, extra information and podcast articles),
// shared by the song context and the FTP tool's song context. The object key
// is the SongId; the song row is read first and, when it is missing, the
// bracket closes empty with a "Warning:" line.
#include "contexts/Etapes.h"

#include <vector>

namespace contexts {

struct OptionsPaquetMorceau {
    // CATEG, CAT_2 and CAT_3 rows and the subjects' THEME rows; else the CATEG row only.
    bool ToutesLesCategories = true;
    // Every article of the song, latest first; else only the latest one.
    bool TousLesArticles = false;
    // The caller's own steps, between the extra-information rows and the articles.
    std::span<const Etape> AvantArticles = {};
    // The lookups of the rows that hang on the song report no status.
    bool LecturesSansRapport = false;
};

std::vector<Etape> PaquetMorceau(const OptionsPaquetMorceau &options);

// Keys read from the song row in the record buffer, for tables that need them.
std::vector<std::string> ArtistesDuMorceau(const Contexte &ctx);   // the non-blank artist identifiers
std::vector<std::string> CategoriesDuMorceau(const Contexte &ctx); // "CATEG", "CAT_2", "CAT_3" & category
std::vector<std::string> CategorieDuMorceau(const Contexte &ctx);  // "CATEG" & category
std::vector<std::string> SujetsDuMorceau(const Contexte &ctx);     // "THEME" & each non-blank subject
bool MorceauAvecPodcast(const Contexte &ctx);
// Characters 22-29 of a podcast article (GLIM044) hold its song's SongId.
inline constexpr Champ kSongIdDeLArticle{22, 8};

// The whole file (a walk with empty bounds).
std::vector<std::string> ToutLeFichier(const Contexte &ctx);

} // namespace contexts
