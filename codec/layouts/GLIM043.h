/*
 * Declares a record of three long texts with Integers between them.
 */
#pragma once
// GLIM043 "V 3.4 Podcast: Emission": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM043_FIELDS(X) \
    X(Texte1, 0, Str<2726>) \
    X(Entier1, 2726, Integer) \
    X(Texte2, 2728, Str<200>) \
    X(Entier2, 2928, Integer) \
    X(Entier3, 2930, Integer) \
    X(Texte3, 2932, Str<1068>)

// Each Integer falls on an even offset, so the record has no filler and its size equals
// StoredLength.
TANDREL_RECORD(GLIM043Record, GLIM043_FIELDS, 4000)

extern const Layout kGLIM043;

} // namespace codec

using codec::GLIM043Record;

std::string ConcateneGLIMx43();
bool GLIMx43Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
