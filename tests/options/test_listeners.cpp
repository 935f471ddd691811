// The listeners' boxes on real loopback sockets and on a socket layer that
// refuses: what binds, what is written, which boxes stay editable; then what
// the listeners hear, and from whom.
#include "tests/options/ReseauFixture.h"

#include "codec/LinkTest.h"

#include "foundation/Lib_Public.h"

#include <map>

using ::testing::HasSubstr;
using ::testing::Not;
using platform::udp::Socket;

namespace {

// A real socket whose bind a test may replace (an answer or a raised error).
struct FauxSocket : Socket {
    // Does the actual network work. This object owns it, so the handler installed in the
    // constructor, which points back here, goes away with it.
    std::unique_ptr<Socket> vrai = platform::udp::CreerSocketSysteme();
    std::function<int()> bind; // empty: the real bind
    // Empty means the real disconnect, as for bind.
    std::function<int()> disconnect;
    std::map<std::string, std::string> noms; // names this layer resolves

    FauxSocket()
    {
        // Passes the real socket's read event on to this one. OnRead is looked up when data
        // arrives, because the listener sets it after construction, and it may still be empty.
        vrai->OnRead = [this] {
            if (OnRead)
                OnRead();
        };
    }
    int Bind(const std::string &a, int32_t p, int pr) override { return resultat(bind ? bind() : vrai->Bind(a, p, pr)); }
    int Connect(const std::string &h, int32_t p, int pr) override { return resultat(vrai->Connect(h, p, pr)); }
    int Disconnect() override { return resultat(disconnect ? disconnect() : vrai->Disconnect()); }
    int Resolve(const std::string &n, std::string &a) override
    {
        // Names listed in noms are answered without the system's resolver, so a test can use a
        // host name that exists nowhere. Others go to the real socket.
        if (const auto it = noms.find(n); it != noms.end()) {
            a = it->second;
            return resultat(0);
        }
        return resultat(vrai->Resolve(n, a));
    }
    int32_t Write(const std::string &d) override { return vrai->Write(d); }
    int32_t Read(std::string &d, int32_t n) override
    {
        const int32_t lu = vrai->Read(d, n);
        // Copies the sender after the read, because it belongs to the datagram just taken. Without
        // it, the listener would ask this wrapper for the sender and not find the real socket's
        // answer.
        expediteur(vrai->PeerAddress(), vrai->PeerPort());
        return lu;
    }
    bool IsDataWaiting() override { return vrai->IsDataWaiting(); }
    intptr_t Handle() const override { return vrai->Handle(); }
    std::string LocalAddress() const override { return vrai->LocalAddress(); }
    int32_t LocalPort() const override { return vrai->LocalPort(); }
};

// One datagram as handed over by a listener, with that listener's index.
struct Lu {
    int index;
    options::DatagrammeRecu d;
};

class Ecoutes : public ReseauTest {
protected:
    // Takes the place of the program's readers, so what the listeners let through ends up in the
    // two lists. A datagram that was dropped leaves no entry, which is how the tests below tell
    // the difference.
    Ecoutes()
    {
        options::DefinirLectureEcoutesDistantes([this](int i, const options::DatagrammeRecu &d) { distants.push_back({i, d}); });
        options::DefinirLectureEcoutesLocales([this](int i, const options::DatagrammeRecu &d) { locaux.push_back({i, d}); });
    }

    // A socket that sends from an address to a port of 127.0.0.x.
    static std::unique_ptr<Socket> Emetteur(const std::string &depuis, const std::string &vers, int32_t port)
    {
        auto s = platform::udp::CreerSocketSysteme();
        // Has to be set before Connect, which is when the socket gets its source address. The
        // tests rely on that address to play different senders on one computer.
        s->LocalAddressToBind = depuis;
        EXPECT_EQ(s->Connect(vers, port), 0);
        return s;
    }

    std::vector<Lu> distants, locaux;
};

} // namespace

TEST_F(Ecoutes, TheActiveBoxBindsOrSaysWhyNot)
{
    // Port 0 lets the system choose a free port. The socket stays open to the end of the test, so
    // that the cases on an address in use really collide with it.
    auto occupe = platform::udp::CreerSocketSysteme();
    ASSERT_EQ(occupe->Bind("127.0.0.2", 0), 0);
    const std::string portOccupe = std::to_string(occupe->LocalPort());

    struct Cas {
        const char *nom;
        std::string adresse, port;
        std::function<int()> bind; // a refusing socket layer, or the real one
        bool lie;
        std::vector<std::string> lignes;
        bool locale = false; // a local listener instead of a remote one
        std::string panne = {}; // why it does not listen, as the link test names it (when given)
    } cas[] = {
        {"blank address", "", "22310", nullptr, false,
         {"Err: UDP: Unable to Check CheckReseau due to IP source is empty"}},
        {"address of blanks", "   ", "22310", nullptr, false,
         {"Err: UDP: Unable to Check CheckReseau due to IP source is empty"}},
        {"the loopback address", "127.0.0.1", "22310", nullptr, false,
         {"UDP: SocketWrenchUDPIn.Disconnected",
          "Warning: UDP: SocketWrenchUDPIn: Loopback address refused: 127.0.0.1:22310 |Sub: FrmSetup:CheckReseauInDistant_Click"},
         false, "127.0.0.1:22310: loopback address refused"},
        {"a name of the loopback address", "localhost", "22310", nullptr, false,
         {"UDP: SocketWrenchUDPIn.Resolve: HostName changed to HostAddress: localhost to 127.0.0.1",
          "Warning: UDP: SocketWrenchUDPIn: Loopback address refused: 127.0.0.1:22310"}},
        {"an unknown name", "no-such-host.invalid", "22310", nullptr, false,
         {"Warning: UDP: SocketWrenchUDPIn.Resolve: 1100"}, false,
         "no-such-host.invalid:22310: host name no-such-host.invalid not resolved"},
        {"a name of another address", "poste-b", "0", nullptr, true,
         {"UDP: SocketWrenchUDPIn.Resolve: HostName changed to HostAddress: poste-b to 127.0.0.2",
          "UDP: SocketWrenchUDPIn.Binded to: 127.0.0.2:0"}},
        {"a leading blank makes a name", " 127.0.0.2", "0", nullptr, true,
         {"HostName changed to HostAddress:  127.0.0.2 to 127.0.0.2", "Binded to: 127.0.0.2:0"}},
        {"a port that is not a number", "127.0.0.2", "abc", nullptr, true, {"UDP: SocketWrenchUDPIn.Binded to: 127.0.0.2:0"}},
        {"trailing blanks stay in the lines", "127.0.0.2 ", "0", nullptr, true,
         {"UDP: SocketWrenchUDPIn.Binded to: 127.0.0.2 :0"}},
        {"an address in use", "127.0.0.2", portOccupe, nullptr, false,
         {"Err: UDP: SocketWrenchUDPIn.Bind: 10048: Address already in use |Address: 127.0.0.2:" + portOccupe +
          " |Sub: FrmSetup:CheckReseauInDistant_Click"},
         false, "127.0.0.2:" + portOccupe + ": 10048: Address already in use"},
        {"a local listener on an address in use", "127.0.0.2", portOccupe, nullptr, false,
         {"Err: UDP: SocketWrenchUDPIn.Bind: 10048: Address already in use |Address: 127.0.0.2:" + portOccupe +
          " |Sub: FrmSetup:CheckReseauInLocal_Click"},
         true, "127.0.0.2:" + portOccupe + ": 10048: Address already in use"},
        {"an address not on this computer", "192.0.2.1", "22310", nullptr, false,
         {"Err: UDP: SocketWrenchUDPIn.Bind: 10049: Address not available |Address: 192.0.2.1:22310"}},
        {"a refused bind answered", "127.0.0.2", "22310", [] { return 10013; }, false,
         {"Err: UDP: SocketWrenchUDPIn.Bind: 10013: Permission denied |Address: 127.0.0.2:22310"}},
        {"a refused bind raised", "127.0.0.2", "22310",
         []() -> int { RaiseError(10048, "Address in use"); }, false,
         {"Err: Address in use: 127.0.0.2:22310 |Idx: 0 |FrmSetup:CheckReseauInDistant_Click"}},
        {"a raised error the table does not list", "127.0.0.2", "22310",
         []() -> int { RaiseError(10047, "Address family not supported"); }, false,
         {"FrmSetup:CheckReseauInDistant_Click"}},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        // Starts every case from a fresh state, so that log lines and boxes from the previous row
        // cannot satisfy this one. The handlers are then installed again.
        Remettre();
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        FauxSocket *faux = nullptr;
        // Installed before the box is ticked, so that the listener's socket is made here.
        // Ownership goes to the caller; faux merely looks on and proves that the maker was used.
        platform::udp::DefinirFabriqueSocket([&] {
            auto s = std::make_unique<FauxSocket>();
            // An empty function leaves the real bind in place, so one table covers both the
            // refusing layer and the real one.
            s->bind = c.bind;
            s->noms["poste-b"] = "127.0.0.2";
            faux = s.get();
            return s;
        });
        if (c.locale)
            EcouteLocale(0, c.adresse, c.port);
        else
            EcouteDistante(0, c.adresse, c.port);

        const Socket &s = c.locale ? options::SocketWrenchUDPInPosteSource(0) : options::SocketWrenchUDPInPosteCible(0);
        // A handle of -1 means that no socket is open, so a refused listener must not leave one
        // behind.
        EXPECT_EQ(s.Handle() != -1, c.lie);
        for (const std::string &l : c.lignes)
            EXPECT_THAT(log(), HasSubstr(l));
        if (!c.lie)
            EXPECT_THAT(log(), Not(HasSubstr("Binded to")));
        const auto &f = state::FrmSetup;
        const auto &actif = c.locale ? f.CheckReseauInLocal[0] : f.CheckReseauInDistant[0];
        const auto &ip = c.locale ? f.TexteUDPIPInLocal[0] : f.TexteUDPIPInDistant[0];
        const auto &port = c.locale ? f.TexteUDPPortInLocal[0] : f.TexteUDPPortInDistant[0];
        EXPECT_TRUE(actif.Ticked()); // the box stays as the person set it
        // The literal is cut in two because a hexadecimal escape takes in as many hex digits as
        // follow, and the "c" of "coute" would be read as one of them.
        EXPECT_EQ(actif.Caption, c.lie ? "Actif" : "Actif (n'\xE9" "coute pas)");
        // Enabled and Locked move in opposite directions. A bound listener freezes its address and
        // port, while one that failed leaves them open for correction without unticking first.
        EXPECT_EQ(ip.Enabled, !c.lie);
        EXPECT_EQ(port.Enabled, !c.lie);
        EXPECT_EQ(ip.Locked, c.lie);
        EXPECT_EQ(port.Locked, c.lie);
        EXPECT_EQ(ip.Text(), c.adresse); // the box keeps what was typed
        EXPECT_EQ(options::AdresseEmission(), c.lie && !c.locale ? "127.0.0.2" : "");
        const std::string &panne = (c.locale ? PannesDesEcoutes().Locales : PannesDesEcoutes().Distantes)[0];
        // The reason is empty exactly when the listener is bound, so a reason left over from an
        // earlier failure would show here.
        EXPECT_EQ(panne.empty(), c.lie) << panne;
        if (!c.panne.empty())
            EXPECT_EQ(panne, c.panne);
        ASSERT_NE(faux, nullptr); // the listener's socket came from the installed maker
    }
}

TEST_F(Ecoutes, APortBelow1024IsRefusedWithoutThePrivilege)
{
    // Tries the port first, as some accounts and systems allow it. The test is then skipped, since
    // no refusal could be seen.
    auto essai = platform::udp::CreerSocketSysteme();
    if (essai->Bind("127.0.0.2", 199) == 0)
        GTEST_SKIP() << "this process may bind ports below 1024";
    // Releases the trial socket, so that it cannot interfere with the listener's own attempt on
    // the same address.
    essai.reset();
    EcouteLocale(3, "127.0.0.2", "199");
    EXPECT_THAT(log(), HasSubstr("Err: UDP: SocketWrenchUDPIn.Bind: 10013: Permission denied |Address: 127.0.0.2:199 "
                                 "|Sub: FrmSetup:CheckReseauInLocal_Click"));
    EXPECT_EQ(options::SocketWrenchUDPInPosteSource(3).Handle(), -1);
}

TEST_F(Ecoutes, UntickingClosesTheSocketAndFreesTheBoxes)
{
    auto &f = state::FrmSetup;
    // A box value of 2 is neither ticked nor plain unticked, and it must stop the listener just as
    // 0 does.
    for (const int valeur : {0, 2}) {
        SCOPED_TRACE(valeur);
        EcouteLocale(1, "127.0.0.3", "0");
        ASSERT_NE(options::SocketWrenchUDPInPosteSource(1).Handle(), -1);
        // Emptied after the listener is up, so that the "Disconnected" line found below can only
        // come from the unticking.
        state::Frm_MainBis.ListeLogTemp.Clear();
        f.CheckReseauInLocal[1].SetValue(valeur);
        EXPECT_EQ(options::SocketWrenchUDPInPosteSource(1).Handle(), -1);
        EXPECT_THAT(log(), HasSubstr("UDP: SocketWrenchUDPIn.Disconnected"));
        EXPECT_TRUE(f.TexteUDPIPInLocal[1].Enabled);
        EXPECT_FALSE(f.TexteUDPPortInLocal[1].Locked);
        EXPECT_EQ(f.CheckReseauInLocal[1].Caption, "Actif");
        f.CheckReseauInLocal[1].SetValue(0);
    }
}

TEST_F(Ecoutes, AnErrorRaisedWhileUntickingNamesNoAddress)
{
    platform::udp::DefinirFabriqueSocket([] {
        auto s = std::make_unique<FauxSocket>();
        // Raises instead of returning a code, to go through the handler's error path rather than
        // its answer path.
        s->disconnect = []() -> int { RaiseError(10038, "Not a socket"); };
        return s;
    });
    // This listener was never started, so the value goes straight to the disconnecting branch.
    state::FrmSetup.CheckReseauInDistant[2].SetValue(2);
    // Nothing was going to be bound, so the address part is empty and the port 0, which gives ":0"
    // before the index.
    EXPECT_THAT(log(), HasSubstr("Err: NotSocket: :0 |Idx: 2 |FrmSetup:CheckReseauInDistant_Click"));
    // The fields are freed even though the disconnect raised, so the error does not leave the row
    // stuck.
    EXPECT_TRUE(state::FrmSetup.TexteUDPIPInDistant[2].Enabled);
}

TEST_F(Ecoutes, TheHostAddressBoxCopiesThisComputersAddressButDoesNotRebind)
{
    auto &f = state::FrmSetup;
    f.TexteComputerNameAdresse[1] = " 127.0.0.3 ";
    EcouteDistante(0, "127.0.0.2", "0");
    f.CheckReseauInAdresseIPDuPosteDistant[0].SetValue(1);
    EXPECT_EQ(f.TexteUDPIPInDistant[0].Text(), "127.0.0.3");
    EXPECT_EQ(options::SocketWrenchUDPInPosteCible(0).LocalAddress(), "127.0.0.2");
    f.TexteUDPIPInDistant[0].SetText("10.0.0.9");
    // Unticking neither copies again nor brings back the earlier address, so what was typed in
    // between stays.
    f.CheckReseauInAdresseIPDuPosteDistant[0].SetValue(0);
    EXPECT_EQ(f.TexteUDPIPInDistant[0].Text(), "10.0.0.9");

    // An address made of blanks is trimmed to nothing, so the copy leaves an empty box rather than
    // a blank name to resolve.
    f.TexteComputerNameAdresse[1] = "  ";
    f.CheckReseauInAdresseIPDuPosteLocal[2].SetValue(1);
    EXPECT_EQ(f.TexteUDPIPInLocal[2].Text(), "");
}

TEST_F(Ecoutes, TwoListenersExchangeAndEachReadNamesTheOther)
{
    EcouteDistante(0, "127.0.0.2", "0");
    EcouteDistante(1, "127.0.0.3", "0");
    // Both listeners asked for port 0, so the ports the system chose have to be read back before
    // anyone can send to them.
    const int32_t port0 = options::SocketWrenchUDPInPosteCible(0).LocalPort();
    const int32_t port1 = options::SocketWrenchUDPInPosteCible(1).LocalPort();
    // Each listener's address is declared as a peer, because a datagram from an address that is
    // not admitted would be dropped before reaching the list.
    Peer(0, "127.0.0.3", std::to_string(port1));
    Peer(1, "127.0.0.2", std::to_string(port0));

    // Send sockets leave from the first ticked remote listener's address.
    auto &versB = options::SocketWrenchUDPOutPosteSource(0);
    ASSERT_EQ(options::OuvrirSocketEmission(versB, "127.0.0.3", port1), 0);
    // Plays the other side with an explicit source address: the program's own send sockets would
    // leave from 127.0.0.2.
    auto versA = Emetteur("127.0.0.3", "127.0.0.2", port0);
    ASSERT_GT(versB.Write("ETL<Response:127.0.0.2:1><NoTandrel:0>"), 0);
    ASSERT_GT(versA->Write("JSL<NoTandrel:1><Computer:B>"), 0);
    ASSERT_TRUE(Attendre([&] { return distants.size() == 2; }));

    // The datagrams come through two separate sockets, so their order is not fixed. They are told
    // apart by listener index, not by position.
    for (const Lu &l : distants) {
        if (l.index == 1) {
            EXPECT_EQ(l.d.Texte, "ETL<Response:127.0.0.2:1><NoTandrel:0>");
            EXPECT_EQ(l.d.Adresse, "127.0.0.2");
            // The reported port is the send socket's own, not the port its side listens on. Being
            // admitted does not depend on the two being equal.
            EXPECT_EQ(l.d.Port, versB.LocalPort());
        } else {
            EXPECT_EQ(l.index, 0);
            EXPECT_EQ(l.d.Texte, "JSL<NoTandrel:1><Computer:B>");
            EXPECT_EQ(l.d.Adresse, "127.0.0.3");
            EXPECT_EQ(l.d.Port, versA->LocalPort());
        }
        // Lu is the number of bytes read, so it has to match the length of the text.
        EXPECT_EQ(l.d.Lu, static_cast<int32_t>(l.d.Texte.size()));
    }
}

TEST_F(Ecoutes, SendSocketsLeaveFromTheFirstBoundRemoteListener)
{
    auto recepteur = platform::udp::CreerSocketSysteme();
    ASSERT_EQ(recepteur->Bind("127.0.0.4", 0), 0);
    std::vector<std::string> de;
    recepteur->OnRead = [&] {
        std::string d;
        // The read comes first, as PeerAddress names the sender of the datagram last read.
        if (recepteur->Read(d, 100) > 0)
            de.push_back(recepteur->PeerAddress());
    };
    EXPECT_EQ(options::AdresseEmission(), "");
    // No remote listener bound (its port held elsewhere): a local one's address.
    EcouteLocale(1, "127.0.0.5", "0");
    EXPECT_EQ(options::AdresseEmission(), "127.0.0.5");
    EcouteDistante(0, "", "0");          // ticked without an address: not bound
    EcouteDistante(2, "127.0.0.3", "0"); // the first bound one
    EcouteDistante(3, "127.0.0.2", "0");
    // Listener 0 is ticked but not bound, so it is passed over, and listener 2 comes before 3. It
    // also takes precedence over the local listener that supplied the address until now.
    EXPECT_EQ(options::AdresseEmission(), "127.0.0.3");

    auto &s = options::SocketWrenchUDPOutPosteSource(5);
    ASSERT_EQ(options::OuvrirSocketEmission(s, "127.0.0.4", recepteur->LocalPort()), 0);
    ASSERT_GT(s.Write("x"), 0);
    ASSERT_TRUE(Attendre([&] { return de.size() == 1; }));
    // Checked at the receiving end, which proves that the address is really used for sending and
    // not just reported.
    EXPECT_EQ(de[0], "127.0.0.3");
}

TEST_F(Ecoutes, ADatagramFromASenderNotAdmittedChangesNothing)
{
    EcouteDistante(0, "127.0.0.2", "0");
    EcouteLocale(0, "127.0.0.2", "0");
    Peer(0, "127.0.0.3");
    const int32_t distant = options::SocketWrenchUDPInPosteCible(0).LocalPort();
    const int32_t local = options::SocketWrenchUDPInPosteSource(0).LocalPort();
    auto etranger = Emetteur("127.0.0.4", "127.0.0.2", distant);
    auto etrangerLocal = Emetteur("127.0.0.4", "127.0.0.2", local);

    ASSERT_GT(etranger->Write("ETL<Response:127.0.0.4:1><NoTandrel:0>"), 0);
    ASSERT_GT(etranger->Write("JSL<NoTandrel:0>"), 0);
    ASSERT_GT(etrangerLocal->Write("Traitement termin\xE9<CleGUID:x>"), 0);
    ASSERT_TRUE(Attendre([&] { return compter("Warning: UDP: Datagram from a sender not admitted dropped") >= 1; }));
    // The wait above ends at the first logged drop. The other datagrams get time to arrive here,
    // or the empty lists would prove nothing about them.
    LaisserPasser();
    EXPECT_TRUE(distants.empty());
    EXPECT_TRUE(locaux.empty());
    // One line a minute per sender, with the count dropped since the last one.
    EXPECT_EQ(compter("Warning: UDP: Datagram from a sender not admitted dropped: 127.0.0.4:"), 1);
    clock_.advance(60000);
    ASSERT_GT(etranger->Write("JSL<NoTandrel:0>"), 0);
    // The first datagram gave the first line, the next two were dropped silently, and this fourth
    // one opens a new minute: 2 + 1 makes 3. The count covers both of the sender's sockets, so it
    // goes by address, not by port or listener.
    ASSERT_TRUE(Attendre([&] { return compter("|Dropped: 3 |Sub: FrmSetup:SocketWrench") == 1; }));

    // Listed as an accepted source, it is heard.
    state::FrmSetup.TexteSourcesAcceptees.SetText("10.9.9.9; 127.0.0.4");
    ASSERT_GT(etranger->Write("JSL<NoTandrel:0>"), 0);
    ASSERT_TRUE(Attendre([&] { return distants.size() == 1; }));
    EXPECT_EQ(distants[0].d.Adresse, "127.0.0.4");
}

TEST_F(Ecoutes, WakeUpsAreHeardFromThisComputerButNothingElseIs)
{
    // No peer is declared, so whatever is heard here gets through because it is a wake-up from
    // this computer.
    EcouteLocale(0, "127.0.0.2", "0");
    const int32_t port = options::SocketWrenchUDPInPosteSource(0).LocalPort();
    auto voisin = Emetteur("127.0.0.1", "127.0.0.2", port); // a sibling program here
    // Ends with the wake-up text but begins with something else. Containing the words is not
    // enough, so this one must be dropped.
    ASSERT_GT(voisin->Write("Traitement termin\xE9<CleGUID:x> Check GLIMx65"), 0);
    ASSERT_GT(voisin->Write("Check GLIMx65"), 0);
    ASSERT_TRUE(Attendre([&] { return locaux.size() == 1; }));
    // Leaves time for a wrongly admitted second datagram to show up before the count is checked
    // again.
    LaisserPasser();
    ASSERT_EQ(locaux.size(), 1u);
    EXPECT_EQ(locaux[0].d.Texte, "Check GLIMx65");
    EXPECT_EQ(compter("dropped: 127.0.0.1:"), 1);
}
