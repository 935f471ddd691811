/*
 * Sends text datagrams through four senders built on the same steps: resolve and connect the
 * socket, write, and, except for the test, read back what the peer returned. Each sender is a
 * Membre whose Sorte selects the trace wording, the waiting time and whether link state is marked.
 * The data sender adds a length check and growing pauses, the two answer senders share
 * EnvoiReponse, and the test sender repeats one text. Sockets come from the installed hooks, so
 * DefinirRaccordsEnvoi must run before anything can leave. Events run in the middle of a send, so
 * calls can nest; enCours keeps a nested data or answer send off a busy socket.
 */
#include "engine/DataSenders.h"

#include "codec/DataSender.h"
#include "codec/LinkState.h"
#include "options/Ecoutes.h"
#include "options/PeersEmission.h"
#include "platform/udp/UdpSocket.h"
#include "foundation/Blanks.h"
#include "foundation/Branchements.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LignesRepetees.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"

#include <array>
#include <vector>

int32_t engine::PbIInProcessUDPSend = 0;

namespace engine {
namespace {

const std::string kForm = "Frm_MainBis";
const std::string kFinTrame = "<%Fin%>";
// The mark grows from 7 to 9 characters when escaped, hence 2 more for each one found.
constexpr size_t kSurcoutEchappement = 2; // "<%Fin%>" becomes "<%F%i%n%>"
// Longest wait for a busy socket, in milliseconds: the data sender waits 5 seconds, the answer
// senders 1 second.
constexpr int64_t kAttenteOccupeDonnees = 5000;
constexpr int64_t kAttenteOccupeReponses = 1000;
constexpr int32_t kLectureRetour = 2048;
constexpr int32_t kPauseMax = 1000;
// PreparerPrise compares this with the address after resolution, so a host name that resolves to
// this computer is refused as well.
const std::string kAdresseRefusee = "127.0.0.1";

// Empty until DefinirRaccordsEnvoi fills it. Each entry is tested before it is called, so without
// hooks PreparerPrise gets no socket and answers -1.
RaccordsEnvoi raccords;

// One socket of a sender and what it keeps between calls.
struct EtatPrise {
    // Created by Prise at the first send that needs it, then kept until Reinitialiser replaces the
    // table.
    std::unique_ptr<PriseEnvoi> prise;
    // Raised for the whole length of a data or answer send, its event processing included;
    // AttendreLibre waits for it to fall.
    bool enCours = false;
    // Destination of the last successful write, not of the last connection. If the first write
    // after a connection to a new address fails, this still holds the old one, so the next send
    // closes the socket and connects again.
    std::string DerniereAdresseIP;
    int32_t DernierNoPort = 0;
    // Successful writes counted by PauseApresEnvoi, from 0 to 99; the 100th puts it back to 0.
    int32_t CompteurEnvois = 0;
};

enum class Sorte { Donnees, Reponse, Test };

// One member of the family: its names, its sockets and its rules.
struct Membre {
    Sorte sorte;
    // Also the key handed to NouvellePrise, which picks the socket by this text.
    std::string methode;       // "UDPSendDataPosteSourceVersPosteCible"
    std::string nomResolution; // "SocketWrenchUDPOut" in the resolution lines
    std::vector<EtatPrise> prises;

    // Only the data sender's index is a link number and so a trace column; the index of the other
    // senders just picks one of their sockets.
    int16_t colonne(int16_t index) const { return sorte == Sorte::Donnees ? index : int16_t(-1); }
    std::string sub(const std::string &SubAppelant) const
    {
        return sorte == Sorte::Test ? " |Sub: " + kForm + ":" + methode
                                    : " |Sub: " + SubAppelant + ">" + kForm + ":" + methode;
    }
    std::string suffixeIndex(int16_t index) const
    {
        return sorte == Sorte::Test ? std::string() : " |Index: " + std::to_string(index);
    }
    // The test sender writes every line; the others most under the option.
    bool detail() const { return sorte == Sorte::Test || PbBTracesSupplementaires; }
};

Membre donnees{Sorte::Donnees, "UDPSendDataPosteSourceVersPosteCible", "SocketWrenchUDPOut", {}};
Membre traitementTermine{Sorte::Reponse, "UDPTraitementTermine", "UDPTraitementTermine", {}};
Membre verifierConnexion{Sorte::Reponse, "UDPVerifierConnexion", "UDPVerifierConnexion", {}};
Membre test{Sorte::Test, "SendDataUDPSocketWrenchOutTest", "SocketWrenchUDPOutTest", {}};

// Replacing the vectors destroys every EtatPrise with the socket object it holds. A running send
// keeps references into these vectors, so this must run only while no send is under way.
void Reinitialiser()
{
    donnees.prises = std::vector<EtatPrise>(16); // every send peer of the options
    traitementTermine.prises = std::vector<EtatPrise>(4);
    verifierConnexion.prises = std::vector<EtatPrise>(4);
    test.prises = std::vector<EtatPrise>(1);
    PbIInProcessUDPSend = 0;
    PbBInModeSendDataVersPosteCible = false;
}

// Sizes the tables during static initialisation. It must stay below the four Membre objects:
// within one source file globals are built in the order of their definitions, and the tables would
// otherwise be overwritten by their empty initial value.
struct Initialisation {
    Initialisation() { Reinitialiser(); }
} initialisation;

void TraiterEvenements() { foundation::ProcessPendingEvents(); }

// The pause after a write: events run until ms have passed, the program
// quits or a stop is noted; it sleeps in the event loop meanwhile.
// Answers whether the pause took the events up to its end.
bool Pause(int32_t ms)
{
    // Only a wait that ran out of time counts as complete. For another ending the answer is false,
    // and the data sender then processes the events itself.
    return foundation::WaitWithEvents(ms, [] { return PbBQuitterApplication; }) == foundation::WaitEnd::TimedOut;
}

void MarquerLien(const Membre &m, int16_t index, bool utilisable)
{
    // Answer and test sends never change link state, even when they fail on the same computer as a
    // link.
    if (m.sorte == Sorte::Donnees && raccords.MarquerLien)
        raccords.MarquerLien(index, utilisable);
}

PriseEnvoi *Prise(const Membre &m, int16_t index, EtatPrise &e)
{
    // A missing hook or a hook that returns nothing leaves the pointer null, and the next send
    // asks again.
    if (!e.prise && raccords.NouvellePrise)
        e.prise = raccords.NouvellePrise(m.methode, index);
    return e.prise.get();
}

// A datagram to a send peer that cannot go: every link test of a peer that
// stays unreachable meets it again, said at a bounded rate; other sends'
// faults are said each time.
void Faute(const Membre &m, int16_t index, const std::string &texte)
{
    if (m.sorte == Sorte::Donnees)
        TraceLogRepetee(m.colonne(index), -1, -1, texte, SujetDuLien(index));
    else
        TraceLog(m.colonne(index), -1, -1, texte);
}

// The invalid-address path of the error trap.
void ErreurAdresse(const Membre &m, int16_t index, const std::string &adresse, int ligne, bool &Abandon)
{
    TraceLog(m.colonne(index), -1, -1,
             "Err: " + std::to_string(ErreurAdresseInvalide) + " (Invalid host address specified: " + adresse +
                 ") |Source: " + kForm + ":" + m.methode + ":" + std::to_string(ligne));
    // Raising Abandon here, before the data sender calls NonEnvoye, keeps that function from
    // writing a second line for the same failure.
    if (!Abandon) {
        TraceLog(m.colonne(index), -1, -1, "Err: " + m.methode + ": Abandon Set to True :B");
        Abandon = true;
    }
}

// Steps that take the address to an open socket. Answers the kept result
// (0: ready to write) and the address in use; a blank or refused address
// answers -1 without touching the socket.
int32_t PreparerPrise(Membre &m, int16_t index, EtatPrise &e, const std::string &AdresseIP, int32_t NoPort,
                      const std::string &SubAppelant, std::string &adresse, bool &Abandon)
{
    const int16_t col = m.colonne(index);
    adresse = AdresseIP;
    // Tested before Prise is called, so a blank address does not even create a socket. It also
    // guarantees that adresse[0] exists further down.
    if (foundation::EstVide(adresse))
        return -1;
    PriseEnvoi *p = Prise(m, index, e);
    if (p == nullptr)
        return -1;

    int32_t resultat = 0;
    // The first character alone decides: a text that starts with a digit is used as an address as
    // it stands, anything else goes through the resolver.
    if (!(adresse[0] >= '0' && adresse[0] <= '9')) {
        std::string resolue;
        resultat = p->Resoudre(adresse, resolue);
        if (resultat == 0) {
            if (m.detail())
                TraceLog(col, -1, -1,
                         "UDP: " + m.nomResolution + ".Resolve: HostName changed to HostAddress: " + adresse +
                             " to " + resolue);
            adresse = resolue;
        } else {
            if (m.sorte != Sorte::Donnees || PbBTracesSupplementaires)
                TraceLog(col, -1, -1,
                         "Warning: UDP: " + m.nomResolution + ".Resolve: " + std::to_string(p->DerniereErreur()) +
                             ": " + p->TexteDerniereErreur() + m.sub(SubAppelant));
            // The empty address triggers the -1 just below and tells the data sender that the
            // reason is "Unresolved address".
            adresse.clear();
        }
    }
    // The refused address is left in adresse on purpose for the caller, which tells it from an
    // unresolved one by that value. Both cases return before the link is marked, so link state
    // stays as it was.
    if (adresse.empty() || adresse == kAdresseRefusee)
        return -1;

    // An open socket is tied to one destination, so a change of address or port has to close it
    // first. With the same destination both this block and the opening below are skipped, and
    // resultat is still 0.
    if (p->EstOuverte() && (adresse != e.DerniereAdresseIP || NoPort != e.DernierNoPort)) {
        if (m.sorte != Sorte::Test && PbBTracesSupplementaires)
            TraceLog(col, -1, -1,
                     "UDP: " + m.nomResolution + " to Disconnected" + m.suffixeIndex(index) + " |Address: New: " +
                         adresse + " Prev: " + e.DerniereAdresseIP + " |Port: New: " + std::to_string(NoPort) +
                         " Prev: " + std::to_string(e.DernierNoPort));
        // If closing fails and the socket still reports open, the opening step is skipped and this
        // error is what the method returns. If it reports closed, the result of Ouvrir replaces
        // the error.
        resultat = p->Fermer();
        const std::string nomPrise = m.sorte == Sorte::Test ? m.nomResolution : m.methode;
        if (resultat == 0) {
            if (m.detail())
                TraceLog(col, -1, -1, "UDP: " + nomPrise + ".Disconnected" + m.suffixeIndex(index));
        } else {
            TraceLog(col, -1, -1,
                     "Warning: UDP: " + nomPrise + ".Disconnect: " + std::to_string(p->DerniereErreur()) + ": " +
                         p->TexteDerniereErreur() + m.suffixeIndex(index) + m.sub(SubAppelant));
        }
        // Events may start another send here; for a data or answer sender it finds enCours raised
        // and does not touch this half-prepared socket.
        TraiterEvenements();
    }

    if (!p->EstOuverte()) {
        // With no hook the local address is blank, which PriseEnvoi defines as no binding.
        const std::string locale = raccords.AdresseLocale ? raccords.AdresseLocale() : std::string();
        resultat = p->Ouvrir(locale, adresse, NoPort);
        const std::string nomPrise = m.sorte == Sorte::Test ? m.nomResolution : m.methode;
        if (resultat == 0) {
            // The link is marked usable when the socket connects, not at each later write on the
            // same connection.
            MarquerLien(m, index, true);
            if (m.detail())
                TraceLog(col, -1, -1,
                         "UDP: " + nomPrise + ".Connected to: " + adresse + ":" + std::to_string(NoPort) +
                             m.suffixeIndex(index));
        } else {
            MarquerLien(m, index, false);
            // An invalid address is the one connection error that raises Abandon in this method;
            // for the others the data sender does it through NonEnvoye, while the answer senders
            // leave it down.
            if (resultat == ErreurAdresseInvalide)
                ErreurAdresse(m, index, adresse, 100, Abandon);
            TraceLog(col, -1, -1,
                     "Warning: UDP: " + nomPrise + ".Connect: " + std::to_string(p->DerniereErreur()) + ": " +
                         p->TexteDerniereErreur() + m.suffixeIndex(index) + m.sub(SubAppelant));
        }
        TraiterEvenements();
    }
    // Catches the failed close that skipped the opening, and marks a failed connection again after
    // the events have run.
    if (resultat != 0)
        MarquerLien(m, index, false);
    return resultat;
}

// Reads back what waits on the socket after a write; a failed read (the
// peer's computer refused the datagram) marks the link lost and raises
// Abandon, with the socket's reason as a send that did not leave gives its own.
void LireRetour(const Membre &m, int16_t index, PriseEnvoi &p, const std::string &adresse, int32_t NoPort,
                const std::string &SubAppelant, bool &Abandon)
{
    // What is read is thrown away: the read matters for its result, since an error left by an
    // earlier datagram shows up here. The loop ends when nothing waits, at the first read that
    // brings bytes, or at a failure.
    while (p.DonneesEnAttente()) {
        std::string rebut;
        const int32_t n = p.Lire(rebut, kLectureRetour);
        if (n < 0) {
            MarquerLien(m, index, false);
            // The line is written only if Abandon was still down, but the flag is raised in both
            // cases.
            if (!Abandon)
                Faute(m, index,
                      "Err: " + m.methode + ": Abandon Set to True :A (" + std::to_string(p.DerniereErreur()) + ": " +
                          p.TexteDerniereErreur() + ") |To: " + adresse + ":" + std::to_string(NoPort) +
                          m.suffixeIndex(index) + m.sub(SubAppelant));
            Abandon = true;
            return;
        }
        if (n > 0)
            return;
    }
}

// The pause after the n-th successful write of a link: raised at the 10th,
// 20th, 50th and 100th, capped at 1000 ms; the caller's value keeps the
// raise, so a change's later sends pause at least as long.
int32_t PauseApresEnvoi(EtatPrise &e, int32_t &WaitingDuration)
{
    int32_t pause = WaitingDuration;
    ++e.CompteurEnvois;
    // The largest step is tested first because 100 is also a multiple of 50, 20 and 10. Starting
    // from a pause of 0, writes 1 to 9 do not pause, the 10th gives 50 ms, the 20th 100 ms, the
    // 50th 200 ms and the 100th 500 ms. std::max means a step never shortens a longer pause
    // already in force.
    if (e.CompteurEnvois % 100 == 0) {
        e.CompteurEnvois = 0;
        pause = std::max(pause, 500);
    } else if (e.CompteurEnvois % 50 == 0) {
        pause = std::max(pause, 200);
    } else if (e.CompteurEnvois % 20 == 0) {
        pause = std::max(pause, 100);
    } else if (e.CompteurEnvois % 10 == 0) {
        pause = std::max(pause, 50);
    }
    // Written back through the reference: if the 10th write raised 0 to 50, an 11th write with the
    // same variable pauses 50 as well. A caller's 3000 is brought down to 1000.
    WaitingDuration = std::min(pause, kPauseMax);
    return WaitingDuration;
}

// Waits while another call holds the socket; answers whether it is free.
bool AttendreLibre(const Membre &m, int16_t index, EtatPrise &e)
{
    if (!e.enCours)
        return true;
    const bool donneesEnvoi = m.sorte == Sorte::Donnees;
    if (donneesEnvoi) {
        // The data sender lowers this again once it has the socket.
        PbBInModeSendDataVersPosteCible = true;
        TraceLogEncadre(index, -1, -1, "UDP: " + m.methode + ": Already in Process: Waiting", "=");
    } else if (PbBTracesSupplementaires) {
        TraceLog(-1, -1, -1, "UDP: " + m.methode + ": Already in Process: Waiting");
    }
    const int64_t limite = donneesEnvoi ? kAttenteOccupeDonnees : kAttenteOccupeReponses;
    const foundation::WaitEnd fin = foundation::WaitWithEvents(limite, [&] { return !e.enCours; });
    if (donneesEnvoi && fin == foundation::WaitEnd::TimedOut)
        TraceLogEncadre(index, -1, -1,
                        "UDP: " + m.methode + ": Already in Process but waiting for more than 5000 ms: "
                                              "No more Waiting",
                        "=");
    else if (donneesEnvoi && fin == foundation::WaitEnd::Done)
        TraceLogEncadre(index, -1, -1, "UDP: " + m.methode + ": Not in Process: No more Waiting", "=");
    // The answer is read from the flag and not from the way the wait ended, so a wait cut short by
    // something other than the time limit still reports the true state.
    return !e.enCours;
}

// The data sender's line for a datagram that did not leave.
void NonEnvoye(int16_t index, const std::string &raison, const std::string &adresse, int32_t NoPort,
               const std::string &SubAppelant, bool &Abandon)
{
    // Abandon may already be up, for instance from ErreurAdresse; the failure then has its line
    // and only the flag is kept.
    if (!Abandon)
        Faute(donnees, index,
              "Err: " + donnees.methode + ": Abandon Set to True :C (" + raison + ") |To: " + adresse + ":" +
                  std::to_string(NoPort) + " |Index: " + std::to_string(index) + donnees.sub(SubAppelant));
    Abandon = true;
}

// The acknowledgement and link-test answer senders.
void EnvoiReponse(Membre &m, int16_t Index, const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                  bool &Abandon, const std::string &SubAppelant)
{
    // Cleared first, so it stays false for a bad index, a busy socket or a failed write; those
    // show only in the log. It can still rise through an invalid address or a failed read back.
    Abandon = false;
    // With tables of four sockets, indexes 0 to 3 pass. The test comes before the reference is
    // taken, which would otherwise point outside the vector.
    if (Index < 0 || Index >= static_cast<int16_t>(m.prises.size())) {
        TraceLogEncadre(-1, -1, -1, "Err: " + m.methode + ": Index out of bounds: " + std::to_string(Index), "=");
        return;
    }
    EtatPrise &e = m.prises[static_cast<size_t>(Index)];
    if (PbBTracesSupplementaires)
        TraceLog(-1, -1, -1, "UDP: " + m.methode + ": Start: " + Message + " |Sub: " + SubAppelant);
    // An answer that finds its socket still busy after the wait is dropped, not queued, and its
    // text is kept in the log line.
    if (!AttendreLibre(m, Index, e)) {
        TraceLog(-1, -1, -1,
                 "Err: UDP: " + m.methode + ": Escape: Already In Process |No sent: " + Message + " |To: " +
                     AdresseIP + ":" + std::to_string(NoPort) + m.sub(SubAppelant));
        return;
    }
    // Raised only after AttendreLibre said yes. The returns below leave the lambda and not the
    // function, so the flag is still lowered after the guarded block.
    e.enCours = true;
    ErrorGuard g(SubAppelant, kForm + ":" + m.methode);
    g.run([&] {
        std::string adresse;
        // A blank or refused address ends the answer here with no warning of its own; connection
        // errors were logged by PreparerPrise.
        if (PreparerPrise(m, Index, e, AdresseIP, NoPort, SubAppelant, adresse, Abandon) != 0)
            return;
        PriseEnvoi &p = *e.prise;
        // A text over 5120 characters is cut and sent, whereas the data sender refuses it. The end
        // marks are not counted here.
        const std::string texte = TrimBlanks(Message).substr(0, LongueurMaxTrame);
        if (p.Ecrire(texte) < 0) {
            TraceLog(-1, -1, -1,
                     "Warning: UDP: " + m.methode + ".Write: " + std::to_string(p.DerniereErreur()) + ": " +
                         p.TexteDerniereErreur() + m.suffixeIndex(Index));
            return;
        }
        if (PbBTracesSupplementaires)
            TraceLog(-1, -1, -1,
                     "UDP: " + m.methode + ".Write: Data Sent to: " + adresse + ":" + std::to_string(NoPort) +
                         " |Data: " + Message + m.suffixeIndex(Index) + " |Sub: " + SubAppelant);
        LireRetour(m, Index, p, adresse, NoPort, SubAppelant, Abandon);
        // Recorded even when LireRetour raised Abandon, because the write itself went through; the
        // next send to this destination keeps the connection.
        e.DerniereAdresseIP = adresse;
        e.DernierNoPort = NoPort;
        TraiterEvenements();
    });
    e.enCours = false;
    if (PbBTracesSupplementaires)
        TraceLog(-1, -1, -1, "UDP: " + m.methode + ": End: " + Message + " |Sub: " + SubAppelant);
}

} // namespace

namespace {

// A send socket of the UDP layer: the sender's own, or one the options hold.
class PriseUDP : public PriseEnvoi {
public:
    // s_ takes its value from propre_, which works because propre_ is declared first and members
    // are built in declaration order.
    PriseUDP() : propre_(platform::udp::CreerSocket()), s_(propre_.get()) {}
    // Borrows a socket: propre_ stays empty, so destroying this object does not destroy the
    // socket, and the socket must outlive it.
    explicit PriseUDP(platform::udp::Socket &s) : s_(&s) {}
    int32_t Resoudre(const std::string &hote, std::string &adresse) override { return s_->Resolve(hote, adresse); }
    bool EstOuverte() const override { return s_->Handle() != -1; }
    int32_t Ouvrir(const std::string &locale, const std::string &hote, int32_t port) override
    {
        // Set before Connect, so that the local address is in place when the connection is made.
        s_->LocalAddressToBind = locale;
        return s_->Connect(hote, port);
    }
    int32_t Fermer() override { return s_->Disconnect(); }
    int32_t Ecrire(const std::string &texte) override { return s_->Write(texte); }
    bool DonneesEnAttente() override { return s_->IsDataWaiting(); }
    int32_t Lire(std::string &texte, int32_t max) override { return s_->Read(texte, max); }
    int32_t DerniereErreur() const override { return s_->LastError(); }
    std::string TexteDerniereErreur() const override { return s_->LastErrorString(); }

private:
    std::unique_ptr<platform::udp::Socket> propre_;
    platform::udp::Socket *s_;
};

} // namespace

RaccordsEnvoi RaccordsEnvoiSysteme()
{
    return {[](const std::string &methode, int16_t index) -> std::unique_ptr<PriseEnvoi> {
                // Compared with the data sender's own string, the one Prise passes in, so the two
                // cannot drift apart. Every other sender gets a socket it owns.
                if (methode == donnees.methode)
                    return std::make_unique<PriseUDP>(options::SocketWrenchUDPOutPosteSource(index));
                return std::make_unique<PriseUDP>();
            },
            &options::AdresseEmission,
            [](int16_t n, bool utilisable) {
                EtatLiaisonDe(n).Utilisable = utilisable ? VRAI : FAUX;
                // Only a measured answer ticks "Connecté"; a socket that fails clears it.
                if (!utilisable)
                    state::FrmSetup.CheckReseauOutConnected.at(static_cast<size_t>(n)).SetValue(0);
            }};
}

void DefinirRaccordsEnvoi(RaccordsEnvoi r)
{
    // The hooks are replaced before the reset, which drops the sockets the former hooks supplied;
    // the next send of each sender then asks the new NouvellePrise.
    raccords = std::move(r);
    Reinitialiser();
}

std::vector<std::string> RaccordsEnvoiVides()
{
    static_assert(ToutesListees<RaccordsEnvoi>(3), "a new entry is listed here");
    return EntreesVides("RaccordsEnvoi", {TANDREL_ENTREE(raccords, NouvellePrise), TANDREL_ENTREE(raccords, AdresseLocale),
                                          TANDREL_ENTREE(raccords, MarquerLien)});
}

void InstallerEnvoiDonnees() { codec::DefinirEnvoiDonnees(&UDPSendDataPosteSourceVersPosteCible); }

size_t LongueurTrame(const std::string &texte)
{
    // For a text of 9 characters made of "ab" and one end mark, this starts at 9 + 7 = 16 and the
    // loop adds 2, giving 18: 11 characters once escaped, plus the closing mark. The search
    // resumes after the whole mark, so each one counts once.
    size_t n = texte.size() + kFinTrame.size();
    for (size_t pos = foundation::ChercheSansCasse(texte, kFinTrame); pos != std::string::npos;
         pos = foundation::ChercheSansCasse(texte, kFinTrame, pos + kFinTrame.size()))
        n += kSurcoutEchappement;
    return n;
}

void UDPSendDataPosteSourceVersPosteCible(int16_t Index, const std::string &AdresseIP, int32_t NoPort,
                                          const std::string &Message, bool &Abandon,
                                          const std::string &SubAppelant, int32_t &WaitingDuration)
{
    Membre &m = donnees;
    // Each branch below reaches the matching decrement on the last line, since the early returns
    // leave only the lambda. A return added outside it would leave the count too high and the
    // scheduler waiting.
    ++PbIInProcessUDPSend;
    Abandon = false;
    if (PbBTracerVerificationsConnexions)
        TraceLog(Index, -1, -1, "UDP: " + m.methode + ": Start: " + Message + " |Sub: " + SubAppelant);

    // Tested before the index and the socket, so once a stop is noted no new wait or connection
    // begins.
    if (foundation::StopNoted()) {
        Abandon = true; // the program stops: the change goes again after the restart
    } else if (Index < 0 || Index >= static_cast<int16_t>(m.prises.size())) {
        TraceLogEncadre(Index, -1, -1, "Err: " + m.methode + ": NoTandrel out of bounds: " + std::to_string(Index),
                        "=");
        Abandon = true;
    } else if (EtatPrise &e = m.prises[static_cast<size_t>(Index)]; !AttendreLibre(m, Index, e)) {
        // The message was not sent, so the caller must see Abandon; enCours is left alone because
        // it belongs to the call that holds the socket.
        Abandon = true;
        TraceLogEncadre(Index, -1, -1,
                        "Err: UDP: " + m.methode + ": Escape: Already In Process |No sent: " + Message + " |To: " +
                            AdresseIP + ":" + std::to_string(NoPort) + m.sub(SubAppelant),
                        "=");
    } else {
        // The reference e, declared in the condition above, is still in scope in this branch.
        PbBInModeSendDataVersPosteCible = false;
        e.enCours = true;
        ErrorGuard g(SubAppelant, kForm + ":" + m.methode);
        g.run([&] {
            const std::string texte = TrimBlanks(Message);
            // Too long a text is refused whole, as a cut change would reach the peer incomplete.
            // Without end marks in it, 5113 characters pass (5113 + 7 = 5120) and 5114 do not.
            if (LongueurTrame(texte) > LongueurMaxTrame) {
                NonEnvoye(Index, "Text too long: " + std::to_string(texte.size()), AdresseIP, NoPort, SubAppelant,
                          Abandon);
                return;
            }
            std::string adresse;
            const int32_t resultat = PreparerPrise(m, Index, e, AdresseIP, NoPort, SubAppelant, adresse, Abandon);
            if (resultat != 0) {
                std::string raison = "Socket not open";
                // The order matters: a blank input also leaves adresse blank, so it is tested
                // first to avoid being called unresolved. What remains, "Socket not open", covers
                // a missing socket and a failed close or connection.
                if (foundation::EstVide(AdresseIP))
                    raison = "Blank address";
                else if (adresse.empty())
                    raison = "Unresolved address";
                else if (adresse == kAdresseRefusee)
                    raison = "Refused address";
                NonEnvoye(Index, raison, AdresseIP, NoPort, SubAppelant, Abandon);
                return;
            }
            PriseEnvoi &p = *e.prise;
            if (p.Ecrire(texte) < 0) {
                // DerniereAdresseIP and DernierNoPort are not updated on this path, nor is the
                // write counted for the pauses.
                MarquerLien(m, Index, false);
                if (PbBTracerVerificationsConnexions)
                    TraceLog(Index, -1, -1,
                             "Warning: UDP: " + m.methode + ".Write: " + std::to_string(p.DerniereErreur()) + ": " +
                                 p.TexteDerniereErreur() + m.suffixeIndex(Index));
                NonEnvoye(Index, "Write failed", adresse, NoPort, SubAppelant, Abandon);
                TraiterEvenements();
                return;
            }
            if (PbBTracesSupplementaires)
                TraceLog(Index, -1, -1,
                         "UDP: " + m.methode + ".Write: Data Sent to: " + adresse + ":" + std::to_string(NoPort) +
                             " |Data: " + Message + m.suffixeIndex(Index) + " |Sub: " + SubAppelant);
            // A result of 0 means that the message begins with that text; such messages skip the
            // short "Data Sent" line below.
            const bool question = foundation::ChercheSansCasse(Message, "ETL<") == 0 ||
                                  foundation::ChercheSansCasse(Message, "JSL<") == 0;
            if (!question && PbBTracerVerificationsConnexions)
                TraceLog(Index, -1, -1, "UDP: Data Sent : " + Message);
            // Abandon can rise here although the write succeeded; the destination is still
            // recorded and the pause still taken.
            LireRetour(m, Index, p, adresse, NoPort, SubAppelant, Abandon);
            e.DerniereAdresseIP = adresse;
            e.DernierNoPort = NoPort;
            // A pause that ran to its end has just taken the events.
            const int32_t pause = PauseApresEnvoi(e, WaitingDuration);
            // With a pause of 0 the first test is enough and the events are processed directly, so
            // each successful send gives them a turn.
            if (pause <= 0 || !Pause(pause))
                TraiterEvenements();
        });
        if (PbBTracesSupplementaires)
            TraceLog(Index, -1, -1, m.methode + ": End");
        // Lowered only after the pause, so a send started by an event during the pause finds the
        // socket busy and the spacing between datagrams holds.
        e.enCours = false;
    }
    if (PbBTracesSupplementaires)
        TraceLog(Index, -1, -1, "UDP: " + m.methode + ": End: " + Message + " |Sub: " + SubAppelant);
    --PbIInProcessUDPSend;
}

void UDPTraitementTermine(int16_t Index, const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                          bool &Abandon, const std::string &SubAppelant)
{
    EnvoiReponse(traitementTermine, Index, AdresseIP, NoPort, Message, Abandon, SubAppelant);
}

void UDPVerifierConnexion(int16_t Index, const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                          bool &Abandon, const std::string &SubAppelant)
{
    EnvoiReponse(verifierConnexion, Index, AdresseIP, NoPort, Message, Abandon, SubAppelant);
}

void SendDataUDPSocketWrenchOutTest(const std::string &AdresseIP, int32_t NoPort, const std::string &Message,
                                    int16_t NbSend, int32_t &WaitingDuration, bool & /*Inutilise*/)
{
    Membre &m = test;
    // There is one socket and no enCours test, unlike the other senders.
    EtatPrise &e = m.prises[0];
    ErrorGuard g(kForm + ":" + m.methode);
    g.run([&] {
        // Local to this call: the caller is not told of a failure, which appears only in the log.
        bool abandon = false;
        std::string adresse;
        if (PreparerPrise(m, 0, e, AdresseIP, NoPort, "", adresse, abandon) != 0)
            return;
        PriseEnvoi &p = *e.prise;
        const std::string texte = TrimBlanks(Message).substr(0, LongueurMaxTrame);
        const std::string total = "/" + std::to_string(NbSend);
        // One connection serves all the writes. A failed write is logged with its number, such as
        // 2/3, and the loop goes on without pausing; with NbSend at 0 or below the socket is
        // prepared but nothing is written.
        for (int16_t n = 1; n <= NbSend; ++n) {
            if (p.Ecrire(texte) < 0) {
                TraceLog(-1, -1, -1,
                         "Warning: UDP: " + m.nomResolution + ".Write: " + std::to_string(p.DerniereErreur()) +
                             ": " + p.TexteDerniereErreur() + " |NoSend: " + std::to_string(n) + total);
                continue;
            }
            TraceLog(-1, -1, -1,
                     "UDP: " + m.nomResolution + ".Write: Data Sent to: " + adresse + ":" + std::to_string(NoPort) +
                         " |Data: " + Message + " |NoSend: " + std::to_string(n) + total);
            e.DerniereAdresseIP = adresse;
            e.DernierNoPort = NoPort;
            if (WaitingDuration > 0)
                Pause(WaitingDuration);
        }
    });
    // Outside the guarded block, so events are also processed when the preparation failed.
    TraiterEvenements();
}

} // namespace engine
