#pragma once
// GLIM014 "Publicité: Système Tiers: Messages": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM014_FIELDS(X) \
    X(Texte1, 0, Str<128>) \
    X(Entier1, 128, Integer) \
    X(Texte2, 130, Str<170>)

TANDREL_RECORD(GLIM014Record, GLIM014_FIELDS, 300)

extern const Layout kGLIM014;

} // namespace codec

using codec::GLIM014Record;

std::string ConcateneGLIMx14();
bool GLIMx14Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
