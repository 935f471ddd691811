#pragma once
// The four datagram senders of the engine form: the data sender (change
// contexts and link tests), the acknowledgement sender, the link-test answer
// sender and the options dialog's test sender. Each opens its socket on
// demand, bound to this computer's first active remote listener address,
// and keeps it open while the destination stays the same.
//
// The data sender raises Abandon, with one "Err:" line, whenever its
// datagram did not leave this computer; the answer senders keep the plain
// rules (a failed send there only shows in the log).
#include "codec/DataSender.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// One send socket, as the senders use it; the network layer gives the real one.
class PriseEnvoi {
public:
    virtual ~PriseEnvoi() = default;
    // 0 and the dotted address of a host name, or an error number.
    virtual int32_t Resoudre(const std::string &hote, std::string &adresse) = 0;
    virtual bool EstOuverte() const = 0;
    // Binds to adresseLocale (unless blank), then connects to hote:port; 0 on success.
    virtual int32_t Ouvrir(const std::string &adresseLocale, const std::string &hote, int32_t port) = 0;
    virtual int32_t Fermer() = 0;                              // 0 on success
    virtual int32_t Ecrire(const std::string &texte) = 0;      // bytes written, -1 on failure
    virtual bool DonneesEnAttente() = 0;
    virtual int32_t Lire(std::string &texte, int32_t max) = 0; // bytes read, -1 on failure
    virtual int32_t DerniereErreur() const = 0;
    virtual std::string TexteDerniereErreur() const = 0;
};

// The socket layer's number for an invalid host address.
constexpr int32_t ErreurAdresseInvalide = 12005;

// What the senders take from the layers that own sockets and link state.
struct RaccordsEnvoi {
    // The socket of a sender (its method name) and index.
    std::function<std::unique_ptr<PriseEnvoi>(const std::string &methode, int16_t index)> NouvellePrise;
    // This computer's first active remote listener address ("" when none).
    std::function<std::string()> AdresseLocale;
    // The link's send socket is usable or not (link state and "Connecté" box).
    std::function<void(int16_t NoTandrel, bool Utilisable)> MarquerLien;
};
// Installs the hooks and forgets every socket and the state kept between calls.
void DefinirRaccordsEnvoi(RaccordsEnvoi raccords);
// The program's hooks: the UDP layer's sockets (the data sender's are the
// send peers' sockets of the options, whose reads reception watches), bound
// to the options' send address, and the link state of EtatLiaisons and the
// "Connecté" boxes.
RaccordsEnvoi RaccordsEnvoiSysteme();
// The installed hooks left empty ("RaccordsEnvoi.<entry>").
std::vector<std::string> RaccordsEnvoiVides();

// Installs the data sender behind codec::UDPSendDataPosteSourceVersPosteCible.
void InstallerEnvoiDonnees();

// Data sends under way (nested sends count); the scheduler waits while above 0.
extern int32_t PbIInProcessUDPSend;

// Longest datagram the receiver can frame: the text, each end mark in it
// escaped, then the end mark, in 5120 characters.
constexpr size_t LongueurMaxTrame = 5120;
// The length of the text once framed by the receiver.
size_t LongueurTrame(const std::string &texte);

void UDPSendDataPosteSourceVersPosteCible(int16_t Index, const std::string &AdresseIP, int32_t NoPort,
                                          const std::string &Message, bool &Abandon,
                                          const std::string &SubAppelant, int32_t &WaitingDuration);
void UDPTraitementTermine(int16_t Index, const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                          bool &Abandon, const std::string &SubAppelant);
void UDPVerifierConnexion(int16_t Index, const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                          bool &Abandon, const std::string &SubAppelant);
void SendDataUDPSocketWrenchOutTest(const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                                    int16_t NbSend, int32_t &WaitingDuration, bool &Inutilise);

} // namespace engine
