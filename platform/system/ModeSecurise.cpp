#include "platform/system/ModeSecurise.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace platform::system {

namespace {

bool garde(const char *variable)
{
    static const char *const noms[] = {"HOME", "USER", "LOGNAME", "PATH", "LANG", "LANGUAGE", "TZ",
                                       "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"};
    const size_t n = std::strcspn(variable, "=");
    if (std::strncmp(variable, "LC_", 3) == 0)
        return true;
    for (const char *nom : noms)
        if (std::strlen(nom) == n && std::strncmp(variable, nom, n) == 0)
            return true;
    return false;
}

// The working folder of the process while its QApplication is made.
int g_dossierDeTravail = -1;

void RendreLeDossierDeTravail()
{
    if (g_dossierDeTravail < 0)
        return;
    [[maybe_unused]] const int retour = ::fchdir(g_dossierDeTravail);
    ::close(g_dossierDeTravail);
    g_dossierDeTravail = -1;
}

} // namespace

void OublierLeMilieuNonSur(int *argc, char **argv)
{
    OublierLeMilieuNonSur(::getauxval(AT_SECURE) != 0, argc, argv);
}

void OublierLeMilieuNonSur(bool securise, int *argc, char **argv)
{
    if (!securise)
        return;
    std::vector<std::string> gardees;
    for (char **e = environ; e && *e; ++e)
        if (garde(*e))
            gardees.emplace_back(*e);
    ::clearenv();
    for (const std::string &v : gardees) {
        const size_t egal = v.find('=');
        if (egal != std::string::npos)
            ::setenv(v.substr(0, egal).c_str(), v.c_str() + egal + 1, 1);
    }
    if (!argc || !argv)
        return;
    int n = *argc > 0 ? 1 : 0;
    for (int i = 1; i < *argc; ++i)
        if (argv[i][0] != '-')
            argv[n++] = argv[i];
    *argc = n;
    argv[n] = nullptr;
}

void NePrendreQueLesPluginsDuSysteme()
{
    NePrendreQueLesPluginsDuSysteme(::getauxval(AT_SECURE) != 0);
}

void NePrendreQueLesPluginsDuSysteme(bool securise)
{
    if (!securise)
        return;
    // (Read before the application is there: from the qt.conf built in.)
    const QString systeme = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // Making the application, Qt adds its own folder to a list set before:
    // the program file's, or, that file gone, the working folder; and takes
    // away what was in the list then and is no longer. So the program's
    // folder is in the list first, and the working folder is the system's
    // until the application is made (a pre-routine, which runs once the
    // list is made, takes the process back).
    std::error_code ec;
    const std::filesystem::path programme = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) {
        ::setenv("QT_PLUGIN_PATH", programme.parent_path().c_str(), 1);
        QCoreApplication::libraryPaths();
        ::unsetenv("QT_PLUGIN_PATH");
    }
    QCoreApplication::setLibraryPaths({systeme});
    g_dossierDeTravail = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    qAddPreRoutine(RendreLeDossierDeTravail);
    // (Else root's "/".)
    [[maybe_unused]] const int retour =
        ::chdir(QFile::encodeName(systeme).constData()) == 0 ? 0 : ::chdir("/");
}

} // namespace platform::system
