#pragma once
// GLIM066 "V 2021 Synchronisation de base: Détail": the detail rows (one per
// change, target link and station pair), one file per base. Never travels.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM066_FIELDS(X) \
    X(Status, 0, Str<2>) \
    X(YYYYMMDD, 2, Str<8>) \
    X(HH, 10, Str<2>) \
    X(MM, 12, Str<2>) \
    X(SS, 14, Str<2>) \
    X(NN, 16, Str<2>) \
    X(NoTandrel, 18, Str<2>) \
    X(NoStationSource, 20, Str<2>) \
    X(NoStationCible, 22, Str<2>) \
    X(GUID, 24, Str<36>) \
    X(NoTandrelCle1, 60, Str<2>) \
    X(NoStationSourceCle1, 62, Str<2>) \
    X(NoStationCibleCle1, 64, Str<2>) \
    X(Reserve, 66, Str<4>) \
    X(Data, 70, Str<430>)

TANDREL_RECORD(GLIM066Record, GLIM066_FIELDS, 500)

extern const Layout kGLIM066;

} // namespace codec

using codec::GLIM066Record;
