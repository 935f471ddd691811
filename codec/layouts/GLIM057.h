#pragma once
// GLIM057 "V.2017 Player: Conducteur musical réel": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM057_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM057Record, GLIM057_FIELDS, 100)

extern const Layout kGLIM057;

} // namespace codec

using codec::GLIM057Record;

std::string ConcateneGLIMx57();
bool GLIMx57Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
