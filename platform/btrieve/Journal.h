#pragma once
// A transaction over several data files commits all of them or none, across
// a crash too. Each file is a database of its own that commits alone, so
// before the first of them commits, the process writes into its transaction
// control file, and syncs, what undoes each file's part (a changeset), and
// each file's commit sets the file's mark to that transaction. The file the
// transaction wrote first commits last and needs no undo: once it holds the
// mark, the transaction has committed whole. Once every file has committed
// the control file says so (unsynced: the deciding file's mark says it
// too). When a commit fails, the writer undoes the files already committed;
// when it dies between two commits, the next connection to a marked file
// finds the control file free of its owner and, unless the deciding file
// holds the mark, undoes the transaction in every file that holds it.
//
// Control files are ".btrtx-N" in the folder of a transaction's first file,
// one per process at a time (held with flock for the process's life), and
// taken again by later processes once recovered. Only one owned by this
// user is ever read.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::btrieve::journal {

// The table of a file's marks, made with the file (or at its first mark).
inline constexpr const char *kMarkTableSql =
    "CREATE TABLE IF NOT EXISTS btr_tx(journal TEXT PRIMARY KEY, tx INTEGER NOT NULL)";

// One file's part of a transaction.
struct Part {
    std::string path; // native path of the database
    std::string undo; // changeset that undoes the part
};

// This process's control file in the folder of `firstFile`, taken (and a
// previous owner's transaction recovered) at its first use. Answers its path,
// or "" with `status` set when none can be had.
std::string ControlFileFor(const std::string &firstFile, int &status);

// Writes the transaction as active and syncs it; the first part is the
// deciding file (no undo). Answers a status.
int Record(const std::string &controlFile, uint64_t tx, const std::vector<Part> &parts);

// Inside the file's open transaction: the file's mark names `tx`.
int Mark(sqlite3 *db, const std::string &controlFile, uint64_t tx);

// The transaction needs no undo any more (committed whole or undone).
void Settle(const std::string &controlFile);

// Undoes the part in `db` (a connection out of any transaction) when the
// file's mark still names `tx`, and clears the mark, in one transaction.
// Answers a status.
int UndoPart(sqlite3 *db, const Part &part, const std::string &controlFile, uint64_t tx);

// Ends the active transaction of the control file as its deciding file
// says (connections of its own, waiting `busyMs` for a file), then settles it.
// Answers a status; the control file must be held.
int Recover(const std::string &controlFile, int busyMs);

// On a fresh connection: a mark naming the active transaction of a control
// file that no process holds is recovered before the file is used.
void RecoverMarked(sqlite3 *db, int busyMs);

// A transaction number no earlier one of any process had.
uint64_t NewTransaction();

// Lets go of this process's control files (the record manager's stop).
void ReleaseAll();

} // namespace platform::btrieve::journal
