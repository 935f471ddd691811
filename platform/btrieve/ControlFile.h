#pragma once
// The control file of a transaction over several data files, and the marks
// its files hold. Before the first file commits, the writer writes into its
// control file, and syncs, what undoes each file's part (a changeset); each
// file's commit sets the file's mark to the transaction. The file written
// first commits last and decides: once it holds the mark, the transaction
// committed whole.
//
// Who may use a file whose marks name an active record of a control file,
// told by the control file's two locks:
// - the owner lock (flock), held by the slot's owner for its life, or by a
//   process finishing the record for the time of the finish;
// - the commit lock (a byte lock of the open file), held only by the writer
//   between its own commits.
// Only the writer between its commits is let through: its files show the
// transaction half done for the time of one commit. A record whose owner
// lock is free is finished by whoever meets it (its writer died, or it set
// the record aside after an undo that could not be written); one being
// finished is waited for, within the busy time. A process that finishes a
// record holds the owner lock meanwhile, so nobody reads the half.
//
// Each transaction has an identity of its own (128 random bits), held by
// its record and by every mark. It is whole only when its deciding file
// holds its mark: a mark whose control file holds no record of it is proven
// from that file, never inferred from a number or from another transaction
// of a control file of the same name. A mark names its control file, its
// deciding file and its other parts by their names when they share the
// marked file's folder, and by a path relative to that folder otherwise; a
// record names its files the same way from its own folder. So folders
// moved or copied together are finished where they went: a record is
// finished only from a file it names, and writes a file of another folder
// only when that file's own mark names the record (or, without a mark, to
// fence it where the record was written). A file whose mark names a record
// or a deciding file that is not there is held, and said with where to put
// it back, until it is back or a person accepts it. A mark that nothing proves
// (no record, its deciding file lacks it) may be a file put back alone from
// an older copy or a half whose record is gone: said as both, until a
// person accepts it. The previous format's marks (a number per control
// file, rising) are proven by the deciding file's number at or past theirs.
// Control files are ".btrtx2-N" in the folder of a transaction's first
// file, one per process at a time, taken again by later processes (the
// previous format's ".btrtx-N" are only read). Only
// one owned by this user is trusted to say what to write; others are read
// only to tell why a transaction cannot be finished here. Marks of
// transactions proven whole go as their files are next written in a
// transaction; the deciding file's at its own next one, once it took them
// out of the other files (their commits before its own).
#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::btrieve::control {

// The table of a file's marks, made with the file (or at its first mark).
// (Table btr_tx holds the marks of an older copy, named by control file and
// number.)
inline constexpr const char *kMarkTableSql =
    "CREATE TABLE IF NOT EXISTS btr_mark(id TEXT PRIMARY KEY, control TEXT NOT NULL, decider TEXT NOT NULL, "
    "parts TEXT NOT NULL)";

// One file's part of a transaction.
struct Part {
    std::string path; // native path of the database
    std::string undo; // changeset that undoes the part
};

// This process's control file in the folder of `firstFile`, taken (and a
// previous owner's transaction finished) at its first use. Answers its path,
// or "" with `status` set when none can be had.
std::string ControlFileFor(const std::string &firstFile, int &status);

// A new transaction's identity, shared with no other.
std::string NewTransaction();

// The writer is between its commits from the first to the last: while it is,
// other processes wait for it before they use a file it marked.
int BeginCommits(const std::string &controlFile);
void EndCommits(const std::string &controlFile);

// Writes the transaction as active and syncs it; the first part is the
// deciding file (no undo). Answers a status; on failure no file may commit.
int Record(const std::string &controlFile, const std::string &id, const std::vector<Part> &parts);

// The connection of the writer's own transaction to a file it writes, or
// null when the transaction does not write it.
using OwnConnection = sqlite3 *(*)(const std::string &path);

// Inside the file's open transaction: the file's mark names transaction
// `id` of the control file, over `files` (the first one decides). Marks of
// transactions proven whole go with it: a deciding file's own as its other
// files' go, taken out of them first (a few files of other transactions at
// each commit).
int Mark(sqlite3 *db, const std::string &file, const std::string &controlFile, const std::string &id,
         const std::vector<std::string> &files, OwnConnection own);

// The transaction needs no undo any more (committed whole, or no file
// committed anything). Answers a status.
int Settle(const std::string &controlFile);

// Finishes the active transaction of this process's control file as its
// deciding file says (connections of its own, waiting `busyMs` for a file),
// then settles it. Answers a status; on failure the record stays.
int Recover(const std::string &controlFile, int busyMs);

// Lets go of a control file whose transaction is not finished: any process
// may now finish it, and this one's next transaction takes another slot
// until it is done.
void SetAside(const std::string &controlFile);

// Finishes transaction `id` of a control file set aside, unless another
// process finished it already. Answers 0 once it is finished (or said to
// be beyond finishing here), else the status of the failure (85 while
// another process is finishing it).
int FinishSetAside(const std::string &controlFile, const std::string &id, int busyMs);

// What this process knows of a file's marks.
struct MarksSeen {
    bool again = false;             // a mark is looked at again at the next use
    int refused = 0;                // status the file answers until `retryAt`
    std::chrono::steady_clock::time_point retryAt;
    // Marks found finished since the connection was made that the state the
    // look read may hold as halves, which is then read again: finished here,
    // or gone from the file since (an undo, or the next transaction of a
    // whole one's writer: nothing tells them apart once gone). One its
    // deciding file proves whole was whole in that state too.
    int newlyFinished = 0;
    // Of those, the halves met: finished here, or waited for while another
    // process finished them.
    int halvesMet = 0;
    bool heldForHalf = false; // the last look answered 85 for a half
    bool held = false;        // the file held marks at the last look
};

// What a file put back in place (cp over it) or replaced shows, whatever
// its bytes: its identity, the time its inode changed, its size, and its
// WAL's identity. Commits leave it alone but for checkpoints.
struct Shape {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec changed{};
    off_t size = -1;
    dev_t walDev = 0;
    ino_t walIno = 0;
    bool operator==(const Shape &o) const
    {
        return dev == o.dev && ino == o.ino && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && size == o.size && walDev == o.walDev && walIno == o.walIno;
    }
};
Shape ShapeOf(const std::string &file);

// A mark naming the active transaction of a control file that no process
// holds is finished before the file is used; one being finished by another
// process is waited for up to `busyMs`, one whose writer is between its
// commits up to `commitWaitMs` (that writer waits for nobody); one that
// cannot be finished here at all is said once (see TakeNotice). Marks the
// process found finished (or said) in the file, by any connection, are not
// looked at again while the file is the same (device, inode) and the
// deciding files that proved them still hold them, nor is a deciding file's own. Answers the status that keeps
// the file from being used on its half (85 while it is being committed or
// finished or a file it needs is held, or what the finish met), else 0.
int RecoverMarked(sqlite3 *db, int busyMs, int commitWaitMs, MarksSeen &seen);

// The marks of a file whose transaction is unfinished or cannot be
// finished, each described for the maintenance command's check.
void UnfinishedMarks(sqlite3 *db, std::vector<std::string> &problems);

// Takes out of a file the marks that nothing proves whole (its deciding
// file lacks them, no record holds them): once a person has checked the
// rows of a file put back alone from an older copy, or of a half whose
// record is gone; and those held for a folder that went away for good (its
// deciding file missing, or its record's file of this name missing, whose
// record then finishes its other files without it). Each one taken out is
// described in `accepted`. Answers a status.
int AcceptUnproven(sqlite3 *db, std::vector<std::string> &accepted);

// The oldest notice not yet taken: a transaction that cannot be finished
// (damaged, missing or foreign control file) or whose undo is not yet done.
bool TakeNotice(std::string &text);
// Queues a notice, once per `key` for the process's life.
void Say(const std::string &key, const std::string &text);

// Lets go of this process's control files (the record manager's stop).
void ReleaseAll();

} // namespace platform::btrieve::control
