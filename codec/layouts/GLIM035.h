/*
 * Declares a record that mixes texts with Integers and Longs, and its two transfer functions.
 */
#pragma once
// GLIM035 "Historique des événements programmés": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM035_FIELDS(X) \
    X(CleEvenement, 0, Str<266>) \
    X(Nombre2, 266, Integer) \
    X(Texte3, 268, Str<3>) \
    X(Nombre4, 272, Integer) \
    X(Nombre5, 274, Integer) \
    X(Texte6, 276, Str<54>) \
    X(Nombre7, 332, Long) \
    X(Nombre8, 336, Long) \
    X(Nombre9, 340, Long) \
    X(Texte10, 344, Str<1>) \
    X(Nombre11, 348, Long) \
    X(Nombre12, 352, Long) \
    X(Nombre13, 356, Long) \
    X(Nombre14, 360, Long) \
    X(Texte15, 364, Str<42>)

// The 408 counts filler bytes: Texte3 ends at 271 but Nombre4 starts at 272, and the end, 406, is
// rounded up to a multiple of four. Without filler the fields make the 400 of StoredLength.
TANDREL_RECORD(GLIM035Record, GLIM035_FIELDS, 408)

extern const Layout kGLIM035;

} // namespace codec

using codec::GLIM035Record;

std::string ConcateneGLIMx35();
bool GLIMx35Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
