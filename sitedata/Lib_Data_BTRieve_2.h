#pragma once
// Module Lib_Data_BTRieve_2: the framed report of a Btrieve status nobody
// expected, written to the technical log only.
#include <cstdint>
#include <string>

// The status text, " |Last BTrieve call: ", trace entry 0 and a line feed.
std::string ErreurBTrieveLibelle(int16_t statut, const std::string &texte);

// Reports the status in PbIBtrS. texte: the key of the failed call, or the
// path of a file that did not open. The caller's name is already in the call
// trace and is not repeated. sansListe leaves out the call listing and the
// restore advice; the last switch has no effect.
void ErreurBTrieve(int16_t noFic, const std::string &texte, const std::string &appelant, bool sansListe = false,
                   bool inutilise = false);
