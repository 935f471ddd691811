#pragma once
// The process's transaction over its data files (begin, end, abort), all
// or none across a crash too (see ControlFile.h), and the transactions of
// other processes met in a file's marks: a half is never read or written,
// and whatever can finish one finishes it.
//
// Between a begin and its end, the process's writes to each file go into
// one SQLite transaction of that file, taken at the file's first write
// (BEGIN IMMEDIATE, so other writers wait). A call after which SQLite has
// rolled a file's transaction back on its own fails the whole transaction.
// After a failed commit the transaction is finished at once as its deciding
// file says; one whose undo cannot be written yet is left to any process
// that can, and this one's writes to its files answer the failure until it
// is finished.
#include "platform/btrieve/Database.h"

#include <chrono>

namespace platform::btrieve::transaction {

// Other connections' commits to the file as `PRAGMA data_version` counts
// them (in a read transaction of its own when none is open); -1 unknown or
// not connected.
int64_t OthersVersion(Db &db);

// Whether a begin is open, and the status that failed it (0 while none).
bool Open();
int Failed();
// The transaction has failed: later writes answer `status` and its end rolls
// back. The first failure stays.
void Fail(int status);

int Begin();
// Every write to a data file passes here first, and takes the file's write
// lock: until the end for the transaction's first write to the file, for
// the one write outside a transaction. Under the lock it looks at the
// file's marks: a writer between its commits is waited for, a half met is
// finished once the file is let go and the lock taken again, or answers
// its status. Answers a status (85 when the file is held and the
// transaction holds another one: the transaction has then failed).
int Join(Db &db);
// After a write outside a transaction: commits it when `status` is 0, else
// rolls it back. Answers the write's status. Inside a transaction, nothing.
int Leave(Db &db, int status);
// A call that answered `status` on a file of the transaction: when SQLite
// rolled the file's transaction back, the transaction has failed.
void NoteLost(const Db &db, int status);
// Commits (or rolls back) every file of the transaction, all or none.
int End(bool commit);

// The status a write to the file answers while a failed transaction of this
// process over it is not finished, else 0.
int UnfinishedOver(const Db &db);
// Tries to finish this process's failed transactions: at once when `now`,
// else at most every 200 ms. Waits up to `busyMs` for a held file.
void FinishUnfinished(bool now, int busyMs);
// How many are still unfinished.
int UnfinishedCount();
// The stop: their records stay, for the next process that meets them.
void ForgetUnfinished();
// How long the failed transactions over a set of files stay all finished,
// none failing anew, before their end is told (a minute; tests shorten it).
void SetSettleTime(std::chrono::milliseconds settled);

// After a write outside a transaction that answered 0 (and a transaction
// over the file alone, committed): it touches no mark, so the file's next
// look stands on the last one unless something else was committed to it
// meanwhile.
void Wrote(Db &db);
// The status a read of the file answers without reading: a half met
// lately that could not be finished yet, tried again after a short while.
int HeldBack(Db &db);
// Whether the file's marks must be looked at again after a read (the file
// changed since the last look, or was put back in place or replaced while
// it held marks, or a mark's writer was between its commits).
bool MarksToLook(Db &db);
// Looks at the marks as the state just read shows them (inside the read
// transaction of the read). `again` tells whether that state may hold a
// half finished since (here, or by another process: its mark gone from the
// file), so that the read is done again; `half` whether the look met one
// (finished it, or waited for another process finishing it).
int LookAtReadMarks(Db &db, bool &again, bool &half);
// What a get answers once it read again for as long as it may: 85, told as
// one for a half when `forHalf`.
int ReadNoMore(bool forHalf);

// Whether this call was refused for a half (not for a file held by a
// writer): cleared at each call.
void NewCall();
bool MetHalf();

} // namespace platform::btrieve::transaction
