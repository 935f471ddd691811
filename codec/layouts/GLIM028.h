#pragma once
// GLIM028 "Evénements musicaux réellement diffusés": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM028_FIELDS(X) \
    X(Texte, 0, Str<150>)

TANDREL_RECORD(GLIM028Record, GLIM028_FIELDS, 150)

extern const Layout kGLIM028;

} // namespace codec

using codec::GLIM028Record;

bool GLIMx28Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
