/*
 * Describes a large record of texts, flags and numbers of several sizes. One list gives each
 * field's name, offset and type; the struct declared here and the field table in the source file
 * are both made from it. The two functions at the end carry whole records to and from text.
 */
#pragma once
// GLIM038 "V 3.4 Tools FTP": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

// Offsets follow alignment: two-byte types start at even offsets, Long and Single at multiples of
// four. Texte18 ends at 117, so Nombre19 waits until 118; Nombres43 ends at 502, so Nombre44 waits
// until 504. Changing a text width can open or close such a gap further down.
#define GLIM038_FIELDS(X) \
    X(IdFTP1, 0, Str<2>) \
    X(IdFTP2, 2, Str<6>) \
    X(Texte3, 8, Str<40>) \
    X(Drapeau4, 48, Boolean) \
    X(Drapeau5, 50, Boolean) \
    X(Texte6, 52, Str<8>) \
    X(Texte7, 60, Str<8>) \
    X(Texte8, 68, Str<20>) \
    X(Nombre9, 88, Integer) \
    X(Nombre10, 90, Integer) \
    X(Nombre11, 92, Integer) \
    X(Nombre12, 94, Integer) \
    X(Nombre13, 96, Integer) \
    X(Nombre14, 98, Integer) \
    X(Nombre15, 100, Integer) \
    X(Nombre16, 102, Integer) \
    X(Texte17, 104, Str<5>) \
    X(Texte18, 109, Str<8>) \
    X(Nombre19, 118, Integer) \
    X(Texte20, 120, Str<100>) \
    X(Nombre21, 220, Long) \
    X(Texte22, 224, Str<30>) \
    X(Texte23, 254, Str<20>) \
    X(Drapeau24, 274, Boolean) \
    X(Nombre25, 276, Integer) \
    X(Nombre26, 278, Integer) \
    X(Drapeau27, 280, Boolean) \
    X(Drapeau28, 282, Boolean) \
    X(Nombre29, 284, Integer) \
    X(Nombre30, 288, Long) \
    X(Nombre31, 292, Long) \
    X(Nombre32, 296, Long) \
    X(Nombre33, 300, Long) \
    X(Texte34, 304, Str<100>) \
    X(Texte35, 404, Str<50>) \
    X(Nombres36, 454, Arr<Byte, 2>) /* 0 To 1 */ \
    X(Texte37, 456, Str<8>) \
    X(Texte38, 464, Str<8>) \
    X(Drapeau39, 472, Boolean) \
    X(Drapeau40, 474, Boolean) \
    X(Nombre41, 476, Single) \
    X(Drapeau42, 480, Boolean) \
    X(Nombres43, 482, Arr<Integer, 10>) /* 0 To 9 */ \
    X(Nombre44, 504, Long) \
    X(Texte45, 508, Str<1>) \
    X(Textes46, 509, Arr<Str<1>, 10>) /* 0 To 9 */ \
    X(Texte47, 519, Str<20>) \
    X(Texte48, 539, Str<170>) \
    X(Texte49, 709, Str<4>) \
    X(Texte50, 713, Str<2>) \
    X(Texte51, 715, Str<1>) \
    X(Texte52, 716, Str<1>) \
    X(Texte53, 717, Str<10>) \
    X(Texte54, 727, Str<12>) \
    X(Texte55, 739, Str<1>) \
    X(Texte56, 740, Str<1>) \
    X(Nombre57, 742, Integer) \
    X(Nombre58, 744, Integer) \
    X(Nombre59, 746, Integer) \
    X(Texte60, 748, Str<50>) \
    X(Texte61, 798, Str<30>) \
    X(Texte62, 828, Str<50>) \
    X(Texte63, 878, Str<1>) \
    X(Texte64, 879, Str<1>) \
    X(Texte65, 880, Str<1>) \
    X(Texte66, 881, Str<8>) \
    X(Nombre67, 892, Long) \
    X(Drapeau68, 896, Boolean) \
    X(Texte69, 898, Str<1>)

// The fields hold 890 bytes of their own and the gaps add 10, the last one after Texte69 at 898.
TANDREL_RECORD(GLIM038Record, GLIM038_FIELDS, 900)

extern const Layout kGLIM038;

} // namespace codec

using codec::GLIM038Record;

std::string ConcateneGLIMx38();
bool GLIMx38Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
