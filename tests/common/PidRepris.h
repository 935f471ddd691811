#pragma once
// A lock (flock) whose listed pid is a dead taker's, and a process given
// that pid: /proc/locks keeps naming a flock's taker, whichever process
// holds it now, so that a pid reused since names an unrelated process.
#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tests {

// Forks, the child taking pid PID (free): 0 in the child, the child's pid in
// the parent, -1 when it cannot (clone3's set_tid needs root). Only calls
// safe after a fork may follow in the child.
inline pid_t ForkAvecPid(pid_t pid)
{
    uint64_t tid = static_cast<uint64_t>(pid);
    clone_args a{};
    a.exit_signal = SIGCHLD;
    a.set_tid = reinterpret_cast<uintptr_t>(&tid);
    a.set_tid_size = 1;
    return static_cast<pid_t>(::syscall(SYS_clone3, &a, sizeof a));
}

// The taker, of user UID in group GID, locks (flock) CHEMIN, leaves it to
// its child (the keeper, which sleeps) and ends. Answers the taker's pid,
// free again, and sets GARDIEN; 0 when the lock could not be taken.
inline pid_t FlockDUnPreneurFini(const std::string &chemin, int uid, int gid, pid_t &gardien)
{
    int tube[2];
    if (::pipe(tube) != 0)
        return 0;
    const pid_t preneur = ::fork();
    if (preneur == 0) {
        ::close(tube[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(124);
        const pid_t g = ::fork();
        if (g == 0) {
            ::close(tube[1]);
            ::setsid();
            ::execlp("sleep", "sleep", "300", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        (void)!::write(tube[1], &g, sizeof g);
        ::_exit(0);
    }
    ::close(tube[1]);
    gardien = 0;
    const bool lu = preneur > 0 && ::read(tube[0], &gardien, sizeof gardien) == static_cast<ssize_t>(sizeof gardien);
    ::close(tube[0]);
    if (preneur > 0)
        ::waitpid(preneur, nullptr, 0);
    return lu && gardien > 0 ? preneur : 0;
}

// A process of user UID in group GID (-1: this one's) that runs `sleep`
// with pid PID; 0 when it cannot be made.
inline pid_t SommeilAvecPid(pid_t pid, int uid = -1, int gid = -1)
{
    const pid_t s = ForkAvecPid(pid);
    if (s == 0) {
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(125);
        ::execlp("sleep", "sleep", "300", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return s == pid ? s : 0;
}

} // namespace tests
