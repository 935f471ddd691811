#pragma once
// Steps shared by the advertising contexts.
#include "contexts/Etapes.h"

namespace contexts {

// The delete orders of a campaign (or a template, a promotion): the dates of
// its messages, its messages, its header; no file is read.
inline constexpr Etape kOrdresCampagne[] = {
    {.Type = Genre::Ordre, .NoFic = 7, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 6, .Site = "B"},
    {.Type = Genre::Ordre, .NoFic = 5, .NoCle = 2, .Site = "C"},
};

// The sounds of an ad message or a promotion: for each SongId of the call's
// list, its sound rows (GLIM026) and its extra information rows (GLIM032),
// the latter always replaced as a whole on the target. The call sites keep
// the promotion's letters.

inline constexpr size_t kLargeurSongId = 8;
// Characters 1-8 of a sound row hold its SongId.
inline constexpr Champ kSongIdDuSon{1, 8};

// Operations 2 and 3: the sound rows (a failed one does not stop the others,
// the change fails all the same), the GLIM032 delete order, then its rows
// whatever that order gave.
inline constexpr Etape kSonsEnvoi[] = {
    {.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = kSongIdDuSon, .StopSurAbandon = false, .Site = "I"},
    {.Type = Genre::Ordre, .NoFic = 32, .Site = "K"},
    {.Type = Genre::Parcourir, .NoFic = 32, .Lance = Lancement::ApresOrdre, .Site = "L"},
};

// Operation 4: one GLIM026 order bounded by the SongId when the source has
// sound rows of it (never the rows' record texts), then the GLIM032 order.
inline constexpr Etape kSonsSuppression[] = {
    {.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = kSongIdDuSon, .Action = ParLigne::OrdreDeLaCle,
     .PremiereSeulement = true, .Site = "D"},
    {.Type = Genre::Ordre, .NoFic = 32, .Site = "F"},
};

inline constexpr Etape kGroupeSonsEnvoi{.Type = Genre::Groupe, .Sous = kSonsEnvoi, .LargeurPiece = kLargeurSongId};
inline constexpr Etape kGroupeSonsSuppression{.Type = Genre::Groupe, .Sous = kSonsSuppression,
                                              .LargeurPiece = kLargeurSongId};

} // namespace contexts
