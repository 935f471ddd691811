#pragma once
// The link test of a send peer, the reply addresses of this computer's
// listeners, and the taking in of a peer's answer ("JSL").
#include "codec/LinkState.h"

#include <array>
#include <cstdint>
#include <string>

// Asks peer NoTandrel an "ETL" question through the data sender and waits,
// processing events, at most TempoVerificationConnexionMs for its answer.
// The result is the peer's "Connecté" box (1 answered, 0 not) and its record
// of EtatLiaisons; the peer's status label shows it.
void TesterLaConnexion(int16_t NoTandrel, const std::string &SubAppelant);

// "host:port" of the first ticked remote listener with an address (where
// link-test answers arrive). False, Adresse unchanged, when there is none.
bool DetermineAdresseDeReponsePosteCible(std::string &Adresse);
// The same over the local listeners (where acknowledgements arrive).
bool DetermineAdresseDeReponsePosteSource(std::string &Adresse);

// Why each ticked listener of this computer does not listen: its address and
// port, and the reason; "" while it listens or is not ticked. The listeners
// keep it; a reply address is never one where nothing listens.
struct PannesEcoutes {
    std::array<std::string, 4> Locales;
    std::array<std::string, 4> Distantes;
};
PannesEcoutes &PannesDesEcoutes();

// Splits "host:port" at its first colon. False for a blank address, or one
// without a colon or beginning with it. A port that is not a number gives 0;
// one too large for 32 bits is reported and leaves NoPort as it was.
bool DecomposeAdressedDeReponse(const std::string &Adresse, std::string &AdresseIP, int32_t &NoPort);
// Whether the address has a port beyond the int range, which the split
// reports instead of reading: a message carrying one is refused.
bool PortDeReponseHorsLimites(const std::string &Adresse);

// Reception hands over each answer ("JSL<...") read on a remote listener,
// with its sender's address. It counts only for a link whose peer has that
// address, whose number the answer names, and while that link's question is
// pending; answers true when it counted.
bool PrendreReponseTestLiaison(const std::string &Texte, const std::string &AdresseExpediteur);
