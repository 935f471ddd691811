#pragma once
// GLIM029 "Morceaux (Clés complémentaires)": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM029_FIELDS(X) \
    X(Texte, 0, Str<100>)

TANDREL_RECORD(GLIM029Record, GLIM029_FIELDS, 100)

extern const Layout kGLIM029;

} // namespace codec

using codec::GLIM029Record;

std::string ConcateneGLIMx29();
bool GLIMx29Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
