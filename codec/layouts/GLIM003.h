/*
 * Lays out the 904-byte record from one field list, which the field table also uses.
 */
#pragma once
// GLIM003 "Clients": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

// Texte1 ends at 737; Long1 starts at 740 to stay 4-byte aligned.
#define GLIM003_FIELDS(X) \
    X(Texte1, 0, Str<737>) \
    X(Long1, 740, Long) \
    X(Texte2, 744, Str<159>)

TANDREL_RECORD(GLIM003Record, GLIM003_FIELDS, 904)

extern const Layout kGLIM003;

} // namespace codec

using codec::GLIM003Record;

std::string ConcateneGLIMx03();
bool GLIMx03Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
