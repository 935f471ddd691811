#pragma once
// Rows of the site's data files for the end-to-end tests.
#include <string>

namespace e2e {

// An artist row of station 1 (the byte between its fields 21 and 22 is a
// zero, as the programs leave it).
inline std::string Artiste(const std::string &id, const std::string &nom)
{
    std::string r = id;
    r.resize(5, ' ');
    r += "Pop";
    r.resize(15, ' ');
    r += nom;
    r.resize(191, ' ');
    return r + std::string(1, '\0');
}

} // namespace e2e
