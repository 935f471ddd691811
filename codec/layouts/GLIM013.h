#pragma once
// GLIM013 "Publicité: Système Tiers: Spots": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM013_FIELDS(X) \
    X(Texte1, 0, Str<64>) \
    X(Entier1, 64, Integer) \
    X(Entier2, 66, Integer) \
    X(Texte2, 68, Str<232>)

TANDREL_RECORD(GLIM013Record, GLIM013_FIELDS, 300)

extern const Layout kGLIM013;

} // namespace codec

using codec::GLIM013Record;

std::string ConcateneGLIMx13(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible);
bool GLIMx13Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
