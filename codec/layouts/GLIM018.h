#pragma once
// GLIM018 "V.2016 Log Diffusion Pub": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM018_FIELDS(X) \
    X(Texte1, 0, Str<95>) \
    X(Long1, 96, Long) \
    X(Long2, 100, Long) \
    X(Long3, 104, Long) \
    X(Long4, 108, Long) \
    X(Long5, 112, Long) \
    X(Texte2, 116, Str<135>)

TANDREL_RECORD(GLIM018Record, GLIM018_FIELDS, 252)

extern const Layout kGLIM018;

} // namespace codec

using codec::GLIM018Record;

std::string ConcateneGLIMx18();
bool GLIMx18Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
