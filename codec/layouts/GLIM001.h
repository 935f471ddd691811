#pragma once
// GLIM001 "Commerciaux": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM001_FIELDS(X) \
    X(Texte, 0, Str<300>)

TANDREL_RECORD(GLIM001Record, GLIM001_FIELDS, 300)

extern const Layout kGLIM001;

} // namespace codec

using codec::GLIM001Record;

std::string ConcateneGLIMx01();
bool GLIMx01Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
