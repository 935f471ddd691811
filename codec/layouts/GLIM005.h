/*
 * Lays out the 156-byte record; the field list also feeds the field table, so order and offsets
 * are set once.
 */
#pragma once
// GLIM005 "Entêtes des contrats": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

// TexteStations is looked up by name when the flags are renumbered, so renaming it here means
// changing that lookup too.
#define GLIM005_FIELDS(X) \
    X(Texte1, 0, Str<88>) \
    X(Entier1, 88, Integer) \
    X(Entier2, 90, Integer) \
    X(TexteStations, 92, Str<21>) \
    X(Long1, 116, Long) \
    X(Texte2, 120, Str<11>) \
    X(Long2, 132, Long) \
    X(Texte3, 136, Str<18>)

TANDREL_RECORD(GLIM005Record, GLIM005_FIELDS, 156)

extern const Layout kGLIM005;

} // namespace codec

using codec::GLIM005Record;

std::string ConcateneGLIMx05(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible);
bool GLIMx05Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
