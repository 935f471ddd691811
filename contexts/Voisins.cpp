/*
 * Holds the replaceable function entries through which the contexts reach options, time stamps and
 * journal grids. Static initialisation gives every entry an inert default, Raccorder swaps in ones
 * that forward to the program's globals and functions, and Defaut restores the first set. The
 * contexts call entries without testing them, so none may be left empty: calling an empty
 * std::function throws.
 */
#include "contexts/Voisins.h"

#include "codec/Tableur.h"
#include "engine/SourceRaccords.h"
#include "foundation/FormState.h"

#include <algorithm>

namespace contexts::voisins {

namespace {
constexpr int32_t kTempoEnvoiParDefaut = 32; // the options' default and floor
}

std::function<int32_t()> TempoEnvoi;
std::function<bool()> TracerDonneesEnvoyees;
std::function<std::string(int16_t)> TimingLiaison;
std::function<void(int16_t, int16_t, int16_t, int16_t, int16_t, const std::string &, const std::string &,
                   const std::string &, const std::string &)>
    TableurAjoutLigne;
std::function<void(int16_t, int16_t, const std::string &, const std::string &)> TableurSupprimerLignes;

void Defaut()
{
    TempoEnvoi = [] { return kTempoEnvoiParDefaut; };
    TracerDonneesEnvoyees = [] { return false; };
    TimingLiaison = [](int16_t) { return std::string(); };
    TableurAjoutLigne = [](int16_t, int16_t, int16_t, int16_t, int16_t, const std::string &, const std::string &,
                           const std::string &, const std::string &) {};
    TableurSupprimerLignes = [](int16_t, int16_t, const std::string &, const std::string &) {};
}

// The lambdas read the globals when called, so a changed option takes effect without another call
// here. A pause option of 10 gives 32, one of 50 gives 50.
void Raccorder()
{
    // Never below the options' floor, even before the options are read.
    TempoEnvoi = [] { return std::max(TempoEnvoiMs, kTempoEnvoiParDefaut); };
    TracerDonneesEnvoyees = [] { return PbBTracerDonneesEnvoyees; };
    TimingLiaison = [](int16_t n) {
        return n >= 0 && n < static_cast<int16_t>(engine::PbSTimingLiaison.size())
                   ? engine::PbSTimingLiaison[static_cast<size_t>(n)]
                   : std::string();
    };
    // The leading :: is needed: without it the name would mean the entry itself and the lambda
    // would call itself without end.
    TableurAjoutLigne = [](int16_t NoTab, int16_t NoSheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                           const std::string &GUID, const std::string &Timing, const std::string &Data,
                           const std::string &SubAppelant) {
        ::TableurAjoutLigne(NoTab, NoSheet, NoStation, NoFic, OP, GUID, Timing, Data, SubAppelant);
    };
    TableurSupprimerLignes = [](int16_t NoTab, int16_t NoSheet, const std::string &GUID,
                                const std::string &SubAppelant) {
        ::TableurSupprimerLignes(NoTab, NoSheet, GUID, SubAppelant);
    };
}

namespace {
// Must stay below the entries: objects here are initialised in order of definition, and an entry
// constructed later could lose its default.
const bool installes = (Defaut(), true);
}

} // namespace contexts::voisins
