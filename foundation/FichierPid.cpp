#include "foundation/FichierPid.h"

#include "foundation/ErrorGuard.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "platform/text/Cp1252.h"
#include "platform/text/ShellWord.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char *const NomFichier = "/VN3_Tools_Tandrel.pid";

// A pid, a line end, and room to spare: a longer file is not ours.
constexpr size_t TailleMax = 32;

int64_t lirePid(const std::string &chemin)
{
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    char buf[TailleMax + 1] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
        n = ::read(fd, buf, TailleMax + 1);
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) > TailleMax)
        return 0;
    int64_t pid = 0;
    ssize_t i = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        pid = pid * 10 + (buf[i] - '0');
        if (pid > INT32_MAX)
            return 0;
    }
    const bool finOk = i == n || (i == n - 1 && buf[i] == '\n');
    return i > 0 && finOk && pid > 1 ? pid : 0;
}

// The file this copy wrote and holds locked while it runs (-1: none).
struct Tenu {
    int fd = -1;
    std::string chemin;
};

Tenu &tenu()
{
    static Tenu t;
    return t;
}

// Whether the pid file CHEMIN is held by the copy it names.
bool Verrouille(const std::string &chemin)
{
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool pris = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return pris;
}

// Writes this process's pid as FOLDER's pid file, locked before it takes the
// file's name, so that whoever finds the name locked finds this pid in it.
// Answers why it could not ("" when written).
std::string Ecrire(const std::string &dossier)
{
    const std::string chemin = dossier + NomFichier;
    const std::string temporaire = chemin + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temporaire.c_str());
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return platform::text::fromSystemError(errno);
    const std::string texte = std::to_string(::getpid()) + "\n";
    std::string cause;
    if (::write(fd, texte.data(), texte.size()) != static_cast<ssize_t>(texte.size()) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temporaire.c_str(), chemin.c_str()) != 0)
        cause = platform::text::fromSystemError(errno);
    if (!cause.empty()) {
        ::close(fd);
        ::unlink(temporaire.c_str());
        return cause;
    }
    tenu().fd = fd;
    tenu().chemin = chemin;
    return {};
}

// A native path in a line, as the operator types it.
std::string Mot(const std::string &chemin) { return platform::text::fromUtf8(platform::text::ShellWord(chemin)); }

} // namespace

std::string FichierPid(const std::string &dossierProgramme) { return DossierInstance(dossierProgramme) + NomFichier; }

std::string FichierPid()
{
    if (!tenu().chemin.empty())
        return tenu().chemin;
    if (PreparerDossierInstance())
        return DossierInstance() + NomFichier;
    PreparerDossierInstanceDeSecours();
    return DossierInstanceDeSecours() + NomFichier;
}

bool EcrireFichierPid()
{
    ErrorGuard g("Lib_Public:EcrireFichierPid");
    return g.run([&] {
        g.at(2);
        if (tenu().fd >= 0)
            return true;
        // A "/Batch=" copy names itself only where no running copy does.
        if (!InstanceTenue() && (Verrouille(DossierInstance() + NomFichier) ||
                                 Verrouille(DossierInstanceDeSecours() + NomFichier)))
            return true;
        std::string cause = CauseDossierInstance();
        if (cause.empty())
            cause = Ecrire(DossierInstance());
        if (cause.empty())
            return true;
        g.at(3);
        // Where the site cannot keep it, this user's folder of the site under /tmp does.
        std::string secours = CauseDossierInstanceDeSecours();
        if (secours.empty())
            if (const std::string raison = Ecrire(DossierInstanceDeSecours()); !raison.empty())
                secours = Mot(DossierInstanceDeSecours() + NomFichier) + " (" + raison + ")";
        if (!secours.empty()) {
            // Said once a run: the start tries it, then the end of the start again.
            static bool dit = false;
            if (!std::exchange(dit, true))
                TraceLog(-1, -1, -1,
                         "Warning: Instance: the pid file can be kept neither in the site's folder " + Mot(DossierInstance()) +
                             " (" + cause + ") nor under /tmp: " + secours +
                             ": the launcher of the nightly restart will not find this copy");
            return false;
        }
        TraceLog(-1, -1, -1,
                 "Warning: Instance: the pid file cannot be kept in the site's folder " +
                     Mot(DossierInstance()) + " (" + cause + "): it is " + Mot(tenu().chemin));
        return true;
    }, false);
}

void SupprimerFichierPid()
{
    ErrorGuard g("Lib_Public:SupprimerFichierPid");
    g.run([] {
        Tenu &t = tenu();
        if (t.fd < 0)
            return;
        if (lirePid(t.chemin) == ::getpid())
            ::unlink(t.chemin.c_str());
        ::close(t.fd);
        t = Tenu{};
    });
}

int64_t LireFichierPid(const std::string &dossierProgramme)
{
    ErrorGuard g("Lib_Public:LireFichierPid");
    return g.run([&] {
        // The file of the running copy first: another may be left by a killed one.
        int64_t premier = 0;
        for (const std::string &dossier : {DossierInstance(dossierProgramme), DossierInstanceDeSecours(dossierProgramme)})
            if (const int64_t pid = lirePid(dossier + NomFichier); pid > 0) {
                if (Verrouille(dossier + NomFichier))
                    return pid;
                if (premier == 0)
                    premier = pid;
            }
        return premier;
    }, int64_t{0});
}
