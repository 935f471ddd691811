/*
 * Provides IPv4 UDP sockets over the system calls, with error numbers of its own, and lets the
 * resolver and the socket factory be replaced. Bind and Connect each open a descriptor, then
 * attach a Qt notifier if an application object exists; arriving data then reaches OnRead, whose
 * handler is expected to call Read. Failures from errno or getaddrinfo are translated before they
 * are reported through resultat. Closing goes through fermer, which leaves the object ready to be
 * bound or connected again.
 */
#include "platform/udp/UdpSocket.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace platform::udp {

namespace {

std::string sansBlancs(const std::string &s)
{
    const auto debut = s.find_first_not_of(" \t");
    if (debut == std::string::npos)
        return {};
    const auto fin = s.find_last_not_of(" \t");
    return s.substr(debut, fin - debut + 1);
}

std::string pointee(const in_addr &a)
{
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool adresseIPv4(const std::string &texte, in_addr &a)
{
    return inet_pton(AF_INET, sansBlancs(texte).c_str(), &a) == 1;
}

// Waits for as long as the system's lookup takes. ADRESSE is written only on success.
int ResoudreParLeSysteme(const std::string &nom, std::string &adresse)
{
    addrinfo indices{};
    indices.ai_family = AF_INET;
    indices.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    const int rc = ::getaddrinfo(nom.c_str(), nullptr, &indices, &res);
    if (rc != 0)
        return NumeroErreurResolution(rc);
    // This result stands if the list holds no IPv4 entry; otherwise the first one wins.
    int e = erreur::PasDeDonnees;
    for (addrinfo *r = res; r; r = r->ai_next) {
        if (r->ai_family == AF_INET) {
            adresse = pointee(reinterpret_cast<sockaddr_in *>(r->ai_addr)->sin_addr);
            e = 0;
            break;
        }
    }
    ::freeaddrinfo(res);
    return e;
}

// The resolver a test installed: each lookup holds its own reference, so a
// lookup still waiting when the test puts the system's back goes on safely.
// Never destroyed: a lookup may outlive the program's end.
struct ResolveurInstalle {
    std::mutex m;
    std::shared_ptr<const Resolveur> resolveur;
};
ResolveurInstalle &resolveurInstalle()
{
    // Allocated once, on first use, and its initialisation is thread-safe by the language's rules.
    static auto *r = new ResolveurInstalle;
    return *r;
}

// The descriptor is open exactly while fd_ is not -1, and one object holds at most one. Not
// locked: use it from one thread, the one whose event loop runs the notifier.
class SocketSysteme final : public Socket {
public:
    ~SocketSysteme() override { fermer(); }

    // Arguments are checked before the descriptor is opened, so those failures leave nothing to
    // clean up. Port 0 is accepted: the system then picks one, which LocalPort tells.
    int Bind(const std::string &adresse, int32_t port, int protocole) override
    {
        if (protocole != ProtocoleUDP)
            return resultat(erreur::ProtocoleNonSupporte);
        if (fd_ != -1)
            return resultat(erreur::ParametreInvalide); // already bound or connected
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        if (!adresseIPv4(adresse, sa.sin_addr))
            return resultat(erreur::AdresseIndisponible);
        if (port < 0 || port > 65535)
            return resultat(erreur::AdresseIndisponible);
        sa.sin_port = htons(static_cast<uint16_t>(port));
        if (const int e = ouvrir(); e != 0)
            return resultat(e);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            // errno is saved first because closing the descriptor may change it.
            const int e = NumeroErreurSysteme(errno);
            fermer();
            return resultat(e);
        }
        agrandirReception();
        surveiller();
        return resultat(0);
    }

    // On UDP this sends nothing: it fixes the peer, so that Write needs no address and datagrams
    // from others are not delivered. The port is checked before the name, which spares a lookup
    // that could not be used.
    int Connect(const std::string &hote, int32_t port, int protocole) override
    {
        if (protocole != ProtocoleUDP)
            return resultat(erreur::ProtocoleNonSupporte);
        if (fd_ != -1)
            return resultat(erreur::DejaConnecte);
        sockaddr_in distant{};
        distant.sin_family = AF_INET;
        if (port < 0 || port > 65535)
            return resultat(erreur::ParametreInvalide);
        distant.sin_port = htons(static_cast<uint16_t>(port));
        const std::string h = sansBlancs(hote);
        if (h.empty())
            return resultat(erreur::AdresseHoteInvalide);
        if (h[0] >= '0' && h[0] <= '9') {
            if (!adresseIPv4(h, distant.sin_addr))
                return resultat(erreur::AdresseHoteInvalide);
        } else {
            std::string resolue;
            if (const int e = ResoudreNom(h, resolue); e != 0)
                return resultat(e);
            adresseIPv4(resolue, distant.sin_addr);
        }
        // The local port stays 0, so the system chooses it even when a local address is imposed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        const bool lier = !sansBlancs(LocalAddressToBind).empty();
        if (lier && !adresseIPv4(LocalAddressToBind, local.sin_addr))
            return resultat(erreur::AdresseIndisponible);
        if (const int e = ouvrir(); e != 0)
            return resultat(e);
        if (lier && ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            const int e = NumeroErreurSysteme(errno);
            fermer();
            return resultat(e);
        }
        // connect comes after bind, as otherwise the system would already have chosen the local
        // address.
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&distant), sizeof distant) != 0) {
            const int e = NumeroErreurSysteme(errno);
            fermer();
            return resultat(e);
        }
        surveiller();
        return resultat(0);
    }

    int Disconnect() override
    {
        fermer();
        return resultat(0);
    }

    int Resolve(const std::string &nomHote, std::string &adresse) override
    {
        // The separate variable keeps the caller's ADRESSE unchanged when the lookup fails.
        std::string resolue;
        const int e = ResoudreNom(sansBlancs(nomHote), resolue);
        if (e == 0)
            adresse = resolue;
        return resultat(e);
    }

    // Sends one datagram to the connected peer. A socket that is only bound has no destination, so
    // the send fails and -1 is returned.
    int32_t Write(const std::string &donnees) override
    {
        if (fd_ == -1) {
            resultat(erreur::NonConnecte);
            return -1;
        }
        // MSG_DONTWAIT makes a full send buffer an error, not a wait.
        const ssize_t n = ::send(fd_, donnees.data(), donnees.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            resultat(NumeroErreurSysteme(errno));
            return -1;
        }
        resultat(0);
        return static_cast<int32_t>(n);
    }

    // Takes one datagram. One longer than longueurMax is cut and its rest is lost. A result of 0
    // means either that nothing waits or that an empty datagram arrived; on -1, DONNEES is
    // unchanged.
    int32_t Read(std::string &donnees, int32_t longueurMax) override
    {
        // Counted before any test, so that evenementLecture sees that the handler tried to read,
        // even if the attempt failed.
        ++lectures_;
        if (fd_ == -1) {
            resultat(erreur::NonConnecte);
            return -1;
        }
        std::string tampon(static_cast<size_t>(std::max<int32_t>(longueurMax, 0)), '\0');
        sockaddr_in de{};
        socklen_t lg = sizeof de;
        const ssize_t n = ::recvfrom(fd_, tampon.data(), tampon.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&de), &lg);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                resultat(0);
                donnees.clear();
                // The previous sender is cleared too, so that it is not taken for the source of a
                // datagram that never came.
                expediteur({}, 0);
                return 0; // nothing waits
            }
            resultat(NumeroErreurSysteme(errno));
            return -1;
        }
        tampon.resize(static_cast<size_t>(n));
        donnees = std::move(tampon);
        if (lg >= sizeof de && de.sin_family == AF_INET)
            expediteur(pointee(de.sin_addr), ntohs(de.sin_port));
        resultat(0);
        return static_cast<int32_t>(n);
    }

    bool IsDataWaiting() override
    {
        if (fd_ == -1)
            return false;
        pollfd p{fd_, POLLIN, 0};
        // A pending error counts as waiting, because the next Read is what collects and reports
        // it. The zero timeout makes this a pure test.
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR)) != 0;
    }

    intptr_t Handle() const override { return fd_; }

    std::string LocalAddress() const override
    {
        sockaddr_in sa{};
        return adresseLocale(sa) ? pointee(sa.sin_addr) : std::string();
    }

    int32_t LocalPort() const override
    {
        sockaddr_in sa{};
        return adresseLocale(sa) ? ntohs(sa.sin_port) : 0;
    }

private:
    bool adresseLocale(sockaddr_in &sa) const
    {
        socklen_t lg = sizeof sa;
        return fd_ != -1 && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &lg) == 0 && sa.sin_family == AF_INET;
    }

    // Stops short of binding, because SO_REUSEADDR has an effect on bind only if it is set before
    // it.
    int ouvrir()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd_ < 0) {
            fd_ = -1;
            return NumeroErreurSysteme(errno);
        }
        const int oui = ReuseAddress ? 1 : 0;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
        return 0;
    }

    // A listener holds a burst while the program is busy: the system's
    // default (about 200 kB) drops datagrams after a few hundred. Past the
    // system's cap only a privileged process gets the size asked.
    void agrandirReception()
    {
        int taille = TailleReceptionEcoute;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &taille, sizeof taille);
        // The size is read back because the system silently cuts a request above its cap and still
        // returns success. The forced variant is tried only when the result is too small.
        int obtenue = 0;
        socklen_t lng = sizeof obtenue;
        if (::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &obtenue, &lng) == 0 && obtenue < TailleReceptionEcoute)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &taille, sizeof taille);
    }

    void surveiller()
    {
        if (!QCoreApplication::instance())
            return; // no event loop: reads are made by the caller
        // The lambda captures this, so the notifier must not fire after the object is gone; fermer
        // sees to that, also from the destructor.
        notifier_ = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { evenementLecture(); });
    }

    void evenementLecture()
    {
        // These copies are taken before the handler runs, as it may change the members or destroy
        // the object.
        const int fd = fd_;
        const uint64_t avant = lectures_;
        const std::weak_ptr<int> vivant = vie_;
        // After this call the weak pointer must be tested before any member is read: once it has
        // expired, fd_ and lectures_ no longer exist.
        if (OnRead)
            OnRead();
        // The handler may have deleted, closed or reopened the socket.
        if (vivant.expired() || fd_ != fd || fd_ == -1 || lectures_ != avant)
            return;
        // Nothing was read: drop the datagram so that it raises no second event.
        std::string perdu;
        // The notifier fires again as long as data stays in the queue, so an ignored datagram
        // would loop. 65536 bytes exceed the largest UDP payload over IPv4, 65507.
        if (Read(perdu, 65536) < 0 && OnError)
            OnError(LastError(), LastErrorString());
    }

    void fermer()
    {
        // The notifier is silenced before its descriptor is closed, since the system may give the
        // same number to another file at once. Calling this on a closed socket does nothing.
        if (notifier_) {
            // May run inside the notifier's own event: let Qt delete it later.
            notifier_->setEnabled(false);
            notifier_->disconnect();
            notifier_->deleteLater();
            notifier_ = nullptr;
        }
        if (fd_ != -1) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
    uint64_t lectures_ = 0;
    // Holds no useful value: its lifetime is that of the socket, which a weak pointer can test
    // after the socket is deleted.
    std::shared_ptr<int> vie_ = std::make_shared<int>(0);
    QPointer<QSocketNotifier> notifier_;
};

// Empty means the system's sockets. Unlike the resolver it has no mutex, so installing a factory
// must not overlap with creating sockets on another thread.
FabriqueSocket &fabriqueInstallee()
{
    static FabriqueSocket f;
    return f;
}

} // namespace

// An unlisted number still gives a readable text: 12345 becomes "Socket error 12345".
std::string TexteErreur(int numero)
{
    static const std::map<int, std::string> textes = {
        {0, ""},
        {erreur::Interrompu, "Blocking operation interrupted"},
        {erreur::AccesRefuse, "Permission denied"},
        {erreur::ArgumentInvalide, "Invalid argument"},
        {erreur::ParametreInvalide, "Invalid parameter or socket state"},
        {erreur::Bloquerait, "Operation would block"},
        {erreur::PasUneSocket, "Invalid socket handle"},
        {erreur::MessageTropLong, "Message too long"},
        {erreur::ProtocoleNonSupporte, "Protocol not supported"},
        {erreur::FamilleNonSupportee, "Address family not supported"},
        {erreur::AdresseUtilisee, "Address already in use"},
        {erreur::AdresseIndisponible, "Address not available"},
        {erreur::ReseauHorsService, "Network is down"},
        {erreur::ReseauInaccessible, "Network is unreachable"},
        {erreur::ReseauReinitialise, "Network dropped connection on reset"},
        {erreur::ConnexionAbandonnee, "Connection aborted"},
        {erreur::ConnexionReinitialisee, "Connection reset by peer"},
        {erreur::PlusDeTampon, "No buffer space available"},
        {erreur::DejaConnecte, "Socket is already connected"},
        {erreur::NonConnecte, "Socket is not connected"},
        {erreur::DelaiDepasse, "Operation timed out"},
        {erreur::ConnexionRefusee, "Connection refused"},
        {erreur::HoteInaccessible, "No route to host"},
        {erreur::HoteInconnu, "Host not found"},
        {erreur::HoteInconnuReessayer, "Host not found, try again"},
        {erreur::ErreurIrrecuperable, "Non-recoverable name server error"},
        {erreur::PasDeDonnees, "No address for this host name"},
        {erreur::AdresseHoteInvalide, "Invalid host address"},
    };
    const auto it = textes.find(numero);
    return it != textes.end() ? it->second : "Socket error " + std::to_string(numero);
}

// Several causes share one number, so the exact errno cannot be recovered from the result. An
// errno with no case becomes ParametreInvalide, never 0, and so still counts as a failure.
int NumeroErreurSysteme(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return erreur::Interrompu;
    case EACCES:
    case EPERM: return erreur::AccesRefuse;
    case EFAULT: return erreur::ArgumentInvalide;
    case EINVAL: return erreur::ParametreInvalide;
    // On Linux EWOULDBLOCK has the same value, so this case covers both and a second label would
    // not compile.
    case EAGAIN: return erreur::Bloquerait;
    case EBADF:
    case ENOTSOCK: return erreur::PasUneSocket;
    case EMSGSIZE: return erreur::MessageTropLong;
    case EPROTONOSUPPORT: return erreur::ProtocoleNonSupporte;
    case EAFNOSUPPORT: return erreur::FamilleNonSupportee;
    case EADDRINUSE: return erreur::AdresseUtilisee;
    case EADDRNOTAVAIL: return erreur::AdresseIndisponible;
    case ENETDOWN: return erreur::ReseauHorsService;
    case ENETUNREACH: return erreur::ReseauInaccessible;
    case ENETRESET: return erreur::ReseauReinitialise;
    case ECONNABORTED: return erreur::ConnexionAbandonnee;
    case ECONNRESET: return erreur::ConnexionReinitialisee;
    case ENOBUFS:
    case ENOMEM: return erreur::PlusDeTampon;
    case EISCONN: return erreur::DejaConnecte;
    case ENOTCONN: return erreur::NonConnecte;
    case ETIMEDOUT: return erreur::DelaiDepasse;
    case ECONNREFUSED: return erreur::ConnexionRefusee;
    case EHOSTUNREACH:
    case EHOSTDOWN: return erreur::HoteInaccessible;
    default: return erreur::ParametreInvalide;
    }
}

// For EAI_SYSTEM the cause is in errno, so call this right after getaddrinfo, before anything can
// overwrite it.
int NumeroErreurResolution(int gaiCode)
{
    switch (gaiCode) {
    case 0: return 0;
    case EAI_AGAIN: return erreur::HoteInconnuReessayer;
    case EAI_FAIL: return erreur::ErreurIrrecuperable;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_ADDRFAMILY: return erreur::PasDeDonnees;
    case EAI_MEMORY: return erreur::PlusDeTampon;
    case EAI_SYSTEM: return NumeroErreurSysteme(errno);
    default: return erreur::HoteInconnu;
    }
}

// Stricter than the parsing in Bind and Connect: blanks around the address make it false.
bool EstAdresseIPv4(const std::string &texte)
{
    in_addr a{};
    return inet_pton(AF_INET, texte.c_str(), &a) == 1;
}

int ResoudreNom(const std::string &nomHote, std::string &adresse)
{
    if (nomHote.empty())
        return erreur::HoteInconnu;
    std::shared_ptr<const Resolveur> installe;
    {
        // The lock covers only the copy of the pointer. The lookup runs outside it, so a slow one
        // holds up neither other lookups nor DefinirResolveur.
        const std::lock_guard<std::mutex> l(resolveurInstalle().m);
        installe = resolveurInstalle().resolveur;
    }
    return installe ? (*installe)(nomHote, adresse) : ResoudreParLeSysteme(nomHote, adresse);
}

// An empty function puts the system's resolver back. The replaced one is freed when the last
// lookup using it ends.
void DefinirResolveur(Resolveur resolveur)
{
    const std::lock_guard<std::mutex> l(resolveurInstalle().m);
    resolveurInstalle().resolveur = resolveur ? std::make_shared<const Resolveur>(std::move(resolveur)) : nullptr;
}

// Ignores the installed factory, so a factory can call it to wrap a real socket without calling
// itself again.
std::unique_ptr<Socket> CreerSocketSysteme() { return std::make_unique<SocketSysteme>(); }

std::unique_ptr<Socket> CreerSocket()
{
    if (fabriqueInstallee())
        return fabriqueInstallee()();
    return CreerSocketSysteme();
}

void DefinirFabriqueSocket(FabriqueSocket fabrique) { fabriqueInstallee() = std::move(fabrique); }

} // namespace platform::udp
