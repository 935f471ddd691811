#pragma once
// GLIM026 "Table des morceaux pour le magnétophone": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM026_FIELDS(X) \
    X(Texte1, 0, Str<113>) \
    X(Nombre2, 116, Long) \
    X(Texte3, 120, Str<33>)

TANDREL_RECORD(GLIM026Record, GLIM026_FIELDS, 156)

extern const Layout kGLIM026;

} // namespace codec

using codec::GLIM026Record;

std::string ConcateneGLIMx26();
bool GLIMx26Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
