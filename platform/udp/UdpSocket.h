#pragma once
// The UDP socket control: one IPv4 datagram socket with the operations the
// listeners and the senders use. Every operation answers a result code (0 for
// success, otherwise an error number in the Windows Sockets numbering that the
// program tests for) and leaves it, with its text, in LastError and
// LastErrorString; nothing throws. Texts travel as they are: one byte per
// character (Windows-1252), never converted.
//
// Read events: OnRead runs once for every datagram that arrives (or for an
// error the system reports on the socket, such as the refusal of an earlier
// datagram by the peer's computer). When OnRead reads nothing, the datagram
// is dropped after it, so that it never raises a second event.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::udp {

// Error numbers (Windows Sockets, and the control's own invalid address).
namespace erreur {
constexpr int Interrompu = 10004;
constexpr int AccesRefuse = 10013;
constexpr int ArgumentInvalide = 10014;
constexpr int ParametreInvalide = 10022;
constexpr int Bloquerait = 10035;
constexpr int PasUneSocket = 10038;
constexpr int MessageTropLong = 10040;
constexpr int ProtocoleNonSupporte = 10043;
constexpr int FamilleNonSupportee = 10047;
constexpr int AdresseUtilisee = 10048;
constexpr int AdresseIndisponible = 10049;
constexpr int ReseauHorsService = 10050;
constexpr int ReseauInaccessible = 10051;
constexpr int ReseauReinitialise = 10052;
constexpr int ConnexionAbandonnee = 10053;
constexpr int ConnexionReinitialisee = 10054;
constexpr int PlusDeTampon = 10055;
constexpr int DejaConnecte = 10056;
constexpr int NonConnecte = 10057;
constexpr int DelaiDepasse = 10060;
constexpr int ConnexionRefusee = 10061;
constexpr int HoteInaccessible = 10065;
constexpr int HoteInconnu = 11001;
constexpr int HoteInconnuReessayer = 11002;
constexpr int ErreurIrrecuperable = 11003;
constexpr int PasDeDonnees = 11004;
constexpr int AdresseHoteInvalide = 12005;
} // namespace erreur

// The text of an error number ("" for 0).
std::string TexteErreur(int numero);
// The error number of a system error (errno).
int NumeroErreurSysteme(int errnoValue);
// The error number of a name-resolution failure (getaddrinfo's code).
int NumeroErreurResolution(int gaiCode);
// True when the text is an IPv4 address in dotted form.
bool EstAdresseIPv4(const std::string &texte);

// The receive buffer a bound socket asks for (bytes).
constexpr int TailleReceptionEcoute = 8 * 1024 * 1024;

class Socket {
public:
    static constexpr int ProtocoleUDP = 17;

    virtual ~Socket() = default;

    // Opens the socket and binds it to a dotted address and port, to receive.
    virtual int Bind(const std::string &adresse, int32_t port, int protocole = ProtocoleUDP) = 0;
    // Opens the socket towards a host (dotted address or name) and port, after
    // binding it to LocalAddressToBind when that is set.
    virtual int Connect(const std::string &hote, int32_t port, int protocole = ProtocoleUDP) = 0;
    // Closes the socket; closing a socket that is not open succeeds.
    virtual int Disconnect() = 0;
    // The first IPv4 address of a host name, in dotted form.
    virtual int Resolve(const std::string &nomHote, std::string &adresse) = 0;
    // Sends one datagram on a connected socket: the count sent, or -1.
    virtual int32_t Write(const std::string &donnees) = 0;
    // Takes the waiting datagram, at most longueurMax bytes of it (the rest is
    // lost): the count read, 0 when nothing waits, -1 on failure (a refusal
    // reported for an earlier datagram among them). Sets PeerAddress and
    // PeerPort to its sender ("" and 0 when nothing waited).
    virtual int32_t Read(std::string &donnees, int32_t longueurMax) = 0;
    // A datagram or a reported error waits to be read.
    virtual bool IsDataWaiting() = 0;
    // The system's handle, -1 while no socket is open.
    virtual intptr_t Handle() const = 0;
    // The address and port the socket is bound to ("" and 0 when not open).
    virtual std::string LocalAddress() const = 0;
    virtual int32_t LocalPort() const = 0;

    int LastError() const { return lastError_; }
    const std::string &LastErrorString() const { return lastErrorString_; }
    // Sender of the last datagram read.
    const std::string &PeerAddress() const { return peerAddress_; }
    int32_t PeerPort() const { return peerPort_; }

    // The control's Boolean option cleared before a bind: whether the address
    // may be shared with another socket. Applies when the socket opens.
    bool ReuseAddress = false;
    // Address that Connect binds the socket to first ("" for none), so that
    // datagrams leave from it.
    std::string LocalAddressToBind;

    // One call per datagram or reported error that arrives.
    std::function<void()> OnRead;
    // The error of a datagram dropped after an OnRead that read nothing.
    std::function<void(int numero, const std::string &texte)> OnError;

protected:
    // Records the result of an operation and answers it.
    int resultat(int numero)
    {
        lastError_ = numero;
        lastErrorString_ = TexteErreur(numero);
        return numero;
    }
    void expediteur(std::string adresse, int32_t port)
    {
        peerAddress_ = std::move(adresse);
        peerPort_ = port;
    }

private:
    int lastError_ = 0;
    std::string lastErrorString_;
    std::string peerAddress_;
    int32_t peerPort_ = 0;
};

// The first IPv4 address of a host name, in dotted form: 0 or an error
// number. It waits for as long as the system's name servers take, seconds
// when none answers: never on the event thread for what a datagram names.
// Any thread may call it.
int ResoudreNom(const std::string &nomHote, std::string &adresse);
using Resolveur = std::function<int(const std::string &nomHote, std::string &adresse)>;
// How names are resolved, for the tests (a name server that never answers);
// an empty function brings back the system's.
void DefinirResolveur(Resolveur resolveur);

// Makes a socket: the system's, unless a test installed another maker.
std::unique_ptr<Socket> CreerSocket();
using FabriqueSocket = std::function<std::unique_ptr<Socket>()>;
// An empty function brings back the system's sockets.
void DefinirFabriqueSocket(FabriqueSocket fabrique);
// The system's socket, whatever maker is installed.
std::unique_ptr<Socket> CreerSocketSysteme();

} // namespace platform::udp
