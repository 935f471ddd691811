#pragma once
// The 16 send peers of the options form: activation, the link status shown
// by the "Connecté" box and the main window's status label, the "Connecté"
// mail and the disconnection alerts (one per peer, mailed 60 s after the
// loss unless the link came back), and the rows' editable rule.
#include "platform/udp/UdpSocket.h"

#include <QDateTime>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace options {

constexpr int NbPeers = 16;

// The send socket of each peer (0 to 15). Made on first use by the socket maker.
platform::udp::Socket &SocketWrenchUDPOutPosteSource(int Index);

// Handlers of the peers' controls (Index 0 to 15).
void CheckReseauOut_Click(int Index);
void CheckReseauOutConnected_Click(int Index);
void TexteUDPLibOut_Click(int Index);
// The network tab control switched; Onglet 0 is "Emission", 1 "Réception".
void SftTabsReseauUDP_Switched(int Onglet);

// Disconnection alerts: pending per peer, due one minute after the loss.
struct AlerteDeconnexion {
    bool EnAttente = false;
    QDateTime Echeance;
};
extern std::array<AlerteDeconnexion, NbPeers> PbTAlertesDeconnexion;
// The peers whose alert is due at `maintenant`, their alerts cleared; the
// scheduler mails "Déconnecté" for each.
std::vector<int16_t> AlertesDeconnexionDues(const QDateTime &maintenant);

// The mail of the link notifications; EnvoiMail unless a test installs another.
using EnvoiMailLiaison = std::function<void(bool ModeTest, const std::string &EmailsTo, const std::string &ChaineMessage,
                                            const std::string &Titre, bool EnvoiMailTechniqueVN)>;
// An empty function brings back EnvoiMail.
void DefinirEnvoiMailLiaison(EnvoiMailLiaison envoi);

// Installs the handlers of the peers' and listeners' boxes in the options form.
void InstallerGestionnairesReseau();

// Closes the send sockets, forgets them and clears the alerts.
void OublierPeers();

} // namespace options
