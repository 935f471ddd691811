#pragma once
// GLIM048 "V 3.4 Table des titres": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM048_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM048Record, GLIM048_FIELDS, 100)

extern const Layout kGLIM048;

} // namespace codec

using codec::GLIM048Record;

std::string ConcateneGLIMx48();
bool GLIMx48Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
