// Preloaded into a program under test (LD_PRELOAD), never built into it:
// the Nth commit point of the record manager's transactions over several
// files meets a fault. A commit point is a sync of a data file's WAL while
// a transaction control file holds an active record: each file's commit,
// and the fences and undos of a transaction that failed. TANDREL_TEST_FAULT
// says which and what:
//   "N:exit"    the Nth sync goes through, then the process ends (status 70);
//   "N:fail"    the Nth sync fails (EIO): the commit may or may not be on disk;
//   "N:failS"   the Nth and every later one fail for S seconds (the undo of
//               the failed transaction too, until a later pass).
// "TANDREL_TEST_FAULT met" on the error output tells the test it happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

std::mutex g_mutex;
Fault g_fault;
bool g_read = false;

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

bool IsControlFile(const std::string &path) { return path.find("/.btrtx-") != std::string::npos; }

void Said()
{
    if (g_fault.said)
        return;
    g_fault.said = true;
    static const char text[] = "TANDREL_TEST_FAULT met\n";
    [[maybe_unused]] const ssize_t n = write(2, text, sizeof text - 1);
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
        g_fault.armed = true; // the record's sync, before the first commit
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

template <typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int Sync(int fd, int (*real)(int))
{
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

} // namespace

extern "C" {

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
    AtWrite(fd, buf, count, offset);
    return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    static auto real = Next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    AtWrite(fd, buf, count, offset);
    return real(fd, buf, count, offset);
}

} // extern "C"
