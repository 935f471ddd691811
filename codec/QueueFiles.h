#pragma once
// The queue files of a base: change headers (GLIM065), detail rows (GLIM066)
// and change history (GLIM067), as the engine and the suite's other programs
// share them. One copy per base: every call goes to station 1.
//
// Status bands of GLIM065 and GLIM066 (the first two characters of key 0):
// "00" to "39" pending, "40" to "79" the pending status + 40 (expanded, or
// being sent), "80" and above done.
//
// A key range is read with get greater or equal from its lower bound (a
// fixed part followed by code 0 bytes) and ends at the first key above its
// upper bound (a fixed part followed by code 255 bytes), bytes compared as
// unsigned codes: Windows-1252 letters such as "é" (0xE9) sort below 0xFF.
#include "codec/RecordLayout.h"
#include "codec/layouts/GLIM065.h"
#include "codec/layouts/GLIM066.h"
#include "codec/layouts/GLIM067.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace codec {

constexpr int16_t NoFicEntetes = 65;      // GLIM065
constexpr int16_t NoFicDetails = 66;      // GLIM066
constexpr int16_t NoFicHistoriques = 67;  // GLIM067
constexpr int16_t StationFilesAttente = 1; // the queue files exist once per base

// Key lengths (one segment each).
constexpr size_t LngCle065_0 = 18; // Status YYYYMMDD HH MM SS NN
constexpr size_t LngCle065_1 = 36; // GUID
constexpr size_t LngCle066_0 = 24; // Status .. NN NoTandrel NoStationSource NoStationCible
constexpr size_t LngCle066_1 = 42; // GUID and the three copies
constexpr size_t LngCle067_0 = 42; // GUID NoOrdre
constexpr size_t LngGUID = 36;

// Field text: left-aligned, blank-filled, cut to the width.
template <size_t N>
void Poser(Str<N> &field, const std::string &text)
{
    for (size_t i = 0; i < N; ++i)
        field.c[i] = i < text.size() ? text[i] : ' ';
}
// The field's text without its leading and trailing blanks.
std::string TexteLu(const char *c, size_t n);
template <size_t N>
std::string Lu(const Str<N> &field)
{
    return TexteLu(field.c, N);
}

// Statuses.
enum class BandeStatut { Attente, EnCours, Termine, Invalide };
// The band of a status; anything but two digits is Invalide.
BandeStatut Bande(const std::string &status);
// "05" -> "45": the pending status of an expanded header or a row being sent.
// Answers the status unchanged when it is not pending.
std::string StatutEnCours(const std::string &status);
// "45" -> "05": back to pending (start-up). Unchanged when not in progress.
std::string StatutEnAttente(const std::string &status);
inline const std::string StatutTermine = "80";

// The keys of a record, as the record manager builds them.
std::string Cle0(const GLIM065Record &r);
std::string Cle1(const GLIM065Record &r);
std::string Cle0(const GLIM066Record &r);
std::string Cle1(const GLIM066Record &r);
std::string Cle0(const GLIM067Record &r);

// A GUID as it stands in a key: trimmed, then blank-filled to 36 characters
// as the field stores it.
std::string GUIDDeCle(const std::string &guid);

struct PlageCles {
    std::string Inf; // get greater or equal from here
    std::string Sup; // the last key of the range
    // The key sorts after the upper bound (codes compared one by one).
    bool Depasse(const std::string &key) const;
    bool Contient(const std::string &key) const;
};
// Lower bound: debut then code 0 bytes; upper: fin then code 255 bytes; both
// cut or filled to the key's length.
PlageCles Plage(const std::string &debut, const std::string &fin, size_t lngCle);

// The ranges the engine reads.
PlageCles PlageEntetesDuStatut(const std::string &status);  // GLIM065 key 0
PlageCles PlageEntetesEnAttente();                          // GLIM065 key 0, "00" to "39"
PlageCles PlageEntetesDesStatuts(const std::string &de, const std::string &a); // GLIM065 key 0
PlageCles PlageEnteteDuGUID(const std::string &guid);       // GLIM065 key 1
PlageCles PlageDetailsDesStatuts(const std::string &de, const std::string &a); // GLIM066 key 0
PlageCles PlageDetailsDuGUID(const std::string &guid);      // GLIM066 key 1
PlageCles PlageHistoriquesDuGUID(const std::string &guid);  // GLIM067 key 0

// Walks a key range of a queue file: get greater or equal from the lower
// bound, then get next; the file's record buffer holds each row when
// `ligne` is called with its key. Ends at status 9, at the first key above
// the upper bound, when `ligne` answers false, or at any other status (the
// Btrieve wrapper has reported it). Answers the number of rows seen; with
// `statut`, the status it ended on (0 at the bound or when `ligne` ended
// it), so that a caller can tell a read error from the end of the range.
int ParcourirPlage(int16_t noFic, int16_t noCle, const PlageCles &plage, const std::string &appelant,
                   const std::function<bool(const std::string &cle)> &ligne, int16_t *statut = nullptr);

// The record manager's number of the row a queue file's last read or write
// stands on (get position): rows are numbered as they are inserted and a
// rewrite keeps the number, so it orders the rows by their entry into the
// queue. The file's record buffer is kept. 0 when it cannot be read.
uint32_t NumeroLigne(int16_t noFic, const std::string &appelant);

// The record buffers of the queue files, typed.
GLIM065Record LireBuffer065();
GLIM066Record LireBuffer066();
GLIM067Record LireBuffer067();
void EcrireBuffer065(const GLIM065Record &r);
void EcrireBuffer066(const GLIM066Record &r);
void EcrireBuffer067(const GLIM067Record &r);

// Tags of the tagged texts (read with ExtraireBalise).
namespace balise {
// A header's text (GLIM065.Data, carried into GLIM066.Data).
inline const std::string NoStation = "<NoStation:";
inline const std::string OP = "<OP:";
inline const std::string Context = "<Context:";
inline const std::string SubContext = "<SubContext:";
inline const std::string Appli = "<Appli:";
inline const std::string Stations = "<Stations:";
inline const std::string Do = "<Do:";
inline const std::string SongsId = "<SongsId:";
inline const std::string DLsId = "<DLsId:";
inline const std::string Date = "<Date:";
inline const std::string HeureInf = "<HeureInf:";
inline const std::string HeureSup = "<HeureSup:";
// A history row's text (GLIM067.Data).
inline const std::string NoFic = "<NoFic:";
inline const std::string Cle = "<Cle:";
inline const std::string Timing = "<Timing:";
} // namespace balise

// The identifier tag of a sub-context: "<SongId:" for "SongId".
std::string BaliseIdentifiant(const std::string &subContext);

// Stations (1 to 20) that a "<Stations:" mask flags: character k for station
// k, any digit but "0" flags it. A blank mask stands for the "<NoStation:"
// station alone (none when that is outside 1 to 20).
std::vector<int16_t> StationsMarquees(const std::string &masque, int16_t noStation);

// The "<Do:" value asks for a send: blank or exactly "Tandrel".
bool ActionEnvoi(const std::string &valeurDo);

// The wake-up datagram that programs of the suite send after writing headers.
inline const std::string TexteReveil = "Check GLIMx65";
bool ContientReveil(const std::string &texte);

} // namespace codec
