#include "foundation/FichierPid.h"

#include "foundation/ErrorGuard.h"
#include "foundation/InstanceRule.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::string FichierPid(const std::string &dossierProgramme) { return DossierInstance(dossierProgramme) + NomFichier; }

std::string FichierPid()
{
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
        const std::string chemin = FichierPid();
        const std::string temporaire = chemin + "." + std::to_string(::getpid()) + ".tmp";
        ::unlink(temporaire.c_str());
        const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        g.at(3);
        const std::string texte = std::to_string(::getpid()) + "\n";
        const bool ecrit = ::write(fd, texte.data(), texte.size()) == static_cast<ssize_t>(texte.size());
        ::close(fd);
        // Renamed whole, so a reader never sees half a pid.
        if (!ecrit || ::rename(temporaire.c_str(), chemin.c_str()) != 0) {
            ::unlink(temporaire.c_str());
            return false;
        }
        return true;
    }, false);
}

void SupprimerFichierPid()
{
    ErrorGuard g("Lib_Public:SupprimerFichierPid");
    g.run([] {
        for (const std::string &dossier : {DossierInstance(), DossierInstanceDeSecours()}) {
            const std::string chemin = dossier + NomFichier;
            if (lirePid(chemin) == ::getpid())
                ::unlink(chemin.c_str());
        }
    });
}

int64_t LireFichierPid(const std::string &dossierProgramme)
{
    ErrorGuard g("Lib_Public:LireFichierPid");
    return g.run([&] {
        for (const std::string &dossier : {DossierInstance(dossierProgramme), DossierInstanceDeSecours(dossierProgramme)})
            if (const int64_t pid = lirePid(dossier + NomFichier); pid > 0)
                return pid;
        return int64_t{0};
    }, int64_t{0});
}
