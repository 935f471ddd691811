#pragma once
// Opening and closing the data files for the stations of the base. Every
// pair of file and station is opened on its own with its own position
// block, the per-base files included. Closing is the record manager's stop,
// which ends the whole session: only the whole set is ever closed.
// The whole-set open logs how many of its data files opened ("Opened: n of
// m", a per-base file counted once); a pair the record manager refused is
// reported once, then tried again at the link-test rhythm until it opens.
#include <array>
#include <cstdint>
#include <string>

// The set the program opens, in the order of opening; closed in reverse.
inline constexpr std::array<int16_t, 49> FichiersOuvertsBTR{
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26,
    27, 28, 29, 30, 31, 32, 35, 36, 38, 39, 43, 44, 45, 47, 48, 49, 53, 54, 56, 57, 58, 65, 66, 67};

// The whole set is open.
extern bool PbBFichiersOuverts;

// Methods of the main window (Frm_Main). noFic -1: the whole set.
void PervasiveOuvertureFichiers(int16_t noStationInf, int16_t noStationSup, int16_t noFic);
void PervasiveFermetureFichiers(int16_t noStationInf, int16_t noStationSup, int16_t noFic);

// Tries again, quietly, every pair whose open the record manager refused at
// the last whole-set open (a full disk, a file held by another program);
// one line for each that opens. Answers how many opened. Nothing while the
// set is closed or the program closing.
int RouvrirFichiersEnEchecBTR();

// One file for each station of the range (module Lib_Data_BTRieve).
void FichierPervasiveOuvrir(int16_t premiere, int16_t derniere, int16_t noFic, int16_t mode);
void FichierPervasiveFermer(int16_t premiere, int16_t derniere, int16_t noFic);

// One file and one station (modules Lib_Data_BTRieve_3_Ouverture and
// Lib_Data_BTRieve_4_Fermeture). The status is left in PbIBtrS.
bool OuvertureFichierBTrieve(int16_t noFic, std::string chemin, int32_t lng, int32_t station, int16_t mode);
bool FermetureFichierBTrieve(int16_t noFic, const std::string &chemin, int32_t lng, int32_t station);

// The paths opened so far, each followed by "::" (read by tests).
const std::string &CacheCheminsExistantsBTR();
