#pragma once
// The catalogue of the suite's data files (GLIMnnn): for each file number
// 0 to 70 its name, whether it exists once per station or once per base,
// its record length, page size and keys. It is the program's only knowledge
// of the shape of the data files.
//
// Nothing here needs the program's start-up: CatalogueIntegreBTR is a
// constant table, and InitGeneralData (which reads nothing) copies it into
// PbTBtrFichiers, after which NomFichierBTR and InitStructureFichierBTR
// serve any tool (glimdb creates a base's files from them).
#include <array>
#include <cstdint>
#include <string>

constexpr int16_t NbFichiersBTR = 71;  // file numbers 0 to 70
constexpr int NbSegmentsBTR = 8;       // key segments per file
constexpr int NbStationsBTR = 20;      // stations 1 to 20 (index 0 to 19)

// Btrieve key attributes held in SegmentCleBTR::Flags.
namespace btrcle {
constexpr int32_t Doublons = 1;       // duplicates allowed
constexpr int32_t Modifiable = 2;
constexpr int32_t Segmentee = 16;     // the key goes on in the next segment
constexpr int32_t SansCasse = 1024;   // case-insensitive
} // namespace btrcle

struct SegmentCleBTR {
    int32_t Position = 0; // first byte in the record, from 1
    int32_t Longueur = 0;
    int32_t Flags = 0;
    bool Suite = false;   // the key goes on in the next segment
};

struct DescriptionFichierBTR {
    std::string Description;  // Windows-1252; read by nobody
    std::string Nom;          // "GLIMnnn " (8 characters), empty for an unused slot
    std::string ParStation;   // "O" one file per station, "N" one per base
    std::string Indicateur2;  // kept as data; read by nobody
    int32_t LngEnregistrement = 0;
    int32_t LngPage = 0;
    int32_t NbCles = 0;
    int32_t Reserve1 = 0;     // never set, never read
    int32_t Reserve2 = 0;
    std::array<SegmentCleBTR, NbSegmentsBTR> Segments{};
};

// One row of the built-in table; the description is UTF-8 here and
// Windows-1252 once in PbTBtrFichiers.
struct EntreeCatalogueBTR {
    const char *Description = nullptr; // nullptr: unused slot
    char ParStation = 0;
    char Indicateur2 = 0;
    int32_t LngEnregistrement = 0;
    int32_t LngPage = 0;
    int32_t NbCles = 0;
    std::array<SegmentCleBTR, NbSegmentsBTR> Segments{};
};

// Slots 8, 55 and 68 to 70 are unused.
inline constexpr std::array<EntreeCatalogueBTR, NbFichiersBTR> CatalogueIntegreBTR{{
    /* 000 */ {"Paramétrage", 'N', 'N', 1000, 1024, 1, {{{1, 10, 2}}}},
    /* 001 */ {"Commerciaux", 'N', 'N', 300, 1024, 2, {{{1, 8, 2}, {9, 10, 1027}}}},
    /* 002 */ {"Secteurs d'activité", 'N', 'N', 100, 512, 2, {{{1, 10, 2}, {11, 10, 1027}}}},
    /* 003 */ {"Clients", 'N', 'N', 900, 1024, 2, {{{1, 8, 2}, {9, 10, 1027}}}},
    /* 004 */ {"Produits", 'N', 'N', 100, 512, 2, {{{1, 10, 2}, {11, 10, 1027}}}},
    /* 005 */ {"Entêtes des contrats", 'O', 'N', 150, 512, 3, {{{1, 16, 2}, {3, 14, 2}, {11, 6, 2}}}},
    /* 006 */ {"Entêtes des spots", 'O', 'N', 400, 512, 2, {{{1, 8, 2}, {9, 10, 1027}}}},
    /* 007 */ {"Dates de programmation des passages des spots", 'O', 'N', 100, 512, 4, {{{1, 21, 2}, {9, 13, 3}, {26, 10, 19, true}, {9, 13, 3}, {36, 21, 3}}}},
    /* 008 */ {},
    /* 009 */ {"Paramétrage (Backup)", 'N', 'N', 1000, 1024, 1, {{{1, 10, 2}}}},
    /* 010 */ {"Publicité: Données programmées", 'O', 'N', 400, 512, 1, {{{1, 14, 2}}}},
    /* 011 */ {"Gestion des droits des utilisateurs", 'N', 'N', 350, 1536, 1, {{{1, 83, 2}}}},
    /* 012 */ {"Publicité: Système Tiers: Campagnes", 'N', 'N', 300, 1536, 7, {{{1, 18, 2}, {19, 50, 3}, {69, 8, 3}, {77, 8, 3}, {135, 1, 3}, {136, 7, 3}, {137, 6, 3}}}},
    /* 013 */ {"Publicité: Système Tiers: Spots", 'N', 'N', 300, 1536, 5, {{{1, 33, 2}, {49, 12, 3}, {1, 3, 19, true}, {34, 15, 3}, {1, 48, 3}, {170, 15, 3}}}},
    /* 014 */ {"Publicité: Système Tiers: Messages", 'N', 'N', 300, 1536, 3, {{{1, 18, 2}, {19, 1, 3}, {20, 9, 3}}}},
    /* 015 */ {"Publicité: Système Tiers: Produits", 'N', 'N', 100, 1536, 2, {{{1, 53, 2}, {54, 10, 3}}}},
    /* 016 */ {"Publicité: Système Tiers: Clients", 'N', 'N', 100, 1536, 2, {{{1, 53, 2}, {54, 8, 3}}}},
    /* 017 */ {"V 3.4 Planification", 'O', 'N', 1000, 2048, 2, {{{1, 14, 2}, {198, 8, 3}}}},
    /* 018 */ {"V.2016 Log Diffusion Pub", 'O', 'N', 250, 512, 3, {{{1, 14, 3}, {15, 16, 3}, {31, 16, 3}}}},
    /* 019 */ {"Télé: Système Tiers: NinSight", 'N', 'N', 1000, 4096, 3, {{{1, 8, 2}, {9, 10, 3}, {19, 50, 3}}}},
    /* 020 */ {"Artistes", 'O', 'N', 300, 1024, 4, {{{1, 5, 2}, {6, 10, 3}, {16, 20, 1027}, {46, 1, 19, true}, {16, 20, 3}}}},
    /* 021 */ {"Voix, Groupe, Sonorité, Catégorie, ...", 'O', 'N', 980, 1024, 2, {{{1, 10, 2}, {1, 5, 1043, true}, {11, 10, 1027}}}},
    /* 022 */ {"Morceaux", 'O', 'N', 900, 2048, 6, {{{1, 8, 2}, {9, 5, 3}, {19, 5, 3}, {64, 5, 3}, {69, 5, 3}, {24, 20, 1027}}}},
    /* 023 */ {"Piles de morceaux par sujet", 'O', 'N', 100, 512, 3, {{{1, 8, 3}, {9, 11, 3}, {9, 5, 19, true}, {51, 20, 1027}}}},
    /* 024 */ {"Piles de morceaux par catégorie", 'O', 'N', 100, 512, 3, {{{1, 8, 3}, {9, 11, 3}, {9, 5, 19, true}, {51, 20, 1027}}}},
    /* 025 */ {"Priorités", 'O', 'N', 250, 512, 1, {{{1, 10, 2}}}},
    /* 026 */ {"Table des morceaux pour le magnétophone", 'O', 'N', 150, 512, 4, {{{1, 8, 3}, {9, 19, 3}, {28, 14, 3}, {42, 39, 1027}}}},
    /* 027 */ {"Conducteur publicité", 'O', 'N', 50, 512, 2, {{{1, 14, 2}, {15, 8, 3}}}},
    /* 028 */ {"Evénements musicaux réellement diffusés", 'O', 'N', 150, 512, 3, {{{1, 16, 2}, {97, 8, 3}, {109, 14, 3}}}},
    /* 029 */ {"Morceaux (Clés complémentaires)", 'O', 'N', 100, 512, 3, {{{1, 18, 3}, {1, 10, 1043, true}, {19, 20, 1027}, {11, 8, 3}}}},
    /* 030 */ {"Squelette des horloges", 'O', 'N', 250, 512, 1, {{{1, 8, 2}}}},
    /* 031 */ {"Pointeurs de start, stop, loop, ...", 'O', 'N', 50, 512, 1, {{{1, 11, 2}}}},
    /* 032 */ {"Renseignements complémentaires sur les morceaux", 'O', 'N', 250, 1024, 1, {{{1, 10, 2}}}},
    /* 033 */ {"Historique des artistes et groupes programmés", 'O', 'N', 100, 512, 3, {{{1, 16, 2}, {17, 19, 3}, {36, 19, 3}}}},
    /* 034 */ {"Historique des morceaux programmés", 'O', 'N', 200, 1024, 6, {{{9, 14, 3}, {1, 22, 3}, {23, 54, 1027}, {77, 19, 3}, {96, 19, 3}, {115, 14, 3}}}},
    /* 035 */ {"Historique des événements programmés", 'O', 'N', 400, 1024, 3, {{{1, 19, 2}, {253, 6, 3}, {1, 10, 19, true}, {14, 6, 3}}}},
    /* 036 */ {"V 3.4 Sponsors des émissions", 'O', 'N', 100, 512, 3, {{{6, 5, 1026}, {1, 10, 1026}, {11, 8, 1027}}}},
    /* 037 */ {"V 3.4 Informations sur les sons", 'N', 'N', 500, 1024, 3, {{{1, 8, 2}, {9, 12, 3}, {21, 12, 3}}}},
    /* 038 */ {"V 3.4 Tools FTP", 'N', 'N', 900, 1024, 2, {{{1, 8, 2}, {9, 40, 3}}}},
    /* 039 */ {"V 3.4 Tools FTP: Détail des imports/exports", 'N', 'N', 300, 2048, 1, {{{1, 68, 2}}}},
    /* 040 */ {"V 3.4 Morceaux non diffusés", 'O', 'N', 900, 1024, 2, {{{1, 8, 3}, {9, 14, 3}}}},
    /* 041 */ {"V 3.4 Convert Entête", 'N', 'N', 900, 2048, 3, {{{1, 10, 2}, {11, 50, 1027}, {61, 14, 1027}}}},
    /* 042 */ {"V 3.4 Convert Détail", 'N', 'N', 900, 2048, 1, {{{1, 20, 2}}}},
    /* 043 */ {"V 3.4 Podcast: Emission", 'O', 'N', 4000, 4096, 2, {{{1, 8, 2}, {9, 60, 1027}}}},
    /* 044 */ {"V 3.4 Podcast: Articles des Emissions", 'O', 'N', 4000, 4096, 3, {{{1, 8, 2}, {9, 21, 3}, {30, 60, 1027}}}},
    /* 045 */ {"V 3.4 Podcast: Images des Emissions ou des Articles", 'O', 'N', 4000, 4096, 1, {{{1, 8, 2}}}},
    /* 046 */ {"V 3.4 Equivalence entre les morceaux", 'N', 'N', 512, 1024, 1, {{{1, 5, 2}}}},
    /* 047 */ {"V 3.4 Historique de Diffusion: Codes et Libellés", 'O', 'O', 4082, 4096, 1, {{{1, 11, 2}}}},
    /* 048 */ {"V 3.4 Table des titres", 'O', 'N', 100, 512, 2, {{{1, 8, 2}, {9, 43, 3}}}},
    /* 049 */ {"V 3.4 Historique de Programmation: Ecarts", 'O', 'N', 450, 512, 1, {{{1, 8, 2}}}},
    /* 050 */ {"V.2019 Echanges Données Vorlane", 'O', 'O', 400, 512, 3, {{{1, 8, 2}, {9, 12, 1027}, {21, 12, 1027}}}},
    /* 051 */ {"V.2016 Ordonnanceur externe: Conducteur", 'O', 'N', 220, 1024, 2, {{{1, 16, 2}, {17, 10, 3}}}},
    /* 052 */ {"V.2016 Ordonnanceur externe: Equivalence VN / OE", 'O', 'N', 150, 512, 3, {{{1, 9, 3}, {10, 10, 3}, {100, 36, 3}}}},
    /* 053 */ {"V.2017 Player: Conducteur musical", 'O', 'N', 500, 1024, 2, {{{1, 16, 2}, {17, 8, 3}}}},
    /* 054 */ {"V.2017 Player: Historique théorique morceau et artiste", 'O', 'N', 150, 512, 4, {{{1, 16, 2}, {17, 20, 3}, {37, 17, 3}, {54, 17, 3}}}},
    /* 055 */ {},
    /* 056 */ {"V.2017 Référentiel du GLIMx35", 'O', 'N', 400, 1024, 3, {{{1, 19, 2}, {253, 6, 3}, {1, 10, 19, true}, {14, 6, 3}}}},
    /* 057 */ {"V.2017 Player: Conducteur musical réel", 'O', 'N', 100, 1024, 2, {{{1, 16, 2}, {17, 8, 3}}}},
    /* 058 */ {"V.2017 Player: Historique réel morceau et artiste", 'O', 'N', 150, 512, 4, {{{1, 16, 2}, {17, 20, 3}, {37, 17, 3}, {54, 17, 3}}}},
    /* 059 */ {"V.2017 Tools Kaldo: Calcul du CRC pour la norme UECP", 'N', 'O', 250, 2048, 1, {{{1, 200, 2}}}},
    /* 060 */ {"V.2018 Consolidation", 'N', 'O', 250, 2048, 1, {{{1, 11, 2}}}},
    /* 061 */ {"V.2019 Substitution de morceaux", 'N', 'N', 900, 2048, 2, {{{1, 5, 2}, {6, 8, 3}}}},
    /* 062 */ {"V.2020 KWZ: Conducteur", 'O', 'N', 500, 1024, 2, {{{1, 16, 2}, {17, 8, 3}}}},
    /* 063 */ {"V.2020 KWZ: Status des heures", 'O', 'N', 100, 512, 2, {{{1, 10, 2}, {11, 2, 3}}}},
    /* 064 */ {"V.2020 KWZ: Data Exchange", 'O', 'N', 500, 1024, 1, {{{1, 17, 2}}}},
    /* 065 */ {"V 2021 Synchronisation de base: Entête", 'N', 'N', 500, 1024, 2, {{{1, 18, 2}, {19, 36, 2}}}},
    /* 066 */ {"V 2021 Synchronisation de base: Détail", 'N', 'N', 500, 1024, 2, {{{1, 24, 2}, {25, 42, 2}}}},
    /* 067 */ {"V 2021 Synchronisation de base: Historiques", 'N', 'N', 200, 512, 1, {{{1, 42, 2}}}},
    /* 068 */ {},
    /* 069 */ {},
    /* 070 */ {},
}};

// Record length of a file number, 0 for an unused slot or a number outside
// the catalogue; usable at compile time (record buffers are sized with it).
constexpr int32_t LngEnregistrementBTR(int noFic)
{
    return noFic >= 0 && noFic < NbFichiersBTR ? CatalogueIntegreBTR[static_cast<size_t>(noFic)].LngEnregistrement
                                               : 0;
}

// Length of key noCle of an entry: keys are numbered from 0 in segment
// order, each ending at the first segment whose Suite is false, so the zero
// segments after the last key count as keys of length 0. -1 when the eight
// segments hold no key of that number.
int32_t LongueurCleBTR(const DescriptionFichierBTR &d, int noCle);

// The global catalogue, indexed by file number; empty until InitGeneralData.
extern std::array<DescriptionFichierBTR, NbFichiersBTR> PbTBtrFichiers;

// The file description prepared before an open, laid out byte for byte as
// the data buffer of the record manager's create operation (little-endian,
// no padding, 64 bytes):
//   offset 0  record length     int16
//   offset 2  page size         int16
//   offset 4  number of keys    int16
//   offset 6  file flags        int16 (8 = data compression)
//   offset 8  eight key descriptions of 7 bytes each, segment order:
//             position int16 (from 1), length int16, flags int16 (the
//             attributes above; 16 = the key goes on in the next segment),
//             extended key type char (0). Unused ones are all zero.
#pragma pack(push, 1)
struct SpecCleBTR {
    int16_t Position;
    int16_t Longueur;
    int16_t Flags;
    char TypeEtendu;
};
struct SpecFichierBTR {
    int16_t LngEnregistrement;
    int16_t LngPage;
    int16_t NbCles;
    int16_t Flags;
    SpecCleBTR Cles[NbSegmentsBTR];
};
#pragma pack(pop)
static_assert(sizeof(SpecFichierBTR) == 64, "the create buffer is 64 bytes");
constexpr int16_t SpecFichierCompression = 8;

extern SpecFichierBTR PbTBtrSpecFichier;

// Fills PbTBtrFichiers from CatalogueIntegreBTR.
void InitGeneralData();

// The file's name with ".bt6", without folder; a per-station file carries
// the station letter ("A" for index 0) as fifth character. Empty text for a
// file number outside 0 to 70 or a station index outside 0 to 19.
std::string NomFichierBTR(int16_t noFic, int16_t indexStation);

// Fills PbTBtrSpecFichier from the file's entry; left as it was for a file
// number outside the catalogue.
void InitStructureFichierBTR(int16_t noFic, bool compression);
