#pragma once
// GLIM007 "Dates de programmation des passages des spots": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM007_FIELDS(X) \
    X(Texte1, 0, Str<56>) \
    X(Entier1, 56, Integer) \
    X(Single1, 60, Single) \
    X(Entier2, 64, Integer) \
    X(Texte2, 66, Str<11>) \
    X(Long1, 80, Long) \
    X(Texte3, 84, Str<21>)

TANDREL_RECORD(GLIM007Record, GLIM007_FIELDS, 108)

extern const Layout kGLIM007;

} // namespace codec

using codec::GLIM007Record;

std::string ConcateneGLIMx07();
bool GLIMx07Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
