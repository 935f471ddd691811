#pragma once
// The open state of the data files, written by the opening and closing of
// the set and read by every Btrieve call. Station index = station - 1.
#include "sitedata/CatalogueBTR.h"

#include <array>
#include <cstdint>
#include <string>

constexpr size_t LngBlocPositionBTR = 128;
using BlocPosition = std::array<char, LngBlocPositionBTR>;

// A fresh block: 128 blanks.
BlocPosition BlocPositionVide();

// Full path of the file for a station: [file][station index].
extern std::array<std::array<std::string, NbStationsBTR>, NbFichiersBTR> PbSBtrChemin;
// The file is open for the station: [station index][file].
extern std::array<std::array<bool, NbFichiersBTR>, NbStationsBTR> PbBBtrOuvert;
// The pair's failure was reported: calls on it are refused without a new
// report while it stays closed: [station index][file].
extern std::array<std::array<bool, NbFichiersBTR>, NbStationsBTR> PbBBtrSignale;
// The record manager's position block of each pair: [station index][file].
extern std::array<std::array<BlocPosition, NbFichiersBTR>, NbStationsBTR> BlocPositionBTR;
// The data-buffer length of each file, shared by its stations.
extern std::array<int16_t, NbFichiersBTR> PbIBtrLongueur;
