// Finishing a record nobody holds: whole when its deciding file holds its
// mark, else undone in every other file; and the marks of transactions
// proven whole, taken out of their files at their next transaction.
#include "platform/btrieve/ControlInternal.h"

#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::btrieve::control::detail {

// A row of the part that another writer wrote since the part's commit (one
// that does not look at the marks: a program of the previous format): the
// undo would lose it. Held until a person has looked at it; once told to
// (`keep`), the undo leaves that writer's rows as they are.
struct Theirs {
    bool keep = false;
    std::vector<std::string> rows; // as a person reads them
};

std::string Printable(const unsigned char *p, int n)
{
    while (n > 0 && p[n - 1] == ' ')
        --n;
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\' && p[i] != '\'') {
            out += static_cast<char>(p[i]);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            out += hex;
        }
    }
    return out;
}

// The row a conflict is about: by its first key (column k0), else by its id.
std::string ConflictRow(int conflict, sqlite3_changeset_iter *it)
{
    const char *table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    if (sqlite3changeset_op(it, &table, &columns, &op, &indirect) != SQLITE_OK)
        return "a row";
    const auto value = [&](int column) {
        sqlite3_value *v = nullptr;
        if (column < columns) {
            if (op == SQLITE_INSERT)
                sqlite3changeset_new(it, column, &v);
            else
                sqlite3changeset_old(it, column, &v);
            if (!v && (conflict == SQLITE_CHANGESET_DATA || conflict == SQLITE_CHANGESET_CONFLICT))
                sqlite3changeset_conflict(it, column, &v);
        }
        return v;
    };
    if (sqlite3_value *key = value(2); key && sqlite3_value_type(key) == SQLITE_BLOB)
        return "the row of key '" +
               Printable(static_cast<const unsigned char *>(sqlite3_value_blob(key)), sqlite3_value_bytes(key)) + "'";
    if (sqlite3_value *id = value(0); id && sqlite3_value_type(id) == SQLITE_INTEGER)
        return "row " + std::to_string(sqlite3_value_int64(id));
    return "a row";
}

int OnTheirs(void *context, int conflict, sqlite3_changeset_iter *it)
{
    auto *theirs = static_cast<Theirs *>(context);
    theirs->rows.push_back(ConflictRow(conflict, it));
    return theirs->keep ? SQLITE_CHANGESET_OMIT : SQLITE_CHANGESET_ABORT;
}

// Ends a write transaction opened on a connection of our own; a trial's is
// rolled back whatever it met.
int CommitOrRollBack(sqlite3 *db, int status, bool trial)
{
    if (status == BTR_OK && !trial)
        status = StatusOf(ExecSql(db, "COMMIT"));
    if ((status != BTR_OK || trial) && !sqlite3_get_autocommit(db))
        ExecSql(db, "ROLLBACK");
    return status;
}

// Undoes the part in `db` when the file holds the transaction's mark and
// drops the mark; a file without the mark is fenced. One transaction. A
// row written since by another writer holds the undo (85, the rows in
// `theirs`) unless `theirs` keeps them.
int UndoPart(sqlite3 *db, const Part &part, const MarkRow &mark, Theirs &theirs, bool trial)
{
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    const int held = Holds(db, part.path, mark);
    int status = held < 0 ? static_cast<int>(BTR_IO_ERROR) : static_cast<int>(BTR_OK);
    if (held > 0) {
        theirs.rows.clear();
        const int arc = part.undo.empty() ? SQLITE_OK
                                          : sqlite3changeset_apply(db, static_cast<int>(part.undo.size()),
                                                                   const_cast<char *>(part.undo.data()), nullptr,
                                                                   OnTheirs, &theirs);
        status = !theirs.keep && !theirs.rows.empty() ? static_cast<int>(BTR_FILE_IN_USE) : StatusOf(arc);
        if (status == BTR_OK)
            status = Drop(db, part.path, mark);
    } else if (held == 0) {
        status = Fence(db);
    }
    return CommitOrRollBack(db, status, trial);
}

// Whether the deciding file holds the mark: then the transaction committed
// whole. One without it is fenced first, so that it never gains the mark
// later from a commit a failed sync left in its WAL.
int Decide(sqlite3 *db, const std::string &file, const MarkRow &mark, bool &whole, bool trial)
{
    whole = false;
    const int rc = ExecSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return StatusOf(rc);
    const int held = Holds(db, file, mark);
    int status = held < 0 ? static_cast<int>(BTR_IO_ERROR) : static_cast<int>(BTR_OK);
    whole = held > 0;
    if (held == 0)
        status = Fence(db);
    return CommitOrRollBack(db, status, trial);
}

// A connection of its own to a file of a transaction; none, with `gone`
// set, when the file is not there. A link at its name is not followed (46).
int Connection(const std::string &path, int busyMs, sqlite3 *&db, bool &gone)
{
    db = nullptr;
    gone = false;
    std::string file;
    if (const int status = DataFilePath(path, file); status != BTR_OK) {
        gone = status == BTR_FILE_NOT_FOUND;
        return gone ? static_cast<int>(BTR_OK) : status;
    }
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        gone = errno == ENOENT || errno == ENOTDIR;
        return gone ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    }
    if (const int status = CheckHeader(file); status != BTR_OK)
        return status; // never a file that is not a data file, whatever a record names
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr);
    if (rc != SQLITE_OK) {
        const int status = OpenFailure(db, file);
        sqlite3_close_v2(db);
        db = nullptr;
        return status;
    }
    sqlite3_busy_timeout(db, busyMs);
    ExecSql(db, "PRAGMA synchronous=FULL");
    return BTR_OK;
}

// What a file of another folder than a record's says, by its own mark, of
// whose part it holds: none; this record's (its mark names this control
// file: the two stayed, or went, together); another record's that is there
// (this record is a copy's, the file the original's); or a record that is
// not there, whose folder went away or of which this record is a copy
// whose original went away: nothing tells, and nothing is written.
enum class Owner { None, This, Another, Away };

// `named` gets the control file the mark names where it was written.
Owner OwnerOf(sqlite3 *db, const std::string &path, const MarkRow &mark, int fd, std::string &named)
{
    named.clear();
    std::string written;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT control FROM btr_mark WHERE id = ?1", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            named = PathFrom(path, Text(st, 0));
            written = WrittenPath(path, Text(st, 0));
        }
    }
    sqlite3_finalize(st);
    struct stat there {};
    if (named.empty())
        return Owner::None;
    if (SameFile(named, fd))
        return Owner::This;
    const bool another = stat(named.c_str(), &there) == 0;
    named = written;
    return another ? Owner::Another : Owner::Away;
}

// Finishes the active transaction of a control file whose owner lock this
// process holds: when its deciding file (the first part, committed last)
// holds its mark, it committed whole and stays; otherwise the deciding file
// is fenced and the transaction undone in every other file, on connections
// of its own. Settled once done. A damaged record, or one whose files are
// not all there, is said and left as it is.
// `accepted` is a file of the record, missing, whose part a person
// accepted where it went: nothing is left to do for it. `kept` (a person
// accepted file `keptIn`) lets the undo keep that file's rows another
// writer wrote since, and gets them; any other such row holds the record,
// said. With `trial`, the finish is only tried: nothing is written or
// said, and the undo that such a row holds is told in `trial`.
int RecoverHeld(int fd, const std::string &controlFile, int busyMs, const std::string &accepted,
                std::vector<std::string> *kept, const std::string &keptIn, Trial *trial)
{
    const auto say = [trial](const std::string &key, const std::string &text) {
        if (!trial)
            Say(key, text);
    };
    std::string id, writtenAs;
    std::vector<Part> parts;
    const RecordState state = ReadRecord(fd, controlFile, id, parts, &writtenAs);
    if (state == RecordState::None)
        return BTR_OK;
    if (state == RecordState::Damaged) {
        say(controlFile + " damaged " + id,
            "transaction " + Shown(id) + " of " + Word(controlFile) +
                " cannot be finished: its control file is damaged; the files marked with it may hold part of it");
        return BTR_IO_ERROR;
    }
    const MarkRow mark = MarkOfRecord(id, controlFile);
    const auto gone = [&](const std::string &file, const char *what, const char *orElse) {
        say(controlFile + " gone " + id + " " + file, "transaction " + Shown(id) + " over " + Names(parts) + " of " +
                                                          Word(controlFile) + " cannot be finished: " + what + " " +
                                                          Word(file) + " is missing; its record is kept until it is back" +
                                                          orElse);
        return kCannotFinish;
    };
    sqlite3 *db = nullptr;
    bool whole = true, missing = false;
    int status = BTR_OK;
    if (!parts.empty()) {
        status = Connection(parts.front().path, busyMs, db, missing);
        if (missing)
            return gone(parts.front().path, "its deciding file", "");
        if (status == BTR_OK)
            status = Decide(db, parts.front().path, mark, whole, trial != nullptr);
        sqlite3_close_v2(db);
    }
    // A file of another folder is written only when its own mark names this
    // record, or, without a mark, to fence it where the record was written.
    const bool here = writtenAs.empty() || SameFile(writtenAs, fd);
    bool anyGone = false;
    for (size_t i = 1; status == BTR_OK && !whole && i < parts.size(); ++i) {
        status = Connection(parts[i].path, busyMs, db, missing);
        if (missing) {
            if (parts[i].path != accepted)
                anyGone = gone(parts[i].path, "its file",
                               "; if it went elsewhere for good, accept it where it is once its rows are checked "
                               "(glimdb accept)") != BTR_OK;
        } else if (status == BTR_OK) {
            std::string named;
            const Owner owner = mark.numbered || FolderOf(parts[i].path) == FolderOf(controlFile)
                                    ? Owner::This
                                    : OwnerOf(db, parts[i].path, mark, fd, named);
            if (owner == Owner::This || (owner == Owner::None && here)) {
                Theirs theirs{kept && IsPart(keptIn, {parts[i]}), {}};
                status = UndoPart(db, parts[i], mark, theirs, trial != nullptr);
                if (theirs.keep) {
                    for (const std::string &row : theirs.rows)
                        kept->push_back(Word(parts[i].path) + ": " + row);
                } else if (!theirs.rows.empty()) {
                    const std::string text =
                        "transaction " + Shown(id) + " over " + Names(parts) + " of " + Word(controlFile) +
                        " cannot be undone in " + Word(parts[i].path) + ": " + theirs.rows.front() +
                        " was written there since by a program that does not look at the marks (an older copy of "
                        "the record manager), and the undo would lose it; the file is held until a person has "
                        "checked that row: glimdb accept " + Word(parts[i].path) +
                        " then finishes the transaction and keeps it";
                    if (trial)
                        *trial = {parts[i].path, text};
                    say(controlFile + " theirs " + id + " " + parts[i].path, text);
                }
            } else if (owner == Owner::Away) {
                say(controlFile + " away " + id + " " + parts[i].path,
                    "transaction " + Shown(id) + " over " + Names(parts) + " of " + Word(controlFile) +
                        " is not finished in " + Word(parts[i].path) + ": its mark there names the control file " +
                        Word(named) + ", which is missing; put its folder back at " + Word(FolderOf(named)) +
                        " (the next program finishes it)");
                anyGone = true;
            }
        }
        sqlite3_close_v2(db);
    }
    if (status == BTR_OK && anyGone)
        return kCannotFinish;
    if (status == BTR_OK && !trial)
        status = SettleFd(fd);
    return status;
}

// How many files of other transactions one commit takes proven marks out
// of, at most: a file that took part in many keeps its commit short, and
// its backlog goes over its next transactions.
constexpr int kTidiedElsewhereAtMost = 8;

bool TakeOutOf(const std::string &file, const std::string &path, const MarkRow &mark, OwnConnection own,
               bool commitsLast, int &budget)
{
    if (sqlite3 *db = own(path)) {
        const int holds = Holds(db, path, mark);
        if (holds != 0 && (holds < 0 || Drop(db, path, mark) != BTR_OK))
            return true;
        // Taken out in this transaction (here, or by that file's own tidy):
        // gone for good only once that file commits, which is before this
        // one only when this one commits last; until then its last commit
        // says.
        return !commitsLast && FileHolds(path, mark) != 0;
    }
    const std::string key = path + "\n" + mark.id;
    if (g_notOurs.count(key))
        return true;
    // A file that takes no writes keeps the mark, whoever runs: said once,
    // it costs a look at the file, and goes at the first commit once the
    // file is writable again.
    if (struct stat st {}; stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadOnlyFile(path)) {
        Say("read-only " + path, FileName(file) + " keeps marks of transactions over several files, proven whole, "
                                 "that cannot be taken out of " + Word(path) +
                                     " while it is read-only; they cost nothing, and go at the first transaction "
                                     "over " + FileName(file) + " once it is writable again");
        return true;
    }
    if (budget <= 0)
        return true;
    --budget;
    sqlite3 *db = nullptr;
    bool gone = false;
    int status = Connection(path, 0, db, gone);
    // A file that is not there may be back (its folder renamed away for a
    // while) with the mark: only a file that holds none no longer needs it.
    if (gone)
        return true;
    if (status == BTR_NOT_A_BTRIEVE_FILE)
        return false;
    if (status == BTR_OK)
        status = StatusOf(ExecSql(db, "BEGIN IMMEDIATE"));
    std::string named;
    bool same = false;
    if (status == BTR_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT control FROM btr_mark WHERE id = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, mark.id.c_str(), -1, SQLITE_TRANSIENT);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                named = PathFrom(path, Text(st, 0));
            else if (rc != SQLITE_DONE)
                status = BTR_IO_ERROR;
        } else if (!NoSuchName(db, sqlite3_errcode(db))) {
            status = BTR_IO_ERROR;
        }
        sqlite3_finalize(st);
        const std::string mine = PathFrom(file, mark.control);
        struct stat a {}, b {};
        const bool there = stat(mine.c_str(), &a) == 0, namedThere = stat(named.c_str(), &b) == 0;
        same = there && namedThere ? a.st_dev == b.st_dev && a.st_ino == b.st_ino : !there && !namedThere && mine == named;
    }
    if (status == BTR_OK && same)
        status = Drop(db, path, mark);
    if (db)
        status = CommitOrRollBack(db, status);
    sqlite3_close_v2(db);
    if (status == BTR_OK && !named.empty() && !same)
        g_notOurs.insert(key);
    return status != BTR_OK || (!named.empty() && !same);
}

// Takes out of a file the marks of transactions proven whole: one whose
// deciding file holds it; the deciding file's own once the other files no
// longer hold it, taken out of them first, so that a file's marks do not
// outlive its next transaction. A deciding file keeps its marks of the
// previous format, which name no other file: they prove the others'.
// Inside the file's open transaction; `commitsLast` when the file decides
// the transaction being committed.
int Tidy(sqlite3 *db, const std::string &file, OwnConnection own, bool commitsLast)
{
    std::vector<MarkRow> marks;
    if (!MarksOf(db, marks))
        return BTR_OK;
    int budget = kTidiedElsewhereAtMost;
    for (const MarkRow &mark : marks) {
        if (mark.decider.empty())
            continue; // the oldest marks: nothing proves them
        const std::string decider = DeciderOf(file, mark);
        bool whole = false;
        if (decider != file) {
            sqlite3 *d = own(decider);
            whole = (d ? Holds(d, decider, mark, true) : FileHolds(decider, mark, true)) > 0;
        } else if (!mark.numbered) {
            whole = true;
            for (const std::string &part : mark.parts)
                whole = !TakeOutOf(file, PathFrom(file, part), mark, own, commitsLast, budget) && whole;
        }
        if (!whole)
            continue;
        if (const int status = Drop(db, file, mark); status != BTR_OK)
            return status;
    }
    return BTR_OK;
}

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {

int Recover(const std::string &controlFile, int busyMs)
{
    const int fd = HeldFd(controlFile);
    return fd < 0 ? static_cast<int>(BTR_FILE_NOT_OPEN) : RecoverHeld(fd, controlFile, busyMs);
}

int FinishSetAside(const std::string &controlFile, const std::string &id, int busyMs)
{
    int fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Given to another user meanwhile (root's way out for that user): read
    // to learn whether anyone finished it.
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(controlFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    const bool owner = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool active = false;
    std::string current;
    int status = ReadHeader(fd, active, current) ? static_cast<int>(BTR_OK) : StatusOfErrno(errno);
    if (status == BTR_OK && active && current == id)
        status = owner && OwnFile(fd) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR
                     ? RecoverHeld(fd, controlFile, busyMs)
                     : static_cast<int>(BTR_FILE_IN_USE);
    ::close(fd);
    return status == kCannotFinish ? static_cast<int>(BTR_OK) : status; // said: nothing more this process can do
}

int Mark(sqlite3 *db, const std::string &file, const std::string &controlFile, const std::string &id,
         const std::vector<std::string> &files, OwnConnection own)
{
    if (const int status = MarkTable(db); status != BTR_OK)
        return status;
    if (const int status = Tidy(db, file, own, file == files.front()); status != BTR_OK)
        return status;
    std::string parts;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i] != file)
            parts += NameFrom(file, files[i]) + "\n";
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "INSERT OR REPLACE INTO btr_mark(id, control, decider, parts) VALUES(?1, ?2, ?3, ?4)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const std::string control = NameFrom(file, controlFile), decider = NameFrom(file, files.front());
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, control.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, decider.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, parts.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(st);
    return StatusOf(rc);
}

} // namespace platform::btrieve::control
