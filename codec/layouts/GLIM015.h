#pragma once
// GLIM015 "Publicité: Système Tiers: Produits": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM015_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM015Record, GLIM015_FIELDS, 100)

extern const Layout kGLIM015;

} // namespace codec

using codec::GLIM015Record;

std::string ConcateneGLIMx15();
bool GLIMx15Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
