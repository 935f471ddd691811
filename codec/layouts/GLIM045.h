#pragma once
// GLIM045 "V 3.4 Podcast: Images des Emissions ou des Articles": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM045_FIELDS(X) \
    X(Texte1, 0, Str<2881>) \
    X(Entier1, 2882, Integer) \
    X(Entier2, 2884, Integer) \
    X(Entier3, 2886, Integer) \
    X(Entier4, 2888, Integer) \
    X(Texte2, 2890, Str<1>) \
    X(Long1, 2892, Long) \
    X(Long2, 2896, Long) \
    X(Texte3, 2900, Str<1102>)

TANDREL_RECORD(GLIM045Record, GLIM045_FIELDS, 4004)

extern const Layout kGLIM045;

} // namespace codec

using codec::GLIM045Record;

std::string ConcateneGLIMx45();
bool GLIMx45Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
