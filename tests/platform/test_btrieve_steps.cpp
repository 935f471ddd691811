// Every step of a commit over three files, and of another process's finish
// of the half a dead writer left, against each thing the site may do while
// the process stands at that step: other programs read, write or begin a
// transaction (fresh ones, one connected before the step, two at once, one
// whose own disk is full); the process dies, stays stopped or its disk
// fills; a folder is moved or copied (alone or both together when the
// transaction spans two, or copied and then moved); the control file is
// deleted or made anew; one file is put back from its backup. Over files laid four ways: fresh, holding the proven-whole marks
// of an earlier transaction, holding the previous format's marks, and spread
// over two folders.
// After each: nobody but the writer read or wrote a half, every folder holds
// the transaction whole or absent or says which file holds a half, nothing
// calls a whole transaction a half, and nobody wrote outside the folder
// where it met the marks.
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"

#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace btrtest;
namespace fs = std::filesystem;

namespace {

// Short, so that a table of waits stays within a minute or so: only a
// stopped process is ever waited for.
constexpr int kBusyMs = 150;
// Past the record manager's 200 ms between two tries of a finish that failed.
constexpr int kTryAgainMs = 250;
// A (written first: it commits last and decides), B, C; D, E and F are
// files of A's folder the transaction never writes (but for taking out of
// F the proven mark a transaction B decided left there).
const char *const kFiles[] = {"GLIM065.bt6", "GLIM066.bt6", "GLIM067.bt6"};
const char *const kOthers[] = {"GLIM068.bt6", "GLIM069.bt6", "GLIM070.bt6"};
// The changed row's text at byte 9: as laid, as the transaction leaves it,
// as another program's write or transaction leaves it.
const std::string kBefore = "before", kAfter = "after ", kWrote = "wrote ", kJoined = "joined";

// A, B and C where they are.
using Paths = std::array<std::string, 3>;

// How the files are laid before the transaction.
enum class Laying {
    Fresh,    // no mark
    Marked,   // T1 over A and B, then T2 over B and F, whole: their marks are proven and go
    Previous, // the previous format's marks (table btr_tx, record TDRBTX1) of two whole transactions
    TwoFolders // A and B in one folder, C in a second one
};

std::string In(const std::string &folder, const char *name) { return folder + "/" + name; }

// The files in A's folder `site` and C's folder `other`.
Paths FilesIn(const std::string &site, const std::string &other)
{
    return {In(site, kFiles[0]), In(site, kFiles[1]), In(other, kFiles[2])};
}

// Shared with every process forked after it.
template <typename T> T *Shared(size_t count = 1)
{
    void *p = mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<T *>(p);
}

// What a process other than the stopped one saw: per file (A, B, C), the
// status of a get of the new row and of the changed row, that row's text;
// what its write or its transaction answered; at the end, what the check
// and the notices said of each file, a line each.
struct Look {
    int gotNew[3];
    int gotChanged[3];
    char text[3][8];
    int update;
    int end;
    char said[3][1536];
};

void Clear(Look &look)
{
    std::memset(&look, 0, sizeof look);
    for (int i = 0; i < 3; ++i)
        look.gotNew[i] = look.gotChanged[i] = -1;
    look.update = look.end = -1;
}

// Where the stopped process stops: before or just after a call the VFS sees
// in its commit (or its finish), or before or after its end, or nowhere.
constexpr int kAtCall = 0, kBeforeEnd = -1, kAfterEnd = -2, kNowhere = -3;
struct Step {
    std::string name;
    bool finisher; // the process finishing a dead writer's half, not the writer
    int at;
    bool after;
    // The call, by what it is whatever other calls come before it: the
    // `ordinal`th sync of `file`, or its `ordinal`th run of writes.
    std::string file;
    bool write = false;
    int ordinal = 0;
    bool checkpoint = false; // part of a checkpoint: the WAL's sync before it, the data file's writes and sync
};

// Numbers the calls of a commit or a finish as a step names them.
struct CallCounter {
    std::map<std::string, int> syncs, runs;
    std::string last;
    bool lastWrite = false;
    // A sync's number, a run of writes' number at its first write, 0 for
    // the other writes of a run.
    int Count(const std::string &file, bool write)
    {
        const int n = !write ? ++syncs[file] : lastWrite && last == file ? 0 : ++runs[file];
        last = file;
        lastWrite = write;
        return n;
    }
};

struct Board {
    std::atomic<int> full; // the stopped process's disk takes no more writes
    int stageStatus;       // the writer's end, or the finisher's read
    int calls;             // a probe's record of the calls of the commit
    struct {
        char file[64];
        int write;
    } call[96];
    Look look;  // another program's, at the step; the reader's at the end
    Look again; // a second program's at the step, or the first one's once the process ended
};

enum class Kind {
    Read,
    Write,
    Begin,
    None,
    ReadAll,
    ReadAllTwice, // two programs at once
    Reread,       // reads every file at the step and again once the process ended or went on
    Connected,    // the same, connected (and having read every file) before the step
    RereadFull,   // Reread by a program whose own disk is full
    Move,
    CopyAll,
    CopyNoDots,
    CopyThenMove, // copied with its dot files at the step, moved once the process went on or died
    DeleteControl,
    RemakeControl,
    DamageControl, // a byte of each control file's record flipped
    RestoreB // the process dies, a transaction over A and D follows, then B is put back from its backup
};
// What becomes of the stopped process once the action is done.
enum class Fate { Resume, Kill, DiskFull };
// The folder moved or copied: A's, C's when the transaction spans two, or
// the folder holding both.
enum class Folder { OfA, OfC, Both };
struct Action {
    std::string name;
    Kind kind;
    Fate fate;
    Folder folder = Folder::OfA;
};

// The columns of the table, a case each so that ctest spreads them over the
// machine: one program's calls at the step; programs that stay connected;
// what becomes of the process and of the control file; the folders.
enum class Columns { Calls, Staying, Fates, Folders };

const std::vector<Action> kCalls = {
    {"another program reads B's changed row, then the process goes on", Kind::Read, Fate::Resume},
    {"another program updates B's changed row, then the process goes on", Kind::Write, Fate::Resume},
    {"another program's transaction updates B and C, then the process goes on", Kind::Begin, Fate::Resume},
    {"the process stays stopped while another program reads every file, then dies", Kind::ReadAll, Fate::Kill},
    {"two other programs read every file at once, then the process dies", Kind::ReadAllTwice, Fate::Kill},
};

const std::vector<Action> kStaying = {
    {"another program reads every file, the process dies, the same program reads them again", Kind::Reread,
     Fate::Kill},
    {"another program reads every file, the process goes on, the same program reads them again", Kind::Reread,
     Fate::Resume},
    {"a program connected before the step reads every file, the process dies, it reads them again",
     Kind::Connected, Fate::Kill},
    {"a program connected before the step reads every file, the process goes on, it reads them again",
     Kind::Connected, Fate::Resume},
    {"another program whose disk is full reads every file, the process dies, it reads them again",
     Kind::RereadFull, Fate::Kill},
};

const std::vector<Action> kFates = {
    {"the process dies", Kind::None, Fate::Kill},
    {"the process goes on with its disk full", Kind::None, Fate::DiskFull},
    {"the control file is deleted, the process dies", Kind::DeleteControl, Fate::Kill},
    {"the control file is deleted and made anew by a transaction over D and E, the process dies",
     Kind::RemakeControl, Fate::Kill},
    {"a byte of the control file's record is flipped, the process dies", Kind::DamageControl, Fate::Kill},
    {"the process dies, a transaction over A and D follows, B is put back alone from its backup taken before",
     Kind::RestoreB, Fate::Kill},
};

const std::vector<Action> kFolders = {
    {"A's folder is moved, the process dies", Kind::Move, Fate::Kill},
    {"A's folder is moved, the process goes on", Kind::Move, Fate::Resume},
    {"A's folder is copied with its dot files, the process dies", Kind::CopyAll, Fate::Kill},
    {"A's folder is copied with its dot files, the process goes on", Kind::CopyAll, Fate::Resume},
    {"A's folder is copied without its dot files, the process dies", Kind::CopyNoDots, Fate::Kill},
};

// A copy that outlives its original's place.
const std::vector<Action> kCopyThenMove = {
    {"A's folder is copied with its dot files, the process goes on, then A's folder is moved", Kind::CopyThenMove,
     Fate::Resume},
    {"A's folder is copied with its dot files, the process dies, then A's folder is moved", Kind::CopyThenMove,
     Fate::Kill},
};

// Only where C has a folder of its own.
const std::vector<Action> kSecondFolder = {
    {"C's folder is moved, the process dies", Kind::Move, Fate::Kill, Folder::OfC},
    {"C's folder is copied with its dot files, the process dies", Kind::CopyAll, Fate::Kill, Folder::OfC},
    {"C's folder is copied with its dot files, the process goes on", Kind::CopyAll, Fate::Resume, Folder::OfC},
    {"C's folder is copied without its dot files, the process dies", Kind::CopyNoDots, Fate::Kill, Folder::OfC},
    {"both folders are moved together, the process goes on", Kind::Move, Fate::Resume, Folder::Both},
    {"both folders are moved together, the process dies", Kind::Move, Fate::Kill, Folder::Both},
    {"both folders are copied together with their dot files, the process dies", Kind::CopyAll, Fate::Kill,
     Folder::Both},
    {"both folders are copied together with their dot files, the process goes on", Kind::CopyAll, Fate::Resume,
     Folder::Both},
};

// The actions of a case.
std::vector<Action> ActionsOf(Columns columns, bool twoFolders)
{
    switch (columns) {
    case Columns::Calls:
        return kCalls;
    case Columns::Staying:
        return kStaying;
    case Columns::Fates:
        return kFates;
    case Columns::Folders:
        break;
    }
    std::vector<Action> actions = kFolders;
    if (twoFolders)
        actions.insert(actions.end(), kSecondFolder.begin(), kSecondFolder.end());
    actions.insert(actions.end(), kCopyThenMove.begin(), kCopyThenMove.end());
    return actions;
}

// A child that dies with its parent (a runner killed at the deadline leaves
// no process stopped for good).
template <typename Body> pid_t Spawn(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        body();
        _exit(0);
    }
    return pid;
}

// A child that takes this long to stop or end is hung: many times what any
// process of the table takes on a machine kept busy, under a sanitizer too.
constexpr int kHangMs = 60000;

// Sleeps until a child of this process stops or ends, `ms` at most; a
// signal missed (another thread took it) costs a few milliseconds.
void AwaitChild(int ms)
{
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, nullptr);
    const timespec slice{0, std::min(ms, 20) * 1000000L};
    sigtimedwait(&child, nullptr, &slice);
}

// Waits up to `ms` for a child to stop (`stops`) or end; a child that does
// neither is killed. Answers 's' stopped, 'e' ended (its exit status in
// `status`, minus the signal that ended it), 'h' hung.
char Wait(pid_t pid, bool stops, int ms, int &status)
{
    status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int raw = 0;
        const pid_t got = waitpid(pid, &raw, WNOHANG | (stops ? WUNTRACED : 0));
        if (got == pid) {
            if (WIFSTOPPED(raw))
                return 's';
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
            return 'e';
        }
        if (got < 0)
            return 'e';
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return 'h';
        }
        AwaitChild(static_cast<int>(left.count()) + 1);
    }
}

// Whether a data file holds the transaction's new row, read with SQLite
// alone (no marks looked at, nothing finished), at this moment.
bool RawHasNew(const std::string &file)
{
    sqlite3 *db = nullptr;
    bool has = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &st, nullptr) == SQLITE_OK)
            while (!has && sqlite3_step(st) == SQLITE_ROW)
                has = sqlite3_column_bytes(st, 0) >= 8 &&
                      std::memcmp(sqlite3_column_blob(st, 0), Key8("NEW").data(), 8) == 0;
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return has;
}

// What a folder holds: each data file's rows and marks, a table each, read
// as committed (a reader's recovery or checkpoint of a WAL writes nothing
// new); every other file's bytes.
std::map<std::string, std::string> Snapshot(const std::string &folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.ends_with("-wal") || name.ends_with("-shm"))
            continue;
        if (!name.ends_with(".bt6")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[name] = bytes.str();
            continue;
        }
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            for (const char *table : {"records", "btr_mark", "btr_tx"}) {
                std::string &held = out[name + " (" + table + ")"];
                sqlite3_stmt *st = nullptr;
                if (sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &st, nullptr) ==
                    SQLITE_OK)
                    while (sqlite3_step(st) == SQLITE_ROW)
                        for (int c = 0; c < sqlite3_column_count(st); ++c) {
                            const auto *p = static_cast<const char *>(sqlite3_column_blob(st, c));
                            held.append(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c))) += '\x1f';
                        }
                sqlite3_finalize(st);
            }
        sqlite3_close_v2(db);
    }
    return out;
}

// A folder and the folders in it, with their dot files or without.
void CopyFolder(const std::string &from, const std::string &to, bool dots)
{
    fs::create_directories(to);
    for (const auto &e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory())
            CopyFolder(e.path().string(), to + "/" + name, dots);
        else if (dots || name[0] != '.')
            fs::copy_file(e.path(), to + "/" + name);
    }
}

// The transaction: in A, then B, then C, a new row and the changed row.
bool Change(std::vector<File> &open)
{
    for (File &f : open) {
        std::string rec, key(255, ' ');
        if (f.insert(Rec(100, {{1, Key8("NEW")}, {9, kAfter}})) != 0 || f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec) != 0)
            return false;
        rec.replace(8, 6, kAfter);
        if (f.call(B_UPDATE, rec, key, 0) != 0)
            return false;
    }
    return true;
}

bool OpenAll(const Paths &files, std::vector<File> &open)
{
    open.resize(3);
    for (int i = 0; i < 3; ++i)
        if (open[static_cast<size_t>(i)].open(files[static_cast<size_t>(i)], 100) != 0)
            return false;
    return true;
}

// The writer or the finisher, stopped (SIGSTOP) at its step; `record`
// keeps every call of its commit or finish in the board instead.
void Stage(const Step &step, const Paths &files, Board *board, bool record)
{
    BTRSetBusyTimeout(kBusyMs);
    CallCounter counter;
    bool counting = false, stopAfter = false;
    FaultVfs vfs([&](const std::string &file, IoCall call) {
        if (counting) {
            const std::string name = file.substr(file.find_last_of('/') + 1);
            const bool write = call == IoCall::Write;
            const int i = board->calls;
            if (record && i < 96) {
                std::snprintf(board->call[i].file, sizeof board->call[i].file, "%s", name.c_str());
                board->call[i].write = write;
                board->calls = i + 1;
            }
            const int n = counter.Count(name, write);
            if (step.at == kAtCall && n == step.ordinal && write == step.write && name == step.file) {
                if (!step.after)
                    raise(SIGSTOP);
                stopAfter = step.after;
            }
        }
        return call == IoCall::Write && board->full ? IoFault::Fail : IoFault::None;
    });
    vfs.SetAfterHook([&](const std::string &, IoCall) {
        if (stopAfter)
            raise(SIGSTOP);
        stopAfter = false;
    });
    if (step.finisher) {
        File b;
        if (b.open(files[1], 100) != 0)
            _exit(3);
        counting = true;
        board->stageStatus = b.get(B_GET_EQUAL, Key8("NEW"), 0);
        counting = false;
        
    } else {
        std::vector<File> open;
        if (!OpenAll(files, open) || Transaction(B_BEGIN_TRANSACTION) != 0 || !Change(open))
            _exit(3);
        if (step.at == kBeforeEnd)
            raise(SIGSTOP);
        counting = true;
        board->stageStatus = Transaction(B_END_TRANSACTION);
        counting = false;
    }
    if (step.at == kAfterEnd)
        raise(SIGSTOP);
    _exit(0);
}

// A writer that dies once B and C committed, before A: the half a finisher meets.
int DeadWriter(const Paths &files)
{
    int status = 0;
    const pid_t pid = Spawn([&] {
        const std::string deciding = files[0] + "-wal";
        FaultVfs vfs([&](const std::string &file, IoCall call) {
            return call == IoCall::Write && file == deciding ? IoFault::ExitBefore : IoFault::None;
        });
        std::vector<File> open;
        if (OpenAll(files, open) && Transaction(B_BEGIN_TRANSACTION) == 0 && Change(open))
            Transaction(B_END_TRANSACTION);
        _exit(1);
    });
    return Wait(pid, false, kHangMs, status) == 'e' ? status : -2;
}

// Reads file i's changed row into the look; 0 when it was read.
int ReadChanged(File &f, int i, Look &look, std::string &rec)
{
    look.gotChanged[i] = f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec);
    if (look.gotChanged[i] == 0)
        std::memcpy(look.text[i], rec.data() + 8, 6);
    return look.gotChanged[i];
}

// The new and the changed row of every file.
void ReadEvery(std::vector<File> &open, Look &look)
{
    Clear(look);
    std::string rec;
    for (int i = 0; i < 3; ++i) {
        look.gotNew[i] = open[static_cast<size_t>(i)].get(B_GET_EQUAL, Key8("NEW"), 0);
        ReadChanged(open[static_cast<size_t>(i)], i, look, rec);
    }
}

// Another program's work, while the process stands at its step.
void Outside(Kind kind, const Paths &files, const std::string &site, Look &look)
{
    BTRSetBusyTimeout(kBusyMs);
    Clear(look);
    std::vector<File> open(3);
    for (int i = 0; i < 3; ++i)
        open[static_cast<size_t>(i)].open(files[static_cast<size_t>(i)], 100);
    std::string rec, key(255, ' ');
    switch (kind) {
    case Kind::Read:
        ReadChanged(open[1], 1, look, rec);
        break;
    case Kind::Write:
        if (ReadChanged(open[1], 1, look, rec) == 0) {
            rec.replace(8, 6, kWrote);
            look.update = open[1].call(B_UPDATE, rec, key, 0);
        }
        break;
    case Kind::Begin: {
        int st = Transaction(B_BEGIN_TRANSACTION);
        for (int i = 1; i < 3 && st == 0; ++i)
            if ((st = ReadChanged(open[static_cast<size_t>(i)], i, look, rec)) == 0) {
                rec.replace(8, 6, kJoined);
                st = open[static_cast<size_t>(i)].call(B_UPDATE, rec, key, 0);
            }
        look.end = st == 0 ? Transaction(B_END_TRANSACTION) : st;
        if (st != 0)
            Transaction(B_ABORT_TRANSACTION);
        break;
    }
    case Kind::ReadAll:
        ReadEvery(open, look);
        break;
    case Kind::RemakeControl:
    case Kind::RestoreB: {
        // D and E, or A and D once the process died: the next transaction
        // over A takes out what marks of A are proven whole.
        File d, e;
        look.end = d.open(kind == Kind::RestoreB ? files[0] : In(site, kOthers[0]), 100) +
                   e.open(In(site, kOthers[kind == Kind::RestoreB ? 0 : 1]), 100);
        // A transaction that met a half it could not finish then (85) is
        // tried again later, as a program does: its begin finishes the half
        // first.
        for (int tries = 0; look.end == 0 || (look.end == BTR_FILE_IN_USE && tries < 3); ++tries) {
            if (tries > 0)
                usleep(kTryAgainMs * 1000);
            if ((look.end = Transaction(B_BEGIN_TRANSACTION)) != 0)
                break;
            look.end = d.insert(Rec(100, {{1, Key8("OTHER")}}));
            look.end = look.end == 0 ? e.insert(Rec(100, {{1, Key8("OTHER")}})) : look.end;
            look.end = look.end == 0 ? Transaction(B_END_TRANSACTION) : (Transaction(B_ABORT_TRANSACTION), look.end);
            if (look.end == 0)
                break;
        }
        break;
    }
    default:
        break;
    }
}

// A program that stays connected: it reads every file before the step
// (when `before`), at the step and once the process ended, stopping itself
// between the three; its disk takes no writes when `full`.
void StayingReader(const Paths &files, bool before, bool full, Board *board)
{
    BTRSetBusyTimeout(kBusyMs);
    FaultVfs vfs([full](const std::string &, IoCall call) {
        return full && call == IoCall::Write ? IoFault::Fail : IoFault::None;
    });
    std::vector<File> open(3);
    for (int i = 0; i < 3; ++i)
        open[static_cast<size_t>(i)].open(files[static_cast<size_t>(i)], 100);
    Look first;
    if (before) {
        ReadEvery(open, first);
        raise(SIGSTOP);
    }
    ReadEvery(open, board->look);
    raise(SIGSTOP);
    ReadEvery(open, board->again);
    _exit(0);
}

// What the check of a file said, as against the reader's notices.
const std::string kByCheck = "the check: ";

void AddLine(char (&said)[1536], const std::string &line)
{
    const size_t used = strnlen(said, sizeof said);
    std::snprintf(said + used, sizeof said - used, "%s\n", line.c_str());
}

// A fresh program's reading of the files at the end (those `present`):
// every file's new and changed rows, then the check of each file and the
// notices it was given.
void ReadAtTheEnd(const Paths &files, const std::array<bool, 3> &present, Look &look)
{
    BTRSetBusyTimeout(kBusyMs);
    Clear(look);
    std::vector<File> open(3);
    for (int i = 0; i < 3; ++i) {
        if (!present[static_cast<size_t>(i)])
            continue;
        File &f = open[static_cast<size_t>(i)];
        if ((look.gotNew[i] = f.open(files[static_cast<size_t>(i)], 100)) != 0) {
            look.gotChanged[i] = look.gotNew[i];
            continue;
        }
        look.gotNew[i] = f.get(B_GET_EQUAL, Key8("NEW"), 0);
        std::string rec;
        ReadChanged(f, i, look, rec);
    }
    for (int i = 0; i < 3; ++i) {
        if (!present[static_cast<size_t>(i)])
            continue;
        std::vector<std::string> problems;
        const int status = platform::btrieve::CheckFile(files[static_cast<size_t>(i)], problems);
        if (status != 0)
            AddLine(look.said[i], kByCheck + "answered " + std::to_string(status));
        for (const std::string &p : problems)
            AddLine(look.said[i], kByCheck + p);
    }
    for (const std::string &notice : Notices())
        for (int i = 0; i < 3; ++i)
            if (present[static_cast<size_t>(i)] && notice.find(kFiles[i]) != std::string::npos)
                AddLine(look.said[i], notice);
}

std::string Text(const char (&t)[8]) { return std::string(t, strnlen(t, 6)); }

// Whether a line speaks of transaction `id` (as shown: a number, or the
// first half of an identity).
bool Speaks(const std::string &line, const std::string &id)
{
    const std::string tx = "transaction " + id;
    for (size_t at = line.find(tx); at != std::string::npos; at = line.find(tx, at + 1)) {
        const size_t next = at + tx.size();
        if (next >= line.size() || !std::isalnum(static_cast<unsigned char>(line[next])))
            return true;
    }
    return false;
}

// The files as laid once, for every combination to copy.
struct Laid {
    Laying laying;
    std::string site, other; // other == site with one folder
    std::string backup;      // B as it was laid
    std::vector<std::string> whole; // transactions known whole, as lines show them
};

const std::string kUnreached = "unreached";

// The cells no run can reach, and why: the finisher's checkpoint (the writes
// and syncs of a data file itself) comes at the close of the last connection
// to the file, and a program connected before the step holds one open.
bool Unreachable(const Step &step, const Action &action)
{
    return step.finisher && step.checkpoint && action.kind == Kind::Connected;
}

// Where a record cannot tell, what the table takes at the end besides a
// file read whole or absent. A mend that changes one of these changes its
// line here.
//
// One folder of a transaction over two copied alone: its copy finishes
// nothing of the other folder, and a file of the copy that needs it stays
// held (85), named by a notice or the check.
constexpr bool kCopyApartHeld = true;
// One folder of a transaction over two moved alone: a file that needs the
// other folder stays held (85), named by a notice or the check, until the
// folder is put back.
constexpr bool kMovedApartHeld = true;

// Whether file `i` of a set may answer 85 at the end, named by a notice or
// the check: in a set whose folders went apart (`copySet`: the copy, else
// the folder that was moved), or B put back alone.
bool MayStayHeld(const Action &action, bool apart, bool copySet, int i)
{
    if (action.kind == Kind::RestoreB && i == 1)
        return true; // a file put back alone and a half whose record is gone look alike: the line says both
    if (action.kind == Kind::DamageControl)
        return true; // a half whose record cannot be trusted: held until a person accepts it
    return apart && (copySet ? kCopyApartHeld : kMovedApartHeld);
}

// Whether a half may be read with a notice to its reader naming the file:
// only where its record is gone (the control file deleted, left behind by a
// copy, or settled meanwhile where the copy of C's folder alone was taken),
// when it looks like a file put back alone from an older copy, which is for
// a person to tell.
bool MayReadHalfWithNotice(const Action &action, bool copySet)
{
    return action.kind == Kind::DeleteControl || action.kind == Kind::RemakeControl ||
           (copySet && (action.kind == Kind::CopyNoDots ||
                        (action.folder == Folder::OfC && action.fate == Fate::Resume)));
}

// One combination, in fresh folders under `root`: what went wrong, each
// line starting with its kind.
std::vector<std::string> RunCombination(const Step &step, const Action &action, const std::string &root,
                                        const Laid &laid, Board *board)
{
    std::vector<std::string> found;
    const bool two = laid.other != laid.site;
    // The folders side by side in one, as on a site's disk.
    const std::string both = root + "/disk";
    const std::string site = both + "/site", other = two ? both + "/other" : site;
    const std::string shifted = action.folder == Folder::OfC ? other : action.folder == Folder::Both ? both : site;
    const std::string moved = shifted + ".moved", copy = shifted + ".copy";
    // Whether a file is in the folder moved or copied; the files as they are
    // in its copy or where it went.
    const auto shiftedHolds = [&](const std::string &file) { return file.rfind(shifted + "/", 0) == 0; };
    const auto shiftedTo = [&](Paths set, const std::string &to) {
        for (std::string &file : set)
            if (shiftedHolds(file))
                file = to + file.substr(shifted.size());
        return set;
    };
    // A set of files whose folders went apart: one folder of two moved or copied alone.
    const bool apart = two && action.folder != Folder::Both;
    const Paths files = FilesIn(site, other);
    const bool finisher = step.finisher;
    const std::string who = finisher ? "the finisher" : "the writer";
    CopyFolder(laid.site, site, true);
    if (two)
        CopyFolder(laid.other, other, true);
    board->full = 0;
    board->stageStatus = -1;
    Clear(board->look);
    Clear(board->again);
    int status = 0;
    const bool staying = action.kind == Kind::Reread || action.kind == Kind::Connected || action.kind == Kind::RereadFull;
    pid_t reader = -1;
    // Connected before the transaction (or the death that left the half).
    if (action.kind == Kind::Connected) {
        reader = Spawn([&] { StayingReader(files, true, false, board); });
        if (Wait(reader, true, kHangMs, status) != 's')
            return {"setup: the program connected before the step did not read every file"};
    }
    if (finisher)
        if (const int died = DeadWriter(files); died != kFaultExit) {
            if (reader > 0)
                kill(reader, SIGKILL), Wait(reader, false, kHangMs, status);
            return {"setup: the writer meant to die between its commits ended with " + std::to_string(died)};
        }
    const pid_t stage = Spawn([&] { Stage(step, files, board, false); });
    const char halt = Wait(stage, true, kHangMs, status);
    if (halt != 's') {
        const int ended = status;
        if (reader > 0)
            kill(reader, SIGKILL), Wait(reader, false, kHangMs, status);
        if (halt == 'e' && ended == 0 && Unreachable(step, action))
            return {kUnreached};
        return {"step not met: " + who + (halt == 'h' ? " hung" : " ended with " + std::to_string(ended)) +
                " before its step"};
    }

    if (Unreachable(step, action))
        found.push_back("step not met: listed as unreachable, yet " + who + " stopped there");

    // While it stands there. The deciding file gains the transaction only
    // from the stopped process: what it holds now holds for every read below.
    const bool aHas = RawHasNew(files[0]);
    Look &look = board->look;
    const auto outside = [&](Kind kind, Look &into) {
        return Spawn([&, kind] { Outside(kind, files, site, into); });
    };
    const auto ended = [&](pid_t pid, const std::string &what) {
        if (Wait(pid, false, kHangMs, status) != 'e')
            found.push_back("hung: " + what + " never ended");
    };
    bool stageGone = false;
    std::vector<std::string> allowed[3]; // the changed row's texts besides the transaction's own
    switch (action.kind) {
    case Kind::Read:
    case Kind::Write:
    case Kind::Begin:
    case Kind::ReadAll:
        ended(outside(action.kind, look), "another program's calls");
        break;
    case Kind::ReadAllTwice: {
        const pid_t first = outside(Kind::ReadAll, look), second = outside(Kind::ReadAll, board->again);
        ended(first, "another program's calls");
        ended(second, "another program's calls");
        break;
    }
    case Kind::Reread:
    case Kind::RereadFull:
        reader = Spawn([&] { StayingReader(files, false, action.kind == Kind::RereadFull, board); });
        [[fallthrough]];
    case Kind::Connected:
        if (action.kind == Kind::Connected)
            kill(reader, SIGCONT);
        if (Wait(reader, true, kHangMs, status) != 's') {
            found.push_back("hung: another program's reads at the step never ended");
            reader = -1;
        }
        break;
    case Kind::Move:
        if (rename(shifted.c_str(), moved.c_str()) != 0)
            found.push_back("setup: the folder could not be moved");
        break;
    case Kind::CopyAll:
    case Kind::CopyNoDots:
    case Kind::CopyThenMove:
        CopyFolder(shifted, copy, action.kind != Kind::CopyNoDots);
        break;
    case Kind::DeleteControl:
    case Kind::RemakeControl: {
        std::vector<fs::path> controls;
        for (const auto &e : fs::directory_iterator(site))
            if (e.path().filename().string().rfind(".btrtx", 0) == 0)
                controls.push_back(e.path());
        for (const fs::path &p : controls)
            fs::remove(p);
        if (action.kind == Kind::RemakeControl) {
            ended(outside(Kind::RemakeControl, look), "another program's calls");
            if (look.end != 0)
                found.push_back("setup: the transaction over D and E answered " + std::to_string(look.end));
            Clear(look);
        }
        break;
    }
    case Kind::DamageControl:
        for (const auto &e : fs::directory_iterator(site))
            if (e.path().filename().string().rfind(".btrtx", 0) == 0 && fs::file_size(e.path()) > 40) {
                std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(40);
                const char c = static_cast<char>(f.get());
                f.seekp(40);
                f.put(static_cast<char>(c ^ 0x5A));
            }
        break;
    case Kind::RestoreB:
        // As the handbook's recipe has it: every program stopped first.
        kill(stage, SIGKILL);
        Wait(stage, false, kHangMs, status);
        stageGone = true;
        ended(outside(Kind::RestoreB, look), "another program's transaction over A and D");
        if (look.end != 0)
            found.push_back("setup: the transaction over A and D answered " + std::to_string(look.end));
        Clear(look);
        for (const char *end : {"-wal", "-shm"})
            fs::remove(files[1] + end);
        fs::copy_file(laid.backup, files[1], fs::copy_options::overwrite_existing);
        break;
    case Kind::None:
        break;
    }
    // Nobody but the writer reads or writes a half: B or C with the
    // transaction while A has none of it.
    const auto noHalfRead = [&](const Look &l, const std::string &when) {
        for (int i = 1; i < 3; ++i) {
            const bool newRead = l.gotNew[i] == 0;
            const bool changedRead = l.gotChanged[i] == 0 && Text(l.text[i]) == kAfter;
            if (!aHas && (newRead || changedRead))
                found.push_back(std::string("read a half: another program read ") + kFiles[i] + "'s " +
                                (newRead ? "new" : "changed") + " row while " + kFiles[0] + " had none of it" + when);
        }
    };
    noHalfRead(look, "");
    if (action.kind == Kind::ReadAllTwice)
        noHalfRead(board->again, " (the second of two at once)");
    if (look.update == 0) {
        allowed[1].push_back(kWrote);
        if (!aHas && Text(look.text[1]) == kAfter)
            found.push_back(std::string("wrote on a half: another program's update of ") + kFiles[1] +
                            "'s changed row answered 0 while " + kFiles[0] + " had none of it");
    }
    if (action.kind == Kind::Begin && look.end == 0) {
        allowed[1].push_back(kJoined);
        allowed[2].push_back(kJoined);
        if (!aHas && (Text(look.text[1]) == kAfter || Text(look.text[2]) == kAfter))
            found.push_back("wrote on a half: another program's transaction over B and C answered 0 on rows of the half");
    }

    // Then the process goes on, or dies.
    if (stageGone) {
    } else if (action.fate == Fate::Kill) {
        kill(stage, SIGKILL);
        Wait(stage, false, kHangMs, status);
    } else {
        board->full = action.fate == Fate::DiskFull;
        kill(stage, SIGCONT);
        if (Wait(stage, false, kHangMs, status) != 'e')
            found.push_back("hung: " + who + " never ended once it went on");
    }
    if (finisher && board->stageStatus == 0)
        found.push_back("read a half: the finisher read " + std::string(kFiles[1]) + "'s new row");

    // The program that stayed reads again: what it remembers of the marks
    // never hands it a half (its own full disk may leave it refused).
    if (staying && reader > 0) {
        kill(reader, SIGCONT);
        if (Wait(reader, false, kHangMs, status) != 'e') {
            found.push_back("hung: another program's reads once the process ended never ended");
        } else {
            const Look &l = board->again;
            const bool refused = l.gotNew[0] != 0 && l.gotNew[0] != BTR_KEY_NOT_FOUND;
            for (int i = 1; i < 3 && !refused; ++i) {
                if (l.gotNew[i] != 0 && l.gotNew[i] != BTR_KEY_NOT_FOUND) {
                    if (action.kind != Kind::RereadFull)
                        found.push_back(std::string("refused at the end: the program that stayed got ") +
                                        std::to_string(l.gotNew[i]) + " from " + kFiles[i] + " once " + who + " ended");
                } else if ((l.gotNew[i] == 0) != (l.gotNew[0] == 0)) {
                    found.push_back(std::string("read a half: the program that stayed read ") + kFiles[i] +
                                    (l.gotNew[i] == 0 ? " with" : " without") + " the new row and " + kFiles[0] +
                                    (l.gotNew[0] == 0 ? " with" : " without") + " it once " + who + " ended");
                }
            }
        }
    }

    if (action.kind == Kind::CopyThenMove && rename(shifted.c_str(), moved.c_str()) != 0)
        found.push_back("setup: the folder could not be moved");

    // A fresh program reads each set of files at the end: a copy first
    // (nothing else may change meanwhile), then the files where they are.
    // The deciding file, never undone, tells what the transaction became.
    const bool movedAway = fs::exists(moved);
    const Paths final = movedAway ? shiftedTo(files, moved) : files;
    const bool aFinal = RawHasNew(final[0]);
    const bool restored = action.kind == Kind::RestoreB;
    // `copySet`: the set is the copy, read by a program of its own; the
    // files where they are come last, read by this process, which has not
    // called the record manager before.
    const auto judge = [&](const Paths &set, const std::array<bool, 3> &present, const std::string &label,
                           bool copySet) {
        if (!copySet) {
            ReadAtTheEnd(set, present, board->look);
        } else if (const pid_t pid = Spawn([&] { ReadAtTheEnd(set, present, board->look); });
                   Wait(pid, false, kHangMs, status) != 'e') {
            found.push_back("hung: the reader of the " + label + " never ended");
            return std::vector<int>{};
        }
        const Look &l = board->look;
        std::vector<int> has(3, -1); // 1 with the new row, 0 without, -1 not read
        bool named[3] = {}, told[3] = {}; // by a notice or the check; by a notice to the reader
        // What was said of a whole transaction as of a half. Of B put back
        // alone, a line may say what can be known: a file put back, or a half.
        std::set<std::string> untrue;
        for (int i = 0; i < 3; ++i) {
            std::istringstream lines(l.said[i]);
            for (std::string line; std::getline(lines, line);) {
                const auto whole = std::find_if(laid.whole.begin(), laid.whole.end(),
                                                [&line](const std::string &id) { return Speaks(line, id); });
                if (whole == laid.whole.end())
                    named[i] = true, told[i] = told[i] || line.rfind(kByCheck, 0) != 0;
                else if (!(restored && (line.find("restored") != std::string::npos ||
                                        line.find("put back") != std::string::npos)))
                    untrue.insert("whole transaction " + *whole + " said to be a half: " + line);
            }
        }
        for (const std::string &line : untrue)
            found.push_back("false half: in the " + label + ", " + line);
        for (int i = 0; i < 3; ++i) {
            if (!present[static_cast<size_t>(i)])
                continue;
            const bool ok = (l.gotNew[i] == 0 || l.gotNew[i] == BTR_KEY_NOT_FOUND) && l.gotChanged[i] == 0;
            if (ok)
                has[static_cast<size_t>(i)] = l.gotNew[i] == 0;
            else if (!(MayStayHeld(action, apart && (copySet || movedAway), copySet, i) && named[i] &&
                       l.gotNew[i] == BTR_FILE_IN_USE))
                found.push_back("refused at the end: in the " + label + ", " + kFiles[i] + " answered " +
                                std::to_string(l.gotNew[i]) + "/" + std::to_string(l.gotChanged[i]) +
                                (named[i] ? "" : " and nothing names it"));
        }
        // A from this set, else the deciding file where it is. A half read
        // comes with its notice: a check after it is too late.
        const int decided = present[0] ? has[0] : aFinal;
        for (int i = 1; i < 3; ++i) {
            const int h = has[static_cast<size_t>(i)];
            if (h < 0 || decided < 0 || h == decided || (told[i] && MayReadHalfWithNotice(action, copySet)) ||
                (restored && i == 1))
                continue;
            if (!present[0] && !h)
                continue; // a copy older than the commit: nothing of it to tell
            found.push_back("half kept silently: in the " + label + ", the reader got " + kFiles[i] +
                            (h ? " with" : " without") + " the transaction, " + kFiles[0] +
                            (decided ? " holds" : " lacks") + " it" +
                            (told[i] ? ", though a notice named " + std::string(kFiles[i])
                                     : ", and no notice named " + std::string(kFiles[i]) +
                                           (named[i] ? " (only the check after)" : "")));
        }
        for (int i = 0; i < 3; ++i) {
            const int h = has[static_cast<size_t>(i)];
            if (h < 0 || (restored && i == 1))
                continue;
            const std::string text = Text(l.text[i]);
            const auto &other = allowed[i];
            if (text != (h ? kAfter : kBefore) && std::find(other.begin(), other.end(), text) == other.end())
                found.push_back("row out of step: in the " + label + ", " + kFiles[i] + "'s changed row reads '" +
                                text + "' " + (h ? "with" : "without") + " its new row");
        }
        return has;
    };
    if (fs::exists(copy)) {
        std::vector<std::string> folders;
        for (const std::string &file : final) {
            const std::string f = fs::path(file).parent_path().string();
            if (fs::exists(f) && std::find(folders.begin(), folders.end(), f) == folders.end())
                folders.push_back(f);
        }
        std::vector<std::map<std::string, std::string>> before;
        for (const std::string &f : folders)
            before.push_back(Snapshot(f));
        const std::array<bool, 3> present{shiftedHolds(files[0]), shiftedHolds(files[1]), shiftedHolds(files[2])};
        judge(shiftedTo(files, copy), present, "copy", true);
        std::string changed;
        for (size_t k = 0; k < folders.size(); ++k) {
            const auto now = Snapshot(folders[k]);
            const std::string where = folders[k].substr(root.size() + 1) + "/";
            for (const auto &[name, bytes] : before[k])
                if (!now.count(name) || now.at(name) != bytes)
                    changed += " " + where + name;
            for (const auto &[name, bytes] : now)
                if (!before[k].count(name))
                    changed += " " + where + name + " (new)";
        }
        if (!changed.empty())
            found.push_back("written outside its folder: a reader of the copy changed" + changed);
    }
    if (movedAway && fs::exists(shifted))
        found.push_back("written outside its folder: the folder's old place was made again");
    const std::vector<int> has = judge(final, {true, true, true}, movedAway ? "moved folder" : "folder", false);
    // A writer that went on: its end's answer is what its files hold.
    if (!finisher && action.fate != Fate::Kill && has.size() == 3 && has[0] >= 0 && has[1] >= 0 && has[2] >= 0) {
        const bool whole = has[0] && has[1] && has[2], absent = !has[0] && !has[1] && !has[2];
        if (board->stageStatus == 0 ? !whole : !absent)
            found.push_back("end untrue: the writer's end answered " + std::to_string(board->stageStatus) +
                            " and its files hold the transaction " + (whole ? "whole" : absent ? "nowhere" : "in part"));
    }
    return found;
}

// The calls of a commit (or a finish) where a process may stop: before the
// first of each file's run of writes (a commit or a checkpoint begins), and
// before and just after each sync.
std::vector<Step> StepsOf(const Board &probe, bool finisher)
{
    const std::string who = finisher ? "finisher: " : "writer: ";
    std::vector<Step> steps;
    if (!finisher)
        steps.push_back({who + "before its end (the commit lock not taken)", false, kBeforeEnd, false});
    CallCounter counter;
    for (int i = 0; i < probe.calls; ++i) {
        const std::string file = probe.call[i].file;
        const bool write = probe.call[i].write;
        const int n = counter.Count(file, write);
        if (n == 0)
            continue;
        const bool ofWal = file.ends_with("-wal");
        const std::string data = ofWal ? file.substr(0, file.size() - 4) : file;
        const bool checkpoint = !ofWal || (!write && i + 1 < probe.calls && probe.call[i + 1].write &&
                                           probe.call[i + 1].file == data);
        const std::string what = (write ? "the writes " : "sync ") + std::to_string(n) + " of " + file;
        if (write) {
            steps.push_back({who + "before " + what, finisher, kAtCall, false, file, true, n, checkpoint});
        } else {
            steps.push_back({who + "before " + what, finisher, kAtCall, false, file, false, n, checkpoint});
            steps.push_back({who + "after " + what, finisher, kAtCall, true, file, false, n, checkpoint});
        }
    }
    steps.push_back({who + (finisher ? "after its read (settled, the owner lock let go)"
                                     : "after its end (settled, the commit lock let go)"),
                     finisher, kAfterEnd, false});
    return steps;
}

// Marks as the previous format wrote them: table btr_tx, one row per
// control file holding that control file's latest transaction over the
// file, and the control file's record "TDRBTX1" (its number, then each
// part's path and undo), settled.
bool LayPreviousFormat(const std::string &folder)
{
    const auto mark = [&](const char *file, int64_t tx) {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open_v2(In(folder, file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        const std::string sql = "CREATE TABLE IF NOT EXISTS btr_tx(journal TEXT PRIMARY KEY, tx INTEGER NOT NULL, "
                                "decider TEXT); INSERT OR REPLACE INTO btr_tx(journal, tx, decider) VALUES('.btrtx-0', " +
                                std::to_string(tx) + ", '" + kFiles[0] + "')";
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        return ok;
    };
    // T5 over A and B, then T6 over A and C: A keeps only T6.
    if (!mark(kFiles[0], 5) || !mark(kFiles[1], 5) || !mark(kFiles[0], 6) || !mark(kFiles[2], 6))
        return false;
    const auto put = [](std::string &out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string record("TDRBTX1", 8);
    put(record, 0, 4); // settled
    put(record, 6, 8);
    put(record, 2, 4);
    for (const char *file : {kFiles[0], kFiles[2]}) {
        const std::string path = In(folder, file);
        put(record, path.size(), 4);
        record += path;
        put(record, 0, 4);
    }
    uint64_t sum = 1469598103934665603ULL; // FNV-1a over all but the magic
    for (size_t i = 8; i < record.size(); ++i)
        sum = (sum ^ static_cast<unsigned char>(record[i])) * 1099511628211ULL;
    put(record, sum, 8);
    std::ofstream out(In(folder, ".btrtx-0"), std::ios::binary);
    out << record;
    return static_cast<bool>(out.flush());
}

// The first half of the identity of the transaction A's mark names.
std::string MarkedIn(const std::string &file)
{
    sqlite3 *db = nullptr;
    std::string id;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id FROM btr_mark WHERE id <> ''", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            id = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return id.substr(0, 16);
}

// Runs `body` in a process of its own, which ends its session: whether it
// answered true.
template <typename Body> bool InProcess(Body body)
{
    const pid_t pid = Spawn([&] {
        const bool ok = body();
        Stop();
        _exit(ok ? 0 : 1);
    });
    int status = 0;
    return Wait(pid, false, kHangMs, status) == 'e' && status == 0;
}

// A transaction inserting a row into each of `files`, the first deciding.
bool Insert(const std::vector<std::string> &files, const char *key)
{
    std::vector<File> open(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (open[i].open(files[i], 100) != 0)
            return false;
    if (Transaction(B_BEGIN_TRANSACTION) != 0)
        return false;
    for (File &f : open)
        if (f.insert(Rec(100, {{1, Key8(key)}})) != 0)
            return false;
    return Transaction(B_END_TRANSACTION) == 0;
}

// The last connection to close folds the WAL into the file: a copy of the
// file alone is then the file.
void Fold(const std::vector<std::string> &files)
{
    for (const std::string &file : files) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }
}

// The five files, each with a kept and a changed row, laid as `laying`
// says; B's backup taken.
bool Lay(Laying laying, const std::string &root, Laid &laid)
{
    laid.laying = laying;
    laid.site = root + "/site";
    laid.other = laying == Laying::TwoFolders ? root + "/other" : laid.site;
    laid.backup = root + "/backup-" + kFiles[1];
    const Paths files = FilesIn(laid.site, laid.other);
    std::vector<std::string> all(files.begin(), files.end());
    for (const char *name : kOthers)
        all.push_back(In(laid.site, name));
    const bool laidOut = InProcess([&] {
        fs::create_directories(laid.site);
        fs::create_directories(laid.other);
        for (const std::string &path : all) {
            File f;
            if (Create(path, kGlim023) != 0 || f.open(path, 100) != 0)
                return false;
            for (const char *k : {"KEEP", "CHANGE"})
                if (f.insert(Rec(100, {{1, Key8(k)}, {9, kBefore}})) != 0)
                    return false;
        }
        // T1 over A and B, whole.
        return laying != Laying::Marked || Insert({files[0], files[1]}, "T1");
    });
    if (!laidOut || (laying == Laying::Previous && !LayPreviousFormat(laid.site)))
        return false;
    Fold(all);
    fs::copy_file(files[1], laid.backup);
    if (laying == Laying::Previous)
        laid.whole = {"5", "6"};
    if (laying != Laying::Marked)
        return !fs::exists(files[1] + "-wal");
    // T2 over B and F takes T1's mark out of B, proven whole by A's: the
    // transaction of the table takes it out of A, and T2's out of F then B.
    if (!InProcess([&] { return Insert({files[1], all[5]}, "T2"); }))
        return false;
    Fold(all);
    laid.whole = {MarkedIn(files[0]), MarkedIn(all[5])};
    return !laid.whole[0].empty() && !laid.whole[1].empty() && MarkedIn(files[1]) == laid.whole[1];
}

// A case of the table: the files' laying, the columns, and whose steps
// (the writer's or the finisher's) make the rows.
struct Table {
    std::string name;
    Laying laying;
    Columns columns;
    bool finisher;
};

// A combination, or any process of it, that runs this long is hung.
constexpr int kCombinationHangMs = 150000;

// Runs `one(c)` for every c below `count`, each in a process and process
// group of its own, as many at once as the machine has cores. One still
// running after kCombinationHangMs is ended with every process of its group:
// `hung[c]` says so.
template <typename One> void RunEach(size_t count, One one, std::vector<char> &hung)
{
    using Clock = std::chrono::steady_clock;
    const size_t atOnce = std::max(2u, std::thread::hardware_concurrency());
    std::map<pid_t, std::pair<size_t, Clock::time_point>> running;
    hung.assign(count, 0);
    // Each process copies on write every page of the heap its allocations
    // touch: a heap folded once here spares every child the walk over it.
    malloc_trim(0);
    // Nor does a connection of theirs lay out a page cache it never fills.
    if (sqlite3_shutdown() == SQLITE_OK)
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    size_t next = 0;
    while (next < count || !running.empty()) {
        for (; next < count && running.size() < atOnce; ++next) {
            const size_t c = next;
            const pid_t pid = Spawn([&] {
                setpgid(0, 0);
                one(c);
            });
            setpgid(pid, pid); // so that a kill finds the group before the child made it
            running[pid] = {c, Clock::now() + std::chrono::milliseconds(kCombinationHangMs)};
        }
        auto soonest = Clock::time_point::max();
        for (auto it = running.begin(); it != running.end();) {
            int raw = 0;
            if (waitpid(it->first, &raw, WNOHANG) != 0) {
                it = running.erase(it);
            } else if (Clock::now() >= it->second.second) {
                kill(-it->first, SIGKILL); // its stopped processes with it
                kill(it->first, SIGKILL);
                waitpid(it->first, &raw, 0);
                hung[it->second.first] = 1;
                it = running.erase(it);
            } else {
                soonest = std::min(soonest, it->second.second);
                ++it;
            }
        }
        if (!running.empty() && (next >= count || running.size() >= atOnce))
            AwaitChild(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count() + 1));
    }
}

class StepsOfACommit : public BtrieveTest, public ::testing::WithParamInterface<Table> {
protected:
    // The table kills processes, never the machine: its syncs need not reach
    // a disk, and a memory file system spares the time they take.
    std::string where(const std::string &name) const
    {
        return onMemory.isValid() ? onMemory.path().toStdString() + "/" + name : path(name);
    }
    QTemporaryDir onMemory{QStringLiteral("/dev/shm/tandrel-steps-XXXXXX")};
};

TEST_P(StepsOfACommit, EveryStepAgainstEveryOutsideAction)
{
    const Table &table = GetParam();
    const auto started = std::chrono::steady_clock::now();
    Laid laid;
    ASSERT_TRUE(Lay(table.laying, where("laid"), laid));
    const std::vector<Action> actions = ActionsOf(table.columns, laid.other != laid.site);

    // The steps, from the calls a commit or a finish makes.
    Board *board = Shared<Board>();
    ASSERT_NE(board, nullptr);
    const std::string root = where("probe");
    const Paths files = FilesIn(root + "/site", laid.other != laid.site ? root + "/other" : root + "/site");
    CopyFolder(laid.site, root + "/site", true);
    if (laid.other != laid.site)
        CopyFolder(laid.other, root + "/other", true);
    if (table.finisher)
        ASSERT_EQ(DeadWriter(files), kFaultExit);
    std::memset(static_cast<void *>(board), 0, sizeof *board);
    const Step none{"", table.finisher, kNowhere, false};
    const pid_t probe = Spawn([&] { Stage(none, files, board, true); });
    int status = 0;
    ASSERT_EQ(Wait(probe, false, kHangMs, status), 'e');
    ASSERT_GT(board->calls, 0) << (table.finisher ? "the finish" : "the commit") << " made no call";
    const std::vector<Step> steps = StepsOf(*board, table.finisher);

    // Each combination in fresh folders, removed after it; the lines each
    // found come back in a slot.
    struct Slot {
        int done;
        char found[4092];
    };
    const size_t count = steps.size() * actions.size();
    Slot *results = Shared<Slot>(count);
    ASSERT_NE(results, nullptr);
    std::memset(static_cast<void *>(results), 0, sizeof(Slot) * count);
    std::vector<char> hung;
    RunEach(
        count,
        [&](size_t c) {
            const std::string folder = where("c" + std::to_string(c));
            Board *own = Shared<Board>();
            std::string lines = own ? "" : "setup: no memory shared with the combination's processes\n";
            for (const std::string &f : own ? RunCombination(steps[c / actions.size()], actions[c % actions.size()],
                                                             folder, laid, own)
                                            : std::vector<std::string>{})
                lines += f + "\n";
            std::snprintf(results[c].found, sizeof results[c].found, "%s", lines.c_str());
            results[c].done = 1;
            std::error_code ec;
            fs::remove_all(folder, ec);
            _exit(0);
        },
        hung);

    // The table as it came out: a row per step, a column per action, a
    // letter per kind of fault ('.' none).
    const std::map<std::string, char> letters{{"read a half", 'R'},          {"wrote on a half", 'W'},
                                              {"half kept silently", 'S'},   {"written outside its folder", 'O'},
                                              {"end untrue", 'E'},           {"refused at the end", 'X'},
                                              {"row out of step", 'V'},      {"hung", 'H'},
                                              {"false half", 'F'},           {"step not met", 'N'},
                                              {"setup", 'U'}};
    std::map<std::string, int> kinds;
    int failing = 0, unreached = 0;
    std::vector<std::string> cells(count);
    for (size_t c = 0; c < count; ++c) {
        const Step &step = steps[c / actions.size()];
        const Action &action = actions[c % actions.size()];
        SCOPED_TRACE(step.name + " | " + action.name);
        if (!results[c].done) {
            const std::string line = hung[c] ? "hung: the combination did not end within " +
                                                   std::to_string(kCombinationHangMs / 1000) + " s"
                                             : std::string("hung: the combination ended without its result");
            std::snprintf(results[c].found, sizeof results[c].found, "%s\n", line.c_str());
        }
        if (results[c].found == kUnreached + "\n") {
            cells[c] = "~";
            ++unreached;
            continue;
        }
        std::istringstream lines(results[c].found);
        bool any = false;
        for (std::string line; std::getline(lines, line);) {
            ADD_FAILURE() << line;
            const std::string kind = line.substr(0, line.find(':'));
            ++kinds[kind];
            const char letter = letters.count(kind) ? letters.at(kind) : '?';
            if (cells[c].find(letter) == std::string::npos)
                cells[c] += letter;
            any = true;
        }
        failing += any;
    }
    std::printf("[ table    ] %s\n", table.name.c_str());
    for (size_t a = 0; a < actions.size(); ++a)
        std::printf("[ table    ] %c: %s\n", static_cast<char>('a' + a), actions[a].name.c_str());
    for (size_t s = 0; s < steps.size(); ++s) {
        std::string row;
        for (size_t a = 0; a < actions.size(); ++a) {
            std::string cell = cells[s * actions.size() + a];
            cell.resize(4, ' ');
            if (cell[0] == ' ')
                cell[0] = '.';
            row += cell;
        }
        std::printf("[ table    ] %s %s\n", row.c_str(), steps[s].name.c_str());
    }
    std::printf("[ table    ] %zu combinations (%zu steps x %zu actions) in %.1f s, %d failing, %d listed as "
                "unreachable ('~')\n",
                count, steps.size(), actions.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), failing,
                unreached);
    for (const auto &[kind, n] : kinds)
        std::printf("[ table    ]   %4d x %s\n", n, kind.c_str());
    munmap(results, sizeof(Slot) * count);
    munmap(board, sizeof *board);
}

// A case per laying, columns and side, so that ctest spreads the table over
// the machine and each case takes a small part of its time.
void PrintTo(const Table &table, std::ostream *out) { *out << table.name; }

using Layings = std::vector<std::pair<const char *, Laying>>;
using ColumnSets = std::vector<std::pair<const char *, Columns>>;

std::vector<Table> Cases(const Layings &layings, const ColumnSets &columns)
{
    std::vector<Table> cases;
    for (const auto &[layingName, laying] : layings)
        for (const auto &[columnsName, column] : columns)
            for (const bool finisher : {false, true})
                cases.push_back({std::string(layingName) + "_" + columnsName + (finisher ? "_Finisher" : "_Writer"),
                                 laying, column, finisher});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Table> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layings, StepsOfACommit,
                         ::testing::ValuesIn(Cases({{"FreshFiles", Laying::Fresh},
                                                    {"ProvenWholeMarks", Laying::Marked},
                                                    {"PreviousFormat", Laying::Previous},
                                                    {"TwoFolders", Laying::TwoFolders}},
                                                   {{"CallsOfOthers", Columns::Calls},
                                                    {"StayingPrograms", Columns::Staying},
                                                    {"Fates", Columns::Fates},
                                                    {"Folders", Columns::Folders}})),
                         CaseName);

} // namespace
