/*
 * Lays out the file 53 record as one field list, from which the record type is generated, and
 * declares the entry points that serialise and apply it.
 */
#pragma once
// GLIM053 "V.2017 Player: Conducteur musical": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// Integers sit on even offsets and longs on multiples of four, which leaves gaps: Texte1 ends at
// 63 and Entier1 starts at 64. The fields alone add up to 500 bytes, and the gaps bring the record
// to 512.
#define GLIM053_FIELDS(X) \
    X(Texte1, 0, Str<63>) \
    X(Entier1, 64, Integer) \
    X(Texte2, 66, Str<9>) \
    X(Entier2, 76, Integer) \
    X(Entier3, 78, Integer) \
    X(Texte3, 80, Str<14>) \
    X(Entier4, 94, Integer) \
    X(Entier5, 96, Integer) \
    X(Texte4, 98, Str<129>) \
    X(Long1, 228, Long) \
    X(Long2, 232, Long) \
    X(Long3, 236, Long) \
    X(Texte5, 240, Str<1>) \
    X(Long4, 244, Long) \
    X(Long5, 248, Long) \
    X(Long6, 252, Long) \
    X(Long7, 256, Long) \
    X(Entier6, 260, Integer) \
    X(Entier7, 262, Integer) \
    X(Texte6, 264, Str<6>) \
    X(Entier8, 270, Integer) \
    X(Entier9, 272, Integer) \
    X(Texte7, 274, Str<25>) \
    X(Long8, 300, Long) \
    X(Long9, 304, Long) \
    X(Texte8, 308, Str<8>) \
    X(Long10, 316, Long) \
    X(Long11, 320, Long) \
    X(Texte9, 324, Str<9>) \
    X(Long12, 336, Long) \
    X(Entier10, 340, Integer) \
    X(Texte10, 342, Str<1>) \
    X(Entier11, 344, Integer) \
    X(Texte11, 346, Str<165>)

TANDREL_RECORD(GLIM053Record, GLIM053_FIELDS, 512)

extern const Layout kGLIM053;

} // namespace codec

using codec::GLIM053Record;

std::string ConcateneGLIMx53();
bool GLIMx53Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
