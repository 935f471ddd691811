#pragma once
// GLIM012 "Publicité: Système Tiers: Campagnes": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM012_FIELDS(X) \
    X(Texte, 0, Str<300>)

TANDREL_RECORD(GLIM012Record, GLIM012_FIELDS, 300)

extern const Layout kGLIM012;

} // namespace codec

using codec::GLIM012Record;

std::string ConcateneGLIMx12();
bool GLIMx12Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
