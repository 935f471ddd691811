// Every step of a commit over three files, and of another process's finish
// of the half a dead writer left, against each thing the site may do while
// the process stands at that step: another program reads, writes or begins
// a transaction; the process dies, stays stopped or its disk fills; the
// folder is moved or copied; the control file is deleted or made anew.
// After each: nobody but the writer read or wrote a half, every folder holds
// the transaction whole or absent or says which file holds a half, and
// nobody wrote outside the folder where it met the marks.
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"

#include "platform/btrieve/RecordFiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace btrtest;
namespace fs = std::filesystem;

namespace {

// Short, so that a table of waits stays within a minute or so.
constexpr int kBusyMs = 300;
// A (written first: it commits last and decides), B, C; D and E are files
// of the same folder the transaction never writes.
const char *const kFiles[] = {"GLIM065.bt6", "GLIM066.bt6", "GLIM067.bt6"};
const char *const kOthers[] = {"GLIM068.bt6", "GLIM069.bt6"};
// The changed row's text at byte 9: as laid, as the transaction leaves it,
// as another program's write or transaction leaves it.
const std::string kBefore = "before", kAfter = "after ", kWrote = "wrote ", kJoined = "joined";

int16_t Tx(uint16_t op)
{
    uint32_t len = 0;
    return BTRCALL(op, nullptr, nullptr, &len, nullptr, 0, 0);
}

std::string In(const std::string &folder, const char *name) { return folder + "/" + name; }

// Shared with every process forked after it.
template <typename T> T *Shared(size_t count = 1)
{
    void *p = mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<T *>(p);
}

// What a process other than the stopped one saw: per file (A, B, C), the
// status of a get of the new row and of the changed row, that row's text;
// and what its write or its transaction answered.
struct Look {
    int gotNew[3];
    int gotChanged[3];
    char text[3][8];
    int update;
    int end;
    int named[3]; // a notice or the check names the file
};

// Where the stopped process stops: before or just after the Nth call the
// VFS sees in its commit (or its finish), or before or after its end.
constexpr int kBeforeEnd = -1, kAfterEnd = -2;
struct Step {
    std::string name;
    bool finisher; // the process finishing a dead writer's half, not the writer
    int at;        // a call's number in the commit, or kBeforeEnd / kAfterEnd
    bool after;
};

struct Board {
    std::atomic<int> full; // the stopped process's disk takes no more writes
    int stageStatus;       // the writer's end, or the finisher's read
    int calls;             // a probe's record of the calls of the commit
    struct {
        char file[64];
        int write;
    } call[96];
    Look look;
};

enum class Kind { Read, Write, Begin, None, ReadAll, Move, CopyAll, CopyNoDots, DeleteControl, RemakeControl };
// What becomes of the stopped process once the action is done.
enum class Fate { Resume, Kill, DiskFull };
struct Action {
    std::string name;
    Kind kind;
    Fate fate;
};

const std::vector<Action> kActions = {
    {"another program reads B's changed row, then the process goes on", Kind::Read, Fate::Resume},
    {"another program updates B's changed row, then the process goes on", Kind::Write, Fate::Resume},
    {"another program's transaction updates B and C, then the process goes on", Kind::Begin, Fate::Resume},
    {"the process dies", Kind::None, Fate::Kill},
    {"the process stays stopped while another program reads every file, then dies", Kind::ReadAll, Fate::Kill},
    {"the process goes on with its disk full", Kind::None, Fate::DiskFull},
    {"the folder is moved, the process dies", Kind::Move, Fate::Kill},
    {"the folder is moved, the process goes on", Kind::Move, Fate::Resume},
    {"the folder is copied with its dot files, the process dies", Kind::CopyAll, Fate::Kill},
    {"the folder is copied with its dot files, the process goes on", Kind::CopyAll, Fate::Resume},
    {"the folder is copied without its dot files, the process dies", Kind::CopyNoDots, Fate::Kill},
    {"the control file is deleted, the process dies", Kind::DeleteControl, Fate::Kill},
    {"the control file is deleted and made anew by a transaction over D and E, the process dies",
     Kind::RemakeControl, Fate::Kill},
};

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

// Waits up to `ms` for a child to stop (`stops`) or end; a child that does
// neither is killed. Answers 's' stopped, 'e' ended (its exit status in
// `status`, -1 when a signal ended it), 'h' hung.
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
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return 'e';
        }
        if (got < 0)
            return 'e';
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return 'h';
        }
        usleep(1000);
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

// Every file of a folder: size, time and bytes.
std::map<std::string, std::string> Snapshot(const std::string &folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
        struct stat st{};
        if (stat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << in.rdbuf();
        out[e.path().filename().string()] = bytes.str();
    }
    return out;
}

void CopyFolder(const std::string &from, const std::string &to, bool dots)
{
    fs::create_directories(to);
    for (const auto &e : fs::directory_iterator(from))
        if (dots || e.path().filename().string()[0] != '.')
            fs::copy_file(e.path(), to + "/" + e.path().filename().string());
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

bool OpenAll(const std::string &folder, std::vector<File> &open)
{
    open.resize(3);
    for (int i = 0; i < 3; ++i)
        if (open[static_cast<size_t>(i)].open(In(folder, kFiles[i]), 100) != 0)
            return false;
    return true;
}

// The writer or the finisher, stopped (SIGSTOP) at its step; `record`
// keeps every call of its commit or finish in the board instead.
void Stage(const Step &step, const std::string &folder, Board *board, bool record)
{
    BTRSetBusyTimeout(kBusyMs);
    int seen = 0;
    bool counting = false;
    FaultVfs vfs([&](const std::string &file, IoCall call) {
        if (counting) {
            const int i = seen++;
            if (record && i < 96) {
                const std::string name = file.substr(file.find_last_of('/') + 1);
                std::snprintf(board->call[i].file, sizeof board->call[i].file, "%s", name.c_str());
                board->call[i].write = call == IoCall::Write;
                board->calls = i + 1;
            }
            if (i == step.at && !step.after)
                raise(SIGSTOP);
        }
        return call == IoCall::Write && board->full ? IoFault::Fail : IoFault::None;
    });
    vfs.SetAfterHook([&](const std::string &, IoCall) {
        if (counting && seen - 1 == step.at && step.after)
            raise(SIGSTOP);
    });
    if (step.finisher) {
        File b;
        if (b.open(In(folder, kFiles[1]), 100) != 0)
            _exit(3);
        counting = true;
        board->stageStatus = b.get(B_GET_EQUAL, Key8("NEW"), 0);
        counting = false;
    } else {
        std::vector<File> open;
        if (!OpenAll(folder, open) || Tx(B_BEGIN_TRANSACTION) != 0 || !Change(open))
            _exit(3);
        if (step.at == kBeforeEnd)
            raise(SIGSTOP);
        counting = true;
        board->stageStatus = Tx(B_END_TRANSACTION);
        counting = false;
    }
    if (step.at == kAfterEnd)
        raise(SIGSTOP);
    _exit(0);
}

// A writer that dies once B and C committed, before A: the half a finisher meets.
int DeadWriter(const std::string &folder)
{
    int status = 0;
    const pid_t pid = Spawn([&] {
        const std::string deciding = In(folder, kFiles[0]) + "-wal";
        FaultVfs vfs([&](const std::string &file, IoCall call) {
            return call == IoCall::Write && file == deciding ? IoFault::ExitBefore : IoFault::None;
        });
        std::vector<File> open;
        if (OpenAll(folder, open) && Tx(B_BEGIN_TRANSACTION) == 0 && Change(open))
            Tx(B_END_TRANSACTION);
        _exit(1);
    });
    return Wait(pid, false, 20000, status) == 'e' ? status : -2;
}

// Another program's work, while the process stands at its step.
void Outside(Kind kind, const std::string &folder, Look &look)
{
    BTRSetBusyTimeout(kBusyMs);
    std::memset(&look, 0, sizeof look);
    for (int i = 0; i < 3; ++i)
        look.gotNew[i] = look.gotChanged[i] = -1;
    look.update = look.end = -1;
    // Reads the changed row of file i; 0 when it was read.
    const auto readChanged = [&](File &f, int i, std::string &rec) {
        look.gotChanged[i] = f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec);
        if (look.gotChanged[i] == 0)
            std::memcpy(look.text[i], rec.data() + 8, 6);
        return look.gotChanged[i];
    };
    std::vector<File> open(3);
    for (int i = 0; i < 3; ++i)
        open[static_cast<size_t>(i)].open(In(folder, kFiles[i]), 100);
    std::string rec, key(255, ' ');
    switch (kind) {
    case Kind::Read:
        readChanged(open[1], 1, rec);
        break;
    case Kind::Write:
        if (readChanged(open[1], 1, rec) == 0) {
            rec.replace(8, 6, kWrote);
            look.update = open[1].call(B_UPDATE, rec, key, 0);
        }
        break;
    case Kind::Begin: {
        int st = Tx(B_BEGIN_TRANSACTION);
        for (int i = 1; i < 3 && st == 0; ++i)
            if ((st = readChanged(open[static_cast<size_t>(i)], i, rec)) == 0) {
                rec.replace(8, 6, kJoined);
                st = open[static_cast<size_t>(i)].call(B_UPDATE, rec, key, 0);
            }
        look.end = st == 0 ? Tx(B_END_TRANSACTION) : st;
        if (st != 0)
            Tx(B_ABORT_TRANSACTION);
        break;
    }
    case Kind::ReadAll:
        for (int i = 0; i < 3; ++i)
            look.gotNew[i] = open[static_cast<size_t>(i)].get(B_GET_EQUAL, Key8("NEW"), 0);
        break;
    case Kind::RemakeControl: {
        File d, e;
        look.end = d.open(In(folder, kOthers[0]), 100) + e.open(In(folder, kOthers[1]), 100);
        if (look.end == 0 && (look.end = Tx(B_BEGIN_TRANSACTION)) == 0) {
            look.end = d.insert(Rec(100, {{1, Key8("OTHER")}})) + e.insert(Rec(100, {{1, Key8("OTHER")}}));
            look.end = look.end == 0 ? Tx(B_END_TRANSACTION) : (Tx(B_ABORT_TRANSACTION), look.end);
        }
        break;
    }
    default:
        break;
    }
}

// A fresh program's reading of a folder at the end: every file's new and
// changed rows, then the check of each file and the notices it was given.
void ReadAtTheEnd(const std::string &folder, Look &look)
{
    BTRSetBusyTimeout(kBusyMs);
    std::memset(&look, 0, sizeof look);
    for (int i = 0; i < 3; ++i) {
        File f;
        const std::string file = In(folder, kFiles[i]);
        if ((look.gotNew[i] = f.open(file, 100)) != 0) {
            look.gotChanged[i] = look.gotNew[i];
            continue;
        }
        look.gotNew[i] = f.get(B_GET_EQUAL, Key8("NEW"), 0);
        std::string rec;
        if ((look.gotChanged[i] = f.get(B_GET_EQUAL, Key8("CHANGE"), 0, &rec)) == 0)
            std::memcpy(look.text[i], rec.data() + 8, 6);
    }
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> problems;
        const int status = platform::btrieve::CheckFile(In(folder, kFiles[i]), problems);
        look.named[i] = status != 0 || !problems.empty();
    }
    char text[1024];
    while (BTRTakeNotice(text, sizeof text))
        for (int i = 0; i < 3; ++i)
            if (std::strstr(text, kFiles[i]))
                look.named[i] = 1;
}

std::string Text(const char (&t)[8]) { return std::string(t, strnlen(t, 6)); }

// One combination, in fresh folders under `root`: what went wrong, each
// line starting with its kind.
std::vector<std::string> RunCombination(const Step &step, const Action &action, const std::string &root,
                                        const std::string &laid, Board *board)
{
    std::vector<std::string> found;
    const std::string site = root + "/site", moved = root + "/moved", copy = root + "/copy";
    const bool finisher = step.finisher;
    const std::string who = finisher ? "the finisher" : "the writer";
    CopyFolder(laid, site, true);
    if (finisher)
        if (const int died = DeadWriter(site); died != kFaultExit)
            return {"setup: the writer meant to die between its commits ended with " + std::to_string(died)};
    board->full = 0;
    board->stageStatus = -1;
    const pid_t stage = Spawn([&] { Stage(step, site, board, false); });
    int status = 0;
    const char halt = Wait(stage, true, 20000, status);
    if (halt != 's')
        return {"step not met: " + who + (halt == 'h' ? " hung" : " ended with " + std::to_string(status)) +
                " before its step"};

    // While it stands there. The deciding file gains the transaction only
    // from the stopped process: what it holds now holds for every read below.
    const bool aHas = RawHasNew(In(site, kFiles[0]));
    Look &look = board->look;
    std::memset(&look, 0, sizeof look);
    for (int i = 0; i < 3; ++i)
        look.gotNew[i] = look.gotChanged[i] = -1;
    look.update = look.end = -1;
    const auto outside = [&](Kind kind) {
        const pid_t pid = Spawn([&] { Outside(kind, site, board->look); });
        if (Wait(pid, false, 20000, status) != 'e')
            found.push_back("hung: another program's calls never ended");
    };
    std::vector<std::string> allowed[3]; // the changed row's texts besides the transaction's own
    switch (action.kind) {
    case Kind::Read:
    case Kind::Write:
    case Kind::Begin:
    case Kind::ReadAll:
        outside(action.kind);
        break;
    case Kind::Move:
        if (rename(site.c_str(), moved.c_str()) != 0)
            found.push_back("setup: the folder could not be moved");
        break;
    case Kind::CopyAll:
    case Kind::CopyNoDots:
        CopyFolder(site, copy, action.kind == Kind::CopyAll);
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
            outside(Kind::RemakeControl);
            if (look.end != 0)
                found.push_back("setup: the transaction over D and E answered " + std::to_string(look.end));
        }
        break;
    }
    case Kind::None:
        break;
    }
    // Nobody but the writer reads or writes a half: B or C with the
    // transaction while A has none of it.
    for (int i = 1; i < 3; ++i) {
        const bool newRead = look.gotNew[i] == 0;
        const bool changedRead = look.gotChanged[i] == 0 && Text(look.text[i]) == kAfter;
        if (!aHas && (newRead || changedRead))
            found.push_back(std::string("read a half: another program read ") + kFiles[i] + "'s " +
                            (newRead ? "new" : "changed") + " row while " + kFiles[0] + " had none of it");
    }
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
    if (action.fate == Fate::Kill) {
        kill(stage, SIGKILL);
        Wait(stage, false, 20000, status);
    } else {
        board->full = action.fate == Fate::DiskFull;
        kill(stage, SIGCONT);
        if (Wait(stage, false, 20000, status) != 'e')
            found.push_back("hung: " + who + " never ended once it went on");
    }
    if (finisher && board->stageStatus == 0)
        found.push_back("read a half: the finisher read " + std::string(kFiles[1]) + "'s new row");

    // A fresh program in each folder. A copy is read first, and the
    // original must not change meanwhile.
    const auto judge = [&](const std::string &folder, const std::string &label) {
        const pid_t pid = Spawn([&] { ReadAtTheEnd(folder, board->look); });
        if (Wait(pid, false, 20000, status) != 'e') {
            found.push_back("hung: the reader of the " + label + " never ended");
            return std::vector<bool>{};
        }
        const Look &l = board->look;
        std::vector<bool> has(3);
        for (int i = 0; i < 3; ++i) {
            has[static_cast<size_t>(i)] = l.gotNew[i] == 0;
            if ((l.gotNew[i] != 0 && l.gotNew[i] != BTR_KEY_NOT_FOUND) || l.gotChanged[i] != 0)
                found.push_back("refused at the end: in the " + label + ", " + kFiles[i] + " answered " +
                                std::to_string(l.gotNew[i]) + "/" + std::to_string(l.gotChanged[i]));
        }
        for (int i = 1; i < 3; ++i)
            if (has[static_cast<size_t>(i)] != has[0] && !l.named[i])
                found.push_back("half kept silently: in the " + label + ", " + kFiles[i] +
                                (has[static_cast<size_t>(i)] ? " holds" : " lacks") + " the transaction, " +
                                kFiles[0] + (has[0] ? " holds" : " lacks") + " it, and nothing names " + kFiles[i]);
        for (int i = 0; i < 3; ++i) {
            if (l.gotChanged[i] != 0)
                continue;
            const std::string text = Text(l.text[i]);
            const auto &other = allowed[i];
            if (text != (has[static_cast<size_t>(i)] ? kAfter : kBefore) &&
                std::find(other.begin(), other.end(), text) == other.end())
                found.push_back("row out of step: in the " + label + ", " + kFiles[i] + "'s changed row reads '" +
                                text + "' " + (has[static_cast<size_t>(i)] ? "with" : "without") + " its new row");
        }
        return has;
    };
    if (fs::exists(copy)) {
        const auto original = Snapshot(site);
        judge(copy, "copy");
        const auto now = Snapshot(site);
        std::string changed;
        for (const auto &[name, bytes] : original)
            if (!now.count(name) || now.at(name) != bytes)
                changed += " " + name;
        for (const auto &[name, bytes] : now)
            if (!original.count(name))
                changed += " " + name + " (new)";
        if (!changed.empty())
            found.push_back("written outside its folder: a reader of the copy changed the original's" + changed);
    }
    // A writer that went on: its end's answer is what its files hold, where they are now.
    const auto expectEnd = [&](const std::vector<bool> &has) {
        if (finisher || action.fate == Fate::Kill || has.size() != 3)
            return;
        const bool whole = has[0] && has[1] && has[2], absent = !has[0] && !has[1] && !has[2];
        if (board->stageStatus == 0 ? !whole : !absent)
            found.push_back("end untrue: the writer's end answered " + std::to_string(board->stageStatus) +
                            " and its files hold the transaction " + (whole ? "whole" : absent ? "nowhere" : "in part"));
    };
    if (fs::exists(moved)) {
        expectEnd(judge(moved, "moved folder"));
        if (fs::exists(site))
            found.push_back("written outside its folder: the folder's old place was made again");
    } else if (fs::exists(site)) {
        expectEnd(judge(site, "folder"));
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
    std::map<std::string, int> syncs;
    for (int i = 0; i < probe.calls; ++i) {
        const std::string file = probe.call[i].file, call = who + "call " + std::to_string(i + 1) + ", ";
        if (!probe.call[i].write) {
            const std::string sync = "sync " + std::to_string(++syncs[file]) + " of " + file;
            steps.push_back({call + "before " + sync, finisher, i, false});
            steps.push_back({call + "after " + sync, finisher, i, true});
        } else if (i == 0 || !probe.call[i - 1].write || file != probe.call[i - 1].file) {
            steps.push_back({call + "before the writes of " + file, finisher, i, false});
        }
    }
    steps.push_back({who + (finisher ? "after its read (settled, the owner lock let go)"
                                     : "after its end (settled, the commit lock let go)"),
                     finisher, kAfterEnd, false});
    return steps;
}

class StepsOfACommit : public BtrieveTest {};

TEST_F(StepsOfACommit, EveryStepAgainstEveryOutsideAction)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string laid = path("laid");
    // The five files, each with a kept and a changed row, laid once.
    {
        const pid_t pid = Spawn([&] {
            fs::create_directories(laid);
            for (const char *name : {kFiles[0], kFiles[1], kFiles[2], kOthers[0], kOthers[1]}) {
                File f;
                if (Create(In(laid, name), kGlim023) != 0 || f.open(In(laid, name), 100) != 0)
                    _exit(1);
                for (const char *k : {"KEEP", "CHANGE"})
                    if (f.insert(Rec(100, {{1, Key8(k)}, {9, kBefore}})) != 0)
                        _exit(1);
            }
            uint32_t len = 0;
            BTRCALL(B_STOP, nullptr, nullptr, &len, nullptr, 255, 0);
            _exit(0);
        });
        int status = 0;
        ASSERT_EQ(Wait(pid, false, 20000, status), 'e');
        ASSERT_EQ(status, 0);
    }
    // The steps, from the calls a commit and a finish make.
    Board *board = Shared<Board>();
    ASSERT_NE(board, nullptr);
    std::vector<Step> steps;
    for (const bool finisher : {false, true}) {
        const std::string folder = path(finisher ? "probe-finisher" : "probe-writer");
        CopyFolder(laid, folder, true);
        if (finisher)
            ASSERT_EQ(DeadWriter(folder), kFaultExit);
        std::memset(static_cast<void *>(board), 0, sizeof *board);
        const Step none{"", finisher, 1 << 20, false};
        const pid_t pid = Spawn([&] { Stage(none, folder, board, true); });
        int status = 0;
        ASSERT_EQ(Wait(pid, false, 20000, status), 'e');
        ASSERT_GT(board->calls, 0) << (finisher ? "the finish" : "the commit") << " made no call";
        for (const Step &s : StepsOf(*board, finisher))
            steps.push_back(s);
    }

    // Each combination in fresh folders, several at a time, each runner in
    // a process group of its own; the lines each found come back in a slot.
    struct Slot {
        int done;
        char found[4092];
    };
    const size_t count = steps.size() * kActions.size();
    Slot *results = Shared<Slot>(count);
    ASSERT_NE(results, nullptr);
    std::memset(static_cast<void *>(results), 0, sizeof(Slot) * count);
    const int runners = 8;
    std::vector<pid_t> pids;
    for (int r = 0; r < runners; ++r)
        pids.push_back(Spawn([&] {
            setpgid(0, 0);
            Board *own = Shared<Board>();
            for (size_t c = static_cast<size_t>(r); own && c < count; c += runners) {
                const Step &step = steps[c / kActions.size()];
                const Action &action = kActions[c % kActions.size()];
                std::string lines;
                for (const std::string &f : RunCombination(step, action, path("c" + std::to_string(c)), laid, own))
                    lines += f + "\n";
                std::snprintf(results[c].found, sizeof results[c].found, "%s", lines.c_str());
                results[c].done = 1;
            }
            _exit(0);
        }));
    for (const pid_t pid : pids) {
        const int left = 200000 - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - started)
                                                       .count());
        int status = 0;
        if (Wait(pid, false, std::max(left, 1), status) == 'h')
            kill(-pid, SIGKILL); // its stopped processes with it
    }

    // The table as it came out: a row per step, a column per action, a
    // letter per kind of fault ('.' none).
    const std::map<std::string, char> letters{{"read a half", 'R'},          {"wrote on a half", 'W'},
                                              {"half kept silently", 'S'},   {"written outside its folder", 'O'},
                                              {"end untrue", 'E'},           {"refused at the end", 'X'},
                                              {"row out of step", 'V'},      {"hung", 'H'},
                                              {"step not met", 'N'},         {"setup", 'U'}};
    std::map<std::string, int> kinds;
    int failing = 0;
    std::vector<std::string> cells(count);
    for (size_t c = 0; c < count; ++c) {
        const Step &step = steps[c / kActions.size()];
        const Action &action = kActions[c % kActions.size()];
        SCOPED_TRACE(step.name + " | " + action.name);
        if (!results[c].done) {
            ADD_FAILURE() << "not run before the deadline";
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
    for (size_t a = 0; a < kActions.size(); ++a)
        std::printf("[ table    ] %c: %s\n", static_cast<char>('a' + a), kActions[a].name.c_str());
    for (size_t s = 0; s < steps.size(); ++s) {
        std::string row;
        for (size_t a = 0; a < kActions.size(); ++a) {
            std::string cell = cells[s * kActions.size() + a];
            cell.resize(4, ' ');
            if (cell[0] == ' ')
                cell[0] = '.';
            row += cell;
        }
        std::printf("[ table    ] %s %s\n", row.c_str(), steps[s].name.c_str());
    }
    std::printf("[ table    ] %zu combinations run (%zu steps x %zu actions) in %.1f s, %d failing\n", count,
                steps.size(), kActions.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), failing);
    for (const auto &[kind, n] : kinds)
        std::printf("[ table    ]   %4d x %s\n", n, kind.c_str());
    munmap(results, sizeof(Slot) * count);
    munmap(board, sizeof *board);
}

} // namespace
