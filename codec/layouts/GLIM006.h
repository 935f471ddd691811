/*
 * Lays out the 404-byte record; its field list serves both the structure and the field table.
 */
#pragma once
// GLIM006 "Entêtes des spots": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// Offsets follow natural alignment: Texte2 ends at 93, so Entier3 starts at 94, and Texte7 ends at
// 333, so Long1 starts at 336. These 4 unused bytes separate 404 in memory from 400 stored.
#define GLIM006_FIELDS(X) \
    X(Texte1, 0, Str<88>) \
    X(Entier1, 88, Integer) \
    X(Entier2, 90, Integer) \
    X(Texte2, 92, Str<1>) \
    X(Entier3, 94, Integer) \
    X(Texte3, 96, Str<200>) \
    X(Entier4, 296, Integer) \
    X(Entier5, 298, Integer) \
    X(Texte4, 300, Str<8>) \
    X(Entier6, 308, Integer) \
    X(Entier7, 310, Integer) \
    X(Texte5, 312, Str<12>) \
    X(Single1, 324, Single) \
    X(Texte6, 328, Str<2>) \
    X(Entier8, 330, Integer) \
    X(Texte7, 332, Str<1>) \
    X(Long1, 336, Long) \
    X(Single2, 340, Single) \
    X(Texte8, 344, Str<24>) \
    X(Long2, 368, Long) \
    X(Texte9, 372, Str<32>)

TANDREL_RECORD(GLIM006Record, GLIM006_FIELDS, 404)

extern const Layout kGLIM006;

} // namespace codec

using codec::GLIM006Record;

std::string ConcateneGLIMx06();
bool GLIMx06Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
