#pragma once
// A display that is set but cannot be opened, as one of a closed session or
// of another user: a number no X server of this computer serves (no socket
// in /tmp/.X11-unix, none in the abstract namespace).
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tests {

inline std::string AffichageFerme()
{
    std::ifstream f("/proc/net/unix");
    std::stringstream s;
    s << f.rdbuf();
    const std::string sockets = s.str();
    for (int n = 9099;; ++n) {
        const std::string chemin = "/tmp/.X11-unix/X" + std::to_string(n);
        if (::access(chemin.c_str(), F_OK) != 0 && sockets.find(chemin + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
}

} // namespace tests
