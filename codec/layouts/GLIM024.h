#pragma once
// GLIM024 "Piles de morceaux par catégorie": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM024_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM024Record, GLIM024_FIELDS, 100)

extern const Layout kGLIM024;

} // namespace codec

using codec::GLIM024Record;

std::string ConcateneGLIMx24();
bool GLIMx24Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
