#pragma once
// What the outside-advertising tool's contexts share.
#include "sitedata/Lib_Site.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace contexts {

// The stations of the current base, 1 to its station count; the call's own
// station when the base names none.
inline std::vector<int16_t> StationsDeLaBase(int16_t stationAppel)
{
    const int16_t n = std::min<int16_t>(PbTSite.Bases[0].NbStation, NbStationsMax);
    if (n < 1)
        return {stationAppel};
    std::vector<int16_t> stations;
    for (int16_t s = 1; s <= n; ++s)
        stations.push_back(s);
    return stations;
}

} // namespace contexts
