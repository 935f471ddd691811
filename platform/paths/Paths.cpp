#include "platform/paths/Paths.h"

#include <algorithm>

namespace platform::paths {

std::string ToNativePath(const std::string &programPath)
{
    std::string p = programPath;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

} // namespace platform::paths
