#pragma once
// GLIM036 "V 3.4 Sponsors des émissions": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM036_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM036Record, GLIM036_FIELDS, 100)

extern const Layout kGLIM036;

} // namespace codec

using codec::GLIM036Record;

std::string ConcateneGLIMx36();
bool GLIMx36Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
