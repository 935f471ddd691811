/*
 * Declares a record made mostly of Longs, along with an insert function that refuses its rows.
 */
#pragma once
// GLIM037 "V 3.4 Informations sur les sons": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

// A Long starts at a multiple of four, so the one-character Texte4 at 40 is followed by three
// unused bytes before Nombre5 at 44.
#define GLIM037_FIELDS(X) \
    X(CleSon, 0, Str<32>) \
    X(Nombre2, 32, Long) \
    X(Nombre3, 36, Long) \
    X(Texte4, 40, Str<1>) \
    X(Nombre5, 44, Long) \
    X(Nombre6, 48, Long) \
    X(Nombre7, 52, Long) \
    X(Nombre8, 56, Long) \
    X(Nombre9, 60, Long) \
    X(Nombre10, 64, Long) \
    X(Nombre11, 68, Long) \
    X(Nombre12, 72, Long) \
    X(Nombre13, 76, Long) \
    X(Nombre14, 80, Long) \
    X(Nombre15, 84, Long) \
    X(Nombre16, 88, Integer) \
    X(Nombre17, 92, Long) \
    X(Texte18, 96, Str<1>) \
    X(Nombre19, 100, Long) \
    X(Nombre20, 104, Long) \
    X(Nombre21, 108, Long) \
    X(Nombre22, 112, Long) \
    X(Nombre23, 116, Long) \
    X(Nombre24, 120, Long) \
    X(Texte25, 124, Str<384>)

TANDREL_RECORD(GLIM037Record, GLIM037_FIELDS, 508)

extern const Layout kGLIM037;

} // namespace codec

using codec::GLIM037Record;

// Returns false for each row and leaves a trace line with the station and key.
bool GLIMx37Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
