#pragma once
// GLIM065 "V 2021 Synchronisation de base: Entête": the change headers, one
// file per base. Queue files never travel: no serialiser, no applier.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM065_FIELDS(X) \
    X(Status, 0, Str<2>) \
    X(YYYYMMDD, 2, Str<8>) \
    X(HH, 10, Str<2>) \
    X(MM, 12, Str<2>) \
    X(SS, 14, Str<2>) \
    X(NN, 16, Str<2>) \
    X(GUID, 18, Str<36>) \
    X(Reserve, 54, Str<4>) \
    X(Data, 58, Str<442>)

TANDREL_RECORD(GLIM065Record, GLIM065_FIELDS, 500)

extern const Layout kGLIM065;

} // namespace codec

using codec::GLIM065Record;
