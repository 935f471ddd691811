#pragma once
// The blank trimming of the original's Trim: spaces only, tabs stay.
#include <string>

inline std::string TrimBlanks(const std::string &s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}
