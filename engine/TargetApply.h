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
// Every message's header is checked before it is journalled; a message that
// fails is skipped with an "Err:" line and counts as arrived.
#include <cstddef>

namespace engine {

// One tick of Timer_03_Cible_DataArrival.
void Timer_03_Cible_DataArrival_Timer();

// The open transactions, forgotten (a new run).
void OublierTransactionsCible();
size_t NbTransactionsOuvertes();

} // namespace engine
