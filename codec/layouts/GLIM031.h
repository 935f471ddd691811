#pragma once
// GLIM031 "Pointeurs de start, stop, loop, ...": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM031_FIELDS(X) \
    X(Texte, 0, Str<50>)

TANDREL_RECORD(GLIM031Record, GLIM031_FIELDS, 50)

extern const Layout kGLIM031;

} // namespace codec

using codec::GLIM031Record;

std::string ConcateneGLIMx31();
bool GLIMx31Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
