#include "platform/btrieve/Transaction.h"

#include "platform/btrieve/ControlFile.h"
#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform::btrieve::transaction {
namespace {

// The process's open transaction: the files written since its begin, in the
// order of their first write (a file closed meanwhile stays open until the end).
struct OpenTransaction {
    bool open = false;
    int failed = 0; // the status of a call after which SQLite had rolled a file's transaction back
    std::vector<Db *> files;
};
OpenTransaction g_transaction;

// While the transaction holds another file, a file held by another process
// is waited for this long at most: two writers that take the same files in
// opposite orders must not wait for each other for good.
constexpr int kJoinWaitMs = 100;

// The transactions of this process that failed and are not finished yet
// (their undo, or a commit whose outcome a failed sync left uncertain):
// their control files are set aside, for any process to finish; the files
// they name take no writes of this process until they are.
struct Unfinished {
    std::string control;
    std::string id;
    std::vector<std::string> files;
    int status = BTR_IO_ERROR;
    std::string over; // its files, whatever their order: what is told
};
std::vector<Unfinished> g_unfinished;
// Failed transactions over the same files are told as one condition: a
// full disk fails each try of a change, and each try's transaction is
// finished before the next one fails. Told when the first one fails; its
// end once none is unfinished and none failed anew for a while.
struct Told {
    std::string names; // as the notice says them
    uint64_t episode = 0; // notices are said once per key: each condition its own
    bool allFinished = false;
    std::chrono::steady_clock::time_point finishedAt;
};
std::map<std::string, Told> g_told;
uint64_t g_episodes = 0;
// Longer than the wait of a program that tries a failed change again (a
// target on a full disk tried its changes in bursts 26 s apart).
std::chrono::milliseconds g_settled{60000};
bool g_metHalf = false;
// Files on which a transaction met a half it could not finish.
std::set<std::string> g_halfMetInTransaction;
std::chrono::steady_clock::time_point g_lastTry;
constexpr auto kRetryEvery = std::chrono::milliseconds(200);

// Whether the file, at data version `version` with `others` other
// connections' commits, changed since the last look only by this process's
// own commits that touch no mark (no other connection committed, nothing
// else was committed here since the last of them).
bool OnlyOwnSince(const Db &db, unsigned version, int64_t others)
{
    return db.versionSeen && !db.marks.again && others >= 0 && others == db.othersSeen && db.wrote &&
           version == db.wroteVersion;
}

// Whether a file that held marks at the last look was put back in place or
// replaced since: its bytes, and so its data version, may be the same, but
// what proved its marks (a deciding file, a control file) went back with it.
// A file without marks then has none now, whatever its bytes: not looked at.
bool PutBack(const Db &db)
{
    return db.marks.held && !(control::ShapeOf(db.path) == db.shape);
}

// Looks at the file's marks when it changed since the last look, or while
// a mark is to be looked at again; a half met lately that could not be
// finished answers its status at once until its retry is due. `fresh`
// first reads the file's state as it is now (before a write); otherwise the
// state the call just read is looked at. `finished` tells whether a
// transaction was finished that this state may hold as a half, `half`
// whether the look met a half (finished it, or waited for its finisher).
int LookAtMarks(Db &db, bool fresh, bool &finished, int busyMs = -1, bool *half = nullptr)
{
    finished = false;
    if (half)
        *half = false;
    if (db.inTransaction)
        return BTR_OK; // held by this process since its last look
    const int64_t others = fresh ? OthersVersion(db) : -1;
    unsigned version = 0;
    sqlite3_file_control(db.db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (OnlyOwnSince(db, version, others))
        db.seenVersion = version;
    if (db.versionSeen && version == db.seenVersion && !PutBack(db)) {
        if (others >= 0)
            db.othersSeen = others;
        if (!db.marks.again)
            return BTR_OK;
        if (db.marks.refused != BTR_OK && std::chrono::steady_clock::now() < db.marks.retryAt) {
            g_metHalf = db.marks.heldForHalf;
            return db.marks.refused;
        }
    }
    db.seenVersion = version;
    db.versionSeen = true;
    db.othersSeen = others;
    const control::Shape shape = control::ShapeOf(db.path);
    const int before = db.marks.newlyFinished, halvesBefore = db.marks.halvesMet;
    // Inside a transaction that holds other files, a file held by another
    // process is not waited for.
    if (busyMs < 0)
        busyMs = g_transaction.files.empty() ? g_busyTimeoutMs : 0;
    // A writer between its commits waits for nobody: it is waited for even
    // while this process holds files.
    const int status = control::RecoverMarked(db.db, busyMs, g_busyTimeoutMs, db.marks);
    db.shape = db.marks.held ? shape : control::Shape{};
    finished = db.marks.newlyFinished != before;
    if (half)
        *half = db.marks.halvesMet != halvesBefore;
    if (status != BTR_OK) {
        g_metHalf = db.marks.heldForHalf;
        // Perhaps for want of a file the transaction holds: its next begin
        // finishes it first.
        if (g_transaction.open)
            g_halfMetInTransaction.insert(db.path);
    }
    return status;
}

// The transaction's connection to a file it writes.
sqlite3 *OwnConnection(const std::string &path)
{
    for (Db *db : g_transaction.files)
        if (db->path == path)
            return db->db;
    return nullptr;
}

// Before the first of several files commits, what undoes each file's part
// is in the control file, synced, and each file's mark names the
// transaction; the first file written, committed last, decides.
int PrepareCommit(const std::string &id, const std::string &control, std::vector<control::Part> &parts)
{
    std::vector<std::string> paths;
    for (Db *db : g_transaction.files)
        paths.push_back(db->path);
    for (Db *db : g_transaction.files) {
        control::Part part{db->path, {}};
        if (db != g_transaction.files.front()) {
            int n = 0;
            void *change = nullptr;
            if (!db->session || sqlite3session_changeset(db->session, &n, &change) != SQLITE_OK)
                return BTR_IO_ERROR;
            int ni = 0;
            void *undo = nullptr;
            const int rc = n > 0 ? sqlite3changeset_invert(n, change, &ni, &undo) : SQLITE_OK;
            if (undo)
                part.undo.assign(static_cast<const char *>(undo), static_cast<size_t>(ni));
            sqlite3_free(change);
            sqlite3_free(undo);
            if (rc != SQLITE_OK)
                return StatusOf(rc);
        }
        parts.push_back(std::move(part));
    }
    if (const int status = control::Record(control, id, parts); status != BTR_OK)
        return status;
    for (Db *db : g_transaction.files)
        if (const int status = control::Mark(db->db, db->path, control, id, paths, OwnConnection); status != BTR_OK)
            return status;
    return BTR_OK;
}

// A transaction whose control file could not be settled: let go of, for any
// process to finish, and its files take no writes of this one until then.
void LeaveUnfinished(const std::string &control, const std::string &id, const std::vector<control::Part> &parts,
                     int status)
{
    Unfinished u{control, id, {}, status, {}};
    std::string names;
    for (const control::Part &p : parts) {
        u.files.push_back(p.path);
        names += (names.empty() ? "" : ", ") + FileName(p.path);
    }
    std::vector<std::string> sorted = u.files;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string &f : sorted)
        u.over += f + '\n';
    control::SetAside(control);
    auto [told, isNew] = g_told.try_emplace(u.over);
    told->second.allFinished = false;
    if (isNew) {
        told->second.names = names;
        told->second.episode = ++g_episodes;
        control::Say("set aside " + std::to_string(told->second.episode),
                     "transaction over " + names +
                         " failed and is not undone yet (the disk takes no writes?): these files take no "
                         "writes of this program until it is, which is tried again");
    }
    g_unfinished.push_back(std::move(u));
    g_lastTry = std::chrono::steady_clock::now();
}

bool UnfinishedOverSet(const std::string &over)
{
    return std::any_of(g_unfinished.begin(), g_unfinished.end(), [&](const Unfinished &u) { return u.over == over; });
}

void SayFinishedAgain(const Told &told)
{
    control::Say("finished again " + std::to_string(told.episode),
                 "the failed transactions over " + told.names +
                     " are finished: these files take writes of this program again");
}

} // namespace

int64_t OthersVersion(Db &db)
{
    if (!db.db || (!db.dataVersion && db.prepare(db.dataVersion, "PRAGMA data_version") != SQLITE_OK))
        return -1;
    StmtUse use{db.dataVersion};
    return sqlite3_step(db.dataVersion) == SQLITE_ROW ? sqlite3_column_int64(db.dataVersion, 0) : -1;
}

bool Open() { return g_transaction.open; }

int Failed() { return g_transaction.failed; }

void Fail(int status)
{
    if (g_transaction.open && g_transaction.failed == BTR_OK)
        g_transaction.failed = status;
}

int Begin()
{
    if (g_transaction.open)
        return BTR_TRANSACTION_ACTIVE;
    // A half met by an earlier transaction, which it could not finish then
    // (the files it needs may be the ones the transaction held), is
    // finished while this process holds no file. Only those files: one
    // this transaction may not use is no reason to wait.
    for (const std::string &path : std::exchange(g_halfMetInTransaction, {}))
        if (const auto it = g_dbs.find(path); it != g_dbs.end() && it->second->db) {
            bool finished = false;
            LookAtMarks(*it->second, true, finished);
        }
    g_transaction.open = true;
    return BTR_OK;
}

int Join(Db &db)
{
    if (db.inTransaction || db.writing)
        return BTR_OK;
    const bool holding = g_transaction.open && !g_transaction.files.empty();
    for (bool finishedFirst = false;;) {
        if (holding)
            sqlite3_busy_timeout(db.db, std::min(g_busyTimeoutMs, kJoinWaitMs));
        const int rc = ExecSql(db.db, "BEGIN IMMEDIATE");
        if (holding)
            sqlite3_busy_timeout(db.db, g_busyTimeoutMs);
        if (rc != SQLITE_OK) {
            const int status = StatusOf(rc);
            if (holding)
                Fail(status);
            return status;
        }
        // The file as it stands now that this process holds it: a writer
        // between its commits is waited for, and nothing is written on a
        // half, whatever was seen before the wait for the lock.
        bool finished = false;
        const auto due = db.marks.retryAt;
        const int half = LookAtMarks(db, true, finished, 0);
        if (half == BTR_OK)
            break;
        ExecSql(db.db, "ROLLBACK");
        // Finishing the half needs this file. Once let go, it is finished
        // here (or by its writer, waited for) and the file taken again;
        // inside a transaction that holds other files, left to the next
        // begin. A refusal remembered from a finish that failed lately is
        // answered as it is until its retry is due.
        if (holding || finishedFirst || db.marks.retryAt == due) {
            Fail(half);
            return half;
        }
        finishedFirst = true;
        db.marks.retryAt = {};
        if (const int left = LookAtMarks(db, true, finished); left != BTR_OK) {
            Fail(left);
            return left;
        }
    }
    db.nextKnown = 0;
    if (!g_transaction.open) {
        db.writing = true;
        return BTR_OK;
    }
    db.inTransaction = true;
    // What undoes the file's part, should another file's commit fail. The
    // first file commits last, when every other has: it needs none.
    if (holding && (sqlite3session_create(db.db, "main", &db.session) != SQLITE_OK ||
                    sqlite3session_attach(db.session, "records") != SQLITE_OK)) {
        db.EndSession();
        Fail(BTR_IO_ERROR);
    }
    g_transaction.files.push_back(&db);
    return BTR_OK;
}

int Leave(Db &db, int status)
{
    if (!db.writing)
        return status;
    db.writing = false;
    db.nextKnown = 0;
    if (status == BTR_OK)
        if (const int rc = ExecSql(db.db, "COMMIT"); rc != SQLITE_OK)
            status = StatusOfCall(db.db, rc);
    if (!sqlite3_get_autocommit(db.db))
        ExecSql(db.db, "ROLLBACK");
    // It touches no mark: the next look stands on the last one.
    if (status == BTR_OK)
        Wrote(db);
    return status;
}

void NoteLost(const Db &db, int status)
{
    if (db.inTransaction && sqlite3_get_autocommit(db.db))
        Fail(status != BTR_OK ? status : static_cast<int>(BTR_IO_ERROR));
}

int End(bool commit)
{
    if (!g_transaction.open)
        return BTR_NO_TRANSACTION;
    std::vector<Db *> &files = g_transaction.files;
    int status = commit ? g_transaction.failed : BTR_OK;
    const bool several = files.size() > 1;
    std::string control;
    std::string id;
    std::vector<control::Part> parts;
    if (commit && status == BTR_OK && several) {
        control = control::ControlFileFor(files.front()->path, status);
        if (status == BTR_OK) {
            id = control::NewTransaction();
            // Other processes use the files as they find them only while this
            // one is between its commits.
            status = control::BeginCommits(control);
        }
        if (status == BTR_OK)
            status = PrepareCommit(id, control, parts);
    }
    bool tried = false; // a file's commit ran: its outcome is known only if it answered OK
    for (size_t k = 0; k < files.size(); ++k) {
        const size_t i = several ? (k + 1) % files.size() : k;
        Db *db = files[i];
        db->EndSession();
        if (commit && status == BTR_OK) {
            tried = true;
            status = StatusOfCall(db->db, ExecSql(db->db, "COMMIT"));
        }
        if (!sqlite3_get_autocommit(db->db))
            ExecSql(db->db, "ROLLBACK");
        db->inTransaction = false;
        db->nextKnown = 0;
    }
    if (!control.empty()) {
        if (status == BTR_OK || !tried) {
            // Whole, or no file committed anything. Settled before the commit
            // lock goes, so that nobody takes the writer for a finisher.
            const int settled = control::Settle(control);
            control::EndCommits(control);
            if (settled != BTR_OK)
                LeaveUnfinished(control, id, parts, settled);
        } else {
            control::EndCommits(control);
            if (control::Recover(control, g_busyTimeoutMs) != BTR_OK)
                LeaveUnfinished(control, id, parts, status);
        }
    }
    // A transaction over one file commits no mark.
    if (commit && status == BTR_OK && files.size() == 1)
        Wrote(*files.front());
    for (Db *db : files)
        if (db->refs == 0)
            g_dbs.erase(db->path);
    g_transaction = {};
    return status;
}

int UnfinishedOver(const Db &db)
{
    for (const Unfinished &u : g_unfinished)
        for (const std::string &f : u.files)
            if (f == db.path)
                return u.status;
    return BTR_OK;
}

void FinishUnfinished(bool now, int busyMs)
{
    if ((g_unfinished.empty() && g_told.empty()) || g_transaction.open)
        return;
    if (!now && std::chrono::steady_clock::now() - g_lastTry < kRetryEvery)
        return;
    std::erase_if(g_unfinished,
                  [busyMs](const Unfinished &u) { return control::FinishSetAside(u.control, u.id, busyMs) == BTR_OK; });
    const auto at = std::chrono::steady_clock::now();
    g_lastTry = at;
    for (auto it = g_told.begin(); it != g_told.end();) {
        Told &told = it->second;
        const bool unfinished = UnfinishedOverSet(it->first);
        if (!unfinished && !told.allFinished) {
            told.allFinished = true;
            told.finishedAt = at;
        }
        if (unfinished || at - told.finishedAt < g_settled) {
            ++it;
            continue;
        }
        SayFinishedAgain(told);
        it = g_told.erase(it);
    }
}

int UnfinishedCount() { return static_cast<int>(g_unfinished.size()); }

void ForgetUnfinished()
{
    // Nothing of this session fails anew: what is finished is said so now;
    // what is left to the next process has no end here.
    for (const auto &[over, told] : g_told)
        if (!UnfinishedOverSet(over))
            SayFinishedAgain(told);
    g_unfinished.clear();
    g_told.clear();
}

void SetSettleTime(std::chrono::milliseconds settled) { g_settled = settled; }

void Wrote(Db &db)
{
    sqlite3_file_control(db.db, "main", SQLITE_FCNTL_DATA_VERSION, &db.wroteVersion);
    db.wrote = true;
}

int HeldBack(Db &db)
{
    if (db.inTransaction || !db.versionSeen || !db.marks.again || db.marks.refused == BTR_OK)
        return BTR_OK;
    if (std::chrono::steady_clock::now() >= db.marks.retryAt)
        return BTR_OK;
    g_metHalf = db.marks.heldForHalf;
    return db.marks.refused;
}

bool MarksToLook(Db &db)
{
    if (db.inTransaction)
        return false;
    unsigned version = 0;
    sqlite3_file_control(db.db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (db.wrote && version != db.seenVersion && version == db.wroteVersion) {
        const int64_t others = OthersVersion(db);
        sqlite3_file_control(db.db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
        if (OnlyOwnSince(db, version, others))
            db.seenVersion = version;
    }
    return !db.versionSeen || version != db.seenVersion || db.marks.again || PutBack(db);
}

int LookAtReadMarks(Db &db, bool &again, bool &half) { return LookAtMarks(db, false, again, -1, &half); }

int ReadNoMore(bool forHalf)
{
    g_metHalf = forHalf;
    return BTR_FILE_IN_USE;
}

void NewCall() { g_metHalf = false; }

bool MetHalf() { return g_metHalf; }

} // namespace platform::btrieve::transaction
