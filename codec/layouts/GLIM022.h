/*
 * Describes the song record once, as a list of name, offset and type, from which both the struct
 * and its field table are made. TANDREL_RECORD takes the list here and TANDREL_RECORD_TABLE takes
 * it again in the source file, so the two cannot drift apart. The fields lie end to end without
 * gaps: widening one means moving the offset of each field after it, and then the total.
 * Whole-record transfers go through the two functions at the end, which share the layout kGLIM022.
 */
#pragma once
// GLIM022 "Morceaux": one song of the music library, one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// Field, stored offset, type. Fields without a role elsewhere carry their rank.
#define GLIM022_FIELDS(X) \
    X(SongId, 0, Str<8>) \
    X(ArtisteId, 8, Arr<Str<5>, 2>) /* 0 To 1 */ \
    X(Texte3, 18, Str<5>) \
    X(Texte4, 23, Str<40>) \
    X(Texte5, 63, Str<5>) \
    X(CategorieId, 68, Str<5>) \
    X(Texte7, 73, Str<5>) \
    X(Texte8, 78, Str<5>) \
    X(Texte9, 83, Str<5>) \
    X(Texte10, 88, Str<3>) \
    X(Texte11, 91, Str<1>) \
    X(Texte12, 92, Arr<Str<1>, 3>) /* 0 To 2 */ \
    X(Texte13, 95, Str<1>) \
    X(Texte14, 96, Str<1>) \
    X(Texte15, 97, Arr<Str<1>, 3>) /* 0 To 2 */ \
    X(Texte16, 100, Str<3>) \
    X(Duree, 103, Str<4>) \
    X(Texte18, 107, Str<1>) \
    X(Texte19, 108, Str<5>) \
    X(SujetId, 113, Arr<Str<5>, 15>) /* 1 To 15 */ \
    X(Texte21, 188, Str<4>) \
    X(Texte22, 192, Str<3>) \
    X(Texte23, 195, Str<5>) \
    X(Texte24, 200, Str<5>) \
    X(Texte25, 205, Str<1>) \
    X(Texte26, 206, Str<1>) \
    X(Texte27, 207, Str<1>) \
    X(Texte28, 208, Str<10>) \
    X(Texte29, 218, Str<5>) \
    X(Texte30, 223, Str<5>) \
    X(Texte31, 228, Str<1>) \
    X(Texte32, 229, Str<1>) \
    X(Texte33, 230, Str<2>) \
    X(Texte34, 232, Str<2>) \
    X(Texte35, 234, Str<2>) \
    X(Texte36, 236, Str<1>) \
    X(Texte37, 237, Str<4>) \
    X(Texte38, 241, Str<1>) \
    X(Texte39, 242, Str<1>) \
    X(Texte40, 243, Str<10>) \
    X(Texte41, 253, Str<36>) \
    X(Texte42, 289, Str<40>) \
    X(Texte43, 329, Str<29>) \
    X(Texte44, 358, Arr<Str<1>, 53>) /* 1 To 53 */ \
    X(IndicateurDuree2, 411, Str<1>) \
    X(Duree2, 412, Str<4>) \
    X(Texte47, 416, Arr<Str<8>, 2>) /* 0 To 1 */ \
    X(Texte48, 432, Str<1>) \
    X(Texte49, 433, Str<1>) \
    X(Texte50, 434, Str<1>) \
    X(Texte51, 435, Str<1>) \
    X(Texte52, 436, Str<1>) \
    X(Texte53, 437, Str<5>) \
    X(Texte54, 442, Str<3>) \
    X(Texte55, 445, Str<8>) \
    X(StationValidite, 453, Str<5>) \
    X(IndicateurPodcast, 458, Str<1>) \
    X(Texte58, 459, Str<6>) \
    X(DureeHaute, 465, Str<2>) \
    X(Texte60, 467, Str<1>) \
    X(Texte61, 468, Str<1>) \
    X(Texte62, 469, Str<1>) \
    X(JourConducteur, 470, Str<8>) \
    X(Texte64, 478, Arr<Str<5>, 10>) /* 1 To 10 */ \
    X(Texte65, 528, Str<8>) \
    X(Texte66, 536, Str<1>) \
    X(Texte67, 537, Str<1>) \
    X(Texte68, 538, Str<1>) \
    X(Texte69, 539, Str<8>) \
    X(Texte70, 547, Str<1>) \
    X(Texte71, 548, Str<8>) \
    X(Texte72, 556, Str<8>) \
    X(Texte73, 564, Str<8>) \
    X(Texte74, 572, Str<1>) \
    X(Texte75, 573, Str<1>) \
    X(Texte76, 574, Str<2>) \
    X(Texte77, 576, Str<2>) \
    X(Texte78, 578, Str<2>) \
    X(Texte79, 580, Str<10>) \
    X(Texte80, 590, Str<15>) \
    X(Texte81, 605, Str<15>) \
    X(Texte82, 620, Str<15>) \
    X(Texte83, 635, Str<9>) \
    X(Texte84, 644, Str<1>) \
    X(Texte85, 645, Arr<Str<8>, 5>) /* 1 To 5 */ \
    X(Texte86, 685, Str<1>) \
    X(Texte87, 686, Str<2>) \
    X(Texte88, 688, Str<2>) \
    X(Texte89, 690, Str<2>) \
    X(Texte90, 692, Str<1>) \
    X(Texte91, 693, Arr<Str<5>, 10>) /* 1 To 10 */ \
    X(Texte92, 743, Arr<Str<5>, 10>) /* 1 To 10 */ \
    X(Texte93, 793, Str<2>) \
    X(Texte94, 795, Str<10>) \
    X(Texte95, 805, Str<20>) \
    X(Texte96, 825, Str<1>) \
    X(Texte97, 826, Str<10>) \
    X(Texte98, 836, Str<10>) \
    X(Texte99, 846, Str<8>) \
    X(Nombre100, 854, Integer) \
    X(Texte101, 856, Str<1>) \
    X(Texte102, 857, Str<1>) \
    X(Texte103, 858, Str<3>) \
    X(Texte104, 861, Arr<Str<10>, 3>) /* 0 To 2 */ \
    X(Texte105, 891, Str<8>) \
    X(Texte106, 899, Str<1>)

// The total is the last offset plus its width: Texte106 at 899 and one character give 900.
// Nombre100 is the one field that is not text. It starts at the even offset 854, so no filler byte
// comes before it. In the text its two bytes take five characters, so 900 - 2 + 5 gives the
// TextLength of 903.
TANDREL_RECORD(GLIM022Record, GLIM022_FIELDS, 900)

extern const Layout kGLIM022;

} // namespace codec

using codec::GLIM022Record;

// No record is passed in, so the text is built from record data that the codec reaches by itself.
// The three numbers serve the renumbering of StationValidite and must keep this order, since they
// fill a LinkArgs by position.
std::string ConcateneGLIMx22(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible);
// PosCle counts from 1, like KeyPos in the layout. The bool is the result of codec::Appliquer,
// handed back unchanged, so a caller has to look at it to learn the outcome.
bool GLIMx22Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
