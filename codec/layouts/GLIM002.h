#pragma once
// GLIM002 "Secteurs d'activité": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM002_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM002Record, GLIM002_FIELDS, 100)

extern const Layout kGLIM002;

} // namespace codec

using codec::GLIM002Record;

std::string ConcateneGLIMx02();
bool GLIMx02Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
