#pragma once
// GLIM016 "Publicité: Système Tiers: Clients": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM016_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM016Record, GLIM016_FIELDS, 100)

extern const Layout kGLIM016;

} // namespace codec

using codec::GLIM016Record;

std::string ConcateneGLIMx16();
bool GLIMx16Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
