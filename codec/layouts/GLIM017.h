/*
 * Lays out the 1012-byte record from one field list, which also feeds the field table, so a change
 * of order or width here reaches the structure and the text together.
 */
#pragma once
// GLIM017 "V 3.4 Planification": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// The number in most names is the field's place in the list; IdTiers1 to IdTiers3 are the 23rd to
// 25th. Gaps come from alignment: Nombre17 ends at 350 but Nombre18, a Long, starts at 352.
#define GLIM017_FIELDS(X) \
    X(ClePlan, 0, Str<100>) \
    X(Nombre2, 100, Integer) \
    X(Nombre3, 102, Integer) \
    X(Texte4, 104, Str<40>) \
    X(Nombre5, 144, Long) \
    X(Texte6, 148, Str<76>) \
    X(Nombre7, 224, Integer) \
    X(Texte8, 226, Str<89>) \
    X(Nombre9, 316, Integer) \
    X(Nombre10, 318, Integer) \
    X(Nombre11, 320, Integer) \
    X(Texte12, 322, Str<5>) \
    X(Nombre13, 328, Integer) \
    X(Nombre14, 330, Integer) \
    X(Texte15, 332, Str<12>) \
    X(Nombre16, 344, Long) \
    X(Nombre17, 348, Integer) \
    X(Nombre18, 352, Long) \
    X(Nombre19, 356, Long) \
    X(Nombre20, 360, Integer) \
    X(Nombre21, 362, Integer) \
    X(Nombre22, 364, Integer) \
    X(IdTiers1, 368, Long) \
    X(IdTiers2, 372, Long) \
    X(IdTiers3, 376, Long) \
    X(Texte26, 380, Str<1>) \
    X(Nombre27, 384, Long) \
    X(Texte28, 388, Str<4>) \
    X(Nombre29, 392, Integer) \
    X(Texte30, 394, Str<2>) \
    X(Nombre31, 396, Long) \
    X(Texte32, 400, Str<40>) \
    X(Nombre33, 440, Long) \
    X(Texte34, 444, Str<315>) \
    X(Nombre35, 760, Long) \
    X(Nombre36, 764, Long) \
    X(Nombre37, 768, Long) \
    X(Nombre38, 772, Long) \
    X(Nombre39, 776, Long) \
    X(Nombre40, 780, Integer) \
    X(Nombre41, 782, Integer) \
    X(Nombre42, 784, Integer) \
    X(Nombre43, 786, Integer) \
    X(Nombre44, 788, Integer) \
    X(Texte45, 790, Str<220>)

// The fields fill 1000 bytes; alignment gaps and 2 bytes at the end add 12.
TANDREL_RECORD(GLIM017Record, GLIM017_FIELDS, 1012)

extern const Layout kGLIM017;

} // namespace codec

using codec::GLIM017Record;

std::string ConcateneGLIMx17();
bool GLIMx17Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
