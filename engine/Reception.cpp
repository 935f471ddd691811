/*
 * Sorts each datagram by how its text begins and passes it on without doing the heavy work in the
 * handler. On the remote side, questions are answered at once, answers go to the link test, and
 * data is framed, sliced and queued with its sender. On the local side, finished-work messages
 * join the acknowledgement queue, and a wake-up raises a launch flag. Entries are queued before
 * their flag goes up, so a worker woken by the flag finds them. Lists that belong together are
 * paired by position alone and must grow and shrink together.
 */
#include "engine/Reception.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/LinkState.h"
#include "codec/LinkTest.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/TargetApply.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/LignesRepetees.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LocalTime.h"
#include "foundation/TexteCasse.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace engine {

namespace {

using foundation::ChercheSansCasse;
using foundation::Citation;
using foundation::EchappeControles;

constexpr int32_t TailleTrame = LongueurTranche * NbTranches;
// Positions in ListeReception: one monitor list for the local listeners, one for the remote ones.
constexpr int MoniteurLocal = 0;
constexpr int MoniteurDistant = 1;

// The match must sit at position 0; since letter case is ignored, "etl<" counts as "ETL<".
bool CommencePar(const std::string &texte, const std::string &mot) { return ChercheSansCasse(texte, mot) == 0; }
bool Contient(const std::string &texte, const std::string &mot)
{
    return ChercheSansCasse(texte, mot) != std::string::npos;
}

// Characters debut to debut + n - 1 (from 1) of the text, as far as it goes.
std::string Milieu(const std::string &texte, size_t debut, size_t n = std::string::npos)
{
    // The test keeps substr from throwing when the text is shorter than debut: Milieu("ABC", 5, 2)
    // gives an empty text.
    return debut - 1 < texte.size() ? texte.substr(debut - 1, n) : std::string();
}

// Every occurrence of what, letter case ignored, replaced by what par makes
// of it (the occurrence as it stands, in its own letter case).
template <class F>
std::string Remplacer(const std::string &texte, const std::string &what, F &&par)
{
    // The search runs over the source text and resumes after each occurrence, so what par returns
    // is never searched again. The searched text must not be empty, or debut would not move past a
    // match.
    std::string r;
    size_t debut = 0;
    for (size_t p = ChercheSansCasse(texte, what); p != std::string::npos; p = ChercheSansCasse(texte, what, debut)) {
        r += texte.substr(debut, p - debut) + par(texte.substr(p, what.size()));
        debut = p + what.size();
    }
    return r + texte.substr(debut);
}

// The end mark and its escape keep the letters they came with: "<%fIN%>"
// is escaped as "<%f%I%N%>" and comes back as "<%fIN%>".
std::string Echapper(const std::string &marque)
{
    // Takes exactly the 7 characters of an end mark and returns 9, with a "%" put in after the
    // third and fourth. The fourth character is then "%", so a search for the end mark no longer
    // matches there.
    return marque.substr(0, 3) + "%" + marque.substr(3, 1) + "%" + marque.substr(4);
}
std::string Restaurer(const std::string &echappee)
{
    // Undoes Echapper by leaving out the characters at positions 3 and 5 (from 0), which brings 9
    // characters back to 7.
    return echappee.substr(0, 3) + echappee.substr(4, 1) + echappee.substr(6);
}

// Link-test traffic is traced when the general switch and the switch for its own direction are
// both on.
bool TracerQuestions() { return PbBTracerVerificationsConnexions && PbBTracerQuestion; }
bool TracerReponses() { return PbBTracerVerificationsConnexions && PbBTracerReponse; }

// A link-test question: the answer goes back through answer socket n modulo 4.
void RepondreQuestion(const options::DatagrammeRecu &d)
{
    // The link number at the start of the "<NoTandrel:" value, 0 without one.
    const std::string lien = ExtraireBalise(d.Texte, "<NoTandrel:", "");
    int16_t n = 0;
    if (!LireEntier16(lien, n)) {
        TraceLogDatagrammeRejete("Err: UDP: Data arrival: Link-test question refused: Tag <NoTandrel: " +
                                     Citation(lien) + " out of range |From: " + d.Adresse,
                                 d.Adresse, "question");
        return;
    }
    const std::string reponse = ExtraireBalise(d.Texte, "<Response:", "");
    // The port is checked before the address is taken apart, so a port out of range is always
    // logged as a refusal, while an address that cannot be split is mentioned only when questions
    // are traced.
    if (PortDeReponseHorsLimites(reponse)) {
        TraceLogDatagrammeRejete("Err: UDP: Data arrival: Link-test question refused: Tag <Response: " +
                                     Citation(reponse) + " out of range |From: " + d.Adresse,
                                 d.Adresse, "question");
        return;
    }
    std::string hote;
    int32_t port = 0;
    if (!DecomposeAdressedDeReponse(reponse, hote, port)) {
        if (TracerQuestions())
            TraceLog(n, -1, -1, "UDP: Data arrival: Unable to find Response Address: " + EchappeControles(reponse));
        return;
    }
    // The leading "JSL<" is the prefix by which SocketWrenchUDPInPosteCible_OnRead sorts a
    // datagram as an answer, so the two must stay alike.
    const std::string answer = "JSL<NoTandrel:" + std::to_string(n) + "><Computer:" +
                               state::FrmSetup.TexteComputerNameAdresse[0] + "><IP:" +
                               state::FrmSetup.TexteComputerNameAdresse[1] + ">";
    bool abandon = false;
    // The mask gives a socket from 0 to 3 for negative numbers too: 6 gives 2 and -1 gives 3,
    // where a remainder would give -1.
    UDPVerifierConnexion(static_cast<int16_t>(n & 3), codec::HoteDeReponse(hote, d.Adresse), port, answer, abandon,
                         "Frm_MainBis:SocketWrenchUDPInPosteCible_OnRead");
    if (TracerQuestions())
        TraceLog(n, -1, -1, "UDP: Data arrival: Response: " + answer);
}

void LigneDonneesRecues(const std::string &texte)
{
    // The header is 47 characters wide (2 + 2 + 2 + 3 + 2 + 36) and the data starts at character
    // 48. A shorter text simply shows its last fields empty.
    TraceLog(-1, -1, -1,
             "UDP: Data arrival: Cible: Tab:" + Milieu(texte, 1, 2) + " |Sheet:" + Milieu(texte, 3, 2) +
                 " |Station:" + Milieu(texte, 5, 2) + " |NoFic:" + Milieu(texte, 7, 3) + " |OP:" + Milieu(texte, 10, 2) +
                 " |GUID:" + Milieu(texte, 12, 36) + " |Data:" + Milieu(texte, 48));
}

// A data datagram joins the reception queue of its listener, or is dropped
// when its frame would not hold it whole.
void StockerDonnees(int Index, const options::DatagrammeRecu &d)
{
    const std::string sub = " |From: " + d.Adresse + ":" + std::to_string(d.Port) +
                            " |Sub: Frm_MainBis:SocketWrenchUDPInPosteCible_OnRead";
    // Framing comes before any list is touched, so a text that is too long leaves no partial entry
    // behind.
    const std::optional<std::string> trame = Encadrer(d.Texte);
    if (!trame) {
        TraceLogDatagrammeRejete("Err: UDP: Data arrival: Text too long for one frame, dropped: " +
                                     std::to_string(d.Texte.size()) + " characters |Header: " +
                                     Citation(Milieu(d.Texte, 1, 47)) + sub,
                                 d.Adresse, "too long");
        return;
    }
    if (Contient(d.Texte, FinDeTrameEchappee))
        // Its row is taken, and written wrong: each one is named (a flood of
        // them, a hundred a minute).
        TraceLogDatagrammeNomme("Warning: UDP: Data arrival: The text holds " + FinDeTrameEchappee +
                                    ", which target apply reads as the end mark |Header: " +
                                    Citation(Milieu(d.Texte, 1, 47)) + sub,
                                d.Adresse, "end mark");
    FrmMainBis &f = Frm_MainBis();
    // Listener 1 fills lists 1, 5, 9, 13 and 17. All five get an entry even when the frame is
    // short, which keeps their positions equal: a frame of 2000 characters gives slices of 1024
    // and 976, then three empty ones. The min keeps the start within the text, as substr throws
    // beyond its end.
    for (int s = 0; s < NbTranches; ++s)
        f.ListeDataArrivalPosteCible[static_cast<size_t>(Index + 4 * s)].AddItem(
            trame->substr(std::min(trame->size(), static_cast<size_t>(s * LongueurTranche)), LongueurTranche));
    f.ListeExpediteursArrivee[static_cast<size_t>(Index)].AddItem(d.Adresse);
    // Only a message target apply will take restarts the quiet time, and a
    // trickle of them holds it back a few seconds at most.
    const int64_t maintenant = TickCountMilliSec();
    // 0 means that no deadline is set. The first datagram fixes it, and later ones leave it where
    // it is, so steady traffic cannot push it back.
    if (PcyTimer03AuPlusTard == 0)
        PcyTimer03AuPlusTard = maintenant + AttenteMaxCibleMs;
    // A datagram whose header is refused is still queued and still raises the flag below; it just
    // does not move the earliest start.
    if (RefusEntete(d.Texte).empty())
        PcyTimer03PasAvant = std::min(maintenant + SilenceAvantCibleMs, PcyTimer03AuPlusTard);
    if (!PbBLaunchTimer_03_Cible_DataArrival) {
        TraceLog(-1, -1, -1, "SocketWrenchUDPInPosteCible_OnRead: PbBLaunchTimer_03_Cible_DataArrival set to True");
        PbBLaunchTimer_03_Cible_DataArrival = true;
    }
}

// Guards the list positions computed from Index, which are used after a cast to an unsigned type.
bool IndexEcoute(int Index) { return Index >= 0 && Index < state::FrmSetupState::NbEcoutes; }

} // namespace

std::optional<std::string> Encadrer(const std::string &texte)
{
    // The end mark takes 7 of the 5120 characters, so a text without marks fits up to 5113; each
    // mark inside it costs 2 more once escaped.
    if (LongueurTrame(texte) > static_cast<size_t>(TailleTrame))
        return std::nullopt;
    return Remplacer(texte, FinDeTrame, Echapper) + FinDeTrame;
}

std::optional<std::string> Decadrer(const std::string &trame)
{
    // Marks inside the message were escaped by Encadrer, so the first one found is the real end,
    // and whatever follows it is dropped. A frame made of the end mark alone, as an empty text
    // gives, yields nothing.
    const size_t fin = ChercheSansCasse(trame, FinDeTrame);
    if (fin == std::string::npos || fin == 0)
        return std::nullopt;
    // The escaped marks are restored only after the cut; restoring them first would end the
    // message at a mark that belongs to its text.
    return Remplacer(trame.substr(0, fin), FinDeTrameEchappee, Restaurer);
}

void LigneMoniteur(int liste, const std::string &texte, bool ajouter)
{
    state::ListBoxState &l = state::FrmSetup.ListeReception.at(static_cast<size_t>(liste));
    // Lines are added at the top, so the last one is the oldest and removal goes from the end. The
    // trim comes before the test of ajouter, so it also happens for datagrams that are not shown.
    if (l.ListCount() > 500) {
        // Cut back to its newest 99 lines as one change: a bound view fills
        // itself again at each change of the list.
        const state::ListBoxState::Retenue uneFois(l);
        while (l.ListCount() >= 100)
            l.RemoveItem(l.ListCount() - 1);
    }
    if (!ajouter)
        return;
    const QDateTime maintenant = foundation::LocalNow();
    l.AddItem(Date2StringEx(maintenant, "yyyy-MM-dd") + " " + TimingMilliSec(maintenant) + ": " +
                  EchappeControles(texte),
              0);
}

void SocketWrenchUDPInPosteCible_OnRead(int Index, const options::DatagrammeRecu &d)
{
    ErrorGuard g("Frm_MainBis:SocketWrenchUDPInPosteCible_OnRead");
    // A failed read is the socket's error event; one that found nothing brings no datagram.
    if (d.Lu < 0)
        SocketWrench_OnError("SocketWrenchUDPInPosteCible_OnError", Index, "Read failed");
    // A negative count has been logged by now and stops here as well. The index is checked before
    // it can select a reception list.
    if (d.Lu <= 0 || !IndexEcoute(Index))
        return;
    // Donnees is the starting value: a text with none of the three known prefixes is taken as data
    // and queued.
    enum class Classe { Question, Reponse, Ecarte, Donnees };
    Classe c = Classe::Donnees;
    g.step(3, [&] {
        if (CommencePar(d.Texte, "ETL<"))
            c = Classe::Question;
        else if (CommencePar(d.Texte, "JSL<"))
            c = Classe::Reponse;
        else if (CommencePar(d.Texte, "RMCM<"))
            c = Classe::Ecarte;
    });
    // Data is always shown in the monitor, questions and answers only when their tracing is on,
    // and discarded datagrams never. Whether data also goes to the log is decided further down by
    // PbBTracerDonneesRecues.
    const bool tracer = c == Classe::Donnees || (c == Classe::Question   ? TracerQuestions()
                                                 : c == Classe::Reponse ? TracerReponses()
                                                                        : false);
    g.step(2, [&] { LigneMoniteur(MoniteurDistant, d.Texte, tracer); });
    if (c == Classe::Ecarte)
        return;
    g.step(5, [&] {
        if (c == Classe::Question && tracer)
            TraceLog(-1, -1, -1, "UDP: Data arrival (ETL): Cible: " + EchappeControles(d.Texte));
        else if (c == Classe::Reponse && tracer)
            TraceLog(-1, -1, -1, "UDP: Data arrival (JSL): Cible: " + EchappeControles(d.Texte));
        else if (c == Classe::Donnees && PbBTracerDonneesRecues)
            LigneDonneesRecues(EchappeControles(d.Texte));
    });
    g.step(6, [&] {
        switch (c) {
        case Classe::Question: RepondreQuestion(d); break;
        case Classe::Reponse: PrendreReponseTestLiaison(d.Texte, d.Adresse); break;
        case Classe::Donnees: StockerDonnees(Index, d); break;
        case Classe::Ecarte: break;
        }
    });
}

void SocketWrenchUDPInPosteSource_OnRead(int Index, const options::DatagrammeRecu &d)
{
    ErrorGuard g("Frm_MainBis:SocketWrenchUDPInPosteSource_OnRead");
    if (d.Lu < 0)
        SocketWrench_OnError("SocketWrenchUDPInPosteSource_OnError", Index, "Read failed");
    if (d.Lu <= 0 || !IndexEcoute(Index))
        return;
    // The wake-up text may stand anywhere in the datagram. Wake-ups are kept out of both the
    // monitor list and the log.
    const bool reveil = Contient(d.Texte, "Check GLIMx65");
    g.step(2, [&] { LigneMoniteur(MoniteurLocal, d.Texte, !reveil); });
    g.step(3, [&] {
        if (!reveil && PbBTracesSupplementaires)
            TraceLog(-1, -1, -1,
                     "UDP: Data arrival: Source: " + EchappeControles(d.Texte) +
                         " |Sub: Frm_MainBis:SocketWrenchUDPInPosteSource_OnRead");
    });
    g.step(4, [&] {
        // The accented letter is written as the single byte E9. The second literal is split
        // because a hexadecimal escape takes every hex digit that follows, and the "d" of "diaire"
        // would become part of it. These progress messages need no action, and the return keeps
        // them from the wake-up test.
        if (CommencePar(d.Texte, "Traitement commenc\xE9") || CommencePar(d.Texte, "Traitement interm\xE9" "diaire"))
            return;
        if (CommencePar(d.Texte, "Traitement termin\xE9")) {
            // Queued before the flag is raised, and queued even if the flag is already up, so
            // several acknowledgements can wait for one run.
            AjouterAcquittement(d.Texte, d.Adresse);
            if (!PbBLaunchTimer_04_Source_SupprimerTraitement) {
                if (PbBTracesSupplementaires)
                    TraceLog(-1, -1, -1,
                             "SocketWrenchUDPInPosteSource_OnRead: PbBLaunchTimer_04_Source_SupprimerTraitement set "
                             "to True |Chaine: " +
                                 EchappeControles(d.Texte));
                PbBLaunchTimer_04_Source_SupprimerTraitement = true;
            }
            return;
        }
        if (reveil && !PbBLaunchTimer_01_Source_TraiterGLIMx65) {
            if (PbBTracesSupplementaires)
                TraceLog(-1, -1, -1,
                         "SocketWrenchUDPInPosteSource_OnRead: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True");
            PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
        }
    });
}

void SocketWrenchUDPOutPosteSource_OnRead(int Index, int32_t lu)
{
    ErrorGuard g("Frm_MainBis:SocketWrenchUDPOutPosteSource_OnRead");
    g.run([&] {
        const auto i = static_cast<size_t>(Index);
        // A failed read marks the link unusable and clears its box. A read that brought bytes only
        // sets the box again and leaves Utilisable as it is; a count of 0 changes nothing.
        if (lu < 0) {
            EtatLiaisonDe(Index).Utilisable = FAUX;
            state::FrmSetup.CheckReseauOutConnected.at(i).SetValue(0);
        } else if (lu > 0) {
            state::FrmSetup.CheckReseauOutConnected.at(i).SetValue(1);
        }
    });
}

void SocketWrench_OnError(const std::string &gestionnaire, int Index, const std::string &description)
{
    ErrorGuard g("Frm_MainBis:" + gestionnaire);
    g.run([&] {
        TraceLog(-1, -1, -1,
                 "Err: UDP: " + gestionnaire + ": Index: " + std::to_string(Index) +
                     " |Description: " + EchappeControles(description));
    });
}

void AjouterAcquittement(const std::string &texte, const std::string &expediteur)
{
    FrmMainBis &f = Frm_MainBis();
    // The text and its sender share a position in two lists, so an entry must go into both.
    f.ListeSupprimerTraitementPosteSource.AddItem(texte);
    f.ListeExpediteursSupprimerTraitement.AddItem(expediteur);
}

bool AcquittementEnAttente() { return Frm_MainBis().ListeSupprimerTraitementPosteSource.ListCount() > 0; }

bool PrendreAcquittement(std::string &texte, std::string &expediteur)
{
    FrmMainBis &f = Frm_MainBis();
    // The text list alone decides whether an entry waits; when it is empty, both output arguments
    // keep their values.
    if (f.ListeSupprimerTraitementPosteSource.ListCount() == 0)
        return false;
    texte = f.ListeSupprimerTraitementPosteSource.List(0);
    f.ListeSupprimerTraitementPosteSource.RemoveFirst(1);
    // If the sender list has run short, the acknowledgement is still handed over, with an empty
    // sender.
    expediteur = f.ListeExpediteursSupprimerTraitement.ListCount() > 0 ? f.ListeExpediteursSupprimerTraitement.List(0)
                                                                      : std::string();
    f.ListeExpediteursSupprimerTraitement.RemoveFirst(1);
    return true;
}

} // namespace engine
