// The UDP socket control on real loopback sockets: binding, sending from a
// chosen address, one read event per datagram, the sender of every read, the
// error numbers, and bytes that travel unchanged.
#include "platform/udp/UdpSocket.h"
#include "tests/common/AttendreEvenements.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <vector>

using namespace platform::udp;

namespace {

using testwait::Attendre;

// Lets pending events run a moment, for checks that something did not happen.
void LaisserPasser() { testwait::LaisserPasser(50); }

// A listening socket that counts its read events and, unless told not to read, notes each datagram
// and its sender. recus and expediteurs grow together, so one index serves both.
struct Ecoute {
    std::unique_ptr<Socket> s = CreerSocketSysteme();
    std::vector<std::string> recus;
    std::vector<std::pair<std::string, int32_t>> expediteurs;
    int evenements = 0;

    explicit Ecoute(const std::string &adresse, bool lire = true)
    {
        // Port 0 lets the system choose a free port, which LocalPort() then tells, so tests do not
        // collide over a fixed number.
        EXPECT_EQ(s->Bind(adresse, 0), 0) << s->LastErrorString();
        // The handler keeps this, so an Ecoute must not be moved after it is built.
        s->OnRead = [this, lire] {
            ++evenements;
            if (!lire)
                return;
            std::string d;
            // Zero or more is accepted, so an empty datagram would be noted too. The sender is
            // taken at once because the next read replaces it.
            if (s->Read(d, 5120) >= 0) {
                recus.push_back(d);
                expediteurs.emplace_back(s->PeerAddress(), s->PeerPort());
            }
        };
    }
};

// Opens a sending socket tied to one destination, so Write() needs no address afterwards. An empty
// depuis leaves the source address to the routing.
std::unique_ptr<Socket> Envoi(const std::string &depuis, const std::string &vers, int32_t port)
{
    auto s = CreerSocketSysteme();
    // Must be set before Connect(), which binds the socket to it.
    s->LocalAddressToBind = depuis;
    EXPECT_EQ(s->Connect(vers, port), 0) << s->LastErrorString();
    return s;
}

// A name no server knows: "not found", or "try again" where no server answers.
constexpr int NomInconnu = -1;
bool EstNomInconnu(int rc) { return rc == erreur::HoteInconnu || rc == erreur::HoteInconnuReessayer; }

} // namespace

TEST(Udp, TwoAddressesExchangeAndEachReadNamesTheOtherAsSender)
{
    // The system treats all of 127.x.x.x as its own, so two such addresses can play two computers
    // on one machine.
    Ecoute a("127.0.0.2"), b("127.0.0.3");
    auto deA = Envoi("127.0.0.2", "127.0.0.3", b.s->LocalPort());
    auto deB = Envoi("127.0.0.3", "127.0.0.2", a.s->LocalPort());
    // Write() returns the number of bytes sent, here the full length of the text.
    ASSERT_EQ(deA->Write("ETL<Response:127.0.0.2:1>"), 25);
    ASSERT_EQ(deB->Write("JSL<NoTandrel:0>"), 16);
    ASSERT_TRUE(Attendre([&] { return a.recus.size() == 1 && b.recus.size() == 1; }));

    EXPECT_EQ(b.recus[0], "ETL<Response:127.0.0.2:1>");
    // The port is that of the sending socket, not the one on which the sender listens for replies.
    EXPECT_EQ(b.expediteurs[0], std::make_pair(std::string("127.0.0.2"), deA->LocalPort()));
    EXPECT_EQ(a.recus[0], "JSL<NoTandrel:0>");
    EXPECT_EQ(a.expediteurs[0], std::make_pair(std::string("127.0.0.3"), deB->LocalPort()));
    EXPECT_EQ(deA->LocalAddress(), "127.0.0.2");
}

TEST(Udp, AnUnboundSendSocketLeavesFromWhatTheRoutePicks)
{
    // Why send sockets bind first: on one machine the route picks 127.0.0.1.
    Ecoute b("127.0.0.3");
    auto s = Envoi("", "127.0.0.3", b.s->LocalPort());
    ASSERT_GT(s->Write("x"), 0);
    ASSERT_TRUE(Attendre([&] { return b.recus.size() == 1; }));
    EXPECT_EQ(b.expediteurs[0].first, "127.0.0.1");
}

TEST(Udp, OneReadEventPerDatagramWhenThreeArriveAtOnce)
{
    // Runs once with a handler that reads and once with one that does not: the number of events
    // must depend on the datagrams alone.
    for (const bool lire : {true, false}) {
        SCOPED_TRACE(lire ? "handler reads" : "handler reads nothing");
        Ecoute b("127.0.0.3", lire);
        auto s = Envoi("127.0.0.2", "127.0.0.3", b.s->LocalPort());
        for (const char *m : {"un", "deux", "trois"})
            ASSERT_GT(s->Write(m), 0);
        ASSERT_TRUE(Attendre([&] { return b.evenements >= 3; }));
        // Three events have been seen; this pause gives a surplus fourth one time to show up
        // before the exact count is checked.
        LaisserPasser();
        EXPECT_EQ(b.evenements, 3);
        if (lire)
            EXPECT_EQ(b.recus, (std::vector<std::string>{"un", "deux", "trois"}));
        // Holds for the handler that reads nothing as well: a datagram left unread during its
        // event is gone afterwards.
        EXPECT_FALSE(b.s->IsDataWaiting());
    }
}

TEST(Udp, AListenerHoldsABurstWhileNothingReadsIt)
{
    // At 1000 bytes each this is 3 MB of content that must fit into the receive buffer at once.
    constexpr int kDatagrammes = 3000;
    // The system's cap binds an unprivileged process.
    if (geteuid() != 0) {
        std::ifstream f("/proc/sys/net/core/rmem_max");
        long cap = 0;
        // Linux quietly trims a buffer request to this cap, so on such a machine datagrams would
        // be lost through its settings; the test is skipped then, or when the cap cannot be read.
        if (!(f >> cap) || cap < TailleReceptionEcoute)
            GTEST_SKIP() << "net.core.rmem_max below what a listener asks";
    }
    Ecoute a("127.0.0.2");
    auto envoi = Envoi("127.0.0.3", "127.0.0.2", a.s->LocalPort());
    const std::string texte(1000, 'x');
    // No event loop runs during this loop, so the handler of a never gets to read and the
    // datagrams pile up.
    for (int i = 0; i < kDatagrammes; ++i)
        ASSERT_EQ(envoi->Write(texte), 1000) << i;
    int lus = 0;
    std::string d;
    // Read directly, without events, until Read() returns 0 because nothing waits any more.
    while (a.s->Read(d, 5120) > 0)
        ++lus;
    EXPECT_EQ(lus, kDatagrammes) << "none dropped while the program was busy";
}

TEST(Udp, EveryByteTravelsUnchanged)
{
    // Includes the zero byte and both line-end bytes, so a length taken from a terminator, or a
    // text conversion on the way, would show.
    std::string tous;
    for (int c = 0; c < 256; ++c)
        tous.push_back(static_cast<char>(c));
    Ecoute b("127.0.0.3");
    auto s = Envoi("127.0.0.2", "127.0.0.3", b.s->LocalPort());
    ASSERT_EQ(s->Write(tous), 256);
    ASSERT_TRUE(Attendre([&] { return b.recus.size() == 1; }));
    EXPECT_EQ(b.recus[0], tous);
}

TEST(Udp, ARefusalByThePeersComputerIsAFailedRead)
{
    // A port that was just free: nothing listens there any more.
    int32_t port = 0;
    {
        // Lives only in this block: its end closes the socket and frees the port noted in port.
        auto libre = CreerSocketSysteme();
        ASSERT_EQ(libre->Bind("127.0.0.3", 0), 0);
        port = libre->LocalPort();
    }
    auto s = Envoi("127.0.0.2", "127.0.0.3", port);
    int evenements = 0, lu = 0, numero = 0;
    // A UDP write succeeds even if nobody listens. The refusal comes back later and shows up as a
    // read event whose Read() fails, so the error number is taken right there.
    s->OnRead = [&] {
        ++evenements;
        std::string d;
        lu = s->Read(d, 2048);
        numero = s->LastError();
    };
    ASSERT_GT(s->Write("ETL<NoTandrel:0>"), 0);
    ASSERT_TRUE(Attendre([&] { return evenements > 0; }));
    EXPECT_EQ(lu, -1);
    EXPECT_EQ(numero, erreur::ConnexionRefusee);
    EXPECT_EQ(s->LastErrorString(), "Connection refused");
}

TEST(Udp, ALongDatagramIsCutToTheLengthRead)
{
    Ecoute b("127.0.0.3");
    // With no handler at all the datagram stays waiting for a direct Read(), unlike with a handler
    // that runs and reads nothing.
    b.s->OnRead = nullptr;
    auto s = Envoi("127.0.0.2", "127.0.0.3", b.s->LocalPort());
    ASSERT_EQ(s->Write(std::string(100, 'a')), 100);
    ASSERT_TRUE(Attendre([&] { return b.s->IsDataWaiting(); }));
    std::string d;
    EXPECT_EQ(b.s->Read(d, 10), 10);
    EXPECT_EQ(d, std::string(10, 'a'));
    EXPECT_EQ(b.s->Read(d, 10), 0); // the rest went with the datagram
}

TEST(Udp, HandleIsMinusOneWhileNoSocketIsOpen)
{
    auto s = CreerSocketSysteme();
    EXPECT_EQ(s->Handle(), -1);
    // Closing a socket that was never opened counts as success, so callers need not check first.
    EXPECT_EQ(s->Disconnect(), 0);
    ASSERT_EQ(s->Bind("127.0.0.2", 0), 0);
    EXPECT_GE(s->Handle(), 0);
    EXPECT_EQ(s->Bind("127.0.0.2", 0), erreur::ParametreInvalide); // already open
    EXPECT_EQ(s->Disconnect(), 0);
    EXPECT_EQ(s->Handle(), -1);
    EXPECT_EQ(s->LocalAddress(), "");
}

TEST(Udp, OperationsAnswerTheirErrorNumbers)
{
    // Keeps its port for the whole test, so the first case finds it in use.
    auto pris = CreerSocketSysteme();
    ASSERT_EQ(pris->Bind("127.0.0.2", 0), 0);
    struct Cas {
        const char *nom;
        std::function<int(Socket &)> operation;
        int numero;
    } cas[] = {
        {"address in use", [&](Socket &s) { return s.Bind("127.0.0.2", pris->LocalPort()); }, erreur::AdresseUtilisee},
        {"address not on this computer", [](Socket &s) { return s.Bind("192.0.2.1", 0); }, erreur::AdresseIndisponible},
        {"bind to a name", [](Socket &s) { return s.Bind("localhost", 0); }, erreur::AdresseIndisponible},
        {"port beyond 65535", [](Socket &s) { return s.Bind("127.0.0.2", 70000); }, erreur::AdresseIndisponible},
        {"protocol other than 17", [](Socket &s) { return s.Bind("127.0.0.2", 0, 6); }, erreur::ProtocoleNonSupporte},
        {"invalid dotted host", [](Socket &s) { return s.Connect("300.1.2.3", 200); }, erreur::AdresseHoteInvalide},
        {"blank host", [](Socket &s) { return s.Connect("  ", 200); }, erreur::AdresseHoteInvalide},
        {"send address not on this computer",
         [](Socket &s) {
             s.LocalAddressToBind = "192.0.2.1";
             return s.Connect("127.0.0.3", 200);
         },
         erreur::AdresseIndisponible},
        {"unknown name", [](Socket &s) { return s.Connect("no-such-host.invalid", 200); }, NomInconnu},
        {"bound at last", [](Socket &s) { return s.Bind(" 127.0.0.2 ", 0); }, 0},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case gets a new socket, so no open handle or error number carries over from the one
        // before.
        auto s = CreerSocketSysteme();
        const int rc = c.operation(*s);
        // NomInconnu is only a marker in the table: two error numbers are right for an unknown
        // name, depending on whether a name server answers.
        if (c.numero == NomInconnu)
            EXPECT_TRUE(EstNomInconnu(rc)) << rc;
        else
            EXPECT_EQ(rc, c.numero);
        EXPECT_EQ(s->LastError(), rc);
        EXPECT_EQ(s->LastErrorString(), TexteErreur(rc));
        // The socket is open exactly when the operation succeeded: a failed Bind() or Connect()
        // leaves no handle behind.
        EXPECT_EQ(s->Handle() != -1, rc == 0);
    }
}

TEST(Udp, ResolveGivesTheDottedAddressOrTheErrorNumber)
{
    auto s = CreerSocketSysteme();
    // A value that no lookup could yield, to show whether Resolve() wrote to it. On failure the
    // caller's text must stay as it was.
    std::string adresse = "inchangée";
    EXPECT_EQ(s->Resolve("localhost", adresse), 0);
    EXPECT_EQ(adresse, "127.0.0.1");
    adresse = "inchangée";
    EXPECT_TRUE(EstNomInconnu(s->Resolve("no-such-host.invalid", adresse)));
    EXPECT_EQ(adresse, "inchangée");
    // An empty name is "host unknown" here, while Connect() answers a blank host with
    // AdresseHoteInvalide.
    EXPECT_EQ(s->Resolve("", adresse), erreur::HoteInconnu);
}

TEST(Udp, APortBelow1024IsRefusedWithoutThePrivilege)
{
    auto s = CreerSocketSysteme();
    // Whether this is allowed depends on the process's rights and the system's settings, so a
    // successful bind skips the test instead of failing it.
    const int rc = s->Bind("127.0.0.2", 199);
    if (rc == 0)
        GTEST_SKIP() << "this process may bind ports below 1024";
    EXPECT_EQ(rc, erreur::AccesRefuse);
    EXPECT_EQ(s->LastErrorString(), "Permission denied");
}

TEST(Udp, SystemErrorsMapToTheirNumbers)
{
    // The expected values are Winsock error numbers, so ECONNREFUSED, whatever its local value,
    // becomes 10061. Zero stays zero.
    const std::pair<int, int> table[] = {
        {0, 0},
        {EACCES, 10013},       {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
        {ENETUNREACH, 10051},  {ECONNRESET, 10054},   {ENOBUFS, 10055},       {ENOTCONN, 10057},
        {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EMSGSIZE, 10040},      {EWOULDBLOCK, 10035},
        {ENOTSOCK, 10038},     {EHOSTUNREACH, 10065},
    };
    for (const auto &[e, n] : table)
        EXPECT_EQ(NumeroErreurSysteme(e), n) << "errno " << e;
}

TEST(Udp, ATestInstallsItsOwnSockets)
{
    // A socket without a network: Bind() fails with a chosen number, which tells it apart from a
    // system socket, for which the same call succeeds.
    struct Faux : Socket {
        int Bind(const std::string &, int32_t, int) override { return resultat(erreur::AdresseUtilisee); }
        int Connect(const std::string &, int32_t, int) override { return resultat(0); }
        int Disconnect() override { return resultat(0); }
        int Resolve(const std::string &, std::string &) override { return resultat(0); }
        int32_t Write(const std::string &d) override { return static_cast<int32_t>(d.size()); }
        int32_t Read(std::string &, int32_t) override { return 0; }
        bool IsDataWaiting() override { return false; }
        intptr_t Handle() const override { return -1; }
        std::string LocalAddress() const override { return {}; }
        int32_t LocalPort() const override { return 0; }
    };
    // The factory outlasts this test, so it has to be taken out again with nullptr; otherwise
    // later callers of CreerSocket() would get the fake one.
    DefinirFabriqueSocket([] { return std::make_unique<Faux>(); });
    EXPECT_EQ(CreerSocket()->Bind("127.0.0.2", 0), erreur::AdresseUtilisee);
    DefinirFabriqueSocket(nullptr);
    EXPECT_EQ(CreerSocket()->Bind("127.0.0.2", 0), 0);
}
