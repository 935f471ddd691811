#include "platform/system/ModeSecurise.h"

#include <cstdlib>
#include <cstring>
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

} // namespace platform::system
