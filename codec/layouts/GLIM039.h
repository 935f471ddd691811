/*
 * Declares a record whose first eight characters have the same two fields as the GLIM038 key.
 */
#pragma once
// GLIM039 "V 3.4 Tools FTP: Détail des imports/exports": one file per base.
#include "codec/RecordLayout.h"

namespace codec {

#define GLIM039_FIELDS(X) \
    X(IdFTP1, 0, Str<2>) \
    X(IdFTP2, 2, Str<6>) \
    X(Texte3, 8, Str<60>) \
    X(Texte4, 68, Str<8>) \
    X(Texte5, 76, Str<6>) \
    X(Nombre6, 84, Long) \
    X(Texte7, 88, Str<8>) \
    X(Texte8, 96, Str<6>) \
    X(Nombre9, 104, Long) \
    X(Texte10, 108, Str<1>) \
    X(Nombre11, 110, Integer) \
    X(Texte12, 112, Str<60>) \
    X(Texte13, 172, Str<8>) \
    X(Texte14, 180, Str<125>)

// Texte14 ends at 305 and the size is rounded up to 308 for the Longs. StoredLength is 300, the
// fields without filler.
TANDREL_RECORD(GLIM039Record, GLIM039_FIELDS, 308)

extern const Layout kGLIM039;

} // namespace codec

using codec::GLIM039Record;

std::string ConcateneGLIMx39();
bool GLIMx39Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle);
