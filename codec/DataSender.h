#pragma once
// The data sender, seen from below the engine: the link test and the change
// contexts send through it, the engine installs the real one at start-up.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The data sender waits for a busy link; link tests stay away meanwhile.
extern bool PbBInModeSendDataVersPosteCible;

namespace codec {

// Sends Message as one datagram to the peer of link Index. Clears Abandon
// first and raises it when nothing left this computer; may raise
// WaitingDuration (the pacing) and leaves the raised value with the caller.
using EnvoiDonnees = std::function<void(int16_t Index, const std::string& AdresseIP, int32_t NoPort,
                                        const std::string& Message, bool& Abandon,
                                        const std::string& SubAppelant, int32_t& WaitingDuration)>;

// An empty function removes the installed sender.
void DefinirEnvoiDonnees(EnvoiDonnees envoi);
// "Codec.EnvoiDonnees" while no sender is installed (checked at start-up).
std::vector<std::string> EnvoiDonneesVide();

// With no sender installed nothing leaves: Abandon is raised.
void UDPSendDataPosteSourceVersPosteCible(int16_t Index, const std::string& AdresseIP, int32_t NoPort,
                                          const std::string& Message, bool& Abandon,
                                          const std::string& SubAppelant, int32_t& WaitingDuration);

} // namespace codec
