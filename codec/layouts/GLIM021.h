#pragma once
// GLIM021 "Voix, Groupe, Sonorité, Catégorie, ...": one file per station.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM021_FIELDS(X) \
    X(Texte, 0, Str<980>)

TANDREL_RECORD(GLIM021Record, GLIM021_FIELDS, 980)

extern const Layout kGLIM021;

} // namespace codec

using codec::GLIM021Record;

std::string ConcateneGLIMx21(int16_t NoTandrel, int16_t NoStationSource, int16_t NoStationCible);
bool GLIMx21Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
