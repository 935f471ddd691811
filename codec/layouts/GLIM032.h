#pragma once
// GLIM032 "Renseignements complémentaires sur les morceaux": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM032_FIELDS(X) \
    X(Texte, 0, Str<250>)

TANDREL_RECORD(GLIM032Record, GLIM032_FIELDS, 250)

extern const Layout kGLIM032;

} // namespace codec

using codec::GLIM032Record;

std::string ConcateneGLIMx32();
bool GLIMx32Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
