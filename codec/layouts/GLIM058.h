#pragma once
// GLIM058 "V.2017 Player: Historique réel morceau et artiste": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM058_FIELDS(X) \
    X(Texte, 0, Str<150>)

TANDREL_RECORD(GLIM058Record, GLIM058_FIELDS, 150)

extern const Layout kGLIM058;

} // namespace codec

using codec::GLIM058Record;

std::string ConcateneGLIMx58();
bool GLIMx58Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
