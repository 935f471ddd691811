/*
 * Passes UDP datagrams through one background thread that applies the loss, reordering,
 * duplication and delay of each route's rule. Routes must all be added before the start, because
 * the thread lists their sockets once. What arrives goes into a queue of due times, and what is
 * due leaves through the socket of its route. One mutex guards the rules and the recorded sources
 * against the tests' calls, while the queue and the held datagrams belong to the thread alone.
 */
#include "Relais.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace e2e {

namespace {

// A steady clock, so that a change of the system's time moves no due time.
int64_t MaintenantMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in Adresse(const std::string &ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

} // namespace

Relais::Relais(std::string adresse, uint32_t seed) : adresse_(std::move(adresse)), alea_(seed) {}

Relais::~Relais() { Arreter(); }

void Relais::Route(int port, const std::string &destination, int portDest)
{
    routes_.push_back({port, destination, portDest});
}

void Relais::Demarrer()
{
    for (Route_ &r : routes_) {
        // Kept in the route before the check, so that Arreter still closes it when the bind fails
        // and this throws.
        r.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const sockaddr_in a = Adresse(adresse_, r.port);
        if (r.fd < 0 || ::bind(r.fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("relay: cannot bind " + adresse_ + ":" + std::to_string(r.port));
    }
    fil_ = std::thread([this] { Boucle(); });
}

void Relais::Arreter()
{
    // The thread is joined before the sockets are closed, since it still polls and sends on them.
    // A second call finds nothing to join or close.
    fin_ = true;
    if (fil_.joinable())
        fil_.join();
    for (Route_ &r : routes_)
        if (r.fd >= 0) {
            ::close(r.fd);
            r.fd = -1;
        }
}

void Relais::DefinirRegle(const Regle &regle, int port)
{
    std::lock_guard<std::mutex> l(m_);
    for (Route_ &r : routes_)
        if (port == -1 || r.port == port)
            r.regle = regle;
}

std::map<int, std::vector<std::string>> Relais::Sources()
{
    std::lock_guard<std::mutex> l(m_);
    return sources_;
}

void Relais::Emettre(size_t route, const std::string &donnees)
{
    const Route_ &r = routes_[route];
    const sockaddr_in a = Adresse(r.destination, r.portDest);
    ::sendto(r.fd, donnees.data(), donnees.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    // Counts sendings, so a duplicated datagram counts twice.
    ++transmis_;
}

void Relais::Boucle()
{
    std::vector<pollfd> fds;
    for (const Route_ &r : routes_)
        fds.push_back({r.fd, POLLIN, 0});
    std::uniform_real_distribution<double> u(0, 1);
    // The 5 ms limit lets delayed datagrams leave, and a stop be seen, when nothing arrives.
    while (!fin_) {
        ::poll(fds.data(), fds.size(), 5);
        std::lock_guard<std::mutex> l(m_);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // Empties the socket; being non-blocking, it ends the loop with an error instead of
            // waiting with the mutex held.
            for (;;) {
                char tampon[65536];
                sockaddr_in de{};
                socklen_t lg = sizeof de;
                const ssize_t n =
                    ::recvfrom(fds[i].fd, tampon, sizeof tampon, 0, reinterpret_cast<sockaddr *>(&de), &lg);
                if (n < 0)
                    break;
                char ip[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &de.sin_addr, ip, sizeof ip);
                // Noted before any draw, so lost datagrams are listed too.
                sources_[routes_[i].port].push_back(ip);
                const Regle &regle = routes_[i].regle;
                std::string d(tampon, static_cast<size_t>(n));
                // The draw is below 1: a share of 0 drops nothing, 1 drops everything.
                if (u(alea_) < regle.perte) {
                    ++perdus_;
                    continue;
                }
                std::vector<std::string> sortants;
                auto retenu = retenus_.find(i);
                // At most one datagram is held per route: with A held, B goes out first, then A,
                // whatever B's draw.
                if (u(alea_) < regle.permutation && retenu == retenus_.end()) {
                    retenus_[i] = {MaintenantMs(), d};
                    continue;
                }
                sortants.push_back(d);
                if (retenu != retenus_.end()) {
                    sortants.push_back(retenu->second.second);
                    retenus_.erase(retenu);
                }
                if (u(alea_) < regle.doublon)
                    sortants.push_back(d);
                int64_t quand = MaintenantMs();
                for (std::string &s : sortants) {
                    // Delays add up, which keeps the chosen order: draws of 30 and 20 ms send the
                    // first at +30 and the second at +50.
                    if (regle.retardMaxMs > 0)
                        quand += std::uniform_int_distribution<int>(0, regle.retardMaxMs)(alea_);
                    attente_.push_back({quand, i, std::move(s)});
                }
            }
        }
        const int64_t maintenant = MaintenantMs();
        // Stable, so datagrams due at the same millisecond leave in the order they were queued.
        std::stable_sort(attente_.begin(), attente_.end(),
                         [](const EnAttente &a, const EnAttente &b) { return a.quandMs < b.quandMs; });
        while (!attente_.empty() && attente_.front().quandMs <= maintenant) {
            Emettre(attente_.front().route, attente_.front().donnees);
            attente_.erase(attente_.begin());
        }
        // A datagram held back for reordering goes anyway when nothing followed it within 200 ms.
        for (auto it = retenus_.begin(); it != retenus_.end();) {
            if (maintenant - it->second.first >= 200) {
                // Due at once, but sent on the next turn of the loop.
                attente_.push_back({maintenant, it->first, it->second.second});
                it = retenus_.erase(it);
            } else
                ++it;
        }
    }
}

} // namespace e2e
