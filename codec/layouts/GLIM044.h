/*
 * Declares a record of seven texts with Integers and Longs set among them.
 */
#pragma once
// GLIM044 "V 3.4 Podcast: Articles des Emissions": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM044_FIELDS(X) \
    X(Texte1, 0, Str<3016>) \
    X(Entier1, 3016, Integer) \
    X(Texte2, 3018, Str<4>) \
    X(Long1, 3024, Long) \
    X(Entier2, 3028, Integer) \
    X(Texte3, 3030, Str<360>) \
    X(Entier3, 3390, Integer) \
    X(Texte4, 3392, Str<81>) \
    X(Long2, 3476, Long) \
    X(Texte5, 3480, Str<326>) \
    X(Entier4, 3806, Integer) \
    X(Texte6, 3808, Str<104>) \
    X(Entier5, 3912, Integer) \
    X(Texte7, 3914, Str<91>)

// Filler makes this 4008 against 4000 stored: two bytes before Long1, three before Long2, and
// three at the end, where Texte7 stops at 4005.
TANDREL_RECORD(GLIM044Record, GLIM044_FIELDS, 4008)

extern const Layout kGLIM044;

} // namespace codec

using codec::GLIM044Record;

std::string ConcateneGLIMx44();
bool GLIMx44Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
