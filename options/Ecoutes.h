#pragma once
// The four remote and four local UDP listeners of the options form: their
// "Actif" boxes bind and close the sockets, their "Adresse IP du poste"
// boxes copy this computer's address. Only admitted senders are heard: what
// a listener reads from anyone else is dropped before the engine sees it.
#include "platform/udp/UdpSocket.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace options {

// The listeners' sockets: remote (link-test questions and answers, data) and
// local (acknowledgements, wake-ups). Made on first use by the socket maker.
platform::udp::Socket &SocketWrenchUDPInPosteCible(int Index);
platform::udp::Socket &SocketWrenchUDPInPosteSource(int Index);

// Handlers of the listeners' boxes (Index 0 to 3).
void CheckReseauInDistant_Click(int Index);
void CheckReseauInLocal_Click(int Index);
void CheckReseauInAdresseIPDuPosteDistant_Click(int Index);
void CheckReseauInAdresseIPDuPosteLocal_Click(int Index);

// One datagram read on a listener and admitted: its text (at most 5120
// bytes), the count the read returned (-1 for a failed read, with an empty
// text and sender) and its sender.
struct DatagrammeRecu {
    std::string Texte;
    int32_t Lu = 0;
    std::string Adresse;
    int32_t Port = 0;
};
using LectureEcoute = std::function<void(int Index, const DatagrammeRecu &datagramme)>;
// The engine's read handlers of the remote and the local listeners.
void DefinirLectureEcoutesDistantes(LectureEcoute lecture);
void DefinirLectureEcoutesLocales(LectureEcoute lecture);
// The readers not installed ("Ecoutes.Distantes", "Ecoutes.Locales"), checked at start-up.
std::vector<std::string> LecturesEcoutesVides();

// Whether a listener of either group is bound.
bool EcouteLiee();

// The address every send socket leaves from: that of the first ticked remote
// listener that is bound, else of the first bound local one (a remote port
// held elsewhere does not change which address the peers admit), "" when
// none is.
std::string AdresseEmission();
// Opens a send socket towards a host and port from AdresseEmission; the
// socket's result code.
int OuvrirSocketEmission(platform::udp::Socket &socket, const std::string &hote, int32_t port);

// Closes every listener and forgets the sockets, so that the next use makes
// them again with the socket maker installed then.
void OublierSocketsEcoute();

} // namespace options
