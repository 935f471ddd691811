#pragma once
// GLIM047 "V 3.4 Historique de Diffusion: Codes et Libellés": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM047_FIELDS(X) \
    X(Texte1, 0, Str<13>) \
    X(Entier1, 14, Integer) \
    X(Texte2, 16, Str<4067>)

TANDREL_RECORD(GLIM047Record, GLIM047_FIELDS, 4084)

extern const Layout kGLIM047;

} // namespace codec

using codec::GLIM047Record;

std::string ConcateneGLIMx47();
bool GLIMx47Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
