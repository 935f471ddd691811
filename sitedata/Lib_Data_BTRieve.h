#pragma once
// Module Lib_Data_BTRieve: the one Btrieve call wrapper. A caller sets the
// request (PbIBtrOp, PbSBtrCle, PbIBtrNoCle, PbIBtrNoFic), fills the file's
// record buffer for a write, calls BTRieve with them, its station and its
// own name, then reads PbIBtrS (and after a get the buffer and PbSBtrCle).
#include "sitedata/EtatOuvertureBTR.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The Btrieve request.
extern int16_t PbIBtrOp;
extern std::string PbSBtrCle;
extern int16_t PbIBtrNoCle;
extern int16_t PbIBtrNoFic;
extern int16_t PbIBtrS;

// The last six calls, entry 0 the newest.
extern std::array<std::string, 6> TraceAppelsBTR;
// A transaction is open.
extern bool PbBBtrTransaction;

// Operation codes the wrapper knows.
namespace btrop {
constexpr int16_t Ouvrir = 0;
constexpr int16_t Inserer = 2;
constexpr int16_t MettreAJour = 3;
constexpr int16_t Supprimer = 4;
constexpr int16_t LireEgal = 5;
constexpr int16_t LireSuivant = 6;
constexpr int16_t LirePrecedent = 7;
constexpr int16_t LireSuperieur = 8;
constexpr int16_t LireSupOuEgal = 9;
constexpr int16_t LireInferieur = 10;
constexpr int16_t LireInfOuEgal = 11;
// The number of the row last read or written, 4 bytes at the start of the
// record buffer; the file's data length stays that of its records.
constexpr int16_t LirePosition = 22;
constexpr int16_t DebutTransaction = 19;
constexpr int16_t FinTransaction = 20;
constexpr int16_t AnnulerTransaction = 21;
constexpr int16_t Arreter = 25;
constexpr int16_t DebutTransactionConcurrente = 1019;
} // namespace btrop

// One operation on one data file for one station. The status is left in
// PbIBtrS; the key is handed in and out. The seventh argument is accepted
// for the callers that pass it and has no effect.
void BTRieve(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, int32_t station,
             const std::string &appelant, int16_t drapeau = 0);

// The key check: pads a key shorter than the catalogue's key with blanks.
void BTrieveTestCle(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, const std::string &appelant);

// One call of the record manager on the file's record buffer.
int16_t BTRieve_Reel(int16_t noFic, int16_t op, BlocPosition &bloc, int32_t &lng, std::string &cle,
                     int16_t noCle);

// One call of the record manager on a given image; the key goes out as its
// bytes followed by a zero byte, in a buffer of at least 255 bytes, and comes
// back as long as it went. A file with no record buffer gets status 12, a
// key number outside -128 to 127 status 6, both without a call.
int16_t AppelBTR(int16_t op, BlocPosition &bloc, std::span<uint8_t> image, int32_t &lng, std::string &cle,
                 int16_t noCle);

// A number that changes whenever another connection or process commits to
// file `noFic` of `station` (station 0 as 1, as for a call); -1 when it cannot
// be told (the file not open or not read yet).
int64_t VersionAutresBTR(int16_t noFic, int16_t station);

// The last call's status belongs to a condition the wrapper tells by file,
// once when it starts and once when it ends (a full disk, a file holding part
// of an unfinished transaction over several files): a report would repeat it.
bool StatutDejaDitBTR();
// The last call's status belongs to such a condition told before that call:
// a caller's own line for it would repeat at every call while it lasts. When
// the call told it as news, a caller's line goes with it once.
bool StatutDitAvantBTR();

// For the program's one-second tick: tries to finish its transactions over
// several files that failed and are not undone yet (their undo met a full
// disk), so that they end once the disk takes writes without waiting for a
// call. Answers how many are left, -1 when not tried (a transaction of the
// program is open: its calls do it).
int FinirTransactionsEnAttenteBTR();

// Shifts the call trace and writes entry 0.
void TraceAppelBTR(const std::string &entree);
// "S:", the status in 5 digits and a blank.
std::string PrefixeStatutBTR(int16_t statut);
// Puts the status prefix on entry 0 unless it has one.
void MarquerTraceAppelBTR(int16_t statut);

// Seams: the record manager's entry point and the wait between retries
// (which holds the program: no event is processed during it).
namespace btrseam {
using FonctionAppel = int16_t (*)(uint16_t, void *, void *, uint32_t *, void *, uint8_t, int8_t);
using FonctionAttente = void (*)(int32_t ms);
using FonctionConversion = bool (*)();
using FonctionFinir = int (*)();
extern FonctionAppel Appel;
extern FonctionAttente Attente;
// Whether the last 85 came from a file waiting for its format carry-over.
extern FonctionConversion EnAttenteDeConversion;
// Whether the last 85 came from a file holding part of a transaction over
// several files that is not finished yet.
extern FonctionConversion RetenuPourMoitie;
// Whether the last 2 came from a data file whose content is damaged, not
// from a failing disk.
extern FonctionConversion Abime;
// Tries to finish this program's failed transactions; answers how many are
// left.
extern FonctionFinir FinirEnAttente;
void Defaut(); // puts them back
} // namespace btrseam
