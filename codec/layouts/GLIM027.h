#pragma once
// GLIM027 "Conducteur publicité": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM027_FIELDS(X) \
    X(Texte, 0, Str<50>)

TANDREL_RECORD(GLIM027Record, GLIM027_FIELDS, 50)

extern const Layout kGLIM027;

} // namespace codec

using codec::GLIM027Record;

std::string ConcateneGLIMx27();
bool GLIMx27Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
