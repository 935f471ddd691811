#pragma once
// Files whose key 0 allows duplicates: a received row is the stored row of
// its key that agrees with it on a further span of characters (the file's
// next key, or the part the file compares), and another row otherwise.
#include "codec/RecordLayout.h"

#include <string>

namespace codec {

// True when characters [Pos, Pos + Len) (1-based) of the received text and of
// the stored image differ.
template <int Pos, int Len>
bool AutreLigneQue(const Layout &, const std::string &text, const std::string &storedImage)
{
    auto partie = [](const std::string &s) {
        std::string p = s.size() >= static_cast<size_t>(Pos) ? s.substr(Pos - 1, Len) : std::string();
        p.resize(Len, ' ');
        return p;
    };
    return partie(text) != partie(storedImage);
}

} // namespace codec
