#pragma once
// What the source's workers take of the link state, the network and the
// acknowledgement queue, filled at start-up by those layers; tests put fakes
// in. The options (peers, delays, "Connecté" boxes) are read from their store.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

struct RaccordsSource {
    // The tick of the link's last link-test answer, and the link test.
    std::function<int64_t(int16_t)> TickDerniereReponse;
    std::function<void(int16_t, const std::string &)> TesterLaConnexion;
    // "address:port" of the first active local listener; false when none.
    std::function<bool(std::string &)> AdresseReponse;
    // Hands the acknowledgements already queued to their handling.
    std::function<void()> TraiterAcquittementsEnAttente;
    // The mail that marks a row whose retry wait reached its cap.
    std::function<void(const std::string &titre, const std::string &texte)> MailAlerte;
};

// The one table; empty entries read as nothing set (no peer, no link).
RaccordsSource &RaccordsSourceMoteur();
// The entries left empty ("RaccordsSource.<entry>"): the program fills them all.
std::vector<std::string> RaccordsSourceVides();

// "yyyyMMddhhmmss" at which detail dispatch took up the current row of each link.
extern std::array<std::string, 16> PbSTimingLiaison;

} // namespace engine
