#pragma once
// GLIM049 "V 3.4 Historique de Programmation: Ecarts": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM049_FIELDS(X) \
    X(Texte1, 0, Str<8>) \
    X(TableauEntiers1, 8, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers2, 56, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers3, 104, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers4, 152, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers5, 200, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers6, 248, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers7, 296, Arr<Integer, 24>) /* 0 To 23 */ \
    X(TableauEntiers8, 344, Arr<Integer, 24>) /* 0 To 23 */ \
    X(Texte2, 392, Str<58>)

TANDREL_RECORD(GLIM049Record, GLIM049_FIELDS, 450)

extern const Layout kGLIM049;

} // namespace codec

using codec::GLIM049Record;

std::string ConcateneGLIMx49();
bool GLIMx49Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
