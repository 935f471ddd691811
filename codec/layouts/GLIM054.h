#pragma once
// GLIM054 "V.2017 Player: Historique théorique morceau et artiste": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM054_FIELDS(X) \
    X(Texte, 0, Str<150>)

TANDREL_RECORD(GLIM054Record, GLIM054_FIELDS, 150)

extern const Layout kGLIM054;

} // namespace codec

using codec::GLIM054Record;

bool GLIMx54Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
