/*
 * Lays out the 104-byte record through one field list shared with the field table.
 */
#pragma once
// GLIM004 "Produits": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

// Alignment leaves byte 41 and bytes 77-79 unused, hence 104 bytes here against 100 stored.
#define GLIM004_FIELDS(X) \
    X(Texte1, 0, Str<41>) \
    X(Entier1, 42, Integer) \
    X(Texte2, 44, Str<33>) \
    X(Long1, 80, Long) \
    X(Texte3, 84, Str<20>)

TANDREL_RECORD(GLIM004Record, GLIM004_FIELDS, 104)

extern const Layout kGLIM004;

} // namespace codec

using codec::GLIM004Record;

std::string ConcateneGLIMx04();
bool GLIMx04Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
