/*
 * Runs the UDP listeners of the options form, in two groups, distant and local, that share one
 * procedure. Ticking an "Actif" box resolves and binds its socket, then sets the boxes and the
 * failure text from the outcome. A datagram that arrives goes through Lire, which checks its
 * sender and passes it to the group's reader. Sockets are created on first request and kept in
 * per-group arrays, which the sending side also consults to choose its local address.
 */
#include "options/Ecoutes.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/LinkTest.h"
#include "foundation/Blanks.h"
#include "foundation/Branchements.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"

#include <array>
#include <map>
#include <memory>

namespace options {

namespace {

using platform::udp::Socket;
using Sockets = std::array<std::unique_ptr<Socket>, state::FrmSetupState::NbEcoutes>;
using Cases = std::array<state::CheckBoxState, state::FrmSetupState::NbEcoutes>;
using Textes = std::array<state::TextBoxState, state::FrmSetupState::NbEcoutes>;

constexpr int32_t LongueurLue = 5120;

// Errors raised (not answered) by a step of an "Actif" box that get one line
// of their own instead of a report.
const std::map<int32_t, std::string> &ErreursSignalees()
{
    // Each text ends with ": " because the address and port are appended straight after it.
    // Numbers missing from the table go to RapportErreur instead.
    static const std::map<int32_t, std::string> table = {
        {7, "Err: OutOfMemory: "},           {380, "Err: InvalidPropertyValue: "},
        {383, "Err: SetNotSupported: "},     {394, "Err: GetNotSupported: "},
        {10004, "Err: OpCanceled: "},        {10014, "Err: InvalidArgument: "},
        {10035, "Err: WouldBlock: "},        {10037, "Err: AlreadyComplete: "},
        {10038, "Err: NotSocket: "},         {10040, "Err: MsgTooBig: "},
        {10043, "Err: PortNotSupported: "},  {10048, "Err: Address in use: "},
        {10049, "Err: Address not available: "}, {10050, "Err: NetworkSubsystemFailed: "},
        {10051, "Err: NetworkUnreachable: "}, {10052, "Err: NetReset: "},
        {10053, "Err: ConnectAborted: "},    {10054, "Err: ConnectionReset: "},
        {10055, "Err: NoBufferSpace: "},     {10056, "Err: AlreadyConnected: "},
        {10057, "Err: NotConnected: "},      {10058, "Err: SocketShutdown: "},
        {10060, "Err: Timedout: "},          {10061, "Err: ConnectionRefused: "},
        {10093, "Err: NotInitialized: "},    {11001, "Err: HostNotFound: "},
        {11002, "Err: HostNotFoundTryAgain: "}, {11003, "Err: NonRecoverableError: "},
        {11004, "Err: NoData: "},            {40006, "Err: BadState: "},
        {40014, "Err: InvalidArg: "},        {40017, "Err: Success: "},
        {40018, "Err: Unsupported: "},       {40020, "Err: InvalidOp: "},
        {40021, "Err: OutOfRange: "},        {40026, "Err: WrongProtocol: "},
    };
    return table;
}

// One reader serves all the listeners of a group and receives the Index to tell them apart. An
// empty reader is allowed: the datagram is still read, then dropped.
struct Lectures {
    LectureEcoute distantes;
    LectureEcoute locales;
};
Lectures &lectures()
{
    static Lectures l;
    return l;
}

Sockets &socketsDistants()
{
    // A slot stays null until SocketEcoute is asked for it, so code that only looks at the sockets
    // has to test the pointer first.
    static Sockets s;
    return s;
}
Sockets &socketsLocaux()
{
    static Sockets s;
    return s;
}

// A wake-up from a sibling program of this computer.
bool EstReveil(const std::string &texte)
{
    // The marker text may stand anywhere, but a message beginning with "Traitement" is not a
    // wake-up. Not finding that word gives npos, which differs from 0 and passes.
    return foundation::ChercheSansCasse(texte, "Check GLIMx65") != std::string::npos &&
           foundation::ChercheSansCasse(texte, "Traitement") != 0;
}

// Reads the datagram of a read event and hands it on when its sender is admitted.
void Lire(Socket &s, int Index, bool locale)
{
    const std::string sub = std::string("FrmSetup:") +
                            (locale ? "SocketWrenchUDPInPosteSource(" : "SocketWrenchUDPInPosteCible(") +
                            std::to_string(Index) + ")";
    ErrorGuard g(sub);
    g.run([&] {
        DatagrammeRecu d;
        d.Lu = s.Read(d.Texte, LongueurLue);
        const LectureEcoute &lecture = locale ? lectures().locales : lectures().distantes;
        // A failed read, with a negative count, skips the sender check since there is no sender to
        // judge. It still reaches the reader, which can tell it by d.Lu.
        if (d.Lu >= 0) {
            d.Adresse = s.PeerAddress();
            d.Port = s.PeerPort();
            if (d.Adresse.empty())
                return; // nothing waited after all
            // The wake-up exception holds for local listeners only, and needs both the text and an
            // address ReveilAdmis accepts. On a distant listener ExpediteurAdmis alone decides.
            const bool admis = codec::ExpediteurAdmis(d.Adresse) ||
                               (locale && EstReveil(d.Texte) && codec::ReveilAdmis(d.Adresse));
            if (!admis) {
                codec::SignalerExpediteurRefuse(d.Adresse, d.Port, sub);
                return;
            }
        }
        if (lecture)
            lecture(Index, d);
    });
}

Socket &SocketEcoute(Sockets &sockets, int Index, bool locale)
{
    // at() raises on an Index outside the array; a negative one becomes a huge size_t and is
    // caught the same way.
    std::unique_ptr<Socket> &s = sockets.at(static_cast<size_t>(Index));
    if (!s) {
        s = platform::udp::CreerSocket();
        Socket *brut = s.get();
        // The callback is held by the very socket it points to, so the raw pointer stays valid as
        // long as the callback exists.
        s->OnRead = [brut, Index, locale] { Lire(*brut, Index, locale); };
    }
    return *s;
}

// What differs between the two groups, so that ActifEcoute is written once. The references point
// into the shared form state, so changes made through them are changes to the form.
struct Groupe {
    Cases &actif;
    Textes &ip;
    Textes &port;
    std::array<std::string, 4> &panne;
    Socket &(*socket)(int);
    const char *procedure;
};

Groupe Distant()
{
    auto &f = state::FrmSetup;
    return {f.CheckReseauInDistant, f.TexteUDPIPInDistant, f.TexteUDPPortInDistant, PannesDesEcoutes().Distantes,
            &SocketWrenchUDPInPosteCible, "CheckReseauInDistant_Click"};
}

Groupe Local()
{
    auto &f = state::FrmSetup;
    return {f.CheckReseauInLocal, f.TexteUDPIPInLocal, f.TexteUDPPortInLocal, PannesDesEcoutes().Locales,
            &SocketWrenchUDPInPosteSource, "CheckReseauInLocal_Click"};
}

// The "Actif" box of a listener: binds its socket when ticked, closes it otherwise.
void ActifEcoute(const Groupe &gr, int Index)
{
    const std::string contexte = std::string("FrmSetup:") + gr.procedure;
    const std::string sub = " |Sub: " + contexte;
    const size_t i = static_cast<size_t>(Index);
    // Follows the attempt: the box's text, then the resolved address, or empty after a failed
    // resolution, which prevents the bind. Error lines from etape quote its value at the time of
    // the error.
    std::string adresse; // the address in use at that moment
    int32_t port = 0;
    // This default remains when a step raises an error or the address box is blank; the more
    // precise causes replace it below.
    std::string raison = "not bound"; // why it does not listen, when it does not

    // Runs one step. A raised error gets its line when the table lists its
    // number, a report otherwise; answers false and the procedure goes on.
    const auto etape = [&](int ligne, auto &&f) {
        ErrorGuard g(contexte, ErrorGuard::Mode::RecordOnly);
        if (g.step(ligne, f))
            return true;
        // For example, error 10048 on port 5000 of listener 1 gives "Err: Address in use: ", the
        // address, then ":5000 |Idx: 1 |" and the procedure's name.
        const auto it = ErreursSignalees().find(PbTErreur.Numero);
        if (it != ErreursSignalees().end())
            TraceLog(-1, -1, -1,
                     it->second + adresse + ":" + std::to_string(port) + " |Idx: " + std::to_string(Index) + " |" +
                         contexte);
        else
            RapportErreur(contexte);
        return false;
    };
    const auto ligneSocket = [](const std::string &debut, const Socket &s) {
        return debut + std::to_string(s.LastError()) + ": " + s.LastErrorString();
    };

    int valeur = 0;
    Socket *s = nullptr;
    // The only step whose failure ends the procedure: without a socket nothing below can work. Its
    // at(i) also rejects a bad Index before the unchecked [i] accesses further down.
    if (!etape(10, [&] {
            valeur = gr.actif.at(i).Value();
            s = &gr.socket(Index);
        }))
        return;

    if (valeur == 1) {
        std::string texte;
        etape(11, [&] {
            texte = gr.ip.at(i).Text();
            port = ValEntier32(gr.port.at(i).Text());
        });
        if (TrimBlanks(texte).empty()) {
            TraceLog(-1, -1, -1, "Err: UDP: Unable to Check CheckReseau due to IP source is empty");
        } else {
            adresse = texte;
            // Closing first lets a second click on a ticked box take up a changed address or port.
            etape(13, [&] {
                if (s->Disconnect() != 0)
                    TraceLog(-1, -1, -1, ligneSocket("Err: UDP: SocketWrenchUDPIn.Disconnect: ", *s));
                else
                    TraceLog(-1, -1, -1, "UDP: SocketWrenchUDPIn.Disconnected");
            });
            bool lier = false;
            // Only a closed socket (handle -1) is bound. If the close failed or Handle raised an
            // error, lier stays false and both resolution and bind are skipped.
            etape(14, [&] { lier = s->Handle() == -1; });
            // The first character decides: a digit means a numeric address, used as it is,
            // anything else a host name to resolve. adresse[0] exists because the blank case was
            // handled above.
            if (lier && !(adresse[0] >= '0' && adresse[0] <= '9')) {
                std::string resolue;
                int rc = -1;
                // A resolution that raised an error resolved nothing.
                etape(15, [&] { rc = s->Resolve(adresse, resolue); });
                if (rc == 0) {
                    TraceLog(-1, -1, -1,
                             "UDP: SocketWrenchUDPIn.Resolve: HostName changed to HostAddress: " + adresse + " to " +
                                 resolue);
                    adresse = resolue;
                } else {
                    // A raised error leaves rc at -1 and already has its line from etape, so the
                    // warning is kept for a positive code returned by Resolve.
                    if (rc > 0)
                        TraceLog(-1, -1, -1, ligneSocket("Warning: UDP: SocketWrenchUDPIn.Resolve: ", *s) + sub);
                    // Built before the clear, which would otherwise take the name out of the
                    // message.
                    raison = "host name " + adresse + " not resolved";
                    adresse.clear();
                }
            }
            // Tested after the resolution, so a host name that resolves to the loopback address is
            // refused too.
            if (lier && adresse == "127.0.0.1") {
                TraceLog(-1, -1, -1, "Warning: UDP: SocketWrenchUDPIn: Loopback address refused: " + adresse + ":" +
                                         std::to_string(port) + sub);
                lier = false;
                raison = "loopback address refused";
            }
            if (lier && !adresse.empty()) {
                int rc = -1;
                // A bind that raised an error is a failed bind: the boxes stay editable.
                const bool sansErreur = etape(17, [&] {
                    s->ReuseAddress = false;
                    rc = s->Bind(adresse, port, platform::udp::Socket::ProtocoleUDP);
                });
                // When the step raised an error, neither branch runs: etape has already logged it,
                // and raison keeps its default.
                if (sansErreur && rc != 0) {
                    raison = std::to_string(s->LastError()) + ": " + s->LastErrorString();
                    TraceLog(-1, -1, -1,
                             ligneSocket("Err: UDP: SocketWrenchUDPIn.Bind: ", *s) + " |Address: " + adresse + ":" +
                                 std::to_string(port) + sub);
                } else if (sansErreur) {
                    TraceLog(-1, -1, -1, "UDP: SocketWrenchUDPIn.Binded to: " + adresse + ":" + std::to_string(port));
                    // Only a successful bind freezes the address and port, so what the boxes show
                    // stays what the socket uses; unticking frees them.
                    gr.ip[i].Enabled = false;
                    gr.port[i].Enabled = false;
                }
            }
        }
    } else {
        etape(20, [&] {
            if (s->Disconnect() != 0)
                TraceLog(-1, -1, -1, ligneSocket("Err: UDP: SocketWrenchUDPIn(Index).Disconnect: ", *s));
            else
                TraceLog(-1, -1, -1, "UDP: SocketWrenchUDPIn.Disconnected");
        });
        // Outside the step on purpose: the boxes become editable again even when the close raises
        // an error.
        gr.ip[i].Enabled = true;
        gr.port[i].Enabled = true;
    }

    // The address box's Enabled serves for both, since the two are changed together above. The
    // notifications come after, so that a listener of onChanged sees the final state.
    gr.ip[i].Locked = !gr.ip[i].Enabled;
    gr.port[i].Locked = !gr.ip[i].Enabled;
    for (state::TextBoxState *t : {&gr.ip[i], &gr.port[i]})
        if (t->onChanged)
            t->onChanged();
    // The box keeps the person's tick, and says when it does not listen.
    state::CheckBoxState &actif = gr.actif[i];
    // Judged by the socket's real handle, not by the steps' results. An unticked box is never a
    // failure.
    const bool ecoute = valeur != 1 || (s && s->Handle() != -1);
    actif.Caption = ecoute ? "Actif" : "Actif (n'\xE9" "coute pas)";
    // The box's own text is used because adresse may have been cleared or resolved. An unresolved
    // "poste7" on port 5000 gives "poste7:5000: host name poste7 not resolved"; success clears the
    // earlier text.
    gr.panne[i] = ecoute ? std::string() : TrimBlanks(gr.ip[i].Text()) + ":" + std::to_string(port) + ": " + raison;
    if (actif.onChanged)
        actif.onChanged();
}

// The "Adresse IP du poste" box: copies this computer's address when ticked.
void AdresseDuPoste(const Cases &box, Textes &ip, int Index, const char *procedure)
{
    ErrorGuard g(std::string("FrmSetup:") + procedure);
    g.run([&] {
        const auto i = static_cast<size_t>(Index);
        const std::string adresse = TrimBlanks(state::FrmSetup.TexteComputerNameAdresse[1]);
        // Unticking leaves the copied address in place, and an unknown computer address never
        // erases what was typed.
        if (box.at(i).Value() == 1 && !adresse.empty())
            ip.at(i).SetText(adresse);
    });
}

} // namespace

Socket &SocketWrenchUDPInPosteCible(int Index) { return SocketEcoute(socketsDistants(), Index, false); }
Socket &SocketWrenchUDPInPosteSource(int Index) { return SocketEcoute(socketsLocaux(), Index, true); }

void CheckReseauInDistant_Click(int Index) { ActifEcoute(Distant(), Index); }
void CheckReseauInLocal_Click(int Index) { ActifEcoute(Local(), Index); }

void CheckReseauInAdresseIPDuPosteDistant_Click(int Index)
{
    auto &f = state::FrmSetup;
    AdresseDuPoste(f.CheckReseauInAdresseIPDuPosteDistant, f.TexteUDPIPInDistant, Index,
                   "CheckReseauInAdresseIPDuPosteDistant_Click");
}

void CheckReseauInAdresseIPDuPosteLocal_Click(int Index)
{
    auto &f = state::FrmSetup;
    AdresseDuPoste(f.CheckReseauInAdresseIPDuPosteLocal, f.TexteUDPIPInLocal, Index,
                   "CheckReseauInAdresseIPDuPosteLocal_Click");
}

// May be set before or after the sockets are bound: Lire looks the reader up at each datagram.
// Setting it again replaces the previous one.
void DefinirLectureEcoutesDistantes(LectureEcoute lecture) { lectures().distantes = std::move(lecture); }
void DefinirLectureEcoutesLocales(LectureEcoute lecture) { lectures().locales = std::move(lecture); }

std::vector<std::string> LecturesEcoutesVides()
{
    const Lectures &l = lectures();
    return EntreesVides("Ecoutes", {EntreeBranchement{"Distantes", static_cast<bool>(l.distantes)},
                                    EntreeBranchement{"Locales", static_cast<bool>(l.locales)}});
}

std::string AdresseEmission()
{
    const auto &f = state::FrmSetup;
    // Distant listeners come before local ones, each in Index order, and the first that is both
    // ticked and open gives the address. With distant 0 ticked but unbound and distant 2
    // listening, the answer is that of distant 2. Empty when none listens.
    for (const auto &[sockets, actif] : {std::pair{&socketsDistants(), &f.CheckReseauInDistant},
                                         std::pair{&socketsLocaux(), &f.CheckReseauInLocal}})
        for (size_t i = 0; i < sockets->size(); ++i)
            if ((*actif)[i].Value() == 1 && (*sockets)[i] && (*sockets)[i]->Handle() != -1)
                return (*sockets)[i]->LocalAddress();
    return {};
}

bool EcouteLiee()
{
    // Looks at the sockets alone, not at the boxes, and creates none.
    for (const Sockets *sockets : {&socketsDistants(), &socketsLocaux()})
        for (const auto &s : *sockets)
            if (s && s->Handle() != -1)
                return true;
    return false;
}

int OuvrirSocketEmission(Socket &socket, const std::string &hote, int32_t port)
{
    // Set before Connect, so that what is sent leaves from the address this computer listens on.
    socket.LocalAddressToBind = AdresseEmission();
    return socket.Connect(hote, port, Socket::ProtocoleUDP);
}

void OublierSocketsEcoute()
{
    // Destroys the sockets, so references obtained earlier from the two SocketWrenchUDPIn
    // functions are no longer valid; the next request creates new ones. The readers stay set. A
    // reader must not call this, as the socket whose OnRead is running would be destroyed under
    // it.
    for (Sockets *sockets : {&socketsDistants(), &socketsLocaux()})
        for (auto &s : *sockets)
            s.reset();
    PannesDesEcoutes() = {};
}

} // namespace options
