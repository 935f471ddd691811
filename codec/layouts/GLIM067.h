#pragma once
// GLIM067 "V 2021 Synchronisation de base: Historiques": the rows a change
// touched, written beside its header; one file per base. Never travels.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM067_FIELDS(X) \
    X(GUID, 0, Str<36>) \
    X(NoOrdre, 36, Str<6>) \
    X(Data, 42, Str<158>)

TANDREL_RECORD(GLIM067Record, GLIM067_FIELDS, 200)

extern const Layout kGLIM067;

} // namespace codec

using codec::GLIM067Record;
