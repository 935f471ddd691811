#pragma once
// GLIM023 "Piles de morceaux par sujet": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM023_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM023Record, GLIM023_FIELDS, 100)

extern const Layout kGLIM023;

} // namespace codec

using codec::GLIM023Record;

std::string ConcateneGLIMx23();
bool GLIMx23Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
