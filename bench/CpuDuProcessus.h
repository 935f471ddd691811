#pragma once
// What the end-to-end benchmarks read of a running program in /proc.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// CPU ms (user and system) a running program has taken: the time on the
// processor its live threads have run, to the nanosecond (schedstat), or,
// where the system keeps none, the whole process's in clock ticks.
inline double CpuMs(pid_t pid)
{
    const std::string dossier = "/proc/" + std::to_string(pid);
    std::error_code e;
    long long ns = 0;
    bool lu = false;
    for (const auto &tache : std::filesystem::directory_iterator(dossier + "/task", e)) {
        std::ifstream f(tache.path() / "schedstat");
        long long surLeProcesseur = 0;
        if (f >> surLeProcesseur) {
            ns += surLeProcesseur;
            lu = true;
        }
    }
    if (lu)
        return static_cast<double>(ns) / 1e6;
    std::ifstream f(dossier + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t fin = s.rfind(')');
    if (fin == std::string::npos)
        return -1;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream champs(s.substr(fin + 1));
    std::string c;
    for (int i = 3; i <= 13; ++i)
        champs >> c;
    long long utime = 0, stime = 0;
    if (!(champs >> utime >> stime))
        return -1;
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace bench
