#include "contexts/Voisins.h"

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

namespace {
const bool installes = (Defaut(), true);
}

} // namespace contexts::voisins
