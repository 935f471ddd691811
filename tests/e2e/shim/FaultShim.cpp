// Preloaded into a program under test (LD_PRELOAD), never built into it:
// the Nth commit point of the record manager's transactions over several
// files meets a fault. A commit point is a sync of a data file's WAL while
// a transaction control file holds an active record: each file's commit,
// and the fences and undos of a transaction that failed. TANDREL_TEST_FAULT
// says which and what:
//   "N:exit"    the Nth sync goes through, then the process ends (status 70);
//   "N:fail"    the Nth sync fails (EIO): the commit may or may not be on disk;
//   "N:failS"   the Nth and every later one fail for S seconds (the undo of
//               the failed transaction too, until a later pass);
//   "random:P:S[:SEED]"  a disk that is full now and then: for S seconds
//               from the first write of a data file or its WAL (a name
//               ending ".bt6" or ".bt6-wal"), each write and sync of such a
//               file fails (ENOSPC) with probability P%; no other file. The
//               draws follow SEED, else the pid, which the line below gives
//               so that a run can be replayed.
// "TANDREL_TEST_FAULT met" on the error output tells the test it happened.
// TANDREL_TEST_EXCHANGE_WAIT=PATH: the process's first exchange of two names
// (renameat2 with RENAME_EXCHANGE) waits until PATH exists, after saying
// "TANDREL_TEST_EXCHANGE_WAIT met" on the error output.
// TANDREL_TEST_LOCKS_CHURN=CPU:DIR: other processes let locks go while this
// one reads /proc/locks, as on a busy machine. The kernel hands that list a
// piece at a time and counts its place by lines, so a line after those let
// go is skipped. Each read of /proc/locks gets one byte; at the start of
// each reading, this process locks (flock) files of DIR on processor CPU,
// which the kernel lists there before every lock taken earlier, and lets
// them go as soon as the last of their lines has been read. "TANDREL_TEST_
// LOCKS_CHURN met" on the error output says that they were let go.
// TANDREL_TEST_SILENT_NAMES=SUFFIX: a name server that never answers for
// the host names that end in SUFFIX: their lookup waits for ever, after
// "TANDREL_TEST_SILENT_NAMES met" on the error output (said once).
// TANDREL_TEST_FDINFO_GONE=PID:FILE: a descriptor of process PID closes
// between the listing of its /proc/PID/fdinfo and the reading of what it
// named, as a running program's do: opening /proc/PID/fdinfo/0 fails as
// for a file that is gone, after "TANDREL_TEST_FDINFO_GONE met" is added
// to FILE (the reader's error output may be thrown away).
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

enum class Action { None, Exit, Fail };

struct Fault {
    int at = 0;
    Action action = Action::None;
    double lastsS = 0;
    int seen = 0;
    bool armed = false; // a control file holds an active record
    double failingUntil = -1;
    bool said = false;
};

// The "random:" mode. Constant-initialised, as a write may come before the
// shim's constructors run.
struct Random {
    bool on = false;
    int percent = 0;
    double lastsS = 0;
    unsigned long seed = 0;
    double until = -1; // set at the first data-file write
    uint64_t state = 0;
    // splitmix64: small, and the same draws from the same seed everywhere.
    int Draw()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<int>((z ^ (z >> 31)) % 100);
    }
};

std::mutex g_mutex;
Fault g_fault;
Random g_random;
bool g_read = false;

template <typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

ssize_t RealWrite(int fd, const void *buf, size_t count)
{
    static auto real = Next<ssize_t (*)(int, const void *, size_t)>("write");
    return real(fd, buf, count);
}

double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void ReadOnce()
{
    if (g_read)
        return;
    g_read = true;
    const char *v = std::getenv("TANDREL_TEST_FAULT");
    if (!v || !*v)
        return;
    if (std::strncmp(v, "random:", 7) == 0) {
        char *end = nullptr;
        g_random.percent = static_cast<int>(std::strtol(v + 7, &end, 10));
        if (*end == ':')
            g_random.lastsS = std::strtod(end + 1, &end);
        g_random.seed = *end == ':' ? std::strtoul(end + 1, nullptr, 10) : static_cast<unsigned long>(getpid());
        g_random.state = g_random.seed;
        g_random.on = g_random.percent > 0 && g_random.lastsS > 0;
        return;
    }
    g_fault.at = std::atoi(v);
    if (const char *colon = std::strchr(v, ':')) {
        if (std::strncmp(colon + 1, "exit", 4) == 0) {
            g_fault.action = Action::Exit;
        } else if (std::strncmp(colon + 1, "fail", 4) == 0) {
            g_fault.action = Action::Fail;
            g_fault.lastsS = std::atof(colon + 5);
        }
    }
}

std::string PathOf(int fd)
{
    char link[64], buf[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool EndsWith(const std::string &s, const char *end)
{
    const size_t n = std::strlen(end);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, end) == 0;
}

bool IsControlFile(const std::string &path) { return path.find("/.btrtx") != std::string::npos; }

void Said(const std::string &more = {})
{
    if (g_fault.said)
        return;
    g_fault.said = true;
    const std::string text = "TANDREL_TEST_FAULT met" + more + "\n";
    [[maybe_unused]] const ssize_t n = RealWrite(2, text.data(), text.size());
}

// Answers whether a write or sync of `fd` fails in the "random:" mode.
bool RandomFails(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReadOnce();
    if (!g_random.on)
        return false;
    const double now = Now();
    if (g_random.until >= 0 && now >= g_random.until)
        return false;
    const std::string path = PathOf(fd);
    if (!EndsWith(path, ".bt6") && !EndsWith(path, ".bt6-wal"))
        return false;
    if (g_random.until < 0) {
        g_random.until = now + g_random.lastsS;
        Said(" (seed " + std::to_string(g_random.seed) + ")");
    }
    return g_random.Draw() < g_random.percent;
}

bool FailedFull(int fd)
{
    if (!RandomFails(fd))
        return false;
    errno = ENOSPC;
    return true;
}

// Answers the fault a sync of `fd` meets.
Action AtSync(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ReadOnce();
    if (g_fault.action == Action::None)
        return Action::None;
    const std::string path = PathOf(fd);
    if (IsControlFile(path)) {
        // The record's sync, before the first commit; a settled one is
        // synced only before it is cut back.
        unsigned char state[4] = {};
        g_fault.armed = pread(fd, state, sizeof state, 8) != static_cast<ssize_t>(sizeof state) ||
                        std::memcmp(state, "\0\0\0\0", 4) != 0;
        return Action::None;
    }
    if (!g_fault.armed || !EndsWith(path, ".bt6-wal"))
        return Action::None;
    if (g_fault.failingUntil >= 0 && Now() < g_fault.failingUntil)
        return Action::Fail;
    if (++g_fault.seen != g_fault.at)
        return Action::None;
    Said();
    if (g_fault.action == Action::Fail && g_fault.lastsS > 0)
        g_fault.failingUntil = Now() + g_fault.lastsS;
    return g_fault.action;
}

// A write of 0 in the 4 bytes at offset 8 of a control file settles its record.
void AtWrite(int fd, const void *buf, size_t count, off_t offset)
{
    if (count != 4 || offset != 8 || std::memcmp(buf, "\0\0\0\0", 4) != 0)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fault.action != Action::None && g_fault.armed && IsControlFile(PathOf(fd)))
        g_fault.armed = false;
}

int Sync(int fd, int (*real)(int))
{
    if (FailedFull(fd))
        return -1;
    const Action a = AtSync(fd);
    if (a == Action::Fail) {
        errno = EIO;
        return -1;
    }
    const int rc = real(fd);
    if (a == Action::Exit)
        _exit(70);
    return rc;
}

// The TANDREL_TEST_LOCKS_CHURN mode.
struct Churn {
    static constexpr int kFiles = 64;
    int cpu = -1;
    char dir[4096] = {};
    dev_t dev = 0; // /proc/locks
    ino_t ino = 0;
    int fds[kFiles] = {};
    bool held = false;
    std::string holder, marker; // on the line of the lock listed last
    std::string line;
    bool said = false;
};
std::mutex g_churnMutex;
Churn g_churn;

bool ReadChurn()
{
    const char *v = std::getenv("TANDREL_TEST_LOCKS_CHURN");
    const char *colon = v ? std::strchr(v, ':') : nullptr;
    struct stat st{};
    if (!colon || stat("/proc/locks", &st) != 0)
        return false;
    g_churn.cpu = std::atoi(v);
    std::snprintf(g_churn.dir, sizeof g_churn.dir, "%s", colon + 1);
    g_churn.dev = st.st_dev;
    g_churn.ino = st.st_ino;
    return true;
}

bool IsProcLocks(int fd)
{
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_dev == g_churn.dev && st.st_ino == g_churn.ino;
}

void LetGo()
{
    for (int &fd : g_churn.fds)
        close(fd);
    g_churn.held = false;
}

// Locks the files on the one processor: the kernel lists each processor's
// locks newest first, so the first one locked is listed last of them.
void Take()
{
    if (g_churn.held)
        LetGo();
    cpu_set_t before, one;
    CPU_ZERO(&one);
    CPU_SET(g_churn.cpu, &one);
    const bool pinned = sched_getaffinity(0, sizeof before, &before) == 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    for (int i = 0; i < Churn::kFiles; ++i) {
        const std::string path = std::string(g_churn.dir) + "/locked-" + std::to_string(i);
        g_churn.fds[i] = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        flock(g_churn.fds[i], LOCK_EX);
    }
    if (pinned)
        sched_setaffinity(0, sizeof before, &before);
    struct stat st{};
    fstat(g_churn.fds[0], &st);
    g_churn.holder = " " + std::to_string(getpid()) + " ";
    g_churn.marker = ":" + std::to_string(st.st_ino) + " ";
    g_churn.held = true;
    g_churn.line.clear();
}

// A byte at a time until the files are let go, then as asked.
ssize_t ChurnRead(int fd, void *buf, size_t count, ssize_t (*real)(int, void *, size_t))
{
    std::lock_guard<std::mutex> lock(g_churnMutex);
    if (lseek(fd, 0, SEEK_CUR) == 0)
        Take();
    if (!g_churn.held)
        return real(fd, buf, count);
    const ssize_t n = real(fd, buf, 1);
    if (n != 1)
        return n;
    const char c = *static_cast<const char *>(buf);
    g_churn.line = c == '\n' ? std::string() : g_churn.line + c;
    // Before the line's end is read, the kernel has not yet put the next line aside.
    const size_t l = g_churn.line.size();
    if (l > 3 && g_churn.line.compare(l - 3, 3, "EOF") == 0 && g_churn.line.find(g_churn.holder) != std::string::npos &&
        g_churn.line.find(g_churn.marker) != std::string::npos) {
        LetGo();
        if (!g_churn.said) {
            g_churn.said = true;
            const char text[] = "TANDREL_TEST_LOCKS_CHURN met\n";
            [[maybe_unused]] const ssize_t w = RealWrite(2, text, sizeof text - 1);
        }
    }
    return n;
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buf, size_t count)
{
    static auto real = Next<ssize_t (*)(int, void *, size_t)>("read");
    static const bool on = ReadChurn();
    if (!on || count == 0 || !IsProcLocks(fd))
        return real(fd, buf, count);
    return ChurnRead(fd, buf, count, real);
}

int fsync(int fd)
{
    static auto real = Next<int (*)(int)>("fsync");
    return Sync(fd, real);
}

int fdatasync(int fd)
{
    static auto real = Next<int (*)(int)>("fdatasync");
    return Sync(fd, real);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    static auto real = Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (FailedFull(fd))
        return -1;
    AtWrite(fd, buf, count, offset);
    return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    static auto real = Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    if (FailedFull(fd))
        return -1;
    AtWrite(fd, buf, count, offset);
    return real(fd, buf, count, offset);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    // Pipes and sockets pass untouched: a signal handler may write to one.
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && FailedFull(fd))
        return -1;
    return RealWrite(fd, buf, count);
}

// The TANDREL_TEST_FDINFO_GONE mode: whether PATH is the descriptor said gone.
bool GoneFdinfo(const char *path)
{
    static const std::pair<std::string, std::string> gone = [] {
        const char *v = std::getenv("TANDREL_TEST_FDINFO_GONE");
        const char *colon = v ? std::strchr(v, ':') : nullptr;
        return colon ? std::pair{"/proc/" + std::string(v, colon) + "/fdinfo/0", std::string(colon + 1)}
                     : std::pair<std::string, std::string>{};
    }();
    if (gone.first.empty() || !path || gone.first != path)
        return false;
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, gone.second.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    const char text[] = "TANDREL_TEST_FDINFO_GONE met\n";
    [[maybe_unused]] const ssize_t n = RealWrite(fd, text, sizeof text - 1);
    close(fd);
    errno = ENOENT;
    return true;
}

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    static auto real = Next<int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **)>(
        "getaddrinfo");
    static const char *const muets = std::getenv("TANDREL_TEST_SILENT_NAMES");
    if (muets && *muets && node && EndsWith(node, muets)) {
        static std::once_flag dit;
        std::call_once(dit, [] {
            const char text[] = "TANDREL_TEST_SILENT_NAMES met\n";
            [[maybe_unused]] const ssize_t n = RealWrite(2, text, sizeof text - 1);
        });
        for (;;)
            sleep(3600);
    }
    return real(node, service, hints, res);
}

int open(const char *path, int flags, ...)
{
    static auto real = Next<int (*)(const char *, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
    va_end(args);
    return GoneFdinfo(path) ? -1 : real(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    static auto real = Next<int (*)(int, const char *, int, ...)>("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
    va_end(args);
    return GoneFdinfo(path) ? -1 : real(dirfd, path, flags, mode);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    static auto real = Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    static bool attendu = false;
    const char *chemin = std::getenv("TANDREL_TEST_EXCHANGE_WAIT");
    if ((flags & RENAME_EXCHANGE) != 0 && chemin && *chemin && !attendu) {
        attendu = true;
        const char texte[] = "TANDREL_TEST_EXCHANGE_WAIT met\n";
        [[maybe_unused]] const ssize_t n = RealWrite(2, texte, sizeof texte - 1);
        struct stat st{};
        for (int i = 0; i < 2400 && stat(chemin, &st) != 0; ++i)
            usleep(50000);
    }
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

} // extern "C"
