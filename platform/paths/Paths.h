#pragma once
// Paths inside the program keep the Windows form its logic expects
// (backslashes, trailing backslash on folders, drive letters, \\host\share).
// Every filesystem call goes through ToNativePath.
#include <string>

namespace platform::paths {

// The native (Linux) path of a program path. Native absolute paths pass
// through unchanged.
std::string ToNativePath(const std::string &programPath);

} // namespace platform::paths
