#pragma once
// Target apply: the worker that rebuilds the messages waiting in the
// reception queue and applies each remote transaction whole.
//
// The received journal grids are the transaction buffer. A transaction is
// open per (sender, GUID, grid, sheet), so the nested brackets of one change
// (other sheets) and the brackets of other senders never meet:
// - a begin opens its key; a begin for a key already open first drops that
//   key's rows (the source starts again);
// - a data or delete row is journalled under its open key, or, with no open
//   key, journalled apart as stray (never applied) with one "Warning:";
// - an abort drops its own key's rows;
// - an end applies its key's rows in order of arrival when "<NbMessages:n>"
//   (when present) matches the rows that arrived, answers the begin with
//   "Traitement commencé", and answers "Traitement terminé" with the end's
//   "<Ref:" once every row was written; otherwise it answers no end, drops
//   the key's rows and logs "Err:", so that the source sends it again.
// The rows of one end are written inside one record-manager transaction and
// answered only once it committed (every file synced); a row not written or
// a failed commit rolls it back, so each data file holds all or none of them.
// The sound files a song delete names are deleted only after the commit.
// Every message's header is checked before it is journalled; a message that
// fails is skipped with an "Err:" line and counts as arrived.
// What hears nothing of its change (its sender and GUID, any bracket) for
// longer than the longest wait between two tries of a source (the options'
// maximum) is forgotten at the end of a pass: an open transaction, the
// journal rows of none (strays, ends, aborts) and the texts of an ended one,
// with one "Warning:" line per sender. The source's next try sends the change
// whole again; junk from an admitted sender stays no longer than that wait.
// A pass gives the event loop a turn every 100 ms; a stop ends it between
// messages (what is left waits for the source's retry). The scheduler starts
// a pass once the quiet time after the last datagram whose header it takes
// has gone by, and at the latest a few seconds after the oldest one waiting.
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// One tick of Timer_03_Cible_DataArrival.
void Timer_03_Cible_DataArrival_Timer();

// Why target apply would refuse the header of a received text; "" when it
// takes it (a text too short for its header is refused).
std::string RefusEntete(const std::string &texte);

// The pass gives the event loop a turn at least this often, so that link
// tests are answered and datagrams read during a long apply.
constexpr int64_t IntervalleEvenementsCibleMs = 100;

// What target apply keeps in memory is bounded whatever arrives:
// - the journal rows of no open transaction (strays, ends, aborts), never
//   applied: the newest LignesEgareesGardeesMax, the oldest tenth giving way
//   at once;
// - what one sender's open transactions hold in the journal (each row its
//   text and 512 bytes): a change that would go beyond is refused whole
//   with an "Err:" line and applies nothing, so that its source sends it
//   again;
// - the texts of ended transactions: the TermineesGardeesMax newest.
constexpr int LignesEgareesGardeesMax = 1000;
constexpr int64_t PoidsOuvertParExpediteurMax = 32 * 1024 * 1024;
constexpr size_t TermineesGardeesMax = 10000;

// The open transactions, forgotten (a new run).
void OublierTransactionsCible();
size_t NbTransactionsOuvertes();
size_t NbTermineesGardees();

} // namespace engine
