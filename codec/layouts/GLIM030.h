#pragma once
// GLIM030 "Squelette des horloges": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM030_FIELDS(X) \
    X(CleHorloge, 0, Str<8>) \
    X(Nombre2, 8, Integer) \
    X(Texte3, 10, Str<236>) \
    X(Nombre4, 246, Integer) \
    X(Nombre5, 248, Integer)

TANDREL_RECORD(GLIM030Record, GLIM030_FIELDS, 250)

extern const Layout kGLIM030;

} // namespace codec

using codec::GLIM030Record;

std::string ConcateneGLIMx30();
bool GLIMx30Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
