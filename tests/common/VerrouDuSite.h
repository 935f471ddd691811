#pragma once
// A process that holds a site's lock and is not the program: it takes the
// write lock (fcntl) on the first byte of the site's lock file, as a copy
// does, then runs `sleep`, which keeps it.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tests {

// Its pid, as user UID in group GID (-1: this process's), on the lock file
// FICHIER (made when missing); 0 when it could not take it. SOURD: it does
// not end when asked (SIGTERM ignored), as a copy whose stop takes long.
inline pid_t TenirLeVerrouDuSite(const std::string &fichier, int uid = -1, int gid = -1, bool sourd = false)
{
    int tube[2];
    if (::pipe(tube) != 0)
        return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(tube[0]);
        if (sourd)
            ::signal(SIGTERM, SIG_IGN);
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(125);
        const int fd = ::open(fichier.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock v {};
        v.l_type = F_WRLCK;
        v.l_whence = SEEK_SET;
        v.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &v) != 0)
            ::_exit(124);
        (void)!::write(tube[1], "1", 1);
        ::close(tube[1]);
        ::execlp("sleep", "sleep", "100000", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tube[1]);
    char pris = 0;
    const bool tenu = pid > 0 && ::read(tube[0], &pris, 1) == 1;
    ::close(tube[0]);
    if (pid > 0 && !tenu)
        ::waitpid(pid, nullptr, 0);
    return tenu ? pid : 0;
}

} // namespace tests
