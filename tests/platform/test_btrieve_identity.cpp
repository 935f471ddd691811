// A transaction over several data files is known by what it is, wherever
// its folder goes: nobody uses a half while its writer is between its
// commits; a moved, copied or restored folder is finished in place; a half
// whose record is gone is said; whole is proven, never guessed from
// numbers; and a half being finished costs the busy time once, not at
// every call. Real processes through BTRCALL; A is written first and
// decides (it commits last), "a half" is a writer that died once B's commit
// was synced, before A's.
#include "tests/platform/BtrieveFixture.h"
#include "tests/platform/FaultVfs.h"
#include "tests/common/ACLDeTest.h"
#include "tests/common/EcritureDAutrui.h"
#include "tests/common/GroupeDeTest.h"
#include "tests/common/MotsDuRefus.h"

#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"
#include "platform/btrieve/RecordFiles.h"

// The undo of a half of the previous format is a changeset, as it wrote it.
#define SQLITE_ENABLE_SESSION
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include <sqlite3.h>
// After them: it includes sqlite3.h too.
#include "platform/btrieve/ControlFile.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace btrtest;
namespace fs = std::filesystem;

// A control file's sync and cut, as the record manager settles a long
// record: the process ends before or after the Nth of them, as a crash
// there would leave it.
namespace controlfault {
enum class At { None, BeforeSync, AfterSync, BeforeCut, AfterCut };
At g_at = At::None;
int g_nth = 0;

bool IsControl(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)).find("/.btrtx") != std::string::npos;
}

// Whether the process ends at this call (`before` it, or after).
bool EndsAt(int fd, At before, At after)
{
    return (g_at == before || g_at == after) && IsControl(fd) && --g_nth == 0;
}
} // namespace controlfault

extern "C" int fdatasync(int fd)
{
    using namespace controlfault;
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    const bool ends = EndsAt(fd, At::BeforeSync, At::AfterSync);
    if (ends && g_at == At::BeforeSync)
        _exit(kFaultExit);
    const int rc = real(fd);
    if (ends)
        _exit(kFaultExit);
    return rc;
}

extern "C" int ftruncate(int fd, off_t length)
{
    using namespace controlfault;
    static const auto real = reinterpret_cast<int (*)(int, off_t)>(dlsym(RTLD_NEXT, "ftruncate"));
    const bool ends = EndsAt(fd, At::BeforeCut, At::AfterCut);
    if (ends && g_at == At::BeforeCut)
        _exit(kFaultExit);
    const int rc = real(fd, length);
    if (ends)
        _exit(kFaultExit);
    return rc;
}

// A link that cannot be read (replaced between two looks, say): readlink
// of this path fails.
std::string g_unreadableLink;

extern "C" ssize_t readlink(const char *path, char *buf, size_t size)
{
    static const auto real =
        reinterpret_cast<ssize_t (*)(const char *, char *, size_t)>(dlsym(RTLD_NEXT, "readlink"));
    if (!g_unreadableLink.empty() && g_unreadableLink == path) {
        errno = EACCES;
        return -1;
    }
    return real(path, buf, size);
}

// Each open of a control file, while set, calls this first.
void (*g_atControlOpen)() = nullptr;

extern "C" int open(const char *path, int flags, ...)
{
    static const auto real = reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (g_atControlOpen && path && std::strstr(path, "/.btrtx2-"))
        g_atControlOpen();
    return real(path, flags, mode);
}

namespace {

using Clock = std::chrono::steady_clock;
using Said = std::vector<long long>;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string Row(const std::string &key, const std::string &text) { return Rec(100, {{1, Key8(key)}, {9, text}}); }

std::string Joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += "\n  " + l;
    return out.empty() ? " none" : out;
}

bool Hear(int fd)
{
    char c = 0;
    return read(fd, &c, 1) == 1;
}

// A process of its own, killed and reaped should the test leave it behind.
// Its body answers numbers, handed back by Result.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }

    template <typename Body> void Start(Body body)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Stop(); // a child forked while this process has a file open would share its connection
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::close(fds[0]);
            const Said said = body();
            const long long n = static_cast<long long>(said.size());
            const bool sent = write(fds[1], &n, sizeof n) == static_cast<ssize_t>(sizeof n) &&
                              write(fds[1], said.data(), said.size() * sizeof(long long)) ==
                                  static_cast<ssize_t>(said.size() * sizeof(long long));
            _exit(sent ? 0 : 9);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    // Whether the process stopped itself (SIGSTOP) rather than ended.
    bool Stopped()
    {
        int status = 0;
        return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    void Signal(int sig) { kill(pid_, sig); }
    // Whether the process has not ended yet (it is left to Result).
    bool Running()
    {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // What the body answered (empty when the process ended otherwise), once
    // it ended; `exit` gets its exit status (-1 when killed).
    Said Result(int *exit = nullptr)
    {
        std::string raw;
        char buf[256];
        for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;)
            raw.append(buf, static_cast<size_t>(n));
        ::close(out_);
        out_ = -1;
        int status = 0;
        const bool reaped = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        if (exit)
            *exit = !reaped ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Said said;
        long long n = 0;
        if (raw.size() >= sizeof n) {
            std::memcpy(&n, raw.data(), sizeof n);
            if (n >= 0 && raw.size() == sizeof n + static_cast<size_t>(n) * sizeof(long long)) {
                said.resize(static_cast<size_t>(n));
                std::memcpy(said.data(), raw.data() + sizeof n, said.size() * sizeof(long long));
            }
        }
        return said;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Runs `body` in a process of its own and answers what it answered.
template <typename Body> Said Ask(Body body, int *exit = nullptr)
{
    Child c;
    c.Start(body);
    return c.Result(exit);
}

// One row in each file, in one transaction, in the files' order (the first
// decides): the end's status, or -1 when a call before it failed.
int16_t InsertEach(const std::vector<std::string> &files, const std::string &key, const std::string &text)
{
    std::vector<File> open(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (open[i].open(files[i], 100) != 0)
            return -1;
    if (Transaction(B_BEGIN_TRANSACTION) != 0)
        return -1;
    for (File &f : open)
        if (f.insert(Row(key, text)) != 0) {
            Transaction(B_ABORT_TRANSACTION);
            return -1;
        }
    return Transaction(B_END_TRANSACTION);
}

// A writer that dies once every file but the first has committed, before
// the first's commit writes anything (or before `diesAt`'s, when given): its
// exit status.
int Half(const std::vector<std::string> &files, const std::string &key, const std::string &diesAt = "")
{
    int exit = 0;
    Ask(
        [&] {
            FaultVfs vfs([at = (diesAt.empty() ? files[0] : diesAt) + "-wal"](const std::string &file, IoCall call) {
                return call == IoCall::Write && file == at ? IoFault::ExitBefore : IoFault::None;
            });
            InsertEach(files, key, "half");
            return Said{};
        },
        &exit);
    return exit;
}

// Starts a writer of `key` in each file that stops itself between its
// commits: at its `nth` call `at` on the deciding file's WAL.
void StartStoppingWriter(Child &writer, const std::vector<std::string> &files, const std::string &key,
                         IoCall at = IoCall::Write, int nth = 1)
{
    writer.Start([&] {
        auto calls = std::make_shared<int>(0);
        FaultVfs vfs([&, calls](const std::string &file, IoCall call) {
            if (call == at && file == files[0] + "-wal" && ++*calls == nth)
                raise(SIGSTOP);
            return IoFault::None;
        });
        const int16_t end = InsertEach(files, key, "writer");
        Stop();
        return Said{end};
    });
}

// A whole transaction by a process of its own (numbers of its own): the end's status.
long long Whole(const std::vector<std::string> &files, const std::string &key)
{
    const Said said = Ask([&] {
        const int16_t end = InsertEach(files, key, "whole");
        Stop();
        return Said{end};
    });
    return said.empty() ? -100 : said[0];
}

// The get of `key` in a file, as this process finds it; the row's text (from
// byte 9) goes to `text` when found.
int16_t Find(const std::string &file, const std::string &key, std::string *text = nullptr)
{
    File f;
    if (const int16_t st = f.open(file, 100); st != 0)
        return st;
    std::string rec;
    const int16_t st = f.get(B_GET_EQUAL, Key8(key), 0, &rec);
    if (st == 0 && text)
        *text = rec.substr(8, 12);
    f.close();
    return st;
}

// What each file answers to a get of `key`, for messages.
std::string Presence(const std::vector<std::string> &files, const std::string &key)
{
    std::string out;
    for (const std::string &f : files)
        out += " " + fs::path(f).filename().string() + ":" + std::to_string(Find(f, key));
    return out;
}

// Every file holds `key`, or none does.
bool WholeOrAbsent(const std::vector<std::string> &files, const std::string &key)
{
    bool all = true, none = true;
    for (const std::string &f : files) {
        const int16_t st = Find(f, key);
        all = all && st == 0;
        none = none && st == BTR_KEY_NOT_FOUND;
    }
    return all || none;
}

void ExpectClean(const std::vector<std::string> &files, const std::string &when)
{
    for (const std::string &f : files) {
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(f, problems), 0) << when << ": " << f;
        EXPECT_EQ(problems, std::vector<std::string>{}) << when << ": " << f;
    }
}

// The state word of a control file's record (0: settled); ~0 when it
// cannot be read.
uint32_t ControlState(const std::string &control)
{
    std::ifstream in(control, std::ios::binary);
    unsigned char b[12]{};
    if (!in.read(reinterpret_cast<char *>(b), sizeof b))
        return ~0u;
    return b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<uint32_t>(b[11]) << 24);
}

bool OwnerLockHeld(const std::string &control)
{
    const int fd = ::open(control.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Every file of a folder with its bytes, but SQLite's shared-memory index
// (a cache any reader may rebuild).
std::map<std::string, std::string> Contents(const std::string &folder)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.ends_with("-shm"))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[name].assign(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

// The names whose bytes differ between two looks at a folder.
std::vector<std::string> Changed(const std::map<std::string, std::string> &before,
                                 const std::map<std::string, std::string> &after)
{
    std::vector<std::string> out;
    for (const auto &[name, bytes] : before)
        if (const auto it = after.find(name); it == after.end() || it->second != bytes)
            out.push_back(name);
    for (const auto &[name, bytes] : after)
        if (!before.contains(name))
            out.push_back(name + " (new)");
    return out;
}

bool IsDotFile(const fs::path &p) { return p.filename().string().starts_with("."); }

// The data files of a folder (with their WAL and index), not its dot files.
void CopyDataFiles(const std::string &from, const std::string &to)
{
    fs::create_directories(to);
    for (const fs::directory_entry &e : fs::directory_iterator(from))
        if (e.is_regular_file() && !IsDotFile(e.path()))
            fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::overwrite_existing);
}

void RemoveDataFiles(const std::string &folder)
{
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.is_regular_file() && !IsDotFile(e.path()))
            fs::remove(e.path());
}

// The same files' names in another folder.
std::vector<std::string> In(const std::string &folder, const std::vector<std::string> &files)
{
    std::vector<std::string> out;
    for (const std::string &f : files)
        out.push_back(folder + "/" + fs::path(f).filename().string());
    return out;
}

// A file said to hold a mark that nothing proves whole: a half whose
// record is gone, or a file put back alone from an older copy.
bool SaysNotProven(const std::vector<std::string> &notices, const std::string &name)
{
    for (const std::string &n : notices)
        if (n.find(name + " holds a mark of transaction ") != std::string::npos &&
            n.find("nothing proves whole") != std::string::npos &&
            n.find("a file of it was put back alone from an older copy") != std::string::npos &&
            n.find("part of a transaction whose record is gone") != std::string::npos)
            return true;
    return false;
}

// What a file's tables of marks hold: "id" for a mark, "#number" for one of
// the previous format, "" for the fence row.
std::vector<std::string> MarksIn(const std::string &file)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        for (const char *sql : {"SELECT id FROM btr_mark", "SELECT '#' || tx FROM btr_tx WHERE tx <> 0"}) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    out.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
    sqlite3_close_v2(db);
    return out;
}

bool Says(const std::vector<std::string> &notices, const std::string &text)
{
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string &n) { return n.find(text) != std::string::npos; });
}

// By a process of its own: a get of T1 in `file` and an insert, then, for
// each text, whether a notice says it, then whether the check does.
Said UseAndCheck(const std::string &file, const std::vector<std::string> &texts)
{
    return Ask([&] {
        File f;
        if (f.open(file, 100) != 0)
            return Said{};
        Said out{f.get(B_GET_EQUAL, Key8("T1"), 0), f.insert(Row("W", "written"))};
        f.close();
        std::vector<std::string> problems;
        platform::btrieve::CheckFile(file, problems);
        Stop();
        const std::vector<std::string> said = Notices();
        for (const std::string &t : texts)
            out.push_back(Says(said, t));
        for (const std::string &t : texts)
            out.push_back(Says(problems, t));
        return out;
    });
}

// Runs `body` in a process of its own that sees folder `from` also at `to`
// (a bind mount of its own): what it answered, {-99} without the mount.
template <typename Body> Said InBindMount(const std::string &from, const std::string &to, Body body)
{
    return Ask([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return Said{-99};
        return body();
    });
}

// glimdb run as a command from `folder`: its exit status and what it wrote.
struct Ran {
    int exit = -1;
    std::string out;
};
Ran Glimdb(const std::string &folder, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TANDREL_GLIMDB, args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString()};
}

// A line pasted as written into sh, run from `folder`.
Ran Pasted(const std::string &folder, const std::string &line)
{
    QProcess sh;
    sh.setWorkingDirectory(QString::fromStdString(folder));
    sh.setProcessChannelMode(QProcess::MergedChannels);
    sh.start("/bin/sh", {"-c", QString::fromStdString(line)});
    sh.waitForFinished(-1);
    return {sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1, sh.readAllStandardOutput().toStdString()};
}

// Each command of an output that follows `head`, to the end of its line.
std::vector<std::string> CommandsAfter(const std::string &out, const std::string &head)
{
    std::vector<std::string> found;
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        const size_t from = head.starts_with("rm ") ? at : at + head.size();
        found.push_back(out.substr(from, out.find('\n', at) - from));
    }
    return found;
}

// The 4-byte length at `at` of a record.
uint32_t LengthAt(const std::string &file, size_t at)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    unsigned char b[4]{};
    in.read(reinterpret_cast<char *>(b), 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void FlipByte(const std::string &file, size_t at)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    const char c = static_cast<char>(f.get());
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x5A));
}

class TransactionIdentity : public BtrieveTest {
protected:
    // `count` files, each with one row, in a folder of their own:
    // GLIM065.bt6 (A), GLIM066.bt6 (B), GLIM067.bt6 (C)...
    std::vector<std::string> Lay(const std::string &folder, int count)
    {
        std::vector<std::string> files;
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path(folder))));
        for (int i = 0; i < count; ++i) {
            files.push_back(path(folder + "/GLIM0" + std::to_string(65 + i) + ".bt6"));
            EXPECT_EQ(Create(files.back(), kGlim023), 0) << files.back();
            File f;
            EXPECT_EQ(f.open(files.back(), 100), 0);
            EXPECT_EQ(f.insert(Row("KEEP", "before")), 0);
        }
        Stop();
        return files;
    }
};

// The writer stops between its commits: B's is synced, A's not yet (at its
// first write, or at its commit's sync, the frames written: these reach the
// file should the writer die there). A third program
// that reads B:T1 meanwhile waits its busy time, and no longer: it answers
// 85 for a half while a fourth one that began with it, whose busy time is
// ten times longer, still waits (an order, whatever the machine's load);
// it writes nothing on the half. Once the writer is killed, T1 is whole
// or absent and never holds the third's text; once it is let go instead,
// a reader that came meanwhile gets the whole transaction, however long
// the writer's last commit takes.
TEST_F(TransactionIdentity, NobodyUsesAHalfWhileItsWriterIsBetweenItsCommits)
{
    struct Case {
        const char *name;
        IoCall at; // the writer stops at this call on A's WAL
        int nth;   // the second sync of a new WAL is its first commit's
        bool killed;
    };
    for (const Case &c : {Case{"write-killed", IoCall::Write, 1, true}, Case{"sync-killed", IoCall::Sync, 2, true},
                          Case{"write-let-go", IoCall::Write, 1, false}, Case{"sync-let-go", IoCall::Sync, 2, false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = Lay(c.name, 2);
        Child writer;
        StartStoppingWriter(writer, files, "T1", c.at, c.nth);
        ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
        if (c.killed) {
            constexpr int kBusyMs = 500;
            int ready[2], go[2];
            ASSERT_EQ(pipe(ready), 0);
            ASSERT_EQ(pipe(go), 0);
            // Each opens B, says so, then reads when told: both at once.
            const auto atOnce = [&](File &b) {
                if (b.open(files[1], 100) != 0 || write(ready[1], "r", 1) != 1)
                    return false;
                return Hear(go[0]);
            };
            Child fourth, third;
            fourth.Start([&] {
                BTRSetBusyTimeout(120 * kBusyMs); // still waiting however long the third takes on a busy machine
                File b;
                if (!atOnce(b))
                    return Said{};
                const int16_t got = b.get(B_GET_EQUAL, Key8("T1"), 0);
                Stop();
                return Said{got};
            });
            third.Start([&] {
                BTRSetBusyTimeout(kBusyMs);
                File b;
                if (!atOnce(b))
                    return Said{};
                std::string rec, key(255, ' ');
                const Clock::time_point start = Clock::now();
                const int16_t got = b.get(B_GET_EQUAL, Key8("T1"), 0, &rec);
                const long long ms = MsSince(start);
                const int held = BTRHeldForHalf();
                int16_t update = -1; // not tried: nothing to build on
                if (got == 0) {
                    rec.replace(8, 12, "third       ");
                    update = b.call(B_UPDATE, rec, key, 0);
                }
                Stop();
                return Said{got, held, ms, update};
            });
            ASSERT_TRUE(Hear(ready[0]) && Hear(ready[0])) << "the third and fourth programs open B";
            ASSERT_EQ(write(go[1], "gg", 2), 2);
            const Said said = third.Result();
            const bool fourthWaits = fourth.Running();
            for (const int fd : {ready[0], ready[1], go[0], go[1]})
                ::close(fd);
            ASSERT_EQ(said.size(), 4u);
            EXPECT_EQ(said[0], BTR_FILE_IN_USE) << "the third program read B:T1 while A lacks it";
            EXPECT_EQ(said[1], 1) << "its 85 is for a half";
            EXPECT_GE(said[2], kBusyMs) << "it waits for the writer its busy time";
            EXPECT_TRUE(fourthWaits) << "it waits within its busy time: a program with a longer one still waits";
            EXPECT_NE(said[3], 0) << "the third program updated the half's row";
            writer.Signal(SIGKILL);
            writer.Result();
            fourth.Result();
            EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
            std::string text;
            if (Find(files[1], "T1", &text) == 0)
                EXPECT_EQ(text.substr(0, 6), "writer") << "B:T1 holds the third program's text";
            Stop();
        } else {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            Child reader;
            reader.Start([&] {
                BTRSetBusyTimeout(600000); // a hang's limit: the writer's last commit may take long
                if (write(ready[1], "r", 1) != 1)
                    return Said{};
                const int16_t b = Find(files[1], "T1");
                return Said{b, Find(files[0], "T1")};
            });
            ASSERT_TRUE(Hear(ready[0]));
            ::close(ready[0]);
            ::close(ready[1]);
            usleep(300000); // the reader meets the writer between its commits
            writer.Signal(SIGCONT);
            EXPECT_EQ(writer.Result(), Said{0}) << "the writer's end, let go";
            EXPECT_EQ(reader.Result(), (Said{0, 0})) << "the reader's gets of B:T1, then A:T1";
            EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
            Stop();
        }
    }
}

// A reader of B finishes T1's half (its writer died) and reads again; just
// after the read transaction in which it finished T1, T2 over A and B
// commits B and stops before A. The reader's second read of B:T2 meets T2
// as its first did T1: it waits for the writer its busy time, and is
// never answered T2's row while A lacks it.
TEST_F(TransactionIdentity, AReadDoneAgainAfterAFinishLooksAtTheMarksAgain)
{
    const std::vector<std::string> files = Lay("again", 2);
    const std::string control = path("again/.btrtx2-0");
    ASSERT_EQ(Half(files, "T1"), kFaultExit);
    int go[2], stopped[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(stopped), 0);
    Child second;
    second.Start([&] {
        if (!Hear(go[0]))
            return Said{};
        auto once = std::make_shared<bool>(false);
        FaultVfs vfs([&, once](const std::string &file, IoCall call) {
            if (call == IoCall::Write && file == files[0] + "-wal" && !std::exchange(*once, true) &&
                write(stopped[1], "s", 1) == 1)
                raise(SIGSTOP);
            return IoFault::None;
        });
        return Said{InsertEach(files, "T2", "second")};
    });
    Child reader;
    reader.Start([&] {
        BTRSetBusyTimeout(500);
        FaultVfs vfs({});
        long long acted = 0;
        // The first read transaction of B to end once T1's record is settled.
        vfs.SetReadEndHook([&](const std::string &file) {
            if (acted || file != files[1] || ControlState(control) != 0)
                return;
            acted = write(go[1], "g", 1) == 1 && Hear(stopped[0]) ? 1 : -1;
        });
        File b;
        if (b.open(files[1], 100) != 0)
            return Said{};
        const int16_t got = b.get(B_GET_EQUAL, Key8("T2"), 0);
        const int held = BTRHeldForHalf();
        Stop();
        return Said{acted, got, held};
    });
    const Said said = reader.Result();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], 1) << "T2 committed B once the reader had finished T1";
    EXPECT_EQ(said[1], BTR_FILE_IN_USE) << "the reader's get of B:T2 while A lacks it";
    EXPECT_EQ(said[2], 1) << "its 85 is for a half";
    if (said[0] == 1)
        EXPECT_TRUE(second.Stopped()) << "T2's writer stops between its commits";
    second.Signal(SIGKILL);
    second.Result();
    for (const int fd : {go[0], go[1], stopped[0], stopped[1]})
        ::close(fd);
    EXPECT_TRUE(WholeOrAbsent(files, "T2")) << Presence(files, "T2");
    EXPECT_EQ(Presence(files, "T1"), " GLIM065.bt6:4 GLIM066.bt6:4");
    ExpectClean(files, "T1 and T2 finished");
    Stop();
}

// A program found T1 whole in B and kept running; the folder was then put
// back in place (cp -a, the same inodes) from a copy taken while T1's
// writer stood between its commits. That program's next read of B:T1
// never gets the half: what it remembered of B lasted only while B and its
// deciding file were as they were when it looked.
TEST_F(TransactionIdentity, AMemoryOfWholeLastsOnlyWhileItsFilesAreUnchanged)
{
    const std::vector<std::string> files = Lay("restored", 2);
    const std::string folder = path("restored"), copy = path("restored.bak");
    Child writer;
    StartStoppingWriter(writer, files, "T1");
    ASSERT_TRUE(writer.Stopped());
    ASSERT_EQ(std::system(("cp -a " + platform::text::ShellWord(folder) + " " + platform::text::ShellWord(copy)).c_str()),
              0);
    writer.Signal(SIGCONT);
    ASSERT_EQ(writer.Result(), Said{0}) << "the writer's end, let go";
    int looked[2], restored[2];
    ASSERT_EQ(pipe(looked), 0);
    ASSERT_EQ(pipe(restored), 0);
    Child reader;
    reader.Start([&] {
        const int16_t before = Find(files[1], "T1");
        if (write(looked[1], "l", 1) != 1 || !Hear(restored[0]))
            return Said{};
        File b;
        if (b.open(files[1], 100) != 0)
            return Said{before};
        std::string rec, key(255, ' ');
        const int16_t after = b.get(B_GET_EQUAL, Key8("T1"), 0, &rec);
        int16_t update = -1;
        if (after == 0) {
            rec.replace(8, 12, "reader      ");
            update = b.call(B_UPDATE, rec, key, 0);
        }
        b.close();
        return Said{before, after, update};
    });
    ASSERT_TRUE(Hear(looked[0]));
    ASSERT_EQ(std::system(("cp -a " + platform::text::ShellWord(copy) + "/. " + platform::text::ShellWord(folder)).c_str()),
              0);
    ASSERT_EQ(write(restored[1], "r", 1), 1);
    const Said said = reader.Result();
    for (const int fd : {looked[0], looked[1], restored[0], restored[1]})
        ::close(fd);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], 0) << "B:T1, whole, before the folder was put back";
    EXPECT_NE(said[1], 0) << "B:T1 read once the folder holds T1's half";
    EXPECT_NE(said[2], 0) << "the half's row updated";
    EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
    ExpectClean(files, "put back, then finished");
    Stop();
}

// A program meets T1's half in B and undoes it: T1 is gone from B, which
// proves nothing whole. B is then put back in place with its control file
// (as SQLite's own restore does, through B's WAL, the deciding file A left
// as it is), from a copy taken when the half was left, before the program
// looks at B's marks again: that look finishes the half again, and the
// program never gets it.
TEST_F(TransactionIdentity, AMarkFoundGoneIsNotRememberedAsWhole)
{
    const std::vector<std::string> files = Lay("undone", 2);
    const std::string &a = files[0], &b = files[1];
    const std::string control = path("undone/.btrtx2-0"), copy = path("undone.bak");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(copy)));
    const auto copied = [](const std::string &from, const std::string &to) {
        std::string words;
        for (const std::string &suffix : {"", "-wal", "-shm"})
            if (fs::exists(from + suffix))
                words += " " + platform::text::ShellWord(from + suffix);
        return std::system(("cp -a" + words + " " + platform::text::ShellWord(to)).c_str()) == 0;
    };
    ASSERT_EQ(Half(files, "T1"), kFaultExit);
    ASSERT_TRUE(copied(b, copy));
    ASSERT_TRUE(copied(control, copy));
    ASSERT_NE(ControlState(control), 0u);
    int undone[2], restored[2];
    ASSERT_EQ(pipe(undone), 0);
    ASSERT_EQ(pipe(restored), 0);
    Child reader;
    reader.Start([&] {
        File keep; // A open all along, as a program keeps its files
        if (keep.open(a, 100) != 0)
            return Said{};
        FaultVfs vfs({});
        long long acted = 0;
        int settledReads = 0;
        // The second read of B to end once T1's record is settled: the undo
        // is written, and its mark found gone (the first ends a read begun
        // before it).
        vfs.SetReadEndHook([&](const std::string &file) {
            if (acted || file != b || ControlState(control) != 0 || ++settledReads < 2)
                return;
            acted = write(undone[1], "u", 1) == 1 && Hear(restored[0]) ? 1 : -1;
        });
        const int16_t got = Find(b, "T1");
        keep.close();
        Stop();
        return Said{acted, got};
    });
    ASSERT_TRUE(Hear(undone[0]));
    struct stat was {};
    ASSERT_EQ(stat(b.c_str(), &was), 0);
    const Said put = Ask([&] {
        sqlite3 *from = nullptr, *to = nullptr;
        int rc = sqlite3_open_v2((copy + "/GLIM066.bt6").c_str(), &from, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_open_v2(b.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr);
        if (sqlite3_backup *backup = rc == SQLITE_OK ? sqlite3_backup_init(to, "main", from, "main") : nullptr) {
            rc = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup) == SQLITE_OK && rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        sqlite3_close_v2(to);
        sqlite3_close_v2(from);
        return Said{rc};
    });
    EXPECT_EQ(put, Said{SQLITE_OK}) << "B put back";
    EXPECT_TRUE(copied(copy + "/.btrtx2-0", path("undone")));
    struct stat is {};
    EXPECT_EQ(stat(b.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino) << "B put back in place";
    ASSERT_EQ(write(restored[1], "r", 1), 1);
    const Said said = reader.Result();
    for (const int fd : {undone[0], undone[1], restored[0], restored[1]})
        ::close(fd);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], 1) << "the reader stood after the undo";
    EXPECT_EQ(said[1], 4) << "its get of B:T1, the half put back finished again";
    EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
    ExpectClean(files, "the half put back, then finished");
    Stop();
}

// A transaction of many rows leaves a long record; settled, it is cut back
// to its head, so that a later process's first transaction over the folder
// costs what it does in a fresh one. The process ends at each step of the
// cut (before and after the settling's sync, before and after the cut):
// the next process finds the transaction whole, says nothing, commits over
// the same files and leaves a short control file.
TEST_F(TransactionIdentity, ASettledLongRecordIsCutBackAtEveryStepOfWhichACrashIsSafe)
{
    using controlfault::At;
    struct Case {
        const char *name;
        At at;
        int nth; // the record's own sync is the first
    };
    for (const Case &c : {Case{"whole", At::None, 0}, Case{"before-sync", At::BeforeSync, 2},
                          Case{"after-sync", At::AfterSync, 2}, Case{"before-cut", At::BeforeCut, 1},
                          Case{"after-cut", At::AfterCut, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = Lay(c.name, 2);
        const std::string control = path(std::string(c.name) + "/.btrtx2-0");
        int exit = 0;
        const Said wrote = Ask(
            [&] {
                controlfault::g_at = c.at;
                controlfault::g_nth = c.nth;
                File a, b;
                if (a.open(files[0], 100) != 0 || b.open(files[1], 100) != 0 || Transaction(B_BEGIN_TRANSACTION) != 0)
                    return Said{-1};
                int16_t st = a.insert(Row("T1", "many"));
                for (int i = 0; st == 0 && i < 5000; ++i)
                    st = b.insert(Row("R" + std::to_string(i), "many"));
                return Said{st == 0 ? Transaction(B_END_TRANSACTION) : st};
            },
            &exit);
        if (c.at == At::None)
            EXPECT_EQ(wrote, Said{0}) << "the transaction's end";
        else
            EXPECT_EQ(exit, kFaultExit) << "the process ends where it was told";
        const Said next = Ask([&] {
            const Said out{Find(files[0], "T1"), Find(files[1], "R4999"), Whole(files, "T2")};
            Stop();
            return Said{out[0], out[1], out[2], static_cast<long long>(Notices().size())};
        });
        EXPECT_EQ(next, (Said{0, 0, 0, 0})) << "A:T1, B's last row, a transaction after, the notices";
        struct stat st {};
        ASSERT_EQ(stat(control.c_str(), &st), 0);
        EXPECT_LT(st.st_size, 4096) << "the control file, once its long record is settled";
        EXPECT_EQ(ControlState(control), 0u);
        ExpectClean(files, "after");
        Stop();
    }
}

// Partners of a deciding file D made read-only once their transaction was
// whole, more of them than one commit takes marks out of: D's next
// transactions never write them (root included), say each once, and still
// take out the marks of their other partners; once the partners are
// writable again, their marks go.
TEST_F(TransactionIdentity, AMarkThatCannotBeTakenOutIsSaidOnceAndCostsNothingMore)
{
    constexpr int kStuck = 9;
    const std::vector<std::string> files = Lay("stuck", kStuck + 5);
    const std::string &d = files[0];
    const std::vector<std::string> stuck(files.begin() + 1, files.begin() + 1 + kStuck);
    const std::vector<std::string> fresh(files.begin() + 1 + kStuck, files.end());
    for (size_t i = 0; i < stuck.size(); ++i) {
        ASSERT_EQ(Whole({d, stuck[i]}, "S" + std::to_string(i)), 0);
        ASSERT_EQ(chmod(stuck[i].c_str(), 0444), 0);
    }
    const std::map<std::string, std::string> before = Contents(path("stuck"));
    const Said said = Ask([&] {
        Said out;
        for (size_t i = 0; i + 1 < fresh.size(); ++i)
            out.push_back(InsertEach({d, fresh[i]}, "F" + std::to_string(i), "fresh"));
        Stop();
        const std::vector<std::string> notices = Notices();
        long long readOnly = 0;
        for (const std::string &n : notices)
            readOnly += n.find("while it is read-only") != std::string::npos;
        out.push_back(readOnly);
        out.push_back(static_cast<long long>(notices.size()));
        return out;
    });
    EXPECT_EQ(said, (Said{0, 0, 0, kStuck, kStuck})) << "three transactions, the notices of read-only partners, all";
    std::vector<std::string> changed;
    for (const std::string &name : Changed(before, Contents(path("stuck"))))
        if (name.starts_with("GLIM0") && std::any_of(stuck.begin(), stuck.end(), [&](const std::string &f) {
                return name.starts_with(fs::path(f).filename().string());
            }))
            changed.push_back(name);
    EXPECT_EQ(changed, std::vector<std::string>{}) << "a read-only partner was written";
    EXPECT_EQ(MarksIn(d).size(), static_cast<size_t>(kStuck + 1)) << "D's marks:" << Joined(MarksIn(d));
    for (size_t i = 0; i + 2 < fresh.size(); ++i)
        EXPECT_EQ(MarksIn(fresh[i]), std::vector<std::string>{}) << "partner F" << i;

    // The way out the notice gives: the partners writable again.
    for (const std::string &f : stuck)
        ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    ASSERT_EQ(Whole({d, fresh.back()}, "F8"), 0);
    ASSERT_EQ(Whole({d, fresh.back()}, "F9"), 0);
    EXPECT_EQ(MarksIn(d).size(), 1u) << "D's marks:" << Joined(MarksIn(d));
    for (const std::string &f : stuck)
        EXPECT_EQ(MarksIn(f), std::vector<std::string>{}) << f;
    ExpectClean(files, "after");
    Stop();
}

// Writer W, another user, leaves a failed transaction it could not undo
// (a full disk) in a folder of this user: this user's reader is held,
// told that the control file is W's; once the control file is this file's
// user's (chown), the reader finishes it. W's own process, still running,
// then writes both files again.
TEST_F(TransactionIdentity, TheWritersOwnProcessWritesAgainOnceAnotherFinishedItsRecord)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const tests::UtilisateurDeTest w;
    ASSERT_TRUE(w.Cree()) << "useradd refused to make a user";
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {w.uid()}));
    const std::vector<std::string> files = Lay("given", 2);
    ASSERT_EQ(chmod(path("given").c_str(), 0777), 0);
    for (const std::string &f : files)
        ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    EXPECT_EQ(tests::CheminsDAutrui(dir.path().toStdString(), {w.uid()}), std::vector<std::string>{});
    int failed[2], go[2];
    ASSERT_EQ(pipe(failed), 0);
    ASSERT_EQ(pipe(go), 0);
    Child writer;
    writer.Start([&] {
        if (!w.Devenir())
            return Said{-99};
        auto full = std::make_shared<bool>(false);
        FaultVfs vfs([&, full](const std::string &file, IoCall) {
            if (file == files[0] + "-wal")
                *full = true;
            return *full ? IoFault::Fail : IoFault::None;
        });
        Said out{InsertEach(files, "T1", "failed")};
        vfs.SetRule({});
        if (write(failed[1], "f", 1) != 1 || !Hear(go[0]))
            return out;
        File a, b;
        if (a.open(files[0], 100) != 0 || b.open(files[1], 100) != 0)
            return out;
        out.push_back(a.insert(Row("W1", "again")));
        out.push_back(b.insert(Row("W1", "again")));
        Stop();
        return out;
    });
    ASSERT_TRUE(Hear(failed[0]));
    const std::string control = path("given/.btrtx2-0");
    const Said held = Ask([&] {
        const int16_t got = Find(files[1], "T1");
        Stop();
        return Said{got, Says(Notices(), "belongs to another user (uid " + std::to_string(w.uid()) + ")")};
    });
    EXPECT_EQ(held, (Said{BTR_FILE_IN_USE, 1})) << "this user's read of B:T1, the notice";
    ASSERT_EQ(std::system(("chown root: " + platform::text::ShellWord(control)).c_str()), 0);
    EXPECT_EQ(Find(files[1], "T1"), BTR_KEY_NOT_FOUND) << "the read once root gave the control file: undone";
    Stop();
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_EQ(writer.Result(), (Said{BTR_DISK_FULL, 0, 0})) << "the failed end, then W's writes to A and B";
    for (const int fd : {failed[0], failed[1], go[0], go[1]})
        ::close(fd);
    EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
    EXPECT_EQ(Presence(files, "W1"), " GLIM065.bt6:0 GLIM066.bt6:0");
    Stop();
}

// A folder shared by two users, where the other one left 64 control files
// (settled, or holding a record only it can finish): this user's
// transactions over several files take a control file of their own.
TEST_F(TransactionIdentity, ControlFilesOfAnotherUserNeverBlockThisUsersTransactions)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    const std::vector<std::string> files = Lay("shared", 2);
    for (int i = 0; i < 64; ++i) {
        const std::string slot = path("shared/.btrtx2-" + std::to_string(i));
        std::ofstream(slot, std::ios::binary) << std::string("TDRBTX2\0", 8) << std::string(4 + 16, '\0');
        ASSERT_EQ(chown(slot.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(slot.c_str(), i % 2 ? 0644 : 0600), 0);
    }
    const Said said = Ask([&] {
        const long long end = InsertEach(files, "T1", "whole");
        Stop();
        return Said{end, static_cast<long long>(Notices().size())};
    });
    EXPECT_EQ(said, (Said{0, 0})) << "the transaction's end, the notices";
    EXPECT_EQ(Presence(files, "T1"), " GLIM065.bt6:0 GLIM066.bt6:0");
    Stop();
}

// A half whose deciding file A was moved to another folder, a symbolic
// link to it left at its name: the record manager opens no data file
// through a link, so B is held, with a notice that says A is a link and
// the ways out. Each works: the file itself put back at A's name (the next
// reader finishes the half), or, A lost, B accepted.
TEST_F(TransactionIdentity, ADecidingFileReplacedByALinkIsHeldUntilItsWayOut)
{
    for (const bool lost : {false, true}) {
        const std::string name = lost ? "link-lost" : "link-back";
        SCOPED_TRACE(name);
        const std::vector<std::string> files = Lay(name, 2);
        ASSERT_EQ(Half(files, "T1"), kFaultExit);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(name + ".moved"))));
        const std::string moved = path(name + ".moved/GLIM065.bt6");
        for (const char *tail : {"", "-wal", "-shm"})
            if (fs::exists(files[0] + tail))
                fs::rename(files[0] + tail, moved + tail);
        ASSERT_EQ(symlink(moved.c_str(), files[0].c_str()), 0);
        const Said held = Ask([&] {
            const int16_t got = Find(files[1], "T1");
            std::vector<std::string> problems;
            platform::btrieve::CheckFile(files[1], problems);
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got,
                        Says(said, "GLIM066.bt6 holds part of transaction ") && Says(said, "is a symbolic link") &&
                            Says(said, "mv -- " + platform::text::ShellWord(moved) + " " +
                                           platform::text::ShellWord(files[0])) &&
                            Says(said, "(glimdb accept)"),
                        Says(problems, "is a symbolic link")};
        });
        EXPECT_EQ(held, (Said{BTR_FILE_IN_USE, 1, 1})) << "B:T1, the notice, the check";
        EXPECT_TRUE(IsLinkTo(files[0], moved)) << "the link was replaced";
        if (lost) {
            fs::remove_all(path(name + ".moved"));
            std::vector<std::string> accepted;
            EXPECT_EQ(platform::btrieve::AcceptMarks(files[1], accepted), 0);
            EXPECT_EQ(accepted.size(), 1u) << Joined(accepted);
            EXPECT_EQ(Find(files[1], "T1"), 0) << "B, accepted with its rows";
            ExpectClean({files[1]}, "accepted");
        } else {
            ASSERT_EQ(std::system(("mv -- " + platform::text::ShellWord(moved) + " " +
                                   platform::text::ShellWord(files[0]))
                                      .c_str()),
                      0);
            for (const char *tail : {"-wal", "-shm"})
                if (fs::exists(moved + tail))
                    fs::rename(moved + tail, files[0] + tail);
            EXPECT_EQ(Find(files[1], "T1"), BTR_KEY_NOT_FOUND) << "B:T1 once A is back: undone";
            EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
            ExpectClean(files, "finished");
        }
        EXPECT_EQ(ControlState(path(name + "/.btrtx2-0")), 0u) << "the record";
        Stop();
    }
}

// A half, then its folder moved with its dot files: a reader in the new
// place finishes it there (every file whole or absent, sound, the record
// settled). Were a part moved away meanwhile, the record stays and a
// notice names the part: it never counts as nothing to undo.
TEST_F(TransactionIdentity, AFolderMovedAfterAHalfIsFinishedInItsNewPlace)
{
    for (const bool partGone : {false, true}) {
        const std::string name = partGone ? "part-gone" : "whole-folder";
        SCOPED_TRACE(name);
        const std::vector<std::string> files = Lay(name, 3);
        ASSERT_EQ(Half(files, "T1"), kFaultExit);
        const std::string moved = path(name + "-moved");
        ASSERT_EQ(rename(path(name).c_str(), moved.c_str()), 0);
        const std::vector<std::string> there = In(moved, files);
        const std::string control = moved + "/.btrtx2-0";
        ASSERT_NE(ControlState(control), 0u) << "the half's record is active";
        Notices();
        if (!partGone) {
            Find(there[1], "T1");
            EXPECT_TRUE(WholeOrAbsent(there, "T1")) << Presence(there, "T1");
            ExpectClean(there, "after the reader in the new place");
            EXPECT_EQ(ControlState(control), 0u) << "the record, once finished";
            Stop();
            EXPECT_EQ(Notices(), std::vector<std::string>{});
            continue;
        }
        for (const char *end : {"", "-wal", "-shm"})
            fs::remove(there[1] + end);
        const int16_t c = Find(there[2], "T1");
        const int16_t a = Find(there[0], "T1");
        EXPECT_FALSE(c == 0 && a != 0) << "C handed back T1 while A lacks it";
        Stop();
        const std::vector<std::string> said = Notices();
        EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                                [](const std::string &n) { return n.find("GLIM066.bt6") != std::string::npos; }))
            << "no notice names the missing part; notices:" << Joined(said);
        EXPECT_NE(ControlState(control), 0u) << "the record settled though B's part was never undone";
    }
}

// A half, then its folder copied with its dot files: a reader in the copy
// finishes the copy and writes nothing into the original, which a later
// reader there finishes in its own place.
TEST_F(TransactionIdentity, AFolderCopiedAfterAHalfIsFinishedInEachPlaceAlone)
{
    const std::vector<std::string> files = Lay("original", 3);
    ASSERT_EQ(Half(files, "T1"), kFaultExit);
    const std::string original = path("original"), copy = path("copy");
    ASSERT_EQ(std::system(("cp -a '" + original + "' '" + copy + "'").c_str()), 0);
    const std::map<std::string, std::string> before = Contents(original);
    const std::vector<std::string> copies = In(copy, files);
    Find(copies[1], "T1");
    EXPECT_TRUE(WholeOrAbsent(copies, "T1")) << "the copy:" << Presence(copies, "T1");
    ExpectClean(copies, "the copy");
    EXPECT_EQ(ControlState(copy + "/.btrtx2-0"), 0u) << "the copy's record, once finished";
    Stop();
    EXPECT_EQ(Changed(before, Contents(original)), std::vector<std::string>{})
        << "a reader in the copy wrote into the original folder";

    Find(files[1], "T1");
    EXPECT_TRUE(WholeOrAbsent(files, "T1")) << "the original:" << Presence(files, "T1");
    ExpectClean(files, "the original");
    EXPECT_EQ(ControlState(original + "/.btrtx2-0"), 0u) << "the original's record, once finished";
    Stop();
}

// A half over one/A (deciding, with the control file) and two/B, then the
// folder two copied alone: a reader of the copy's B never gets the half's
// row, says why, and writes nothing outside the copy (the record stays for
// the original). Once a reader of the original finished it there, the
// copy still holds the mark A does not prove, and says so.
TEST_F(TransactionIdentity, ACopyOfOneFolderOfATwoFolderTransactionNeverHandsOutItsHalf)
{
    const std::string a = Lay("one", 1)[0], b = Lay("two", 2)[1];
    ASSERT_EQ(Half({a, b}, "T1"), kFaultExit);
    ASSERT_EQ(std::system(("cp -a '" + path("two") + "' '" + path("two.copy") + "'").c_str()), 0);
    const std::string copy = path("two.copy/GLIM066.bt6"), control = path("one/.btrtx2-0");
    const std::string record = Contents(path("one"))[".btrtx2-0"];
    const std::vector<std::string> marksOfA = MarksIn(a);
    const auto readCopy = [&] {
        return Ask([&] {
            BTRSetBusyTimeout(200);
            File f;
            if (f.open(copy, 100) != 0)
                return Said{};
            std::string rec, key(255, ' ');
            const int16_t got = f.get(B_GET_EQUAL, Key8("T1"), 0, &rec);
            int16_t update = -1;
            if (got == 0) {
                rec.replace(8, 12, "reader      ");
                update = f.call(B_UPDATE, rec, key, 0);
            }
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got, update, Says(said, "GLIM066.bt6 holds "), Says(said, "one/.btrtx2-0")};
        });
    };
    const Said first = readCopy();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_NE(first[0], 0) << "the copy handed out the half's row (its update: " << first[1] << ")";
    EXPECT_EQ(first[2], 1) << "nothing said of the copy's half";
    EXPECT_EQ(first[3], 1) << "the notice does not name the record";
    EXPECT_NE(ControlState(control), 0u) << "the reader of the copy finished the original's record";
    EXPECT_EQ(Contents(path("one"))[".btrtx2-0"], record) << "a reader of the copy wrote the original's record";
    EXPECT_EQ(MarksIn(a), marksOfA) << "a reader of the copy fenced the original's deciding file";
    EXPECT_EQ(MarksIn(b).size(), 1u) << "a reader of the copy undid the original B";

    EXPECT_EQ(Find(b, "T1"), BTR_KEY_NOT_FOUND) << "the original, finished in its place";
    Stop();
    EXPECT_EQ(ControlState(control), 0u);
    const Said later = readCopy();
    ASSERT_EQ(later.size(), 4u);
    EXPECT_EQ(later[2], 1) << "the copy's half, its record finished, is not said";
}

// The other way round: a transaction over one/A (deciding), two/B and
// one/C whose writer stops between its commits (B's and C's made, A's not
// yet), the folder one copied meanwhile, then the writer let go: whole.
// A reader of the copy's C finishes the copy's record in the copy alone:
// B, the original's, keeps its part.
TEST_F(TransactionIdentity, ACopyOfTheDecidingFolderNeverUndoesTheOtherFoldersPart)
{
    const std::vector<std::string> one = Lay("one", 3);
    const std::string a = one[0], c = one[2], b = Lay("two", 2)[1];
    Child writer;
    StartStoppingWriter(writer, {a, b, c}, "T1");
    ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
    ASSERT_EQ(std::system(("cp -a '" + path("one") + "' '" + path("one.copy") + "'").c_str()), 0);
    writer.Signal(SIGCONT);
    EXPECT_EQ(writer.Result(), Said{0}) << "the writer's end";
    const std::vector<std::string> copies = In(path("one.copy"), one);
    Find(copies[2], "T1");
    Stop();
    EXPECT_EQ(Find(b, "T1"), 0) << "a reader of the copy undid the original's B:" << Presence({a, b, c}, "T1");
    EXPECT_TRUE(WholeOrAbsent({a, b, c}, "T1")) << Presence({a, b, c}, "T1");
    EXPECT_TRUE(WholeOrAbsent({copies[0], copies[2]}, "T1")) << Presence({copies[0], copies[2]}, "T1");
    Stop();
}

// A transaction over one/A (deciding, with the control file), one/B and
// two/C; the folder one copied with its dot files while A lacks it. A
// reader of the copy's B finishes the copy's record in the copy alone and
// leaves two/C as it is, whatever C holds: nothing of it yet (the writer
// died between B's commit and C's), its part undone by a reader of the
// original meanwhile, or its part of a transaction the writer, let go, made
// whole before its control file took the next one.
TEST_F(TransactionIdentity, ACopyOfTheDecidingFolderNeverWritesTheOtherFolder)
{
    enum class Before { DiedBeforeC, OriginalFinished, WholeThenAnother };
    struct Case {
        const char *name;
        Before before;
    };
    for (const Case &k : {Case{"died-before-c", Before::DiedBeforeC},
                          Case{"original-finished", Before::OriginalFinished},
                          Case{"whole-then-another", Before::WholeThenAnother}}) {
        SCOPED_TRACE(k.name);
        const std::string one = std::string(k.name) + "-one", two = std::string(k.name) + "-two";
        const std::vector<std::string> ab = Lay(one, 2);
        const std::string c = Lay(two, 3)[2];
        const std::vector<std::string> files{ab[0], ab[1], c};
        const std::string copied = "cp -a '" + path(one) + "' '" + path(one + ".copy") + "'";
        if (k.before == Before::WholeThenAnother) {
            Child writer;
            StartStoppingWriter(writer, files, "T1");
            ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
            ASSERT_EQ(std::system(copied.c_str()), 0);
            writer.Signal(SIGCONT);
            ASSERT_EQ(writer.Result(), Said{0}) << "the writer's end";
            ASSERT_EQ(Whole({ab[0], ab[1]}, "T2"), 0);
        } else {
            ASSERT_EQ(Half(files, "T1", k.before == Before::DiedBeforeC ? c : ""), kFaultExit);
            ASSERT_EQ(std::system(copied.c_str()), 0);
            if (k.before == Before::OriginalFinished) {
                Find(files[1], "T1");
                Stop();
                ASSERT_EQ(Find(c, "T1"), BTR_KEY_NOT_FOUND) << "the original, finished in its place";
                Stop();
            }
        }
        const std::vector<std::string> marks = MarksIn(c);
        const std::string rowsOfC = Presence({c}, "T1");
        Stop();
        const std::vector<std::string> copies = In(path(one + ".copy"), ab);
        Find(copies[1], "T1");
        Stop();
        EXPECT_EQ(MarksIn(c), marks) << "a reader of the copy wrote the marks of the other folder's C";
        EXPECT_EQ(Presence({c}, "T1"), rowsOfC) << "a reader of the copy changed the other folder's C";
        EXPECT_TRUE(WholeOrAbsent(copies, "T1")) << "the copy:" << Presence(copies, "T1");
        EXPECT_EQ(ControlState(path(one + ".copy/.btrtx2-0")), 0u) << "the copy's record, once finished";
        Find(files[1], "T1");
        EXPECT_TRUE(WholeOrAbsent(files, "T1")) << "the original:" << Presence(files, "T1");
        Stop();
    }
}

// A transaction over site/A (deciding, with the control file), site/B and
// other/C whose writer stops between its commits; site copied meanwhile,
// the writer let go (whole), then site moved away. The copy's record is
// met where it was not written: a reader of the copy's B finishes the copy
// alone and writes nothing in other/C, whose mark names a record that is
// not there; the notice names C and that record. C itself answers 85 and
// says where to put the deciding folder back, until it is back: C is then
// whole.
TEST_F(TransactionIdentity, ACopyOfTheDecidingFolderNeverUndoesTheOtherFolderOnceTheOriginalMoves)
{
    const std::vector<std::string> ab = Lay("site", 2);
    const std::string c = Lay("other", 3)[2];
    const std::vector<std::string> files{ab[0], ab[1], c};
    Child writer;
    StartStoppingWriter(writer, files, "T1");
    ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
    ASSERT_EQ(std::system(("cp -a '" + path("site") + "' '" + path("site.copy") + "'").c_str()), 0);
    writer.Signal(SIGCONT);
    ASSERT_EQ(writer.Result(), Said{0}) << "the writer's end";
    ASSERT_EQ(rename(path("site").c_str(), path("site.new").c_str()), 0);
    const std::map<std::string, std::string> other = Contents(path("other"));
    const std::vector<std::string> copies = In(path("site.copy"), ab);
    const Said copy = Ask([&] {
        const int16_t b = Find(copies[1], "T1");
        Stop();
        const std::vector<std::string> said = Notices();
        return Said{b, Says(said, path("other/GLIM067.bt6")), Says(said, path("site/.btrtx2-0"))};
    });
    EXPECT_EQ(Changed(other, Contents(path("other"))), std::vector<std::string>{})
        << "a reader of the copy wrote the other folder";
    EXPECT_EQ(copy, (Said{BTR_KEY_NOT_FOUND, 1, 1}))
        << "the copy's B:T1; the notice names C; it names the record C's mark names";
    EXPECT_TRUE(WholeOrAbsent(copies, "T1")) << "the copy:" << Presence(copies, "T1");
    Stop();

    EXPECT_EQ(UseAndCheck(c, {"put its folder back at " + path("site")}),
              (Said{BTR_FILE_IN_USE, BTR_FILE_IN_USE, 1, 1}))
        << "C's read and write while its deciding folder is away; the notice and the check say where to put it back";
    ASSERT_EQ(rename(path("site.new").c_str(), path("site").c_str()), 0);
    EXPECT_EQ(Presence(files, "T1"), " GLIM065.bt6:0 GLIM066.bt6:0 GLIM067.bt6:0") << "its folder put back";
    ExpectClean(files, "its folder put back");
    Stop();
}

// A transaction over p/site/A (deciding), p/site/B and p/other/C; the
// folders then moved together (their parent renamed), or copied together
// while the writer was between its commits (it then made it whole). Each
// place finishes its own: a half moved is undone where it went, a whole
// one moved raises nothing, and the copy's C never hands out T1 while the
// copy's A lacks it.
TEST_F(TransactionIdentity, FoldersMovedOrCopiedTogetherAreFinishedWhereTheyWent)
{
    enum class Then { HalfMoved, WholeMoved, CopiedMidCommit };
    struct Case {
        const char *name;
        Then then;
    };
    for (const Case &k : {Case{"half-moved", Then::HalfMoved}, Case{"whole-moved", Then::WholeMoved},
                          Case{"copied-mid-commit", Then::CopiedMidCommit}}) {
        SCOPED_TRACE(k.name);
        const std::string p = k.name, there = p + (k.then == Then::CopiedMidCommit ? ".copy" : ".moved");
        const std::vector<std::string> ab = Lay(p + "/site", 2);
        const std::string c = Lay(p + "/other", 3)[2];
        const std::vector<std::string> files{ab[0], ab[1], c};
        if (k.then == Then::HalfMoved) {
            ASSERT_EQ(Half(files, "T1"), kFaultExit);
        } else if (k.then == Then::WholeMoved) {
            ASSERT_EQ(Whole(files, "T1"), 0);
        } else {
            Child writer;
            StartStoppingWriter(writer, files, "T1");
            ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
            ASSERT_EQ(std::system(("cp -a '" + path(p) + "' '" + path(there) + "'").c_str()), 0);
            writer.Signal(SIGCONT);
            ASSERT_EQ(writer.Result(), Said{0}) << "the writer's end";
        }
        if (k.then != Then::CopiedMidCommit)
            ASSERT_EQ(rename(path(p).c_str(), path(there).c_str()), 0);
        const std::vector<std::string> moved{path(there + "/site/GLIM065.bt6"), path(there + "/site/GLIM066.bt6"),
                                             path(there + "/other/GLIM067.bt6")};
        const Said read = Ask([&] {
            const int16_t got = Find(moved[2], "T1");
            Stop();
            return Said{got, static_cast<long long>(Notices().size())};
        });
        const long long expected = k.then == Then::WholeMoved ? 0 : BTR_KEY_NOT_FOUND;
        EXPECT_EQ(read, (Said{expected, 0})) << "C:T1 where it went, and the notices";
        EXPECT_TRUE(WholeOrAbsent(moved, "T1")) << Presence(moved, "T1");
        ExpectClean(moved, "where it went");
        if (k.then == Then::CopiedMidCommit)
            EXPECT_EQ(Presence(files, "T1"), " GLIM065.bt6:0 GLIM066.bt6:0 GLIM067.bt6:0") << "the original";
        Stop();
    }
}

// A half over site/A (deciding, with the control file), site/B and
// other/C; one folder then moved alone. A file whose deciding file or
// record is away is held (85, also to a write) with a notice saying what
// to put back where, and told by the check, until it is back (then
// finished) or, when it cannot be, accepted once its rows are checked;
// the record is then finished in its own folder.
TEST_F(TransactionIdentity, AFolderMovedAloneIsHeldUntilPutBackOrAccepted)
{
    struct Case {
        const char *name;
        const char *moves; // the folder moved alone
        bool putBack;      // else accepted where it is
    };
    for (const Case &k : {Case{"site-put-back", "site", true}, Case{"site-accepted", "site", false},
                          Case{"other-put-back", "other", true}, Case{"other-accepted", "other", false}}) {
        SCOPED_TRACE(k.name);
        const std::string site = std::string(k.name) + "/site", other = std::string(k.name) + "/other";
        const std::vector<std::string> ab = Lay(site, 2);
        const std::string c = Lay(other, 3)[2];
        const std::vector<std::string> files{ab[0], ab[1], c};
        ASSERT_EQ(Half(files, "T1"), kFaultExit);
        const std::string from = path(std::string(k.name) + "/" + k.moves), to = from + ".moved";
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        const bool siteMoved = std::string(k.moves) == "site";
        const std::string heldFile = siteMoved ? c : to + "/GLIM067.bt6";
        const std::string says = siteMoved ? "put its folder back at " + from
                                           : c + " is missing: if this file was moved from there, put it back";
        EXPECT_EQ(UseAndCheck(heldFile, {says, "accept this file once its rows are checked"}),
                  (Said{BTR_FILE_IN_USE, BTR_FILE_IN_USE, 1, 1, 1, 1}))
            << "C's read and write while away; the notice and the check say what to put back where, and what when "
               "it cannot be";
        if (k.putBack) {
            ASSERT_EQ(rename(to.c_str(), from.c_str()), 0);
            EXPECT_EQ(Find(c, "T1"), BTR_KEY_NOT_FOUND) << "C, put back";
            EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
            ExpectClean(files, "put back");
            EXPECT_EQ(ControlState(path(site + "/.btrtx2-0")), 0u) << "the record, once finished";
            Stop();
            continue;
        }
        std::vector<std::string> accepted;
        EXPECT_EQ(platform::btrieve::AcceptMarks(heldFile, accepted), 0);
        EXPECT_EQ(accepted.size(), 1u) << "accepted:" << Joined(accepted);
        EXPECT_EQ(Find(heldFile, "T1"), 0) << "C, accepted with its rows as they are";
        ExpectClean({heldFile}, "accepted");
        const std::string siteNow = siteMoved ? to : path(site);
        const Said record = Ask([&] {
            const int16_t b = Find(siteNow + "/GLIM066.bt6", "T1");
            Stop();
            return Said{b, static_cast<long long>(Notices().size())};
        });
        EXPECT_EQ(record, (Said{BTR_KEY_NOT_FOUND, 0})) << "B:T1 and the notices, the record finished in its folder";
        EXPECT_EQ(ControlState(siteNow + "/.btrtx2-0"), 0u) << "the record, once finished";
        ExpectClean({siteNow + "/GLIM065.bt6", siteNow + "/GLIM066.bt6"}, "the record's folder");
        Stop();
    }
}

// B holds part of a half whose record is gone, while a control file of the
// same name holds another record (made anew by another transaction, or the
// folder's own when a backup holding the half is restored into it): the
// half cannot be finished, and the reader and the check say so.
TEST_F(TransactionIdentity, AHalfWhoseRecordIsGoneIsSaidWhateverControlFileTakesItsName)
{
    enum class Then { MadeAnew, RestoredBesideSettled, RestoredBesideAnotherHalf };
    struct Case {
        const char *name;
        Then then;
    };
    for (const Case &c : {Case{"made-anew", Then::MadeAnew}, Case{"beside-settled", Then::RestoredBesideSettled},
                          Case{"beside-half", Then::RestoredBesideAnotherHalf}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files = Lay(c.name, 3);
        ASSERT_EQ(Half({files[0], files[1]}, "T1"), kFaultExit);
        if (c.then == Then::MadeAnew) {
            ASSERT_EQ(unlink(path(std::string(c.name) + "/.btrtx2-0").c_str()), 0);
            ASSERT_EQ(Whole({files[2], files[0]}, "T2"), 0);
            ASSERT_TRUE(fs::exists(path(std::string(c.name) + "/.btrtx2-0"))) << "made anew";
        } else {
            const std::string target = std::string(c.name) + "-target";
            const std::vector<std::string> own = Lay(target, 3);
            if (c.then == Then::RestoredBesideSettled)
                ASSERT_EQ(Whole({own[0], own[1]}, "T0"), 0);
            else
                ASSERT_EQ(Half(own, "T0"), kFaultExit);
            ASSERT_EQ(ControlState(path(target + "/.btrtx2-0")) != 0, c.then == Then::RestoredBesideAnotherHalf);
            RemoveDataFiles(path(target));
            CopyDataFiles(path(c.name), path(target));
            files = own;
        }
        Notices();
        Find(files[1], "T1");
        Stop();
        const std::vector<std::string> said = Notices();
        EXPECT_TRUE(SaysNotProven(said, "GLIM066.bt6"))
            << "B holds T1 while A lacks it (" << Presence({files[0], files[1]}, "T1") << "); notices:" << Joined(said);
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(files[1], problems), 0);
        EXPECT_FALSE(problems.empty()) << "the check finds B sound";
        Stop();
    }
}

// Whole T1 over A and B, its control file deleted, whole T2 over A and C,
// each by a process of its own; the data files copied elsewhere: nothing is
// said and every file is sound, whatever numbers the processes drew.
TEST_F(TransactionIdentity, AWholeTransactionIsProvenWholeNotGuessedFromItsNumber)
{
    for (int run = 1; run <= 10; ++run) {
        const std::string name = "run" + std::to_string(run);
        SCOPED_TRACE(name);
        const std::vector<std::string> files = Lay(name, 3);
        ASSERT_EQ(Whole({files[0], files[1]}, "T1"), 0);
        ASSERT_EQ(unlink(path(name + "/.btrtx2-0").c_str()), 0);
        ASSERT_EQ(Whole({files[0], files[2]}, "T2"), 0);
        CopyDataFiles(path(name), path(name + "-copy"));
        const std::vector<std::string> copies = In(path(name + "-copy"), files);
        Notices();
        EXPECT_EQ(Find(copies[1], "T1"), 0);
        EXPECT_EQ(Find(copies[2], "T2"), 0);
        ExpectClean(copies, "the copy");
        Stop();
        EXPECT_EQ(Notices(), std::vector<std::string>{});
    }
}

// The previous format's marks: table btr_tx, one row per control file
// (named as the mark names its control file) holding the number of the
// file's last transaction of it and the name of its deciding file; numbers
// rise per control file. Its control file (magic "TDRBTX1") keeps, settled,
// the number of its last transaction and its files by path.
struct PreviousTransaction {
    std::vector<std::string> files; // the first decides
    std::string key;
    int64_t number;
    bool half = false; // its writer died before the first file's commit
};

// What undoes the insert of a file's last row: a changeset that deletes it.
std::string UndoOfLastInsert(const std::string &file)
{
    sqlite3 *db = nullptr;
    sqlite3_session *session = nullptr;
    std::string undo;
    int size = 0;
    void *bytes = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3session_create(db, "main", &session) == SQLITE_OK &&
        sqlite3session_attach(session, "records") == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN; DELETE FROM records WHERE id = (SELECT max(id) FROM records)", nullptr, nullptr,
                     nullptr) == SQLITE_OK &&
        sqlite3session_changeset(session, &size, &bytes) == SQLITE_OK)
        undo.assign(static_cast<const char *>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
    if (session)
        sqlite3session_delete(session);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return undo;
}

void Put(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Makes fresh files as the previous format made them, then writes
// transactions over them as it did: each file's row and its mark, and the
// control file in the folder of the first file, settled on the last one
// unless it is a half (its first file without its row and mark).
void WritePrevious(const std::vector<std::string> &files, const std::vector<PreviousTransaction> &transactions)
{
    const auto exec = [](const std::string &file, const std::string &sql, const std::vector<std::string> &values) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
    };
    for (const std::string &f : files) {
        exec(f, "DROP TABLE btr_mark", {});
        exec(f, "CREATE TABLE btr_tx(journal TEXT PRIMARY KEY, tx INTEGER NOT NULL, decider TEXT)", {});
    }
    for (const PreviousTransaction &t : transactions) {
        const fs::path control = fs::path(t.files[0]).parent_path() / ".btrtx-0";
        std::map<std::string, std::string> undos;
        for (const std::string &f : t.files) {
            if (t.half && f == t.files[0])
                continue;
            File open;
            ASSERT_EQ(open.open(f, 100), 0);
            ASSERT_EQ(open.insert(Row(t.key, "whole")), 0);
            Stop();
            if (f != t.files[0])
                undos[f] = UndoOfLastInsert(f);
            const std::string journal =
                fs::path(f).parent_path() == control.parent_path() ? control.filename().string() : control.string();
            exec(f, "INSERT OR REPLACE INTO btr_tx(journal, tx, decider) VALUES(?1, ?2, ?3)",
                 {journal, std::to_string(t.number), fs::path(t.files[0]).filename().string()});
        }
        std::string record("TDRBTX1\0", 8);
        Put(record, t.half ? 1 : 0, 4); // active, or settled
        Put(record, static_cast<uint64_t>(t.number), 8);
        Put(record, t.files.size(), 4);
        for (const std::string &f : t.files) {
            Put(record, f.size(), 4);
            record += f;
            Put(record, undos[f].size(), 4);
            record += undos[f];
        }
        uint64_t sum = 1469598103934665603ULL;
        for (size_t i = 8; i < record.size(); ++i)
            sum = (sum ^ static_cast<unsigned char>(record[i])) * 1099511628211ULL;
        Put(record, sum, 8);
        std::ofstream(control, std::ios::binary | std::ios::trunc) << record;
    }
}

// Whole transactions of the previous format, T5 over A and B then T6 over
// A and C (A then holds T6's number only), in one folder or with A apart:
// nothing is said, every file is sound, for every process; a transaction
// of this format over B and C takes out their marks, proven whole, and A
// keeps its own, which proves them.
TEST_F(TransactionIdentity, WholeTransactionsOfThePreviousFormatRaiseNothingAndTheirMarksGo)
{
    constexpr int64_t kT5 = 4007845496201547809, kT6 = kT5 + 1;
    for (const bool apart : {false, true}) {
        const std::string name = apart ? "previous-apart" : "previous";
        SCOPED_TRACE(name);
        std::vector<std::string> files = Lay(name, 3);
        if (apart) {
            const std::string a = Lay(name + "-a", 1)[0];
            fs::remove(files[0]);
            files[0] = a;
        }
        const std::string &a = files[0], &b = files[1], &c = files[2];
        WritePrevious(files, {{{a, b}, "T5", kT5}, {{a, c}, "T6", kT6}});
        ASSERT_EQ(MarksIn(b), std::vector<std::string>{"#" + std::to_string(kT5)});
        ASSERT_EQ(MarksIn(a), std::vector<std::string>{"#" + std::to_string(kT6)});

        const auto quiet = [&](const std::string &when) {
            const Said said = Ask([&] {
                const Said found{Find(b, "T5"), Find(c, "T6"), Find(a, "T5"), Find(a, "T6")};
                Stop();
                Said out = found;
                out.push_back(static_cast<long long>(Notices().size()));
                return out;
            });
            EXPECT_EQ(said, (Said{0, 0, 0, 0, 0})) << when << ": the reads of B, C, A, A, then the notices";
            Notices();
            ExpectClean(files, when);
            Stop();
            EXPECT_EQ(Notices(), std::vector<std::string>{}) << when;
        };
        quiet("as the previous format left them");
        ASSERT_EQ(Whole({b, c}, "T7"), 0);
        quiet("after a transaction over B and C");
        for (const std::string &f : {b, c}) {
            const std::vector<std::string> marks = MarksIn(f);
            EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const std::string &m) { return m.starts_with("#"); }), 0)
                << f << " keeps its mark of the previous format, proven whole:" << Joined(marks);
        }
        EXPECT_EQ(MarksIn(a), std::vector<std::string>{"#" + std::to_string(kT6)}) << "A's own, which proves them";
    }
}

// A half of the previous format, T7 over A and B after the whole T5 (B's
// mark and row of T7 committed, A's not, its record active): a reader of B
// finishes it as that format did, T7 undone in B, T5 kept, nothing said.
TEST_F(TransactionIdentity, AHalfOfThePreviousFormatIsFinished)
{
    constexpr int64_t kT5 = 4007845496201547809, kT7 = kT5 + 2;
    const std::vector<std::string> files = Lay("previous-half", 2);
    const std::string &a = files[0], &b = files[1];
    WritePrevious(files, {{{a, b}, "T5", kT5}, {{a, b}, "T7", kT7, true}});
    ASSERT_EQ(MarksIn(b), std::vector<std::string>{"#" + std::to_string(kT7)});
    ASSERT_NE(ControlState(path("previous-half/.btrtx-0")), 0u) << "the half's record is active";
    const Said read = Ask([&] {
        const Said found{Find(b, "T7"), Find(b, "T5"), Find(a, "T5")};
        Stop();
        Said out = found;
        out.push_back(static_cast<long long>(Notices().size()));
        return out;
    });
    EXPECT_EQ(read, (Said{BTR_KEY_NOT_FOUND, 0, 0, 0})) << "B:T7, B:T5, A:T5, then the notices";
    EXPECT_EQ(ControlState(path("previous-half/.btrtx-0")), 0u) << "the record, once finished";
    EXPECT_TRUE(WholeOrAbsent(files, "T7")) << Presence(files, "T7");
    ExpectClean(files, "once finished");
    Stop();
}

// A program of the previous format, built from the history: one
// transaction of `key` over `files` (the first decides), or a half of it
// (ended before the first file's commit). Its exit status: the end's
// status, kFaultExit for a half, -1 when it is not built.
int Previous(const std::vector<std::string> &files, const std::string &key, bool half = false)
{
#ifdef BTRIEVE_PREVIOUS
    std::vector<std::string> args{BTRIEVE_PREVIOUS};
    if (half)
        args.push_back("--half");
    args.push_back(key);
    args.insert(args.end(), files.begin(), files.end());
    return tests::LancerCommande(args);
#else
    (void)files, (void)key, (void)half;
    return -1;
#endif
}

#ifdef BTRIEVE_PREVIOUS
constexpr bool kPreviousBuilt = true;
#else
constexpr bool kPreviousBuilt = false;
#endif

// The control files of a folder, by name.
std::vector<std::string> ControlFiles(const std::string &folder)
{
    std::vector<std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".btrtx"))
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A half of this format over A and B, then a program of the previous
// format runs a transaction over C and D of the same folder: it takes a
// control file of its own, never the half's record, so the half is still
// finished (B without T1, nothing said, nothing to accept) and the previous
// program's rows are there.
TEST_F(TransactionIdentity, AProgramOfThePreviousFormatNeverTakesTheRecordOfAHalf)
{
    if (!kPreviousBuilt)
        GTEST_SKIP() << "the previous format's program is not built (no history)";
    const std::vector<std::string> files = Lay("mixed", 4);
    const std::string &a = files[0], &b = files[1], &c = files[2], &d = files[3];
    ASSERT_EQ(Half({a, b}, "T1"), kFaultExit);
    ASSERT_EQ(Previous({c, d}, "P1"), 0) << "the previous format's transaction";
    const Said after = Ask([&] {
        std::vector<std::string> accepted;
        platform::btrieve::AcceptMarks(b, accepted);
        const Said found{static_cast<long long>(accepted.size()), Find(b, "T1"), Find(a, "T1"), Find(c, "P1"),
                         Find(d, "P1")};
        Stop();
        Said out = found;
        out.push_back(static_cast<long long>(Notices().size()));
        return out;
    });
    EXPECT_EQ(after, (Said{0, BTR_KEY_NOT_FOUND, BTR_KEY_NOT_FOUND, 0, 0, 0}))
        << "marks accepted in B, then B:T1, A:T1, C:P1, D:P1, the notices";
    ExpectClean(files, "once the half is finished");
    Stop();
}

// Files of `folder` (the first decides; key 0 without duplicates), the
// second holding a row KR ("orig"), and a half over them: it inserts T1 in
// each but the second and deletes the second's KR, its writer dying before
// the first's commit; then a program of the previous format, which does not
// look at this format's marks, inserts a row KR of its own in the second.
// The files, or none when a step failed.
std::vector<std::string> HalfMetByTheirs(const std::string &folder, const std::vector<std::string> &names)
{
    if (!QDir().mkpath(QString::fromStdString(folder)))
        return {};
    std::vector<std::string> files;
    for (const std::string &name : names) {
        files.push_back(folder + "/" + name);
        if (Create(files.back(), Layout{100, {{1, 8, 2}}}) != 0)
            return {};
    }
    {
        File f;
        if (f.open(files[1], 100) != 0 || f.insert(Row("KR", "orig")) != 0)
            return {};
    }
    Stop();
    int exit = 0;
    Ask(
        [&] {
            FaultVfs vfs([&](const std::string &file, IoCall call) {
                return call == IoCall::Write && file == files[0] + "-wal" ? IoFault::ExitBefore : IoFault::None;
            });
            std::vector<File> open(files.size());
            for (size_t i = 0; i < files.size(); ++i)
                if (open[i].open(files[i], 100) != 0)
                    return Said{};
            if (Transaction(B_BEGIN_TRANSACTION) != 0)
                return Said{};
            for (size_t i = 0; i < files.size(); ++i) {
                std::string rec, key(255, ' ');
                if (i == 1 ? open[i].get(B_GET_EQUAL, Key8("KR"), 0, &rec) != 0 || open[i].call(B_DELETE, rec, key, 0) != 0
                           : open[i].insert(Row("T1", "half")) != 0)
                    return Said{};
            }
            Transaction(B_END_TRANSACTION);
            return Said{};
        },
        &exit);
    if (exit != kFaultExit || Previous({files[1]}, "KR") != 0)
        return {};
    return files;
}

// A half of this format over A (deciding) and B deletes B's row KR, a key
// without duplicates; a program of the previous format, which does not look
// at this format's marks, then inserts a row KR of its own in B. Undone as
// it was, the half would drop one of the two committed rows: B is held
// (85), said with the file and the key, until a person accepts B, which
// finishes the half keeping the other program's row, and says so.
TEST_F(TransactionIdentity, AnUndoThatWouldLoseARowWrittenSinceHoldsAndSaysIt)
{
    if (!kPreviousBuilt)
        GTEST_SKIP() << "the previous format's program is not built (no history)";
    const std::vector<std::string> files = HalfMetByTheirs(path("theirs"), {"GLIM065.bt6", "GLIM066.bt6"});
    ASSERT_EQ(files.size(), 2u) << "the half, then the previous format's row KR";
    const std::string &a = files[0], &b = files[1];
    const Said held = Ask([&] {
        const int16_t got = Find(b, "KR");
        Stop();
        const std::vector<std::string> said = Notices();
        return Said{got, Says(said, "cannot be undone in " + b + ": the row of key 'KR' was written there since"),
                    Says(said, "glimdb accept " + b)};
    });
    EXPECT_EQ(held, (Said{BTR_FILE_IN_USE, 1, 1})) << "B:KR, then whether the notice names B and KR, and the way out";
    const Said accept = Ask([&] {
        std::vector<std::string> accepted;
        const int st = platform::btrieve::AcceptMarks(b, accepted);
        Stop();
        return Said{st, static_cast<long long>(accepted.size()),
                    Says(accepted, "keeping " + b + ": the row of key 'KR', written since by another program")};
    });
    EXPECT_EQ(accept, (Said{0, 1, 1})) << "the accept of B, what it took, whether it says the row it kept";
    std::string text;
    EXPECT_EQ(Find(b, "KR", &text), 0);
    EXPECT_EQ(text, "previous    ") << "the other program's row, kept";
    EXPECT_EQ(Find(a, "T1"), BTR_KEY_NOT_FOUND) << "the half, undone";
    EXPECT_EQ(ControlState(path("theirs/.btrtx2-0")), 0u) << "the record, once finished";
    ExpectClean({a, b}, "accepted");
    Stop();
}

// The same half over A (deciding), B and C, B's undo meeting the previous
// format's row KR: glimdb check, of the folder or of B or C, before any
// program met the half and after one did, never says it is finished at the
// next connection. It says what the program says: the file and the key,
// held (exit 1), and the accept of B, which, pasted, finishes it keeping
// that row; nothing of it is written by the check.
TEST_F(TransactionIdentity, TheCheckOfAHalfWhoseUndoWouldLoseARowSaysItHolds)
{
    if (!kPreviousBuilt)
        GTEST_SKIP() << "the previous format's program is not built (no history)";
    const std::string folder = path("theirs-check");
    const std::vector<std::string> files = HalfMetByTheirs(folder, {"GLIM065.bt6", "GLIM066.bt6", "GLIM067.bt6"});
    ASSERT_EQ(files.size(), 3u) << "the half, then the previous format's row KR";
    const std::string &a = files[0], &b = files[1], &c = files[2];
    const std::string held = "cannot be undone in " + b + ": the row of key 'KR' was written there since";
    const std::string accept = "glimdb accept " + b + " then finishes the transaction and keeps it";
    std::string pasted;
    for (const bool met : {false, true}) {
        SCOPED_TRACE(met ? "after a program met the half" : "before any program met the half");
        if (met) {
            const Said read = Ask([&] {
                const Said found{Find(b, "KR"), Find(c, "T1"), Find(a, "T1")};
                Stop();
                return found;
            });
            EXPECT_EQ(read, (Said{BTR_FILE_IN_USE, BTR_FILE_IN_USE, BTR_KEY_NOT_FOUND})) << "B:KR, C:T1, A:T1";
        }
        const Ran whole = Glimdb("/", {"check", QString::fromStdString(folder)});
        EXPECT_EQ(whole.exit, 1) << whole.out;
        EXPECT_EQ(whole.out.find("next connection"), std::string::npos) << whole.out;
        EXPECT_EQ(whole.out.find(a + ":"), std::string::npos) << "A holds nothing of it: " << whole.out;
        for (const std::string &file : {b, c}) {
            const size_t at = whole.out.find(file + ": transaction ");
            ASSERT_NE(at, std::string::npos) << whole.out;
            const std::string line = whole.out.substr(at, whole.out.find('\n', at) - at);
            EXPECT_NE(line.find(held), std::string::npos) << line;
            EXPECT_NE(line.find(accept), std::string::npos) << line;
            const Ran alone = Glimdb("/", {"check", QString::fromStdString(file)});
            EXPECT_EQ(alone.exit, 1) << alone.out;
            EXPECT_EQ(alone.out.find("next connection"), std::string::npos) << alone.out;
            EXPECT_NE(alone.out.find(held), std::string::npos) << alone.out;
            EXPECT_NE(alone.out.find(accept), std::string::npos) << alone.out;
        }
        const std::vector<std::string> commands = CommandsAfter(whole.out, "glimdb accept ");
        ASSERT_FALSE(commands.empty()) << whole.out;
        pasted = commands.front().substr(0, commands.front().find(" then finishes"));
        EXPECT_EQ(ControlState(folder + "/.btrtx2-0"), 1u) << "the record, as the half left it";
        EXPECT_EQ(MarksIn(b).size(), 1u) << "B's mark, as the half left it";
    }
    const Ran accepted = Pasted("/", std::string(TANDREL_GLIMDB) + " accept " + pasted);
    EXPECT_NE(accepted.out.find("keeping " + b + ": the row of key 'KR', written since by another program"),
              std::string::npos)
        << accepted.out;
    const Ran after = Glimdb("/", {"check", QString::fromStdString(folder)});
    EXPECT_EQ(after.exit, 0) << after.out;
    std::string text;
    EXPECT_EQ(Find(b, "KR", &text), 0);
    EXPECT_EQ(text, "previous    ") << "the other program's row, kept";
    for (const std::string &file : files)
        EXPECT_EQ(Find(file, "T1"), BTR_KEY_NOT_FOUND) << file << ": the half, undone";
    EXPECT_EQ(ControlState(folder + "/.btrtx2-0"), 0u) << "the record, once finished";
    ExpectClean(files, "accepted");
    Stop();
}

// The previous format numbers a control file's transactions upwards from
// the number its record keeps, and proves its marks by it. After P1 over A
// and B (previous format), N1 over C and D (this format) and a half P2 over
// A and B (previous format), its record still begins as it wrote it, and in
// a copy of the data files without their control files, B's mark of P2 is
// never taken as proven by A's mark of P1: it is said. (That format's
// numbers start at random: a few rounds.)
TEST_F(TransactionIdentity, APreviousFormatHalfIsNeverProvenByAnEarlierTransaction)
{
    if (!kPreviousBuilt)
        GTEST_SKIP() << "the previous format's program is not built (no history)";
    for (int round = 0; round < 4; ++round) {
        const std::string name = "numbers" + std::to_string(round);
        SCOPED_TRACE(name);
        const std::vector<std::string> files = Lay(name, 4);
        const std::string &a = files[0], &b = files[1], &c = files[2], &d = files[3];
        ASSERT_EQ(Previous({a, b}, "P1"), 0);
        const std::string record = Contents(path(name))[".btrtx-0"];
        ASSERT_TRUE(record.starts_with(std::string("TDRBTX1\0", 8))) << "the previous format's record";
        ASSERT_EQ(Whole({c, d}, "N1"), 0);
        EXPECT_TRUE(Contents(path(name))[".btrtx-0"] == record) << "this format wrote the previous format's record";
        ASSERT_EQ(Previous({a, b}, "P2", true), kFaultExit);
        CopyDataFiles(path(name), path(name + ".copy"));
        const std::vector<std::string> copies = In(path(name + ".copy"), files);
        const Said read = Ask([&] {
            Find(copies[1], "P2");
            Stop();
            return Said{SaysNotProven(Notices(), "GLIM066.bt6")};
        });
        EXPECT_EQ(read, Said{1}) << "B's mark of the half P2 said as nothing proves it, in the copy";
    }
}

// A half written by a user of the folder, whose control file is then made
// unreadable (chmod 000): its record may still be there, so the files it
// marks are held (85, said as such), check says it and accept takes
// nothing; once the control file can be read again, the next reader
// finishes the half.
TEST_F(TransactionIdentity, AMarkWhoseControlFileCannotBeReadIsHeldAndKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a user that cannot read a file";
    const tests::UtilisateurDeTest user;
    ASSERT_TRUE(user.Cree()) << "useradd refused to make a user";
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {user.uid()}));
    const std::vector<std::string> files = Lay("unreadable", 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(chmod(path("unreadable").c_str(), 01777), 0);
    for (const std::string &f : files)
        ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    EXPECT_EQ(tests::CheminsDAutrui(dir.path().toStdString(), {user.uid()}), std::vector<std::string>{});
    const auto asUser = [&user](auto body) { return [&user, body] { return user.Devenir() ? body() : Said{-99}; }; };
    int exit = 0;
    Ask(asUser([&] {
            FaultVfs vfs([&](const std::string &file, IoCall call) {
                return call == IoCall::Write && file == a + "-wal" ? IoFault::ExitBefore : IoFault::None;
            });
            InsertEach(files, "T1", "half");
            return Said{};
        }),
        &exit);
    ASSERT_EQ(exit, kFaultExit);
    const std::vector<std::string> controls = ControlFiles(path("unreadable"));
    ASSERT_EQ(controls.size(), 1u);
    const std::string control = path("unreadable/" + controls[0]);
    // Its owner and mode changed: root's, and no other user may read it.
    ASSERT_EQ(chown(control.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(control.c_str(), 0), 0);

    const Said unreadable = Ask(asUser([&] {
        const int16_t got = Find(b, "T1");
        const int held = BTRHeldForHalf();
        std::vector<std::string> problems, accepted;
        platform::btrieve::CheckFile(b, problems);
        platform::btrieve::AcceptMarks(b, accepted);
        Stop();
        const std::vector<std::string> said = Notices();
        return Said{got, held, Says(problems, "cannot be read"), static_cast<long long>(accepted.size()),
                    Says(said, "GLIM066.bt6 holds part of transaction ") && Says(said, "cannot be read")};
    }));
    EXPECT_EQ(unreadable, (Said{BTR_FILE_IN_USE, 1, 1, 0, 1}))
        << "B:T1, held for a half, checked as unreadable, marks accepted, said";
    EXPECT_EQ(MarksIn(b).size(), 1u) << "B's mark, kept";

    // The handbook's mend, as root (sh), the path as the notice writes it.
    const std::string word = platform::text::ShellWord(control);
    ASSERT_EQ(std::system(("chown " + user.nom() + ": " + word + " && chmod 644 " + word).c_str()), 0);
    const Said readable = Ask(asUser([&] {
        const Said found{Find(b, "T1"), Find(a, "T1")};
        Stop();
        return found;
    }));
    EXPECT_EQ(readable, (Said{BTR_KEY_NOT_FOUND, BTR_KEY_NOT_FOUND})) << "B:T1 and A:T1 once readable again";
}

// A file put back from an older copy may hold many marks that nothing
// proves (their control file gone, their deciding file without them),
// beside one that its deciding file proves whole and a half whose record is
// there, its mark written after all the others: a process's read finishes
// the half, holds nothing for the others, says each one nothing proves once
// (the notices keep the latest hundred), never the whole one; so does the
// next process.
TEST_F(TransactionIdentity, ManyMarksNothingProvesAreSaidOnceAndAHalfAmongThemIsFinished)
{
    const std::vector<std::string> files = Lay("many", 2);
    const std::string &a = files[0], &b = files[1];
    constexpr int kLeft = 2500; // more than are looked at at once
    const auto shown = [](int i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016x", i);
        return std::string(id);
    };
    const auto write = [](const std::string &f, const std::string &sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, (std::string(platform::btrieve::control::kMarkTableSql) + ";BEGIN;" + sql +
                                    "COMMIT")
                                       .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << f;
        sqlite3_close_v2(db);
    };
    std::string left;
    for (int i = 0; i < kLeft; ++i)
        left += "INSERT INTO btr_mark VALUES('" + shown(i) + std::string(16, '0') +
                "', '.btrtx2-63', 'GLIM065.bt6', '');";
    write(b, left);
    ASSERT_EQ(Half({a, b}, "T1"), kFaultExit);
    const std::string whole(32, 'f');
    for (const std::string &f : {a, b})
        write(f, "INSERT INTO btr_mark VALUES('" + whole + "', '.btrtx2-62', 'GLIM065.bt6', '" +
                     (f == a ? "GLIM066.bt6" : "") + "');");
    for (int process = 1; process <= 2; ++process) {
        SCOPED_TRACE(process);
        const Said read = Ask([&] {
            Said out{Find(b, "T1"), Find(b, "KEEP")};
            const std::vector<std::string> said = Notices();
            std::set<std::string> told;
            for (const std::string &n : said)
                if (SaysNotProven({n}, "GLIM066.bt6"))
                    told.insert(n);
            out.push_back(static_cast<long long>(told.size()));
            long long latest = 0; // of the last hundred written
            for (int i = kLeft - 100; i < kLeft; ++i)
                latest += Says(said, shown(i));
            out.push_back(latest);
            out.push_back(Says(said, whole.substr(0, 16)));
            out.push_back(Find(b, "KEEP"));
            out.push_back(static_cast<long long>(Notices().size()));
            Stop();
            return out;
        });
        EXPECT_EQ(read, (Said{BTR_KEY_NOT_FOUND, 0, 100, 100, 0, 0, 0}))
            << "B:T1, B:KEEP, the distinct notices of marks nothing proves, those of the last hundred written, the "
               "whole one said, B:KEEP again and what it said";
    }
    EXPECT_TRUE(WholeOrAbsent({a, b}, "T1")) << Presence({a, b}, "T1");
    EXPECT_EQ(MarksIn(b).size(), static_cast<size_t>(kLeft + 1)) << "B's marks, but the half's";
    Stop();
    Notices(); // what this process heard is not its next children's
}

// Marks read while nothing proved them, then taken out of the file by
// another connection before the file could be read again (as their
// finisher takes them out of the other files before the deciding file's
// own): a read that saw them in the file before, its deciding file without
// them after, says none of them, and the marks of the next chunk are read
// as they are now.
TEST_F(TransactionIdentity, MarksTakenOutWhileTheirDecidingFileIsReadAreNotSaid)
{
    const std::vector<std::string> files = Lay("gone", 2);
    const std::string &a = files[0], &b = files[1];
    constexpr int kLeft = 1500; // more than are looked at at once
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(b.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::string sql = std::string(platform::btrieve::control::kMarkTableSql) + ";BEGIN;";
        for (int i = 0; i < kLeft; ++i)
            sql += "INSERT INTO btr_mark VALUES(lower(hex(randomblob(16))), '.btrtx2-63', 'GLIM065.bt6', '');";
        EXPECT_EQ(sqlite3_exec(db, (sql + "COMMIT").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(db);
    }
    const Said read = Ask([&] {
        bool takenOut = false, inHook = false;
        FaultVfs vfs({});
        vfs.SetReadHook([&](const std::string &file) {
            if (takenOut || inHook || file.rfind(a, 0) != 0)
                return;
            inHook = true; // the hook's own connection reads through this VFS too
            sqlite3 *db = nullptr;
            takenOut = sqlite3_open_v2(b.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                       sqlite3_exec(db, "DELETE FROM btr_mark WHERE control = '.btrtx2-63'", nullptr, nullptr,
                                    nullptr) == SQLITE_OK;
            sqlite3_close_v2(db);
            inHook = false;
        });
        Said out{Find(b, "KEEP")};
        out.push_back(takenOut);
        out.push_back(SaysNotProven(Notices(), "GLIM066.bt6"));
        Stop();
        return out;
    });
    EXPECT_EQ(read, (Said{0, 1, 0})) << "B:KEEP, the marks taken out during the read, and a mark said nothing proves";
    const std::vector<std::string> left = MarksIn(b);
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string &id) { return !id.empty(); }), 0);
    Stop();
    Notices();
}

// T1 whole over A and B; B backed up; T2 over B and C and T3 over A and D
// take T1's marks out, proven whole; B put back from its backup alone.
// What is said of B (and of C, whose deciding file B lost T2) is what is
// known: a mark nothing proves, from a file put back from an older copy or
// a half whose record is gone, never "part of a transaction that cannot be
// finished". Once their rows are checked, the marks are accepted and
// nothing is said any more. A mark that its record can still finish is
// never accepted.
TEST_F(TransactionIdentity, AFileRestoredAloneIsToldAsSuchAndAcceptedOnceChecked)
{
    const std::vector<std::string> files = Lay("site", 4);
    const std::string &a = files[0], &b = files[1], &c = files[2], &d = files[3];
    ASSERT_EQ(Whole({a, b}, "T1"), 0);
    const std::string backup = path("GLIM066.bt6.backup");
    ASSERT_FALSE(fs::exists(b + "-wal"));
    fs::copy_file(b, backup);
    ASSERT_EQ(Whole({b, c}, "T2"), 0);
    ASSERT_EQ(Whole({a, d}, "T3"), 0);
    const std::vector<std::string> t1 = MarksIn(backup), marksOfA = MarksIn(a);
    ASSERT_EQ(t1.size(), 1u) << Joined(t1);
    ASSERT_EQ(std::count(marksOfA.begin(), marksOfA.end(), t1[0]), 0) << "A took out T1's mark, proven whole";
    for (const char *end : {"", "-wal", "-shm"})
        fs::remove(b + end);
    fs::copy_file(backup, b);

    const Said read = Ask([&] {
        const int16_t found = Find(b, "T1");
        Stop();
        const std::vector<std::string> said = Notices();
        return Said{found, SaysNotProven(said, "GLIM066.bt6"), Says(said, "cannot be finished")};
    });
    EXPECT_EQ(read, (Said{0, 1, 0})) << "the read of B:T1, B told as put back or a half, told as a half";
    for (const std::string &f : {b, c}) {
        std::vector<std::string> problems;
        EXPECT_EQ(platform::btrieve::CheckFile(f, problems), 0);
        ASSERT_EQ(problems.size(), 1u) << f << Joined(problems);
        EXPECT_NE(problems[0].find("put back alone from an older copy"), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("whose record is gone"), std::string::npos) << problems[0];
        std::vector<std::string> accepted;
        EXPECT_EQ(platform::btrieve::AcceptMarks(f, accepted), 0);
        EXPECT_EQ(accepted.size(), 1u) << f << Joined(accepted);
    }
    ExpectClean(files, "once B's and C's marks are accepted");
    EXPECT_EQ(MarksIn(b), std::vector<std::string>{}) << "B, its mark accepted";
    const Said again = Ask([&] {
        const int16_t found = Find(b, "T1");
        Stop();
        return Said{found, static_cast<long long>(Notices().size())};
    });
    EXPECT_EQ(again, (Said{0, 0})) << "the read of B:T1 and the notices, once accepted";

    ASSERT_EQ(Half({c, d}, "T4"), kFaultExit);
    std::vector<std::string> accepted;
    EXPECT_EQ(platform::btrieve::AcceptMarks(d, accepted), 0);
    EXPECT_EQ(accepted, std::vector<std::string>{}) << "a half its record finishes, accepted";
    EXPECT_EQ(Find(d, "T4"), BTR_KEY_NOT_FOUND) << "the half, finished";
    EXPECT_TRUE(WholeOrAbsent({c, d}, "T4")) << Presence({c, d}, "T4");
    Stop();
}

// B is copied while T1's writer stands between its commits (B's synced, A's
// not); the writer is killed and T1 finished. A program then takes the
// same control file as its slot, for a transaction over A and C, and
// holds it while B is put back from the copy, T1's half in it: that
// program's read and check of B are told of the mark nothing proves, as
// another program's are. Only its own transactions' marks are its own.
TEST_F(TransactionIdentity, TheHolderOfASlotIsToldOfAMarkOfItThatIsNotItsOwn)
{
    const std::vector<std::string> files = Lay("slot", 3);
    const std::string &a = files[0], &b = files[1], &c = files[2];
    const std::string control = path("slot/.btrtx2-0"), copy = path("GLIM066.bt6.copy");
    Child writer;
    StartStoppingWriter(writer, {a, b}, "T1");
    ASSERT_TRUE(writer.Stopped()) << "the writer stops between its commits";
    for (const char *end : {"", "-wal"})
        fs::copy_file(b + end, copy + end);
    writer.Signal(SIGKILL);
    writer.Result();
    ASSERT_EQ(Ask([&] { return Said{Find(b, "T1")}; }), Said{BTR_KEY_NOT_FOUND}) << "T1, finished";
    // Whether a read and the check of B are told of T1's mark, and what
    // the read answers.
    const auto told = [&] {
        const int16_t found = Find(b, "T1");
        std::vector<std::string> problems;
        platform::btrieve::CheckFile(b, problems);
        const bool checked = std::any_of(problems.begin(), problems.end(), [](const std::string &p) {
            return p.find("put back alone from an older copy") != std::string::npos;
        });
        Stop();
        return Said{found, SaysNotProven(Notices(), "GLIM066.bt6"), checked};
    };
    int held[2], go[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(go), 0);
    Child holder;
    holder.Start([&] {
        const int16_t end = InsertEach({a, c}, "T3", "holder");
        if (write(held[1], "h", 1) != 1 || !Hear(go[0]))
            return Said{};
        Said said = told();
        said.insert(said.begin(), end);
        return said;
    });
    ASSERT_TRUE(Hear(held[0]));
    EXPECT_TRUE(OwnerLockHeld(control)) << "the holder's slot is T1's control file";
    for (const char *end : {"", "-wal", "-shm"})
        fs::remove(b + end);
    for (const char *end : {"", "-wal"})
        fs::copy_file(copy + end, b + end);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    const Said byHolder = holder.Result();
    for (const int fd : {held[0], held[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(byHolder, (Said{0, 0, 1, 1})) << "the holder's transaction, then its read of B:T1, told, checked";
    EXPECT_EQ(Ask(told), (Said{0, 1, 1})) << "another program's read of B:T1, told, checked";
    Stop();
}

// A half over five files whose finisher stops at its first undo write,
// holding the control file: reads of a marked file answer 85 for a half,
// only the first after the busy time; a begin whose transaction writes
// only an unrelated file does not wait for the marked file it has open.
TEST_F(TransactionIdentity, AHalfBeingFinishedCostsTheBusyTimeOnceNotAtEveryCall)
{
    constexpr int kBusyMs = 1500;
    const std::vector<std::string> files = Lay("five", 6);
    const std::vector<std::string> half(files.begin(), files.begin() + 5);
    const std::string unrelated = files[5];
    ASSERT_EQ(Half(half, "T1"), kFaultExit);
    Child finisher;
    finisher.Start([&] {
        auto stopped = std::make_shared<bool>(false);
        FaultVfs vfs([&, stopped](const std::string &file, IoCall call) {
            for (size_t i = 1; i < half.size() && call == IoCall::Write && !*stopped; ++i)
                if (file == half[i] + "-wal") {
                    *stopped = true;
                    raise(SIGSTOP);
                }
            return IoFault::None;
        });
        Find(half[4], "T1");
        return Said{};
    });
    ASSERT_TRUE(finisher.Stopped()) << "the finisher stops at its first undo write";
    ASSERT_TRUE(OwnerLockHeld(path("five/.btrtx2-0"))) << "the finisher holds the control file";

    const Said reads = Ask([&] {
        BTRSetBusyTimeout(kBusyMs);
        File c;
        if (c.open(half[2], 100) != 0)
            return Said{};
        long long count = 0, not85 = 0, notHalf = 0;
        const Clock::time_point start = Clock::now();
        for (; count < 10 && MsSince(start) < 2 * kBusyMs; ++count) {
            not85 += c.get(B_GET_EQUAL, Key8("T1"), 0) != BTR_FILE_IN_USE;
            notHalf += BTRHeldForHalf() != 1;
        }
        return Said{count, not85, notHalf, MsSince(start)};
    });
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0], 10) << "reads done in twice the busy time (" << reads[3] << " ms)";
    EXPECT_EQ(reads[1], 0) << "reads that did not answer 85";
    EXPECT_EQ(reads[2], 0) << "85s not for a half";
    EXPECT_LT(reads[3], 2 * kBusyMs) << "ms for the reads";

    const Said begin = Ask([&] {
        BTRSetBusyTimeout(kBusyMs);
        File c, f;
        if (c.open(half[2], 100) != 0 || f.open(unrelated, 100) != 0)
            return Said{};
        const int16_t read = c.get(B_GET_EQUAL, Key8("T1"), 0);
        const Clock::time_point start = Clock::now();
        const int16_t began = Transaction(B_BEGIN_TRANSACTION);
        const long long ms = MsSince(start);
        const int16_t inserted = f.insert(Row("OTHER", "unrelated"));
        const int16_t end = Transaction(B_END_TRANSACTION);
        Stop();
        return Said{read, began, ms, inserted, end};
    });
    ASSERT_EQ(begin.size(), 5u);
    EXPECT_EQ(begin[0], BTR_FILE_IN_USE) << "the marked file's read";
    EXPECT_EQ(begin[1], 0) << "the begin";
    EXPECT_LT(begin[2], kBusyMs / 3) << "ms the begin waited for a file its transaction does not write";
    EXPECT_EQ(begin[3], 0) << "the unrelated file's insert";
    EXPECT_EQ(begin[4], 0) << "the end";

    finisher.Signal(SIGKILL);
    finisher.Result();
    EXPECT_TRUE(WholeOrAbsent(half, "T1")) << Presence(half, "T1");
    EXPECT_EQ(Find(unrelated, "OTHER"), 0);
    ExpectClean(files, "once the finisher is gone");
    Stop();
}

// The paths of the notices and of the check, in folders whose names hold a
// blank and a quote, are shell words: each one, run through sh as the
// handbook's commands take it (glimdb list PATH, chown ... PATH), is the
// path itself.
TEST_F(TransactionIdentity, ThePathsOfANoticeAreShellWords)
{
    const auto shell = [](const std::string &w) {
        QProcess sh;
        sh.start("/bin/sh", {"-c", QString::fromStdString("printf %s " + w)});
        sh.waitForFinished(-1);
        return sh.readAllStandardOutput().toStdString();
    };
    for (const char *moves : {"site", "other"}) {
        SCOPED_TRACE(moves);
        const std::string p = std::string("l'autre ") + moves;
        const std::vector<std::string> ab = Lay(p + "/site", 2);
        const std::string c = Lay(p + "/other", 3)[2];
        ASSERT_EQ(Half({ab[0], ab[1], c}, "T1"), kFaultExit);
        const std::vector<std::string> controls = ControlFiles(path(p + "/site"));
        ASSERT_EQ(controls.size(), 1u);
        const std::string control = path(p + "/site/" + controls[0]);
        const std::string from = path(p + "/" + moves), to = from + ".moved";
        ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
        const std::string held = std::string(moves) == "site" ? c : to + "/GLIM067.bt6";
        std::vector<std::string> problems;
        platform::btrieve::CheckFile(held, problems);
        Stop();
        const std::string text = problems.empty() ? "" : problems[0];
        // Each text before a path, and the path that follows it.
        std::vector<std::pair<std::string, std::string>> paths;
        if (std::string(moves) == "site") {
            paths = {{"its deciding file ", ab[0]}, {"its control file ", control}, {"put its folder back at ", from}};
        } else {
            paths = {{"its record in ", control}, {" is over ", ab[0]}, {", ", ab[1]}, {", ", c}, {"; ", c}};
        }
        size_t at = 0;
        for (const auto &[before, expected] : paths) {
            at = text.find(before, at);
            ASSERT_NE(at, std::string::npos) << before << " in " << text;
            at += before.size();
            const std::string w = tests::MotALaPosition(text, at);
            EXPECT_EQ(shell(w), expected) << w << " in " << text;
            at += w.size();
        }
        ASSERT_EQ(rename(to.c_str(), from.c_str()), 0);
    }
}

// A record that cannot be read whole and trusted: its control file damaged
// (a byte flipped, cut short), or a link or a folder at its name, or a mark
// crafted to name a file that is no control file nor data file. The file
// whose mark names it answers 85 with a notice saying what is wrong and
// what to do, the check names it with that command, and the accept takes
// it (the record, once no file holds its mark, settled); the crafted mark
// never makes anyone open the file it names for writing. A damaged record
// of a transaction its deciding file proves whole keeps its work.
TEST_F(TransactionIdentity, ARecordThatCannotBeTrustedHoldsItsFilesUntilItsWayOut)
{
    enum class Harm { Flipped, Cut, Link, Folder, Crafted, FlippedWhole };
    struct Case {
        const char *name;
        Harm harm;
        const char *says; // what the notice and the check say is wrong
    };
    const std::string decoy = path("decoy");
    std::ofstream(decoy) << "root:x:0:0::/root:/bin/sh\n";
    for (const Case &k : {Case{"flipped", Harm::Flipped, "is damaged"}, Case{"cut", Harm::Cut, "is damaged"},
                          Case{"link", Harm::Link, "is not a regular file"},
                          Case{"folder", Harm::Folder, "is not a regular file"},
                          Case{"crafted", Harm::Crafted, "which is not a control file"},
                          Case{"flipped-whole", Harm::FlippedWhole, ""}}) {
        SCOPED_TRACE(k.name);
        const std::vector<std::string> files = Lay(k.name, 2);
        const std::string &a = files[0], &b = files[1];
        const std::string control = path(std::string(k.name) + "/.btrtx2-0");
        if (k.harm == Harm::FlippedWhole) {
            ASSERT_EQ(Whole(files, "T1"), 0);
        } else if (k.harm != Harm::Crafted) {
            ASSERT_EQ(Half(files, "T1"), kFaultExit);
        }
        const auto flip = [&] {
            std::fstream f(control, std::ios::in | std::ios::out | std::ios::binary);
            f.seekg(40);
            const char c = static_cast<char>(f.get());
            f.seekp(40);
            f.put(static_cast<char>(c ^ 0x5A));
        };
        switch (k.harm) {
        case Harm::Flipped:
            flip();
            break;
        case Harm::FlippedWhole: { // its writer died after the deciding file's commit, before it settled
            std::fstream f(control, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(8);
            f.put(1);
            f.close();
            flip();
            break;
        }
        case Harm::Cut:
            ASSERT_EQ(truncate(control.c_str(), 40), 0);
            break;
        case Harm::Link:
            ASSERT_EQ(rename(control.c_str(), path(std::string(k.name) + ".record").c_str()), 0);
            ASSERT_EQ(symlink(path(std::string(k.name) + ".record").c_str(), control.c_str()), 0);
            break;
        case Harm::Folder:
            ASSERT_EQ(unlink(control.c_str()), 0);
            ASSERT_EQ(mkdir(control.c_str(), 0755), 0);
            break;
        case Harm::Crafted: {
            std::string up = "/x/.";
            for (int i = 0; i < 12; ++i)
                up += "/..";
            const std::string named = up + decoy;
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(b.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            const std::string sql = "CREATE TABLE IF NOT EXISTS btr_mark(id TEXT PRIMARY KEY, control TEXT NOT NULL, "
                                    "decider TEXT NOT NULL, parts TEXT NOT NULL); "
                                    "INSERT INTO btr_mark VALUES('00112233445566778899aabbccddeeff', '" +
                                    named + "', '" + named + "', '" + named + "')";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            break;
        }
        }
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, decoy.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
        const std::string key = k.harm == Harm::Crafted ? "KEEP" : "T1";
        const Said held = Ask([&] {
            std::string text;
            const int16_t got = Find(b, key, &text);
            const long long forHalf = BTRHeldForHalf();
            std::vector<std::string> problems;
            platform::btrieve::CheckFile(b, problems);
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got, forHalf,
                        Says(said, "GLIM066.bt6 holds part of transaction ") && Says(said, k.says) &&
                            Says(said, "(glimdb accept)"),
                        Says(problems, k.says) && Says(problems, "(glimdb accept)"),
                        static_cast<long long>(problems.size())};
        });
        char events[4096];
        EXPECT_LE(read(watch, events, sizeof events), 0) << "the file a mark names was opened for writing";
        ::close(watch);
        if (k.harm == Harm::FlippedWhole) {
            EXPECT_EQ(held, (Said{0, 0, 0, 0, 0})) << "B:T1 of a transaction A proves whole, its check";
            EXPECT_EQ(Find(a, "T1"), 0) << "A:T1, whole, kept";
            Stop();
            continue;
        }
        EXPECT_EQ(held, (Said{BTR_FILE_IN_USE, 1, 1, 1, 1}))
            << "B's read, held for a half; the notice and the check say what is wrong and that it is accepted";
        std::vector<std::string> accepted;
        EXPECT_EQ(platform::btrieve::AcceptMarks(b, accepted), 0);
        EXPECT_EQ(accepted.size(), 1u) << "accepted:" << Joined(accepted);
        const Said after = Ask([&] {
            const int16_t got = Find(b, key);
            std::vector<std::string> problems;
            platform::btrieve::CheckFile(b, problems);
            Stop();
            return Said{got, static_cast<long long>(problems.size()), static_cast<long long>(Notices().size())};
        });
        EXPECT_EQ(after, (Said{0, 0, 0})) << "B's read, its check, the notices, once accepted";
        if (k.harm == Harm::Flipped || k.harm == Harm::Cut)
            EXPECT_EQ(ControlState(control), 0u) << "the record, once no file holds its mark";
        EXPECT_EQ(Whole(files, "T2"), 0) << "a transaction over the same files, after";
        EXPECT_EQ(Presence(files, "T2"), " GLIM065.bt6:0 GLIM066.bt6:0");
        std::ifstream in(decoy);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root:x:0:0::/root:/bin/sh\n");
        Stop();
    }
}

// In a shared folder (1777, files 0666, in the test's folder that the other
// user alone is let into), a half of root's writer: another user's reader
// is held with a notice naming the owner, and never reads the half; the
// owner's next reader finishes it (undone), or, the control file given to
// that user as the handbook has it, that user's.
TEST_F(TransactionIdentity, AHalfOfAnotherUserIsHeldUntilItsOwnerFinishesIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const tests::UtilisateurDeTest user;
    ASSERT_TRUE(user.Cree()) << "useradd refused to make a user";
    ASSERT_TRUE(tests::OuvrirAuxComptes(dir.path().toStdString(), {user.uid()}));
    const auto asUser = [&user](auto body) { return [&user, body] { return user.Devenir() ? body() : Said{-99}; }; };
    for (const bool givenBack : {false, true}) {
        const std::string folder = givenBack ? "given-back" : "shared";
        SCOPED_TRACE(folder);
        const std::vector<std::string> files = Lay(folder, 2);
        ASSERT_EQ(chmod(path(folder).c_str(), 01777), 0);
        for (const std::string &f : files)
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        EXPECT_EQ(tests::CheminsDAutrui(dir.path().toStdString(), {user.uid()}), std::vector<std::string>{});
        ASSERT_EQ(Half(files, "T1"), kFaultExit);
        const std::string control = path(folder + "/.btrtx2-0");
        const Said other = Ask(asUser([&] {
            const int16_t got = Find(files[1], "T1");
            std::vector<std::string> problems;
            platform::btrieve::CheckFile(files[1], problems);
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got, Says(said, "belongs to another user (uid 0)") && Says(said, "(glimdb accept)"),
                        Says(problems, "belongs to another user (uid 0)")};
        }));
        EXPECT_EQ(other, (Said{BTR_FILE_IN_USE, 1, 1})) << "another user's read of B:T1, the notice, the check";
        if (givenBack) {
            ASSERT_EQ(std::system(("chown " + user.nom() + ": " + platform::text::ShellWord(control)).c_str()), 0);
            const Said read = Ask(asUser([&] {
                const Said found{Find(files[1], "T1"), Find(files[0], "T1")};
                Stop();
                return found;
            }));
            EXPECT_EQ(read, (Said{BTR_KEY_NOT_FOUND, BTR_KEY_NOT_FOUND})) << "B:T1 and A:T1, read by its new owner";
        } else {
            EXPECT_EQ(Find(files[1], "T1"), BTR_KEY_NOT_FOUND) << "the owner's read: the half, undone";
        }
        EXPECT_TRUE(WholeOrAbsent(files, "T1")) << Presence(files, "T1");
        EXPECT_EQ(ControlState(control), 0u);
        Stop();
    }
}

// A writer over w/s/site/A (deciding) and w/s/other/B stopped between its
// commits; w/s/other also reached through a bind mount at w/m. Accept
// through either path takes nothing while the writer lives; once it is
// killed, the check through the mount names the transaction, and a reader
// there finishes it: B without the half, the record settled.
TEST_F(TransactionIdentity, AcceptNeverTakesALiveWritersMarkWhateverPathReachesTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to bind a folder";
    const std::string a = Lay("w/s/site", 1)[0], b = Lay("w/s/other", 2)[1];
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("w/m"))));
    const std::string through = path("w/m/GLIM066.bt6");
    const auto inMount = [&](auto body) { return InBindMount(path("w/s/other"), path("w/m"), body); };
    Child writer;
    StartStoppingWriter(writer, {a, b}, "T1");
    ASSERT_TRUE(writer.Stopped());
    const auto accepts = [&](const std::string &file) {
        return inMount([&] {
            std::vector<std::string> accepted;
            const int st = platform::btrieve::AcceptMarks(file, accepted);
            Stop();
            return Said{st, static_cast<long long>(accepted.size())};
        });
    };
    EXPECT_EQ(accepts(b), (Said{0, 0})) << "accept of w/s/other/B while its writer lives";
    EXPECT_EQ(accepts(through), (Said{0, 0})) << "accept of w/m/B while its writer lives";
    writer.Signal(SIGKILL);
    writer.Result();
    EXPECT_EQ(accepts(through), (Said{0, 0})) << "accept of w/m/B, its record able to finish it";
    const Said after = inMount([&] {
        std::vector<std::string> problems;
        platform::btrieve::CheckFile(through, problems);
        const int16_t got = Find(through, "T1");
        Stop();
        return Said{static_cast<long long>(problems.size()), got};
    });
    EXPECT_EQ(after, (Said{1, BTR_KEY_NOT_FOUND})) << "the check through the mount, then B:T1 read there";
    EXPECT_TRUE(WholeOrAbsent({a, b}, "T1")) << Presence({a, b}, "T1");
    EXPECT_EQ(ControlState(path("w/s/site/.btrtx2-0")), 0u) << "the record, once finished";
    ExpectClean({a, b}, "finished");
    Stop();
}

// Holds whose written way out failed: a half of the previous format whose
// folder was renamed whole, and a half over two folders whose other folder
// was copied to another depth and its original removed. The notice names
// where the folder was; the accept the handbook gives takes the mark, and
// leaves no record active.
TEST_F(TransactionIdentity, EveryHeldMarkIsFreedByItsWrittenWayOut)
{
    {
        SCOPED_TRACE("previous format, folder renamed");
        constexpr int64_t kT7 = 4007845496201547811;
        const std::vector<std::string> files = Lay("old", 2);
        WritePrevious(files, {{files, "T7", kT7, true}});
        const std::string moved = path("old-renamed");
        ASSERT_EQ(rename(path("old").c_str(), moved.c_str()), 0);
        const std::vector<std::string> there = In(moved, files);
        const Said read = Ask([&] {
            const int16_t got = Find(there[1], "T7");
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got, Says(said, "glimdb accept") && Says(said, path("old/GLIM066.bt6"))};
        });
        EXPECT_EQ(read, (Said{BTR_FILE_IN_USE, 1})) << "B:T7 in the renamed folder, the notice";
        std::vector<std::string> accepted;
        EXPECT_EQ(platform::btrieve::AcceptMarks(there[1], accepted), 0);
        EXPECT_EQ(accepted.size(), 1u) << Joined(accepted);
        EXPECT_EQ(ControlState(moved + "/.btrtx-0"), 0u) << "the record, once accepted";
        EXPECT_EQ(Find(there[1], "T7"), 0) << "B, accepted with its rows";
        ExpectClean(there, "accepted");
        Stop();
    }
    {
        SCOPED_TRACE("other folder copied deeper, its original removed");
        const std::string a = Lay("w/s/site", 1)[0], b = Lay("w/s/other", 2)[1];
        ASSERT_EQ(Half({a, b}, "T1"), kFaultExit);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("w/x/y"))));
        ASSERT_EQ(std::system(("cp -a '" + path("w/s/other") + "' '" + path("w/x/y/other") + "'").c_str()), 0);
        fs::remove_all(path("w/s/other"));
        const std::string copy = path("w/x/y/other/GLIM066.bt6");
        const Said read = Ask([&] {
            const int16_t got = Find(copy, "T1");
            Stop();
            const std::vector<std::string> said = Notices();
            return Said{got, Says(said, path("w/x/y/site")), Says(said, path("w/s/other/GLIM066.bt6")),
                        Says(said, "glimdb accept")};
        });
        EXPECT_EQ(read, (Said{BTR_FILE_IN_USE, 0, 1, 1}))
            << "the copy's B:T1; the notice names a place it never was, the place it was, the accept";
        std::vector<std::string> accepted;
        EXPECT_EQ(platform::btrieve::AcceptMarks(copy, accepted), 0);
        EXPECT_EQ(accepted.size(), 1u) << Joined(accepted);
        EXPECT_EQ(ControlState(path("w/s/site/.btrtx2-0")), 0u) << "the record, once accepted";
        EXPECT_EQ(Find(a, "T1"), BTR_KEY_NOT_FOUND) << "A, never whole";
        ExpectClean({a, copy}, "accepted");
        Stop();
    }
}

// A deciding file that takes part in transactions each with a second file
// of its own, never written again: at each of its transactions, the marks
// proven whole leave the second files, then the deciding file, which keeps
// its latest only; every file reads whole and checks sound.
TEST_F(TransactionIdentity, AProvenMarkLeavesItsDecidingFileAtItsNextTransaction)
{
    const std::vector<std::string> files = Lay("partners", 6);
    const std::string &a = files[0];
    Notices();
    for (size_t i = 1; i < files.size(); ++i) {
        ASSERT_EQ(Whole({a, files[i]}, "T" + std::to_string(i)), 0);
        EXPECT_EQ(MarksIn(a).size(), 1u) << "A after its transaction with partner " << i << ":"
                                         << Joined(MarksIn(a));
        for (size_t j = 1; j < i; ++j)
            EXPECT_EQ(MarksIn(files[j]), std::vector<std::string>{}) << "partner " << j << " after " << i;
    }
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_EQ(Presence({a, files[i]}, "T" + std::to_string(i)), " GLIM065.bt6:0 " + fs::path(files[i]).filename().string() + ":0");
    ExpectClean(files, "after every transaction");
    Stop();
    EXPECT_EQ(Notices(), std::vector<std::string>{});

    // A copy of the deciding file's folder alone: its next transaction
    // never writes the original's partner of another folder.
    const std::string a1 = Lay("one", 1)[0], p2 = Lay("two", 2)[1];
    ASSERT_EQ(Whole({a1, p2}, "T1"), 0);
    ASSERT_EQ(std::system(("cp -a '" + path("one") + "' '" + path("one.copy") + "'").c_str()), 0);
    const std::map<std::string, std::string> before = Contents(path("two"));
    ASSERT_EQ(Whole({path("one.copy/GLIM065.bt6"), Lay("three", 1)[0]}, "T2"), 0);
    EXPECT_EQ(Changed(before, Contents(path("two"))), std::vector<std::string>{})
        << "a transaction of the copy wrote the original's folder";
    EXPECT_EQ(MarksIn(p2).size(), 1u);
}

// A half over site1/A (deciding) and site2/B, or over site1's A and B,
// whose control file was damaged since: a byte of a name flipped, a byte
// of B's undo flipped, or cut short. The check of either folder, typed
// plain, with a trailing slash or as "site1/.", never gives a removal that
// frees the half: every "rm --" line it prints, pasted as written, leaves B
// answering 85. The way out it gives (B's accept, once its rows are
// checked) settles the record, and both folders then check sound.
TEST_F(TransactionIdentity, NoLineOfTheCheckFreesAHalf)
{
    for (const char *harm : {"name", "undo", "cut"})
        for (const bool two : {true, false}) {
            const std::string w = std::string("advice-") + harm + (two ? "-two" : "-one");
            SCOPED_TRACE(w);
            const std::vector<std::string> files =
                two ? std::vector<std::string>{Lay(w + "/site1", 1)[0], Lay(w + "/site2", 2)[1]} : Lay(w + "/site1", 2);
            const std::string &b = files[1];
            ASSERT_EQ(Half(files, "T1"), kFaultExit);
            const std::string control = path(w + "/site1/.btrtx2-0");
            // header 28, count 4, then each part: its name and its undo, each after its length
            const size_t second = 32 + 4 + LengthAt(control, 32) + 4 + LengthAt(control, 36 + LengthAt(control, 32));
            if (std::string(harm) == "name")
                FlipByte(control, 40);
            else if (std::string(harm) == "undo")
                FlipByte(control, second + 4 + LengthAt(control, second) + 4 + 2);
            else
                ASSERT_EQ(truncate(control.c_str(), 40), 0);
            std::vector<std::string> said;
            for (const char *folder : {"site1", "site1/", "site1/.", "site2", "site2/"}) {
                const Ran r = Glimdb(path(w), {"check", folder});
                said.push_back(r.out);
                for (const std::string &line : CommandsAfter(r.out, "rm -- "))
                    EXPECT_EQ(Pasted(path(w), line).exit, 0) << line;
            }
            const Said read = Ask([&] {
                const int16_t got = Find(b, "T1");
                Stop();
                return Said{got};
            });
            EXPECT_EQ(read, Said{BTR_FILE_IN_USE}) << "B:T1 after every removal the checks gave:" << Joined(said);
            const Ran accepted = Glimdb(path(w), {"accept", QString::fromStdString(b)});
            ASSERT_NE(accepted.out.find("1 mark(s) taken out"), std::string::npos) << accepted.out;
            EXPECT_EQ(ControlState(control), 0u) << "the record, once no file holds its mark";
            for (const char *folder : {"site1", "site2"})
                if (two || std::string(folder) == "site1")
                    EXPECT_EQ(Glimdb(path(w), {"check", folder}).exit, 0) << folder;
            EXPECT_EQ(Find(files[0], "T1"), BTR_KEY_NOT_FOUND) << "A, never whole";
            Stop();
        }
}

// A writer over w/s/site1/A (deciding) and w/s/site2/B stopped between its
// commits; w/s/site2 also reached through a bind mount at w/m/site2, beside
// a folder w/m/site1 of its own whose control file is settled. Through the
// mount B is held as by its own path, never read as the half, and accept
// there takes nothing, while the writer lives and once it died; a reader
// there then finishes it where it was written. The folder beside is left
// as it was.
TEST_F(TransactionIdentity, ABindMountBesideAFolderOfItsOwnNeverHandsOutAHalf)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to bind a folder";
    const std::string a = Lay("w/s/site1", 1)[0], b = Lay("w/s/site2", 2)[1];
    const std::vector<std::string> beside = Lay("w/m/site1", 2);
    ASSERT_EQ(Whole(beside, "S1"), 0);
    ASSERT_EQ(ControlState(path("w/m/site1/.btrtx2-0")), 0u);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("w/m/site2"))));
    const std::string through = path("w/m/site2/GLIM066.bt6");
    const auto inMount = [&](auto body) { return InBindMount(path("w/s/site2"), path("w/m/site2"), body); };
    const auto reads = [&] {
        return inMount([&] {
            const int16_t got = Find(through, "T1");
            Stop();
            return Said{got, Says(Notices(), "holds no record of it")};
        });
    };
    const auto accepts = [&] {
        return inMount([&] {
            std::vector<std::string> accepted;
            const int st = platform::btrieve::AcceptMarks(through, accepted);
            Stop();
            return Said{st, static_cast<long long>(accepted.size())};
        });
    };
    Child writer;
    StartStoppingWriter(writer, {a, b}, "T1");
    ASSERT_TRUE(writer.Stopped());
    EXPECT_EQ(reads(), (Said{BTR_FILE_IN_USE, 0})) << "B:T1 through the mount while its writer lives";
    EXPECT_EQ(accepts(), (Said{0, 0})) << "accept through the mount while its writer lives";
    writer.Signal(SIGKILL);
    writer.Result();
    EXPECT_EQ(accepts(), (Said{0, 0})) << "accept through the mount, its record able to finish it";
    EXPECT_EQ(reads(), (Said{BTR_KEY_NOT_FOUND, 0})) << "B:T1 through the mount once its writer died";
    EXPECT_TRUE(WholeOrAbsent({a, b}, "T1")) << Presence({a, b}, "T1");
    EXPECT_EQ(ControlState(path("w/s/site1/.btrtx2-0")), 0u) << "the record, once finished";
    EXPECT_EQ(Presence(beside, "S1"), " GLIM065.bt6:0 GLIM066.bt6:0");
    ExpectClean({a, b}, "finished");
    ExpectClean(beside, "the folder beside");
    Stop();
}

// Transaction M over D (deciding) and F, whole; then X over F (deciding)
// and D, whose writer died at F's first write once D had committed. X is
// undone, M's rows are kept, and nothing is said: no notice, and the check
// of the folder exits 0.
TEST_F(TransactionIdentity, ACrashInAReversedTransactionRaisesNoAlarmOverAWholeOne)
{
    const std::vector<std::string> files = Lay("reversed", 2);
    const std::string &d = files[0], &f = files[1];
    Notices();
    ASSERT_EQ(Whole({d, f}, "M"), 0);
    ASSERT_EQ(Half({f, d}, "X"), kFaultExit);
    const Said read = Ask([&] {
        Said out{Find(f, "M"), Find(d, "M"), Find(f, "X"), Find(d, "X")};
        Stop();
        out.push_back(static_cast<long long>(Notices().size()));
        return out;
    });
    EXPECT_EQ(read, (Said{0, 0, BTR_KEY_NOT_FOUND, BTR_KEY_NOT_FOUND, 0})) << "M in F and D, X in F and D, notices";
    const Ran r = Glimdb(path("reversed"), {"check", "."});
    EXPECT_EQ(r.exit, 0) << r.out;
}

// The check of p1/B/C/VN_Data typed from p1, its lines pasted into sh from
// p2, which holds another B/C/VN_Data (a copy): the accept and the removal
// act on p1's files, never on p2's.
TEST_F(TransactionIdentity, TheLinesOfACheckActOnTheFilesTheyNameFromAnyFolder)
{
    const std::string folder = "p1/B/C/VN_Data";
    const std::vector<std::string> files = Lay(folder, 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(Whole(files, "T1"), 0);
    ASSERT_TRUE(fs::copy_file(a, path("A.backup")));
    ASSERT_EQ(Whole(files, "T2"), 0);
    // A put back alone: B's mark of T2 is proven by nothing
    fs::remove(a);
    fs::remove(a + "-wal");
    fs::remove(a + "-shm");
    ASSERT_TRUE(fs::copy_file(path("A.backup"), a));
    // A damaged record no file holds: T2's record, its identity changed
    const std::string spare = path(folder + "/.btrtx2-1");
    ASSERT_TRUE(fs::copy_file(path(folder + "/.btrtx2-0"), spare));
    {
        std::fstream c(spare, std::ios::in | std::ios::out | std::ios::binary);
        c.seekp(8);
        c.put(1);
    }
    FlipByte(spare, 12);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("p2/B/C"))));
    ASSERT_EQ(std::system(("cp -a '" + path(folder) + "' '" + path("p2/B/C/") + "'").c_str()), 0);
    const std::string other = path("p2/" + folder.substr(3));
    const std::vector<std::string> marksThere = MarksIn(other + "/GLIM066.bt6");
    ASSERT_EQ(marksThere.size(), 1u);

    const Ran r = Glimdb(path("p1"), {"check", "B/C/VN_Data"});
    EXPECT_EQ(r.exit, 1) << r.out;
    std::vector<std::string> lines = CommandsAfter(r.out, "once its rows are checked: ");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    const std::vector<std::string> removals = CommandsAfter(r.out, "rm -- ");
    ASSERT_EQ(removals.size(), 1u) << r.out;
    lines.push_back(removals[0]);
    for (const std::string &line : lines)
        EXPECT_EQ(Pasted(path("p2"), line).exit, 0) << line;
    EXPECT_EQ(MarksIn(b), std::vector<std::string>{}) << "p1's B, accepted";
    EXPECT_FALSE(fs::exists(spare)) << "p1's damaged control file, removed";
    EXPECT_EQ(MarksIn(other + "/GLIM066.bt6"), marksThere) << "p2's B";
    EXPECT_TRUE(fs::exists(other + "/.btrtx2-1")) << "p2's control file";
    EXPECT_EQ(Glimdb(path("p1"), {"check", "B/C/VN_Data"}).exit, 0);
}

// What a word of a line gives once a shell took it.
std::string Unquoted(const std::string &word)
{
    QProcess sh;
    sh.start("/bin/sh", {"-c", QString::fromStdString("printf %s " + word)});
    sh.waitForFinished(-1);
    return sh.readAllStandardOutput().toStdString();
}

// A half over A (deciding) and B, then the head of its record damaged: a
// byte of its magic, of its state or of its identity flipped, or the
// record cut within its head. B is held (85) with a notice that its
// control file is damaged, whatever the check's "rm --" lines, pasted as
// written, did meanwhile; B's accept, once its rows are checked, frees it,
// and the lines of the next check then clear the folder.
TEST_F(TransactionIdentity, ARecordWhoseHeadIsDamagedHoldsItsFiles)
{
    struct Case {
        const char *name;
        size_t flipped; // the byte flipped, or
        off_t cut;      // the length the record is cut to
    };
    for (const Case &k : {Case{"magic", 0, -1}, Case{"state", 8, -1}, Case{"identity", 20, -1},
                          Case{"identity-end", 27, -1}, Case{"cut-8", 0, 8}, Case{"cut-12", 0, 12},
                          Case{"cut-20", 0, 20}, Case{"cut-27", 0, 27}}) {
        const std::string w = std::string("head-") + k.name;
        SCOPED_TRACE(w);
        const std::vector<std::string> files = Lay(w, 2);
        const std::string &a = files[0], &b = files[1];
        ASSERT_EQ(Half(files, "T1"), kFaultExit);
        const std::string control = path(w + "/.btrtx2-0");
        if (k.cut >= 0)
            ASSERT_EQ(truncate(control.c_str(), k.cut), 0);
        else
            FlipByte(control, k.flipped);
        const Ran check = Glimdb(path(w), {"check", "."});
        EXPECT_EQ(check.exit, 1) << check.out;
        for (const std::string &line : CommandsAfter(check.out, "rm -- "))
            EXPECT_EQ(Pasted(path(w), line).exit, 0) << line;
        const Said read = Ask([&] {
            Said out{Find(b, "T1"), Find(b, "KEEP"), Find(a, "T1"), Find(a, "KEEP")};
            Stop();
            const std::vector<std::string> said = Notices();
            out.push_back(Says(said, "GLIM066.bt6 holds part of transaction ") && Says(said, "is damaged") &&
                          Says(said, "(glimdb accept)"));
            return out;
        });
        EXPECT_EQ(read, (Said{BTR_FILE_IN_USE, BTR_FILE_IN_USE, BTR_KEY_NOT_FOUND, 0, 1}))
            << "B:T1, B:KEEP, A:T1, A:KEEP, the notice, after the check's removals:" << check.out;
        const std::vector<std::string> accepts = CommandsAfter(check.out, "once its rows are checked: ");
        ASSERT_EQ(accepts.size(), 1u) << check.out;
        EXPECT_NE(Pasted(path(w), accepts[0]).out.find("1 mark(s) taken out"), std::string::npos) << accepts[0];
        const Ran after = Glimdb(path(w), {"check", "."});
        std::vector<std::string> ways = CommandsAfter(after.out, "rm -- ");
        for (const std::string &line : CommandsAfter(after.out, "once none does: "))
            ways.push_back(line);
        for (const std::string &line : ways)
            EXPECT_EQ(Pasted(path(w), line).exit, 0) << line;
        EXPECT_EQ(Glimdb(path(w), {"check", "."}).exit, 0) << after.out;
        EXPECT_EQ(Whole(files, "T2"), 0) << "a transaction over the same files, after";
        EXPECT_EQ(Presence(files, "T1") + Presence(files, "T2"),
                  " GLIM065.bt6:4 GLIM066.bt6:0 GLIM065.bt6:0 GLIM066.bt6:0")
            << "B accepted with its rows";
        ExpectClean(files, "after");
        Stop();
    }
}

// A whole transaction over x/A (deciding), x/B and y/C; y renamed away
// for the time of a later transaction over A and B, then put back: C is
// proven by A, said by nobody, and the check of y finds it sound; A's
// next transaction, y back, takes the mark out of C.
TEST_F(TransactionIdentity, APartnerAwayDuringALaterTransactionIsProvenOnceBack)
{
    const std::vector<std::string> ab = Lay("x", 2);
    const std::string c = Lay("y", 3)[2];
    Notices();
    ASSERT_EQ(Whole({ab[0], ab[1], c}, "T1"), 0);
    ASSERT_EQ(rename(path("y").c_str(), path("y.away").c_str()), 0);
    ASSERT_EQ(Whole(ab, "T2"), 0);
    ASSERT_EQ(rename(path("y.away").c_str(), path("y").c_str()), 0);
    const Said read = Ask([&] {
        Said out{Find(c, "T1"), Find(ab[0], "T1"), Find(ab[1], "T1"), Find(ab[0], "T2"), Find(ab[1], "T2")};
        Stop();
        out.push_back(static_cast<long long>(Notices().size()));
        return out;
    });
    EXPECT_EQ(read, (Said{0, 0, 0, 0, 0, 0})) << "C:T1, A:T1, B:T1, A:T2, B:T2, notices";
    const Ran check = Glimdb(path("y"), {"check", "."});
    EXPECT_EQ(check.exit, 0) << check.out;
    ASSERT_EQ(Whole(ab, "T3"), 0);
    EXPECT_EQ(MarksIn(c), std::vector<std::string>{}) << "C, once A's next transaction met it";
    ExpectClean({ab[0], ab[1], c}, "after");
}

// A whole transaction over A (deciding) and B, after a row of A's own,
// both still in A's WAL; then A and its WAL moved to another folder and a
// link left at A's name. The way out, as the check of A's folder gives it
// and as the list of B says it (the record manager's notice, whole however
// long), pasted as written from "/", with every other command the check
// gives, loses no row: A keeps its row and the transaction, B is proven
// whole, the folder checks sound. Also with folders of 100 to 200
// characters, accents, a quote, and letters that Windows-1252 lacks
// (printed escaped): a command cut short would move A to a name nobody gave.
TEST_F(TransactionIdentity, TheWayOutOfALinkedDecidingFileKeepsItsWal)
{
    const std::string longName = "Archives de la régie l'été " + std::string(120, 'x') + " fin"; // 150 characters
    std::string widest = "Ωμέγα 日本 $(echo no) ";                                            // outside Windows-1252
    widest += std::string(200 - QString::fromStdString(widest).size(), 'y');
    struct Case {
        std::string linked, elsewhere;
        bool fromList; // the way out as `glimdb list` of B says it, else as the check of A's folder
    };
    // The program names its files in Windows-1252: those folders in ASCII.
    const std::string longAscii = "it's a folder of the site " + std::string(90, 'z');
    const std::vector<Case> cases = {
        {"linked", "elsewhere", false},
        {"linked-1", longName, true},
        {"linked-2 " + longAscii, longName + " 2", false},
        {"linked-3", widest, true},
        {"linked-4 " + longAscii, widest.substr(0, widest.size() - 5) + " 4", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elsewhere + (c.fromList ? ", from the list of B" : ", from the check"));
        ASSERT_LE(c.elsewhere.size(), 255u);
        const std::vector<std::string> files = Lay(c.linked, 2);
        const std::string &a = files[0], &b = files[1];
        const Said wrote = Ask([&] { // ends without closing: the WAL stays as it is
            File f;
            Said out{f.open(a, 100), f.insert(Row("PRE", "before"))};
            out.push_back(InsertEach(files, "T1", "whole"));
            return out;
        });
        ASSERT_EQ(wrote, (Said{0, 0, 0}));
        ASSERT_TRUE(fs::exists(a + "-wal") && fs::file_size(a + "-wal") > 0);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(c.elsewhere))));
        const std::string moved = path(c.elsewhere + "/GLIM065.bt6");
        for (const char *tail : {"", "-wal", "-shm"})
            if (fs::exists(a + tail))
                fs::rename(a + tail, moved + tail);
        ASSERT_EQ(symlink(moved.c_str(), a.c_str()), 0);
        const QString folder = QString::fromStdString(path(c.linked));
        const Ran said = Glimdb("/", c.fromList ? QStringList{"list", QString::fromStdString(b)} : QStringList{"check", folder});
        EXPECT_EQ(said.exit, 1) << said.out;
        // The command of the way out, from its first word to the prose after
        // it (to the end of the line, should that prose be missing).
        std::vector<std::string> lines;
        for (size_t at = said.out.find("put the file itself back at its name"); at != std::string::npos;
             at = said.out.find("put the file itself back at its name", at + 1)) {
            const size_t from = std::min(said.out.find("[ ", at), said.out.find("mv -- ", at));
            lines.push_back(said.out.substr(from, std::min({said.out.find("; or, if it cannot be", from),
                                                            said.out.find(", its -wal", from), said.out.find('\n', from)}) -
                                                      from));
        }
        ASSERT_EQ(lines.size(), 1u) << said.out;
        EXPECT_NE(said.out.find("; or, if it cannot be, accept this file once its rows are checked"), std::string::npos)
            << "the notice whole: " << said.out;
        const Ran check = Glimdb("/", {"check", folder});
        for (const std::string &line : CommandsAfter(check.out, "once its rows are checked: "))
            lines.push_back(line);
        for (const std::string &line : lines)
            EXPECT_EQ(Pasted("/", line).exit, 0) << line;
        EXPECT_FALSE(fs::is_symlink(a)) << "the file itself back at its name";
        EXPECT_FALSE(fs::exists(moved) || fs::exists(moved + "-wal")) << "nothing left where it was";
        const Said read = Ask([&] {
            Said out{Find(a, "PRE"), Find(a, "T1"), Find(b, "T1")};
            Stop();
            out.push_back(static_cast<long long>(Notices().size()));
            return out;
        });
        EXPECT_EQ(read, (Said{0, 0, 0, 0})) << "A:PRE, A:T1, B:T1, notices";
        EXPECT_EQ(Glimdb("/", {"check", folder}).exit, 0);
        ExpectClean(files, "put back");
    }
}

// The same link, where it leads unreadable: the notice says what to do,
// and gives no command, which would move the file to a name nobody gave.
TEST_F(TransactionIdentity, AWayOutThatCannotBeReadWholeGivesNoCommand)
{
    const std::vector<std::string> files = Lay("linked", 2);
    ASSERT_EQ(Whole(files, "T1"), 0);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("elsewhere"))));
    const std::string moved = path("elsewhere/GLIM065.bt6");
    for (const char *tail : {"", "-wal", "-shm"})
        if (fs::exists(files[0] + tail))
            fs::rename(files[0] + tail, moved + tail);
    ASSERT_EQ(symlink(moved.c_str(), files[0].c_str()), 0);
    const Said said = Ask([&] {
        g_unreadableLink = files[0];
        Said out{Find(files[1], "T1")};
        Stop();
        for (const std::string &n : Notices())
            out.push_back(n.find("put the file itself back at its name with its -wal (the next program finishes it); "
                                 "or, if it cannot be, accept this file once its rows are checked") != std::string::npos &&
                          n.find("mv") == std::string::npos);
        return out;
    });
    EXPECT_EQ(said, (Said{BTR_FILE_IN_USE, 1})) << "B:T1, the notice without a command";
}

// Folders named as a site may name them, one not in ASCII, one with a
// blank and a quote: a half over their A and B whose record was cut short.
// The program's notice names the control file by a word that, pasted,
// names it; glimdb, given the folder as typed, checks it, and the commands
// it prints, pasted as written from "/", accept B and remove the record;
// glimdb then lists B's rows.
TEST_F(TransactionIdentity, GlimdbTakesFoldersAsTheyAreTypedAndItsLinesNameThem)
{
    for (const char *name : {"Données", "l'a b"}) {
        SCOPED_TRACE(name);
        const std::string folder = path(name);
        ASSERT_TRUE(fs::create_directories(folder));
        std::vector<std::string> files; // as the program names them (Windows-1252)
        for (const char *file : {"/GLIM065.bt6", "/GLIM066.bt6"}) {
            files.push_back(platform::text::fromUtf8(folder + file));
            ASSERT_EQ(Create(files.back(), kGlim023), 0);
        }
        ASSERT_EQ(Half(files, "T1", folder + "/GLIM065.bt6"), kFaultExit);
        const std::string control = folder + "/.btrtx2-0";
        ASSERT_EQ(truncate(control.c_str(), 20), 0);
        EXPECT_EQ(Find(files[1], "T1"), BTR_FILE_IN_USE);
        Stop();
        std::string logged; // as the log writes them
        for (const std::string &n : Notices())
            logged += platform::text::toUtf8(n) + "\n";
        const size_t at = logged.find("its control file ");
        ASSERT_NE(at, std::string::npos) << logged;
        EXPECT_EQ(Unquoted(tests::MotALaPosition(logged, at + 17)), control) << logged;

        const QString typed = QString::fromStdString(folder);
        const Ran check = Glimdb("/", {"check", typed});
        EXPECT_EQ(check.exit, 1) << check.out;
        const std::vector<std::string> accepts = CommandsAfter(check.out, "once its rows are checked: ");
        ASSERT_EQ(accepts.size(), 1u) << check.out;
        const Ran accepted = Pasted("/", accepts[0]);
        EXPECT_NE(accepted.out.find("1 mark(s) taken out"), std::string::npos) << accepts[0] << "\n" << accepted.out;
        const Ran after = Glimdb("/", {"check", typed});
        const std::vector<std::string> removals = CommandsAfter(after.out, "once none does: ");
        ASSERT_EQ(removals.size(), 1u) << after.out;
        const Ran removed = Pasted("/", removals[0]);
        EXPECT_NE(removed.out.find("1 control file(s) removed"), std::string::npos) << removals[0] << "\n" << removed.out;
        EXPECT_FALSE(fs::exists(control));
        const Ran sound = Glimdb("/", {"check", typed});
        EXPECT_EQ(sound.exit, 0) << sound.out;
        const Ran listed = Glimdb("/", {"list", QString::fromStdString(folder + "/GLIM066.bt6")});
        EXPECT_EQ(listed.exit, 0) << listed.out;
        EXPECT_NE(listed.out.find("T1"), std::string::npos) << listed.out;
    }
}

// The reads of one get, each with a look at the file's marks, as the
// README bounds them.
constexpr int kMostReadsOfAGet = 4;

// A row's key (its first seven bytes) as a number, for a process's answer.
long long KeyNumber(const std::string &row)
{
    long long n = 0;
    for (size_t i = 0; i < 7; ++i)
        n = n << 8 | static_cast<unsigned char>(i < row.size() ? row[i] : ' ');
    return n;
}

// Writes `count` rows more into a file that holds `held`: the keys of all,
// in order.
std::vector<std::string> WithRows(const std::string &file, int count, std::vector<std::string> held)
{
    File f;
    EXPECT_EQ(f.open(file, 100), 0);
    for (int i = 10; i < 10 + count; ++i) {
        held.push_back("R" + std::to_string(i));
        EXPECT_EQ(f.insert(Row(held.back(), "plain")), 0);
    }
    Stop();
    std::sort(held.begin(), held.end());
    return held;
}

// A walker's process asks a helper process for one more transaction over
// A and B (a byte on `g_ask`, answered on `g_made`) until the helper has
// made `g_mostMade`; `g_madeInCall` counts those made during one call.
namespace everylook {
int g_ask = -1, g_made = -1;
int g_count = 0, g_mostMade = 0;
int g_madeInCall = 0;
// The pipe ends it asks and hears through, and how many it may ask for.
void Through(int ask, int made, int most)
{
    g_ask = ask;
    g_made = made;
    g_mostMade = most;
}
void MakeOne()
{
    if (g_count < g_mostMade && write(g_ask, "m", 1) == 1 && Hear(g_made)) {
        ++g_count;
        ++g_madeInCall;
    }
}
} // namespace everylook

// What a walk of a file met: the status that ended it, the gets answered
// 85, those for a half, the most transactions the helper made during one
// get, and whether the rows were `rows` (their keys, in order).
Said Walk(File &f, const std::vector<std::string> &rows)
{
    Said said{0, 0, 0, 0};
    Said met, expected;
    for (const std::string &r : rows)
        expected.push_back(KeyNumber(Key8(r)));
    std::string rec, key;
    for (uint16_t op = B_GET_FIRST;;) {
        everylook::g_madeInCall = 0;
        const int16_t st = f.get(op, std::string(255, ' '), 0, &rec, &key);
        said[3] = std::max<long long>(said[3], everylook::g_madeInCall);
        if (st == BTR_FILE_IN_USE) { // asked again: the block stands where it stood
            ++said[1];
            said[2] += BTRHeldForHalf();
            continue;
        }
        if (st != 0) {
            said[0] = st;
            break;
        }
        met.push_back(KeyNumber(rec));
        op = B_GET_NEXT;
    }
    said.push_back(met == expected);
    return said;
}

// Whether no control file of a folder holds an active record.
bool AllSettled(const std::string &folder)
{
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".btrtx2-") && ControlState(e.path().string()) != 0)
            return false;
    return true;
}

// B holds rows and a whole transaction's mark. While a walker goes through
// B with get next, another program leaves a half over A and B (its writer
// dies between its commits) each time the walker has finished the last
// one, so that every read of B meets a half, which the walker finishes: a
// get reads again after each, at most four times, then answers 85 for a
// half, and the walker's block still stands on its row, so that get next,
// asked again, goes on from it. The walk meets every row once, in order,
// never a half's, never 8.
TEST_F(TransactionIdentity, AWalkKeepsItsPlaceHoweverOftenItsReadIsDoneAgain)
{
    const std::vector<std::string> files = Lay("walked", 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(Whole({a, b}, "T0"), 0);
    const std::vector<std::string> rows = WithRows(b, 20, {"KEEP", "T0"});
    constexpr int kMade = 12;
    int ask[2], made[2];
    ASSERT_EQ(pipe(ask), 0);
    ASSERT_EQ(pipe(made), 0);
    Child helper;
    helper.Start([&] {
        long long n = 0;
        while (n < kMade && Hear(ask[0])) {
            const int died = Half({a, b}, "H" + std::to_string(10 + n));
            if (died != kFaultExit || write(made[1], "d", 1) != 1)
                return Said{died};
            ++n;
        }
        return Said{0, n};
    });
    Child walker;
    walker.Start([&] {
        File f;
        if (f.open(b, 100) != 0)
            return Said{-1};
        FaultVfs vfs({});
        everylook::Through(ask[1], made[0], kMade);
        // Once a read of B ends with every half finished, the next is left.
        vfs.SetReadEndHook([&](const std::string &file) {
            if (file == b && AllSettled(path("walked")))
                everylook::MakeOne();
        });
        everylook::MakeOne(); // the first, which the walk's first get meets
        const Said said = Walk(f, rows);
        vfs.SetReadEndHook({});
        Stop();
        return said;
    });
    const Said said = walker.Result();
    helper.Signal(SIGKILL);
    helper.Result();
    ASSERT_EQ(said.size(), 5u);
    EXPECT_EQ(said[0], BTR_END_OF_FILE) << "the walk's end";
    EXPECT_GT(said[1], 0) << "gets answered 85 while halves kept being finished";
    EXPECT_EQ(said[2], said[1]) << "85s for a half";
    EXPECT_LE(said[3], kMostReadsOfAGet) << "halves met by one get";
    EXPECT_EQ(said[4], 1) << "every row once, in order";
    ExpectClean(files, "every half finished");
    Stop();
}

// A writer beside a walker: `most` transactions over `files`, one after
// another, each changing the row KEEP of every file (the first decides),
// whole. Each first hears a byte on `go` when given, and says one on
// `made`. Answers the transactions that failed, then those committed.
Said WriteBeside(const std::vector<std::string> &files, long long most, int go, int made)
{
    std::vector<File> open(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (open[i].open(files[i], 100) != 0)
            return Said{-1};
    long long failed = 0, committed = 0;
    for (long long n = 0; n < most && (go < 0 || Hear(go)); ++n) {
        int16_t st = Transaction(B_BEGIN_TRANSACTION);
        for (File &f : open) {
            std::string rec, key(255, ' ');
            if (st == 0)
                st = f.get(B_GET_EQUAL, Key8("KEEP"), 0, &rec);
            if (st == 0) {
                rec.replace(8, 12, Key8("w" + std::to_string(n)) + "    ");
                st = f.call(B_UPDATE, rec, key, 0);
            }
        }
        const int16_t end = Transaction(st == 0 ? B_END_TRANSACTION : B_ABORT_TRANSACTION);
        (st == 0 && end == 0 ? committed : failed) += 1;
        if (write(made, "d", 1) != 1)
            break;
    }
    Stop();
    return Said{failed, committed};
}

// B holds rows and a whole transaction's mark. Another program commits
// transactions over A and B one after another, each whole: before each
// read of B by a walker ends, so that every look at B's marks meets a new
// one, which A, its deciding file, proves whole; once the walker's look
// met a mark, so that the next transaction has taken it out of both files
// before A is read (a whole transaction's and an undone half's look alike
// then); or without pause, 200 of them while the walker walks B again and
// again. No get is answered 85: a mark proven whole is no reason to read
// again, and one taken out beside the read is read again for as long as
// the writer goes on. Every walk meets every row once, in order.
TEST_F(TransactionIdentity, AWalkBesideAWriterThatCommitsWithoutPauseIsNeverHeld)
{
    enum class Beside { BeforeEachReadEnds, WithinEachLook, WithoutPause };
    struct Case {
        const char *name;
        Beside beside;
    };
    constexpr int kMade = 24, kUnpaced = 200;
    for (const Case &c : {Case{"before", Beside::BeforeEachReadEnds}, Case{"within", Beside::WithinEachLook},
                          Case{"free", Beside::WithoutPause}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = Lay(c.name, 2);
        const std::string &a = files[0], &b = files[1];
        ASSERT_EQ(Whole({a, b}, "T0"), 0);
        const std::vector<std::string> rows = WithRows(b, 20, {"KEEP", "T0"});
        const bool paced = c.beside != Beside::WithoutPause;
        int ask[2], made[2];
        ASSERT_EQ(pipe(ask), 0);
        ASSERT_EQ(pipe(made), 0);
        Child writer;
        writer.Start([&] { return WriteBeside({a, b}, paced ? kMade : kUnpaced, paced ? ask[0] : -1, made[1]); });
        Child walker;
        walker.Start([&] {
            BTRSetBusyTimeout(600000); // a hang's limit: the writer goes on while the walker reads again
            File f;
            if (f.open(b, 100) != 0)
                return Said{-1};
            FaultVfs vfs({});
            everylook::Through(ask[1], made[0], paced ? kMade : 0);
            if (c.beside == Beside::BeforeEachReadEnds)
                vfs.SetReadEndHook([&](const std::string &file) {
                    if (file == b)
                        everylook::MakeOne();
                });
            if (c.beside == Beside::WithinEachLook)
                g_atControlOpen = &everylook::MakeOne; // a new mark looked at
            // Unpaced, walks until the writer's last commit.
            fcntl(made[0], F_SETFL, paced ? 0 : O_NONBLOCK);
            Said said{0};
            long long committed = 0;
            do {
                const Said walked = Walk(f, rows);
                said.insert(said.end(), walked.begin(), walked.end());
                for (char d = 0; !paced && read(made[0], &d, 1) == 1;)
                    ++committed;
            } while (!paced && committed < kUnpaced);
            g_atControlOpen = nullptr;
            vfs.SetReadEndHook({});
            said[0] = paced ? everylook::g_count : committed;
            Stop();
            return said;
        });
        const Said said = walker.Result();
        writer.Signal(SIGKILL); // paced, it waits for a byte nobody asks for
        writer.Result();
        for (const int fd : {ask[0], ask[1], made[0], made[1]})
            ::close(fd);
        ASSERT_GE(said.size(), 6u);
        ASSERT_EQ((said.size() - 1) % 5, 0u);
        EXPECT_EQ(said[0], paced ? kMade : kUnpaced) << "transactions committed beside the walk";
        if (c.beside == Beside::WithinEachLook)
            EXPECT_GT(said[4], kMostReadsOfAGet) << "transactions that one get met, each read again";
        Said expected{said[0]};
        for (size_t w = 1; w < said.size(); w += 5)
            expected.insert(expected.end(), {BTR_END_OF_FILE, 0, 0, said[w + 3], 1});
        EXPECT_EQ(said, expected) << "each walk's end, its 85s, those for a half, the most transactions met by a "
                                     "get, whether it met every row once, in order";
        Stop();
    }
}

// B holds rows and a whole transaction's mark. Another program commits a
// transaction over A and B within each look of a walker at B's marks, for
// as long as it runs, so that each mark looked at has gone from both files
// before A is read: the walker's get next still ends, once read four times
// and its busy time gone, answering 85, not told as one for a half. Once
// that program stops, get next asked again goes on from where the walk
// stood and meets every row once, in order.
TEST_F(TransactionIdentity, AGetBesideAWriterThatNeverStopsStillEnds)
{
    const std::vector<std::string> files = Lay("endless", 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(Whole({a, b}, "T0"), 0);
    const std::vector<std::string> rows = WithRows(b, 20, {"KEEP", "T0"});
    int ask[2], made[2], looked[2], stopped[2];
    for (int *p : {ask, made, looked, stopped})
        ASSERT_EQ(pipe(p), 0);
    Child writer;
    writer.Start([&] { return WriteBeside({a, b}, INT64_MAX, ask[0], made[1]); });
    Child walker;
    walker.Start([&] {
        BTRSetBusyTimeout(300);
        File f;
        if (f.open(b, 100) != 0)
            return Said{-1};
        everylook::Through(ask[1], made[0], INT_MAX);
        std::string rec, key;
        Said keys, expected;
        for (const std::string &r : rows)
            expected.push_back(KeyNumber(Key8(r)));
        int16_t st = f.get(B_GET_FIRST, std::string(255, ' '), 0, &rec, &key);
        if (st == 0)
            keys.push_back(KeyNumber(rec));
        everylook::MakeOne(); // the first, which get next looks at
        g_atControlOpen = &everylook::MakeOne;
        st = f.get(B_GET_NEXT, std::string(255, ' '), 0, &rec, &key);
        g_atControlOpen = nullptr;
        Said said{st, BTRHeldForHalf(), everylook::g_count};
        if (write(looked[1], "l", 1) != 1 || !Hear(stopped[0]))
            return Said{};
        for (; st == 0 || st == BTR_FILE_IN_USE; st = f.get(B_GET_NEXT, std::string(255, ' '), 0, &rec, &key))
            if (st == 0)
                keys.push_back(KeyNumber(rec));
        said.insert(said.end(), {st, keys == expected});
        Stop();
        return said;
    });
    ASSERT_TRUE(Hear(looked[0])) << "the walker's get next ends";
    writer.Signal(SIGKILL);
    writer.Result();
    ASSERT_EQ(write(stopped[1], "s", 1), 1);
    const Said said = walker.Result();
    for (int *p : {ask, made, looked, stopped})
        for (const int fd : {p[0], p[1]})
            ::close(fd);
    ASSERT_EQ(said.size(), 5u);
    EXPECT_EQ(said[0], BTR_FILE_IN_USE) << "get next beside the writer";
    EXPECT_EQ(said[1], 0) << "told as an 85 for a half";
    EXPECT_GT(said[2], kMostReadsOfAGet) << "transactions the writer committed meanwhile, each within a look";
    EXPECT_EQ(said[3], BTR_END_OF_FILE) << "the walk's end, the writer stopped";
    EXPECT_EQ(said[4], 1) << "every row once, in order";
    Stop();
}

// Opens of a file since the last count, as an inotify watch saw them.
int OpensSeen(int watch)
{
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            opens += (e->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    return opens;
}

timespec ChangedAt(const std::string &file)
{
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_ctim;
}

// A program found T1 whole in B: A, its deciding file, holds its mark. What
// it remembers lasts while B is the same file and A holds the mark,
// whatever else changes either file (its inode's change time, its WAL):
// a chmod, rows another program writes and its checkpoint. The program's
// next read of B looks at T1's control file no more.
TEST_F(TransactionIdentity, AMemoryOfWholeOutlivesWhatLeavesTheMarksAsTheyWere)
{
    const std::vector<std::string> files = Lay("kept", 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(Whole({a, b}, "T1"), 0);
    const std::string control = path("kept/.btrtx2-0");
    ASSERT_TRUE(fs::exists(control));
    // Rows written by another program, then its WAL checkpointed into the
    // file and emptied.
    const auto written = [](const std::string &file, const std::string &key) {
        return [file, key] {
            const Said said = Ask([&] {
                File f;
                const int16_t insert = f.open(file, 100) == 0 ? f.insert(Row(key, "plain")) : -1;
                Stop();
                sqlite3 *db = nullptr;
                const int rc = sqlite3_open(file.c_str(), &db) == SQLITE_OK
                                   ? sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr)
                                   : -1;
                sqlite3_close(db);
                return Said{insert, rc};
            });
            EXPECT_EQ(said, (Said{0, SQLITE_OK})) << file;
        };
    };
    const auto chmodded = [](const std::string &file) {
        return [file] { EXPECT_EQ(chmod(file.c_str(), 0664), 0); };
    };
    struct Case {
        const char *name;
        std::string file; // whose inode changes
        std::function<void()> change;
    };
    const std::vector<Case> cases{{"B chmodded", b, chmodded(b)},
                                  {"A chmodded", a, chmodded(a)},
                                  {"rows written to B", b, written(b, "B1")},
                                  {"rows written to A", a, written(a, "A1")}};
    int asked[2], told[2];
    ASSERT_EQ(pipe(asked), 0);
    ASSERT_EQ(pipe(told), 0);
    Child reader;
    reader.Start([&] {
        Said said;
        for (size_t i = 0; i <= cases.size(); ++i) {
            said.push_back(Find(b, "T1"));
            if (i < cases.size() && (write(asked[1], "r", 1) != 1 || !Hear(told[0])))
                return Said{};
        }
        return said;
    });
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, control.c_str(), IN_OPEN), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(Hear(asked[0]));
        const int opens = OpensSeen(watch);
        if (i == 0)
            EXPECT_GE(opens, 1) << "the first read looks at T1's control file";
        else
            EXPECT_EQ(opens, 0) << "the read after " << cases[i - 1].name;
        const timespec before = ChangedAt(cases[i].file);
        cases[i].change();
        const timespec after = ChangedAt(cases[i].file);
        EXPECT_TRUE(before.tv_sec != after.tv_sec || before.tv_nsec != after.tv_nsec) << cases[i].name;
        OpensSeen(watch); // the writer's own look
        ASSERT_EQ(write(told[1], "t", 1), 1);
    }
    const Said said = reader.Result();
    EXPECT_EQ(OpensSeen(watch), 0) << "the read after " << cases.back().name;
    ::close(watch);
    for (const int fd : {asked[0], asked[1], told[0], told[1]})
        ::close(fd);
    EXPECT_EQ(said, Said(cases.size() + 1, 0)) << "B:T1 at each read";
}

// B holds rows and a whole transaction's mark; three programs chmod B and
// A, its deciding file, over and over while another walks B again and
// again: each walk meets every row once, in order, and ends in 9.
TEST_F(TransactionIdentity, AWalkBesideProgramsThatChmodItsFilesNeverLosesItsPlace)
{
    const std::vector<std::string> files = Lay("modes", 2);
    const std::string &a = files[0], &b = files[1];
    ASSERT_EQ(Whole({a, b}, "T1"), 0);
    const std::vector<std::string> rows = WithRows(b, 30, {"KEEP", "T1"});
    std::vector<std::unique_ptr<Child>> modes;
    for (int i = 0; i < 3; ++i) {
        modes.push_back(std::make_unique<Child>());
        modes.back()->Start([&] {
            for (;;)
                for (const mode_t m : {0644, 0664})
                    for (const std::string &f : {a, b})
                        chmod(f.c_str(), m);
            return Said{};
        });
    }
    const Said said = Ask([&] {
        Said walks;
        for (int w = 0; w < 8; ++w) {
            File f;
            if (f.open(b, 100) != 0)
                return Said{-1};
            Said met;
            std::string rec, key;
            int16_t st = f.get(B_GET_FIRST, std::string(255, ' '), 0, &rec, &key);
            for (; st == 0; st = f.get(B_GET_NEXT, std::string(255, ' '), 0, &rec, &key))
                met.push_back(KeyNumber(rec));
            f.close();
            walks.push_back(st);
            walks.push_back(static_cast<long long>(met.size()));
            Said in;
            for (const std::string &r : rows)
                in.push_back(KeyNumber(Key8(r)));
            walks.push_back(met == in);
        }
        Stop();
        return walks;
    });
    for (const std::unique_ptr<Child> &m : modes)
        m->Signal(SIGKILL);
    Said expected;
    for (int w = 0; w < 8; ++w)
        expected.insert(expected.end(), {BTR_END_OF_FILE, static_cast<long long>(rows.size()), 1});
    EXPECT_EQ(said, expected) << "each walk's end, the rows it met, whether they were B's, in order";
}

} // namespace
