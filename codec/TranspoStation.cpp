#include "codec/TranspoStation.h"

#include "codec/StationPairs.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

namespace codec {

std::string TranspoStation(int16_t NoTandrel, int16_t, int16_t, const std::string &Flags, int16_t)
{
    ErrorGuard guard("Lib_Tandrel:TranspoStation");
    std::string full;
    switch (Flags.size()) {
    case 5: full = StationValidite_05_To_20(Flags); break;
    case 10: full = StationValidite_10_To_20(Flags); break;
    case 20: full = Flags; break;
    default: return {};
    }

    bool change = false;
    guard.step(2, [&] {
        const auto paires = PairesDuLien(NoTandrel);
        if (!paires)
            RaiseError(vberr::SubscriptOutOfRange, "no station pairs for link " + std::to_string(NoTandrel));
        // Every flag is read from the mask as it came, so pairs that chain or
        // swap give each target its own source's flag.
        const std::string origine = full;
        for (const PaireStations &p : *paires) {
            const int s = p.Source, t = p.Cible;
            if (s > 0 && t > 0 && s != t && s <= 20 && t <= 20)
                full[static_cast<size_t>(t - 1)] = origine[static_cast<size_t>(s - 1)];
        }
        change = full != origine;
    });
    // Flags no pair changes travel as they stand, blanks and unknown codes included.
    if (!change)
        return Flags;

    switch (Flags.size()) {
    case 5: return StationValidite_20_To_05_Chaine(full);
    case 10: return StationValidite_20_To_10_Chaine(full);
    default: return full;
    }
}

} // namespace codec
