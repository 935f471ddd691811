#pragma once
// GLIM025 "Priorités": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM025_FIELDS(X) \
    X(Texte, 0, Str<250>)

TANDREL_RECORD(GLIM025Record, GLIM025_FIELDS, 250)

extern const Layout kGLIM025;

} // namespace codec

using codec::GLIM025Record;

std::string ConcateneGLIMx25();
bool GLIMx25Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
