#pragma once
// Module Lib_Tandrel: the record codec's procedures under the program's names.
#include "codec/FieldCodec.h"
#include "codec/Tableur.h"
#include "codec/TranspoStation.h"
#include "codec/layouts/TousLesFichiers.h"

#include <cstdint>
#include <optional>
#include <string>

using codec::ConcateneBool;
using codec::ConcateneByte;
using codec::ConcateneCheckCodesASCII;
using codec::ConcateneInteger;
using codec::ConcateneLong;
using codec::TranspoStation;

// The 47-character message header: grid, sheet, target station, file
// ("---" when negative), operation, GUID (36 characters, "0"-padded).
std::string Concatene_Entete(int16_t NoTab, int16_t NoSheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                             const std::string &GUID);

// Deletes every row of file NoFic of a station whose key NoCle lies between
// the two bounds (padded with code 0 and code 255 to the key's length).
// Answers false when a step failed (the rows deleted before stay deleted).
bool GLIMxxxDelete(int16_t NoStation, const std::string &CleInf, const std::string &CleSup, int32_t LngCle,
                   int16_t NoCle, int16_t NoFic, const std::string &SubAppelant);

// Deletes the sound files of the GLIM026 row of a sound identifier on a
// station: the regular files of its sound folder whose name begins with the
// identifier. Answers false when the order was refused or a deletion failed.
bool GLIMxxxDeleteSoundFiles(int16_t NoStation, const std::string &Cle);

// Its two halves, for a caller that deletes the row in a transaction of the
// record manager: the files are named while the row is there and deleted
// once its delete has committed (a file delete cannot be rolled back).
struct FichiersSon {
    std::string Dossier; // the sound folder, ending with a backslash
    std::string Cle;     // the sound identifier that begins their names
};
// Answers false when the order was refused or the row could not be read;
// leaves `fichiers` empty when the station has no such row.
bool NommerFichiersSon(int16_t NoStation, const std::string &Cle, std::optional<FichiersSon> &fichiers);
// Answers false when a deletion failed.
bool SupprimerFichiersSon(const FichiersSon &fichiers);

// Nature number of a sound code (its first three characters).
int16_t NatureMorceau(const std::string &Code);
