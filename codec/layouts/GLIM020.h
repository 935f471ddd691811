/*
 * Lays out the 302-byte record from one field list that also feeds the field table. Counts and
 * durations such as NbMorceaux are held as text; Nombre22 is the only binary number.
 */
#pragma once
// GLIM020 "Artistes": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// Notes inside this macro must use the block form, as a line comment would swallow the continued
// lines after it. An array fills its element width times its count: Liste33 takes 5 x 5 bytes, 239
// to 263.
#define GLIM020_FIELDS(X) \
    X(ArtisteId, 0, Str<5>) \
    X(Texte2, 5, Str<10>) \
    X(Texte3, 15, Str<30>) \
    X(IndicateurMorceaux, 45, Str<1>) \
    X(NbMorceaux, 46, Str<4>) \
    X(DureeCumulee, 50, Str<8>) \
    X(Texte7, 58, Str<1>) \
    X(Texte8, 59, Str<2>) \
    X(Texte9, 61, Str<2>) \
    X(Texte10, 63, Str<2>) \
    X(Texte11, 65, Str<80>) \
    X(Texte12, 145, Str<1>) \
    X(Texte13, 146, Str<30>) \
    X(Texte14, 176, Str<2>) \
    X(Texte15, 178, Str<1>) \
    X(Texte16, 179, Str<1>) \
    X(Texte17, 180, Str<1>) \
    X(Texte18, 181, Str<4>) \
    X(NbMorceauxHaut, 185, Str<1>) \
    X(Texte20, 186, Str<4>) \
    X(Texte21, 190, Str<1>) \
    X(Nombre22, 192, Integer) \
    X(Texte23, 194, Str<12>) \
    X(Texte24, 206, Str<10>) \
    X(Texte25, 216, Str<8>) \
    X(Texte26, 224, Str<2>) \
    X(Texte27, 226, Str<1>) \
    X(Texte28, 227, Str<5>) \
    X(Texte29, 232, Str<1>) \
    X(Texte30, 233, Str<2>) \
    X(Texte31, 235, Str<2>) \
    X(Texte32, 237, Str<2>) \
    X(Liste33, 239, Arr<Str<5>, 5>) /* 1 To 5 */ \
    X(Texte34, 264, Str<1>) \
    X(Liste35, 265, Arr<Str<1>, 5>) /* 1 To 5 */ \
    X(Liste36, 270, Arr<Str<1>, 5>) /* 1 To 5 */ \
    X(Liste37, 275, Arr<Str<5>, 5>) /* 1 To 5 */ \
    X(Texte38, 300, Str<1>)

// Byte 191 aligns Nombre22 and byte 301 rounds the size up to an even 302.
TANDREL_RECORD(GLIM020Record, GLIM020_FIELDS, 302)

extern const Layout kGLIM020;

} // namespace codec

using codec::GLIM020Record;

std::string ConcateneGLIMx20();
bool GLIMx20Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
