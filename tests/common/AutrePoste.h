#pragma once
// What a test child process sees of its computer, set between fork and exec
// (only calls safe there): another computer (its own host name, network and
// abstract sockets, the same files), and folders it may only read (a
// read-only bind mount, which even root cannot write). Works unprivileged
// wherever user namespaces are allowed; answers false otherwise.
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tests {

namespace detail {

inline bool ecrire(const char *fichier, const char *texte)
{
    const int fd = ::open(fichier, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::write(fd, texte, std::strlen(texte));
    ::close(fd);
    return n == static_cast<ssize_t>(std::strlen(texte));
}

// A user namespace in which this process keeps its own user and group.
inline bool memeUtilisateur(int flags)
{
    const uid_t u = ::geteuid();
    const gid_t g = ::getegid();
    if (::unshare(CLONE_NEWUSER | flags) != 0)
        return false;
    char map[64];
    std::snprintf(map, sizeof map, "%u %u 1\n", u, u);
    if (!ecrire("/proc/self/uid_map", map))
        return false;
    ecrire("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "%u %u 1\n", g, g);
    return ecrire("/proc/self/gid_map", map);
}

inline bool loopbackActif()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0)
        ::close(s);
    return ok;
}

// A machine identity made of NOM in place of this computer's (the mount
// namespace is this process's own already).
inline bool autreIdentite(const char *nom)
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/mnt", "tmpfs", 0, "size=16k,mode=0755") != 0)
        return false;
    char id[34];
    for (int i = 0; i < 32; ++i)
        id[i] = "0123456789abcdef"[(nom[i % std::strlen(nom)] + i) & 15];
    id[32] = '\n';
    id[33] = 0;
    const int fd = ::open("/mnt/machine-id", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    const bool ecrit = fd >= 0 && ::write(fd, id, 33) == 33;
    if (fd >= 0)
        ::close(fd);
    if (!ecrit)
        return false;
    for (const char *f : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (::access(f, F_OK) == 0 && ::mount("/mnt/machine-id", f, nullptr, MS_BIND, nullptr) != 0)
            return false;
    return true;
}

} // namespace detail

// Another computer named NOM: its own host name, machine identity and
// network (loopback up, so that its listeners bind), the same files and
// processes.
inline bool DevenirAutrePoste(const char *nom)
{
    return detail::memeUtilisateur(CLONE_NEWUTS | CLONE_NEWNET | CLONE_NEWNS) &&
           ::sethostname(nom, std::strlen(nom)) == 0 && detail::autreIdentite(nom) && detail::loopbackActif();
}

// This computer on a network of its own, as a service with a private
// network runs (loopback up). Root keeps its own user namespace.
inline bool AutreReseau()
{
    const bool seul = ::geteuid() == 0 ? ::unshare(CLONE_NEWNET) == 0 : detail::memeUtilisateur(CLONE_NEWNET);
    return seul && detail::loopbackActif();
}

// This computer under another host name NOM: the same network and files.
// Root renames it in place of its own, so that it may still change user.
inline bool Renommer(const char *nom)
{
    const bool seul = ::geteuid() == 0 ? ::unshare(CLONE_NEWUTS) == 0 : detail::memeUtilisateur(CLONE_NEWUTS);
    return seul && ::sethostname(nom, std::strlen(nom)) == 0;
}

// FOLDERS (native, existing) read-only for this process and its children.
// Root keeps its own user namespace, so that it may still change user.
inline bool LectureSeule(const std::vector<std::string> &dossiers)
{
    const bool seul = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0 : detail::memeUtilisateur(CLONE_NEWNS);
    if (!seul || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const std::string &d : dossiers) {
        struct statvfs sv {};
        if (::statvfs(d.c_str(), &sv) != 0 || ::mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        // The flags the mount already has stay: a namespace may not drop them.
        unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
        if (sv.f_flag & ST_NOSUID)
            flags |= MS_NOSUID;
        if (sv.f_flag & ST_NODEV)
            flags |= MS_NODEV;
        if (sv.f_flag & ST_NOEXEC)
            flags |= MS_NOEXEC;
        if (sv.f_flag & ST_NOATIME)
            flags |= MS_NOATIME;
        if (sv.f_flag & ST_NODIRATIME)
            flags |= MS_NODIRATIME;
        if (sv.f_flag & ST_RELATIME)
            flags |= MS_RELATIME;
        if (::mount(nullptr, d.c_str(), nullptr, flags, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace tests

#include <sys/wait.h>

namespace tests {

// Whether F (one of the above) works here: tried in a child process.
inline bool PossibleIci(const std::function<bool()> &f)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(f() ? 0 : 1);
    int statut = 0;
    return pid > 0 && ::waitpid(pid, &statut, 0) == pid && WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

} // namespace tests
