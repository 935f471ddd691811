#pragma once
// A transaction over several data files commits all of them or none, across
// a crash too. Each file is a database of its own that commits alone, so
// before the first of them commits, the process writes into its transaction
// control file, and syncs, what undoes each file's part (a changeset), and
// each file's commit sets the file's mark to that transaction. The file the
// transaction wrote first commits last and needs no undo: once it holds the
// mark, the transaction has committed whole. Once every file has committed
// the control file says so (unsynced: the deciding file's mark says it
// too).
//
// When a commit fails, or its outcome is uncertain (a failed sync may have
// left the commit in the WAL, to be replayed at the next open), or the
// process dies between two commits, the transaction is finished as its
// deciding file says: a deciding file without the mark is first written
// again (a fence: whatever a failed commit left in its WAL can no longer be
// replayed), then every other file is undone and fenced alike. Only then is
// the record settled; until then it stays active, its control file is not
// used for another transaction, and the files it names take no writes of
// this process. A control file that no process holds, with an active record,
// is finished by the next connection that uses a file marked by it.
//
// Control files are ".btrtx-N" in the folder of a transaction's first file,
// one per process at a time (held with flock for the process's life), and
// taken again by later processes once finished. Only one owned by this user
// is ever trusted to say what to write; others are read only to tell that a
// transaction cannot be finished here.
#include <sqlite3.h>

#include <cstdint>
#include <map>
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
// previous owner's transaction finished) at its first use. Answers its path,
// or "" with `status` set when none can be had.
std::string ControlFileFor(const std::string &firstFile, int &status);

// Writes the transaction as active and syncs it; the first part is the
// deciding file (no undo). Answers a status; on failure no file may commit.
int Record(const std::string &controlFile, uint64_t tx, const std::vector<Part> &parts);

// Inside the file's open transaction: the file's mark names `tx`.
int Mark(sqlite3 *db, const std::string &controlFile, uint64_t tx);

// The transaction needs no undo any more (committed whole, or no file
// committed anything). Answers a status.
int Settle(const std::string &controlFile);

// Finishes the active transaction of one of this process's control files as
// its deciding file says (connections of its own, waiting `busyMs` for a
// file), then settles it. Answers a status; on failure the record stays.
int Recover(const std::string &controlFile, int busyMs);

// A control file whose transaction is not finished: no later transaction of
// this process takes it (the next takes another slot). Released once done.
void SetAside(const std::string &controlFile);
void Release(const std::string &controlFile);

// What this process knows of a file's marks: the marks already found
// finished (by control file), and whether one was left to a live writer.
struct MarksSeen {
    std::map<std::string, uint64_t> finished;
    bool inFlight = false;
    int recovered = 0; // transactions this connection's looks have finished
};

// A mark naming the active transaction of a control file that no process
// holds is finished before the file is used; one that cannot be finished
// here at all is said once (see TakeNotice). Marks already in `seen` are not
// looked at again. Answers the status of a finish that failed for now (the
// file must not be used on its half), else 0.
int RecoverMarked(sqlite3 *db, int busyMs, MarksSeen &seen);

// The marks of a file whose transaction is unfinished or cannot be
// finished, each described for the maintenance command's check.
void UnfinishedMarks(sqlite3 *db, std::vector<std::string> &problems);

// The oldest notice not yet taken: a transaction that cannot be finished
// (damaged, missing or foreign control file) or whose undo is not yet done.
bool TakeNotice(std::string &text);
// Queues a notice, once per `key` for the process's life.
void Say(const std::string &key, const std::string &text);

// A transaction number no earlier one of any process had.
uint64_t NewTransaction();

// Lets go of this process's control files (the record manager's stop).
void ReleaseAll();

} // namespace platform::btrieve::journal
