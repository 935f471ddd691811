#pragma once
// A user-space UDP relay for the end-to-end tests (no privilege needed): it
// listens on its own address and, per route, forwards each datagram from the
// port it came in on to a destination, leaving from that same port, so the
// receiver sees the relay as the sender. A seeded rule drops, delays,
// duplicates and reorders datagrams; the relay keeps the source address of
// every datagram it took in.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct Regle {
    double perte = 0;       // share of datagrams dropped
    double doublon = 0;     // share sent twice
    double permutation = 0; // share held back and sent after the next one
    int retardMaxMs = 0;    // each datagram delayed by 0 to this
};

class Relais {
public:
    // ADRESSE: the relay's own address; SEED: the rule's generator.
    Relais(std::string adresse, uint32_t seed);
    ~Relais();

    // Datagrams arriving on PORT of the relay go to DESTINATION:PORTDEST.
    void Route(int port, const std::string &destination, int portDest);
    void Demarrer();
    void Arreter();

    // The rule of the datagrams arriving on PORT (all routes when -1).
    void DefinirRegle(const Regle &r, int port = -1);

    // Source addresses seen per route port, and datagrams forwarded / dropped.
    std::map<int, std::vector<std::string>> Sources();
    int Transmis() const { return transmis_; }
    int Perdus() const { return perdus_; }

private:
    struct Route_ {
        int port;
        std::string destination;
        int portDest;
        int fd = -1;
        Regle regle;
    };
    struct EnAttente {
        int64_t quandMs;
        size_t route;
        std::string donnees;
    };
    void Boucle();
    void Emettre(size_t route, const std::string &donnees);

    std::string adresse_;
    std::mt19937 alea_;
    std::vector<Route_> routes_;
    std::vector<EnAttente> attente_;
    std::map<size_t, std::pair<int64_t, std::string>> retenus_; // held back for reordering (since when), per route
    std::mutex m_;
    std::map<int, std::vector<std::string>> sources_;
    std::atomic<bool> fin_{false};
    std::atomic<int> transmis_{0}, perdus_{0};
    std::thread fil_;
};

} // namespace e2e
