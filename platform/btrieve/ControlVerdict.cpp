// What decides a mark's transaction: the look at a file's marks, what
// proves a transaction whole (its deciding file holding its mark), and
// what holds the file meanwhile.
#include "platform/btrieve/ControlInternal.h"

#include "platform/btrieve/SqliteCalls.h"
#include "platform/btrieve/btrcall.h"
#include "platform/text/Cp1252.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <unordered_set>

namespace platform::btrieve::control::detail {

constexpr size_t kMostLookers = 32;

// Every mark's identity in a file, as last committed; false when it cannot
// be told.
bool IdsOf(sqlite3 *db, std::unordered_set<std::string> &ids)
{
    ids.clear();
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT id FROM btr_mark", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return NoSuchName(db, rc); // never marked
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ids.insert(Text(st, 0));
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

// Closes the connection that looks at the file at `path`: its pages may be
// the file's before it was replaced, or written over in place (a copy put
// back whose WAL is empty tells a connection nothing).
void ForgetLooker(const std::string &path)
{
    if (const auto it = g_lookers.find(path); it != g_lookers.end()) {
        sqlite3_close_v2(it->second.db);
        g_lookers.erase(it);
    }
}

// The connection that looks at the file at `path` (made on first use, made
// again when the file was replaced); else 0, -1 when it cannot be told, -2
// when the file is not there, -3 when it is no data file, -4 when a
// symbolic link stands at its name (never followed).
int LookerOf(const std::string &path, sqlite3 *&looker)
{
    looker = nullptr;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? -2 : -1;
    auto it = g_lookers.find(path);
    if (it != g_lookers.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
        ForgetLooker(path);
        it = g_lookers.end();
    }
    if (it == g_lookers.end()) {
        if (g_lookers.size() >= kMostLookers)
            CloseLookers();
        sqlite3 *db = nullptr;
        std::string file;
        if (struct stat at {}; lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode))
            return -4;
        if (DataFilePath(path, file) != BTR_OK)
            return -1;
        if (const int header = CheckHeader(file); header != BTR_OK)
            return header == BTR_NOT_A_BTRIEVE_FILE ? -3 : -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | kNoFollow, nullptr) !=
            SQLITE_OK) {
            sqlite3_close_v2(db);
            return -1;
        }
        // A reader waits only while a WAL is reset or recovered (its last
        // connection closing, say), which takes a moment.
        sqlite3_busy_timeout(db, kLookerWaitMs);
        // It reads marks, row after row, never the records: pages it read
        // are seldom read again before the file changes.
        ExecSql(db, "PRAGMA cache_size=-256");
        it = g_lookers.emplace(path, Looker{db, st.st_dev, st.st_ino}).first;
    }
    looker = it->second.db;
    return 0;
}

// Whether the file at `path` holds the mark, as last committed: 1, 0, or
// what LookerOf answers when it cannot be told.
int FileHolds(const std::string &path, const MarkRow &mark, bool asProof)
{
    Glance::Held *glanced = g_glance && !mark.numbered ? &g_glance->files[path] : nullptr;
    if (glanced && glanced->at > g_glance->after) {
        g_glance->after = glanced->at;
        return glanced->ids.count(mark.id) ? 1 : 0;
    }
    sqlite3 *looker = nullptr;
    if (const int status = LookerOf(path, looker); status < 0)
        return status;
    if (glanced && IdsOf(looker, glanced->ids)) {
        glanced->at = g_glance->after = ++g_glance->clock;
        return glanced->ids.count(mark.id) ? 1 : 0;
    }
    return Holds(looker, path, mark, asProof);
}

// The deciding file a mark names. The previous format named it by its name
// in the folder of the control file (the transaction's first file's).
std::string DeciderOf(const std::string &file, const MarkRow &mark)
{
    if (mark.numbered)
        return FolderOf(PathFrom(file, mark.control)) + "/" + FileName(mark.decider);
    return PathFrom(file, mark.decider);
}

// Whether the marked file is also the file at the place its mark was
// written from (another path to its folder, a bind mount): a copy or a
// moved file is not.
bool AlsoWhereWritten(const std::string &file, const std::string &name)
{
    const size_t at = name.find(kRelativeFrom);
    if (at == std::string::npos || name.front() != '/')
        return false;
    const std::string was = Lexical(name.substr(0, at) + "/" + FileName(file));
    struct stat a {}, b {};
    return stat(file.c_str(), &a) == 0 && stat(was.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the mark's deciding file proves it whole: as FileHolds; for a
// file that is also where its mark was written, at either place the name
// of its deciding file may mean (see OtherPlace).
int DeciderHolds(const std::string &file, const MarkRow &mark)
{
    const std::string decider = DeciderOf(file, mark);
    if (decider == file)
        return 1;
    const int holds = FileHolds(decider, mark, true);
    if (holds > 0 || mark.numbered || !AlsoWhereWritten(file, mark.decider))
        return holds;
    const std::string there = OtherPlace(file, mark.decider);
    return !there.empty() && FileHolds(there, mark, true) > 0 ? 1 : holds;
}

// The control file of a mark. Where the place written in the mark and the
// place relative to the file are two control files, the one that holds the
// mark's active record decides, a live one first (its writer between its
// commits, or someone finishing it), then one that cannot be read: either
// may be the writer's.
std::string ControlOf(const std::string &file, const MarkRow &mark)
{
    const std::string here = PathFrom(file, mark.control), there = OtherPlace(file, mark.control);
    if (there.empty())
        return here;
    std::string chosen = here;
    int best = 0;
    for (const std::string &place : {here, there}) {
        int rank = 0;
        const int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        bool active = false;
        std::string current;
        if (fd < 0)
            rank = errno == EACCES || errno == EPERM ? 1 : 0;
        else if (ReadHeader(fd, active, current) && active && current == mark.id)
            rank = CommitLockHeld(fd) || flock(fd, LOCK_SH | LOCK_NB) != 0 ? 3 : 2;
        if (fd >= 0)
            ::close(fd);
        if (rank > best) {
            best = rank;
            chosen = place;
        }
    }
    return chosen;
}

// Whether a record's files include the file where its mark was met (a copy
// of one of them, or one moved since, is not it).
bool IsPart(const std::string &file, const std::vector<Part> &parts)
{
    struct stat mine {};
    const bool known = stat(file.c_str(), &mine) == 0;
    for (const Part &p : parts) {
        struct stat st {};
        if (p.path == file ||
            (known && stat(p.path.c_str(), &st) == 0 && st.st_dev == mine.st_dev && st.st_ino == mine.st_ino))
            return true;
    }
    return false;
}

// The file of a record, of the same name as `file`, that is not there: the
// place `file` may have been moved from.
const std::string *MovedFrom(const std::string &file, const std::vector<Part> &parts)
{
    for (const Part &p : parts) {
        struct stat st {};
        if (FileName(p.path) == FileName(file) && stat(p.path.c_str(), &st) != 0 &&
            (errno == ENOENT || errno == ENOTDIR))
            return &p.path;
    }
    return nullptr;
}

// How many times a mark was found gone from its file while judged: such a
// mark is finished, not proven whole (it may have been undone), and is not
// remembered as whole.
uint64_t g_seenGone = 0;

// How many times a look waited for a process finishing a mark's record
// (its owner lock held, its commit lock free): a half being finished.
uint64_t g_metFinishing = 0;

// Whether the file still holds the mark as last committed: a mark gone
// since the state the caller read (an undo, a tidy) was no half.
bool StillMarked(const std::string &file, const MarkRow &mark)
{
    const bool still = FileHolds(file, mark) != 0;
    g_seenGone += still ? 0 : 1;
    return still;
}

bool IsLink(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A mark whose record cannot be trusted to say what to write: whole when
// its deciding file holds it (its work kept), else held.
Verdict Distrust(const std::string &file, const MarkRow &mark)
{
    if (!mark.decider.empty()) {
        const int holds = DeciderHolds(file, mark);
        if (holds > 0)
            return Verdict::Finished;
        if (holds == -1)
            return Verdict::Unknown;
    }
    return StillMarked(file, mark) ? Verdict::Untrusted : Verdict::Finished;
}

// Why a mark that its deciding file lacks is not proven whole.
std::string LacksText(const std::string &deciderName, const std::string &half)
{
    return "its deciding file " + deciderName + " lacks it and " + half;
}

// A mark whose control file holds no active record of it: whole when its
// deciding file holds it. Otherwise nothing tells a file put back alone
// from an older copy (its deciding file took its own mark out once the
// transaction was proven whole) from a half whose record is gone: said as
// both.
Verdict Prove(const std::string &file, const MarkRow &mark, const std::string &half, std::string &why)
{
    if (mark.decider.empty()) {
        // The oldest marks name no deciding file: only a missing control
        // file leaves them undecided.
        if (half.find("is missing") == std::string::npos)
            return Verdict::Finished;
        why = half;
        return Verdict::Lost;
    }
    const std::string decider = DeciderOf(file, mark);
    if (decider == file)
        return Verdict::Finished;
    const int holds = DeciderHolds(file, mark);
    if (holds > 0)
        return Verdict::Finished;
    if (holds == -1)
        return Verdict::Unknown;
    if (!StillMarked(file, mark))
        return Verdict::Finished;
    if (holds == -3) {
        why = "its deciding file " + Word(decider) + " is not a data file; " + kAcceptOnceChecked;
        return Verdict::Untrusted;
    }
    if (holds == -4) {
        why = LinkedText(decider);
        return Verdict::Away;
    }
    if (holds == -2) {
        const std::string was = mark.numbered ? decider : WrittenPath(file, mark.decider);
        why = "its deciding file " + Word(was) + " is missing, and " + half + ": put its folder back at " +
              Word(FolderOf(was)) + " (the next program finishes it), or, if it cannot be, " + kAcceptOnceChecked;
        return Verdict::Away;
    }
    why = LacksText(FileName(decider), half);
    return Verdict::Unproven;
}

// What decides a mark's transaction, waiting up to `busyMs` for a process
// that is finishing it and up to `commitWaitMs` for its writer between its
// commits. `fd` stays open, with the owner lock, when the verdict is
// Unfinished, for the caller. Only the head of the control file is read
// while another process holds it.
// `controlFile` is the mark's, as ControlOf chose it.
Verdict Examine(const std::string &file, const std::string &controlFile, const MarkRow &mark, int busyMs,
                int commitWaitMs, int &fd, std::string &why)
{
    const auto start = std::chrono::steady_clock::now();
    fd = -1;
    if (!IsControlName(FileName(controlFile))) {
        why = "its mark names " + Word(controlFile) + " as its control file, which is not a control file; " +
              kAcceptOnceChecked;
        return Distrust(file, mark);
    }
    if (struct stat st {}; lstat(controlFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "its control file " + Word(controlFile) + " is not a regular file (a link or a folder at its name); " +
              kAcceptOnceChecked;
        return Distrust(file, mark);
    }
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        fd = ::open(controlFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == EACCES)
            fd = ::open(controlFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int e = errno;
            if (e == ENOENT || e == ENOTDIR)
                return Prove(file, mark, "its control file " + Word(controlFile) + " is missing", why);
            if (e != EACCES && e != EPERM)
                return Verdict::Unknown; // a passing failure: looked at again, not read
                                         // meanwhile
            // Its record may be there: only its deciding file can prove it.
            why = "its control file " + Word(controlFile) + " cannot be read (" + std::strerror(e) + ")";
            const int holds = mark.decider.empty() ? 0 : DeciderHolds(file, mark);
            if (holds > 0 || !StillMarked(file, mark))
                return Verdict::Finished;
            return holds == -1 ? Verdict::Unknown : Verdict::Unreadable;
        }
        const auto done = [&fd](Verdict v) {
            ::close(fd);
            fd = -1;
            return v;
        };
        // The commit lock is looked at before the record: a writer settles
        // before it lets go of it, so an active record read after a free
        // commit lock is not a live writer's.
        const bool committing = CommitLockHeld(fd);
        bool active = false, damaged = false;
        std::string current;
        if (!ReadHeader(fd, active, current, &damaged))
            return done(Verdict::Unknown);
        // A damaged record may be this mark's whatever its head says, and
        // so may an active one of another transaction that fails its
        // checksum (its identity may be the damaged bytes). Read whole only
        // once nobody holds it: its owner is writing it.
        const bool free = !committing && (damaged || (active && current != mark.id)) &&
                          flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free) {
            std::string id;
            std::vector<Part> parts;
            if (damaged || ReadRecord(fd, controlFile, id, parts) == RecordState::Damaged) {
                why = "its control file " + Word(controlFile) + " is damaged; " + kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
        } else if (damaged) {
            ::close(fd); // its owner is writing it: waited for as one finishing it
            fd = -1;
            g_metFinishing += committing ? 0 : 1;
            if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(committing ? commitWaitMs : busyMs))
                return committing ? Verdict::Committing : Verdict::Finishing;
            std::this_thread::sleep_for(pause);
            continue;
        }
        if (!active || current != mark.id) {
            done(Verdict::Finished);
            if (controlFile != PathFrom(file, mark.control))
                return Verdict::Unknown; // chosen for its record, finished meanwhile: chosen again
            return Prove(file, mark, "its control file " + Word(controlFile) + " holds no record of it", why);
        }
        if (!committing && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::string id;
            std::vector<Part> parts;
            const RecordState state = ReadRecord(fd, controlFile, id, parts);
            if (state == RecordState::Damaged) {
                why = "its control file " + Word(controlFile) + " is damaged; " + kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
            if (state == RecordState::None || id != mark.id) {
                done(Verdict::Finished);
                if (controlFile != PathFrom(file, mark.control))
                    return Verdict::Unknown;
                return Prove(file, mark, "its control file " + Word(controlFile) + " holds no record of it", why);
            }
            if (!OwnFile(fd)) {
                struct stat st {};
                fstat(fd, &st);
                why = "its control file " + Word(controlFile) + " belongs to another user (uid " +
                      std::to_string(st.st_uid) +
                      "), who alone can finish it: that user's next program that opens this file does; if it "
                      "cannot be, " +
                      kAcceptOnceChecked;
                done(Verdict::Untrusted);
                return Distrust(file, mark);
            }
            if (!IsPart(file, parts)) {
                // Its record names where it was written: what is done there
                // proves nothing of this file, and nothing is written there
                // from here. Whole when its deciding file holds it.
                done(Verdict::Elsewhere);
                const int holds = parts.empty() ? 0 : FileHolds(parts.front().path, mark);
                if (holds > 0)
                    return Verdict::Finished;
                if (holds == -1)
                    return Verdict::Unknown;
                why = "its record in " + Word(controlFile) + " is over " + Paths(parts) + ", where it is finished";
                if (const std::string *from = MovedFrom(file, parts))
                    why += "; " + Word(*from) + " is missing: if this file was moved from there, put it back (the next "
                                          "program finishes it), or, if it cannot be, " +
                           kAcceptOnceChecked;
                return Verdict::Elsewhere;
            }
            if (!parts.empty() && IsLink(parts.front().path)) {
                // Finished only once the file itself is back at its name.
                why = LinkedText(parts.front().path);
                done(Verdict::Away);
                return Verdict::Away;
            }
            why = "half committed over " + Names(parts);
            return Verdict::Unfinished;
        }
        ::close(fd);
        fd = -1;
        g_metFinishing += committing ? 0 : 1;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(committing ? commitWaitMs : busyMs))
            return committing ? Verdict::Committing : Verdict::Finishing;
        std::this_thread::sleep_for(pause);
    }
}

Fingerprint FingerprintOf(const std::string &file)
{
    Fingerprint f;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        f = {st.st_dev, st.st_ino, st.st_ctim, 0, 0, {}};
    if (const int wal = ::open((file + "-wal").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); wal >= 0) {
        // A WAL without frames holds nothing (the last connection's close
        // removes it, the next open makes it anew).
        if (fstat(wal, &st) == 0 && st.st_size > 32 &&
            pread(wal, f.salts, sizeof f.salts, 16) == static_cast<ssize_t>(sizeof f.salts)) {
            f.walDev = st.st_dev;
            f.walIno = st.st_ino;
        } else {
            std::memset(f.salts, 0, sizeof f.salts);
        }
        ::close(wal);
    }
    return f;
}

// A mark whose control file is missing, proven as Examine proves it: the
// control file looked at once for all its marks, the files that prove them
// read once for all (see Glance). False when the control file is there, or
// the mark names no control file: Examine tells.
bool ProvenWithoutRecord(Glance &glance, const std::string &file, const std::string &controlFile,
                         const MarkRow &mark, Verdict &verdict, std::string &why)
{
    auto [look, isNew] = glance.missing.try_emplace(controlFile);
    if (struct stat st {}; isNew && IsControlName(FileName(controlFile)) && lstat(controlFile.c_str(), &st) != 0 &&
                           (errno == ENOENT || errno == ENOTDIR))
        look->second = {++glance.clock, "its control file " + Word(controlFile) + " is missing"};
    if (look->second.at == 0)
        return false;
    glance.after = look->second.at;
    g_glance = &glance;
    verdict = Prove(file, mark, look->second.half, why);
    g_glance = nullptr;
    return true;
}

// Which of `marks` (those at `order`, by row) the file still holds, read
// anew through its looker (the caller's connection may be reading an older
// state of it). Row against row: no copy of thousands of identities.
bool StillHeld(const std::string &file, const std::vector<MarkRow> &marks, const std::vector<size_t> &order,
               std::vector<bool> &still)
{
    sqlite3 *looker = nullptr;
    if (LookerOf(file, looker) < 0)
        return false;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(looker, "SELECT rowid, id FROM btr_mark WHERE rowid >= ?1 ORDER BY rowid", -1, &st,
                                nullptr);
    if (rc == SQLITE_OK)
        sqlite3_bind_int64(st, 1, marks[order.front()].row);
    size_t k = 0;
    while (rc == SQLITE_OK && k < order.size() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        const int64_t row = sqlite3_column_int64(st, 0);
        while (k < order.size() && marks[order[k]].row < row)
            ++k;
        if (k < order.size() && marks[order[k]].row == row) {
            const unsigned char *id = sqlite3_column_text(st, 1);
            still[order[k]] = id && marks[order[k]].id == reinterpret_cast<const char *>(id);
            ++k;
        }
    }
    sqlite3_finalize(st);
    sqlite3_db_release_memory(looker); // its pages are not read again (see RecoverMarked)
    return rc == SQLITE_OK || rc == SQLITE_DONE;
}

// What `look` answers of the file `nameOf` names, for each mark `pick`
// keeps: thousands of marks name the same few files, so a name is looked up
// once, and kept while the next mark names it too.
template <class T, class Name, class Look>
std::vector<T> ByRun(const std::vector<MarkRow> &marks, const std::vector<char> &pick, Name nameOf, Look look)
{
    std::vector<T> out(marks.size());
    std::map<std::string, T> seen;
    const std::string *last = nullptr;
    T lastFound{};
    for (size_t i = 0; i < marks.size(); ++i) {
        if (!pick[i])
            continue;
        const std::string &name = nameOf(marks[i]);
        if (!last || *last != name) {
            auto [it, isNew] = seen.try_emplace(name);
            if (isNew)
                it->second = look(name);
            last = &it->first;
            lastFound = it->second;
        }
        out[i] = lastFound;
    }
    return out;
}

// The notices of marks that nothing proves, kept as their marks until they
// are said: of thousands, the queue keeps only the last, and the text of
// each costs more than its look.
struct Unsaid {
    struct Mark {
        std::string id, control, decider;
    };
    std::deque<Mark> marks; // the last the queue keeps, in their order
    // Queues their notices; before any other notice, so that the order holds.
    void Say(const std::string &file);
};

// The marks of a file whose control file, named as a file of its folder, is
// missing, and whose deciding file, of its folder too, is a data file: none
// holds the file (see Prove). A file put back from an older copy may hold
// thousands: the control files are looked at once, then each deciding file
// and the file read once for all, and of those nothing proves, said first,
// only those the queue keeps go to `unsaid`. Answers for each mark 1 when
// proven whole, 2 when gone from the file since it was read, 0 when said,
// -1 when it was not told here.
std::vector<int> TellWithoutRecord(const std::string &file, const std::vector<MarkRow> &marks, Glance &glance,
                                   Unsaid &unsaid)
{
    std::vector<int> told(marks.size(), -1);
    const std::string folder = FolderOf(file), name = FileName(file);
    std::vector<char> plain(marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        const MarkRow &m = marks[i];
        plain[i] = !m.numbered && !m.decider.empty() && m.decider != name &&
                   m.decider.find('/') == std::string::npos && m.control.find('/') == std::string::npos;
    }
    const std::vector<char> gone = ByRun<char>(
        marks, plain, [](const MarkRow &m) -> const std::string & { return m.control; },
        [&](const std::string &control) {
            const std::string path = folder + "/" + control;
            struct stat st {};
            return IsControlName(control) && HeldFd(path) < 0 && lstat(path.c_str(), &st) != 0 &&
                   (errno == ENOENT || errno == ENOTDIR);
        });
    glance.after = ++glance.clock; // every control file looked at: what follows is read after
    g_glance = &glance;
    // Each file read once, the deciding files before the file (as Prove reads them).
    using Ids = std::unordered_set<std::string>;
    const std::vector<const Ids *> heldBy = ByRun<const Ids *>(
        marks, gone, [](const MarkRow &m) -> const std::string & { return m.decider; },
        [&](const std::string &decider) -> const Ids * {
            const std::string path = folder + "/" + decider;
            return FileHolds(path, MarkRow{}) >= 0 && glance.files[path].at > 0 ? &glance.files[path].ids : nullptr;
        });
    std::vector<size_t> candidates; // in the order of their rows
    for (size_t i = 0; i < marks.size(); ++i)
        if (heldBy[i])
            candidates.push_back(i);
    const auto byRow = [&](size_t x, size_t y) { return marks[x].row < marks[y].row; };
    if (!std::is_sorted(candidates.begin(), candidates.end(), byRow)) // an older copy's marks come last
        std::sort(candidates.begin(), candidates.end(), byRow);
    // The file read again, after its deciding files, for the marks it still
    // holds: a mark gone since was finished meanwhile.
    std::vector<bool> still(marks.size());
    if (!candidates.empty() && !StillHeld(file, marks, candidates, still))
        candidates.clear();
    std::vector<size_t> unproven;
    MarkIds &said = g_saidMarks[file];
    for (const size_t i : candidates) {
        const MarkRow &m = marks[i];
        told[i] = heldBy[i]->count(m.id) ? 1 : !still[i] ? 2 : 0;
        if (told[i] == 0 && said.insert(m.id))
            unproven.push_back(i);
    }
    // Those the queue keeps, in their order, as Prove says them.
    const size_t kept = std::min(unproven.size(), kMostNotices);
    for (size_t k = unproven.size() - kept; k < unproven.size(); ++k) {
        const MarkRow &m = marks[unproven[k]];
        if (unsaid.marks.size() >= kMostNotices)
            unsaid.marks.pop_front();
        unsaid.marks.push_back({m.id, m.control, m.decider});
    }
    g_glance = nullptr;
    return told;
}

void Unsaid::Say(const std::string &file)
{
    const std::string folder = FolderOf(file);
    std::string control, lacks; // the text of the control file named last
    for (const Mark &m : marks) {
        if (m.control != control || lacks.empty())
            lacks = "its control file " + Word(folder + "/" + m.control) + " is missing";
        control = m.control;
        Queue(UnprovenText(file, m.id, LacksText(m.decider, lacks)));
    }
    marks.clear();
}

// Keeps of `known` only the marks the file still holds.
void ForgetGone(sqlite3 *db, KnownMarks &known)
{
    std::vector<MarkRow> marks;
    MarkIds held;
    for (MarkChunk chunk; !chunk.done && MarksOf(db, marks, true, nullptr, nullptr, &chunk);)
        for (const MarkRow &m : marks)
            if (known.Knows(m.id))
                held.insert(m.id);
    const auto gone = [&](const std::string &id) { return !held.count(id); };
    known.finished.EraseIf(gone);
    for (auto &[decider, proof] : known.provedBy)
        proof.marks.EraseIf(gone);
}

// Of the marks each deciding file proved, keeps those it still holds once it
// changed otherwise than by commits (a copy put back in place, a chmod, a
// checkpoint): only a file that lost them since has them looked at again.
// A mark of the previous format, proven by a number, is looked at again.
void ForgetChanged(KnownMarks &known)
{
    for (auto it = known.provedBy.begin(); it != known.provedBy.end();) {
        auto &[decider, proof] = *it;
        if (const Fingerprint now = FingerprintOf(decider); !(now == proof.as)) {
            proof.as = now; // before the read: a change after it is met at the next look
            ForgetLooker(decider);
            sqlite3 *looker = nullptr;
            std::unordered_set<std::string> held;
            if (LookerOf(decider, looker) == 0 && IdsOf(looker, held))
                proof.marks.EraseIf([&](const std::string &id) { return !held.count(id); });
            else
                proof.marks = {};
        }
        it = proof.marks.size() == 0 ? known.provedBy.erase(it) : std::next(it);
    }
}

// How long a finish that failed (a full disk, a file held) is left before
// the next use of the file tries it again; meanwhile the file answers the
// failure at once.
constexpr auto kRetryFinishAfter = std::chrono::milliseconds(200);

} // namespace platform::btrieve::control::detail

namespace platform::btrieve::control {

Shape ShapeOf(const std::string &file)
{
    Shape shape;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        shape = {st.st_dev, st.st_ino, st.st_ctim, st.st_size, 0, 0};
    if (stat((file + "-wal").c_str(), &st) == 0) {
        shape.walDev = st.st_dev;
        shape.walIno = st.st_ino;
    }
    return shape;
}

int RecoverMarked(sqlite3 *db, int busyMs, int commitWaitMs, MarksSeen &seen)
{
    std::vector<MarkRow> marks;
    seen.again = false;
    seen.refused = 0;
    seen.heldForHalf = false;
    seen.held = false;
    const char *name = sqlite3_db_filename(db, "main");
    const std::string file = name ? name : "";
    KnownMarks &memo = g_known[file];
    if (struct stat st {}; stat(file.c_str(), &st) != 0 || st.st_dev != memo.dev || st.st_ino != memo.ino)
        memo = {st.st_dev, st.st_ino, {}, {}}; // another file at its name
    ForgetChanged(memo);
    size_t stillKnown = 0;
    const size_t known = memo.Size();
    MarkChunk chunk;
    if (!MarksOf(db, marks, true, &memo, &stillKnown, &chunk))
        return BTR_OK; // no mark table: no part ever committed here
    int status = BTR_OK;
    const auto refuse = [&](int st, bool retryLater) {
        seen.again = true;
        if (status == BTR_OK)
            status = st;
        seen.retryAt =
            std::chrono::steady_clock::now() + (retryLater ? kRetryFinishAfter : std::chrono::milliseconds(0));
    };
    // Where a finished mark is remembered, by the deciding file the mark
    // names: with the file's own, or with those that file proved.
    std::map<std::string, MarkIds *> remembered;
    // Of thousands of marks, most name the deciding file of the one before.
    std::string lastDecider;
    MarkIds *lastTo = nullptr;
    // A mark gone from the file while judged is not remembered: what is
    // gone proves nothing, and a copy put back in place may hold it again,
    // a half.
    uint64_t goneBefore = 0, finishingBefore = 0;
    // `newly`: finished since the state the look read. That state may hold
    // its half only when it is gone from the file since, or was finished
    // here (`here`), or names no deciding file to prove it.
    const auto finished = [&](const MarkRow &mark, bool newly, bool here = false) {
        if (!g_waitedOut.empty())
            g_waitedOut.erase(mark.id);
        const bool gone = g_seenGone != goneBefore;
        if (newly && (gone || here || mark.decider.empty())) {
            ++seen.newlyFinished;
            if (here || g_metFinishing != finishingBefore)
                ++seen.halvesMet;
        }
        if (gone)
            return;
        MarkIds *&to = lastTo && !mark.numbered && mark.decider == lastDecider
                           ? lastTo
                           : remembered[mark.numbered ? mark.control + "\n" + mark.decider : mark.decider];
        if (!to) {
            const std::string decider = mark.decider.empty() ? file : DeciderOf(file, mark);
            if (decider == file) {
                to = &memo.finished;
            } else {
                auto [proof, isNew] = memo.provedBy.try_emplace(decider);
                if (isNew)
                    proof->second.as = FingerprintOf(decider);
                to = &proof->second.marks;
            }
        }
        to->insert(mark.id);
        if (mark.numbered) {
            lastTo = nullptr;
        } else if (lastTo != to) {
            lastTo = to;
            lastDecider = mark.decider;
        }
    };
    Glance glance;
    Unsaid unsaid;
    for (bool more = true; more; more = !chunk.done && MarksOf(db, marks, true, &memo, &stillKnown, &chunk)) {
        seen.held = seen.held || !marks.empty();
        // Pages of marks already read are not read again: of a file holding
        // thousands, they are let go, and the next chunk's take their place
        // rather than memory a process just started touches first.
        if (!chunk.done)
            sqlite3_db_release_memory(db);
        const std::vector<int> told = TellWithoutRecord(file, marks, glance, unsaid);
        for (const MarkRow &mark : marks) {
            goneBefore = g_seenGone;
            finishingBefore = g_metFinishing;
            if (const int t = told[static_cast<size_t>(&mark - marks.data())]; t >= 0) {
                g_seenGone += t == 2 ? 1 : 0;
                finished(mark, t > 0);
                continue;
            }
            unsaid.Say(file);
            // Committed last, once every other file was: a deciding file's own
            // mark proves its transaction whole.
            if (!mark.numbered && !mark.decider.empty() && mark.decider.find('/') == std::string::npos &&
                mark.decider == FileName(file)) {
                finished(mark, false);
                continue;
            }
            const std::string path = ControlOf(file, mark);
            if (OwnTransaction(path, mark.id))
                continue; // it finishes its own
            // A wait that came to nothing is not made again at every call: the
            // file answers at once until the one that holds it lets it go.
            const bool waitedOut = g_waitedOut.count(mark.id) > 0;
            int fd = -1;
            std::string why;
            Verdict v = Verdict::Unknown;
            if (!ProvenWithoutRecord(glance, file, path, mark, v, why))
                v = Examine(file, path, mark, waitedOut ? 0 : busyMs, waitedOut ? 0 : commitWaitMs, fd, why);
            switch (v) {
            case Verdict::Committing:
            case Verdict::Finishing:
                seen.heldForHalf = true;
                // Not waited for at all (a writer that holds the file): the next
                // look waits.
                if ((v == Verdict::Committing ? commitWaitMs : busyMs) > 0)
                    g_waitedOut.insert(mark.id);
                refuse(BTR_FILE_IN_USE, false);
                break;
            case Verdict::Unknown:
                refuse(BTR_FILE_IN_USE,
                       false); // the file is not read until its marks can be told
                break;
            case Verdict::Lost:
                SayOfMark(file, mark.id, LostText(file, mark.id, why));
                finished(mark, false);
                break;
            case Verdict::Unproven:
                SayOfMark(file, mark.id, UnprovenText(file, mark.id, why));
                finished(mark, false);
                break;
            case Verdict::Unreadable:
                Say(file + " unreadable " + mark.id, UnreadableText(file, mark.id, why));
                seen.heldForHalf = true;
                refuse(BTR_FILE_IN_USE, true);
                break;
            case Verdict::Untrusted:
                SayOfMark(file, mark.id, LostText(file, mark.id, why));
                seen.heldForHalf = true;
                refuse(BTR_FILE_IN_USE, true);
                break;
            case Verdict::Away:
            case Verdict::Elsewhere:
                SayOfMark(file, mark.id, (v == Verdict::Away ? LostText : ElsewhereText)(file, mark.id, why));
                seen.heldForHalf = true;
                refuse(BTR_FILE_IN_USE, true);
                break;
            case Verdict::Unfinished:
                glance = {}; // what the finish writes is read anew
                if (const int st = RecoverHeld(fd, path, busyMs); st == BTR_OK && !StillMarked(file, mark)) {
                    finished(mark, true, true);
                } else if (st == BTR_OK) {
                    // Whole, or a part of it this finish did not reach: never
                    // handed back unless its deciding file proves it.
                    const Verdict proven =
                        Prove(file, mark, "its control file " + Word(path) + " holds no record of it", why);
                    if (proven == Verdict::Finished) {
                        finished(mark, true);
                    } else {
                        if (proven != Verdict::Unknown)
                            SayOfMark(file, mark.id,
                                      (proven == Verdict::Unproven ? UnprovenText : LostText)(file, mark.id, why));
                        seen.heldForHalf = true;
                        refuse(BTR_FILE_IN_USE, true);
                    }
                } else if (st == kCannotFinish && !StillMarked(file, mark)) {
                    finished(mark, true, true); // undone here; the record waits for its missing files
                } else if (st == kCannotFinish) {
                    seen.heldForHalf = true; // said; never handed back while a file of it is missing
                    refuse(BTR_FILE_IN_USE, true);
                } else {
                    seen.heldForHalf = seen.heldForHalf || st == BTR_FILE_IN_USE;
                    refuse(st, true);
                }
                ::close(fd);
                break;
            case Verdict::Finished:
                // Perhaps by another process since the state read: an undo of this
                // file is then not in it, and the mark is gone from it.
                finished(mark, true);
                break;
            }
        }
    }
    unsaid.Say(file);
    seen.held = seen.held || stillKnown > 0;
    // Only the marks the file still holds are worth remembering: a reader
    // of a busy file meets a new transaction at every commit.
    if (stillKnown != known)
        ForgetGone(db, memo);
    seen.refused = status;
    return status;
}

} // namespace platform::btrieve::control
