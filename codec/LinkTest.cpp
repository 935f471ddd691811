#include "codec/LinkTest.h"

#include "codec/DataSender.h"
#include "codec/ExpediteursAdmis.h"
#include "foundation/Blanks.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LignesRepetees.h"
#include "foundation/WaitWithEvents.h"

#include <algorithm>
#include <cmath>

std::array<EtatLiaison, NbEtatsLiaison> EtatLiaisons{};

EtatLiaison &EtatLiaisonDe(int n)
{
    if (n < 0 || n >= NbEtatsLiaison)
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
    return EtatLiaisons[static_cast<size_t>(n)];
}

namespace {

constexpr uint32_t CouleurConnecte = 1765946;   // RGB(58, 242, 26)
constexpr uint32_t CouleurDeconnecte = 1716210; // RGB(242, 47, 26)

using Cases = std::array<state::CheckBoxState, state::FrmSetupState::NbEcoutes>;
using Textes = std::array<state::TextBoxState, state::FrmSetupState::NbEcoutes>;
using Pannes = std::array<std::string, 4>;
static_assert(state::FrmSetupState::NbEcoutes == 4);

// "address:port" of the first ticked listener of a group that has an address
// and listens: an answer sent where nothing listens is lost.
bool PremiereEcoute(const Cases &actif, const Textes &ip, const Textes &port, const Pannes &panne,
                    std::string &Adresse)
{
    for (size_t i = 0; i < actif.size(); ++i) {
        if (actif[i].Value() == 1 && !TrimBlanks(ip[i].Text()).empty() && panne[i].empty()) {
            Adresse = TrimBlanks(ip[i].Text()) + ":" + TrimBlanks(port[i].Text());
            return true;
        }
    }
    return false;
}

// Why the first ticked remote listener with an address does not listen; ""
// when none is ticked with an address.
std::string PanneEcouteDistante()
{
    const auto &f = state::FrmSetup;
    for (size_t i = 0; i < f.CheckReseauInDistant.size(); ++i)
        if (f.CheckReseauInDistant[i].Value() == 1 && !TrimBlanks(f.TexteUDPIPInDistant[i].Text()).empty())
            return PannesDesEcoutes().Distantes.at(i);
    return {};
}

std::string Libelle(int n) { return state::FrmSetup.TexteUDPLibOut.at(static_cast<size_t>(n)).Text(); }

} // namespace

PannesEcoutes &PannesDesEcoutes()
{
    static PannesEcoutes p;
    return p;
}

bool DetermineAdresseDeReponsePosteCible(std::string &Adresse)
{
    ErrorGuard g("Lib_Tandrel:DetermineAdresseDeReponsePosteCible");
    const auto &f = state::FrmSetup;
    return g.run(
        [&] {
            return PremiereEcoute(f.CheckReseauInDistant, f.TexteUDPIPInDistant, f.TexteUDPPortInDistant,
                                  PannesDesEcoutes().Distantes, Adresse);
        },
        false);
}

bool DetermineAdresseDeReponsePosteSource(std::string &Adresse)
{
    ErrorGuard g("Lib_Tandrel:DetermineAdresseDeReponsePosteSource");
    const auto &f = state::FrmSetup;
    return g.run(
        [&] {
            return PremiereEcoute(f.CheckReseauInLocal, f.TexteUDPIPInLocal, f.TexteUDPPortInLocal,
                                  PannesDesEcoutes().Locales, Adresse);
        },
        false);
}

bool DecomposeAdressedDeReponse(const std::string &Adresse, std::string &AdresseIP, int32_t &NoPort)
{
    ErrorGuard g("Lib_Tandrel:DecomposeAdressedDeReponse");
    if (TrimBlanks(Adresse).empty())
        return false;
    const size_t deuxPoints = Adresse.find(':');
    if (deuxPoints == std::string::npos || deuxPoints == 0)
        return false;
    AdresseIP = Adresse.substr(0, deuxPoints);
    g.step(30, [&] { NoPort = ValEntier32(Adresse.substr(deuxPoints + 1)); });
    return true;
}

bool PortDeReponseHorsLimites(const std::string &Adresse)
{
    const size_t deuxPoints = Adresse.find(':');
    int32_t port = 0;
    return deuxPoints != std::string::npos && deuxPoints != 0 && !LireEntier32(Adresse.substr(deuxPoints + 1), port);
}

void TesterLaConnexion(int16_t NoTandrel, const std::string &SubAppelant)
{
    const std::string contexte = SubAppelant + ">Lib_Tandrel:TesterLaConnexion";
    ErrorGuard g(SubAppelant, "Lib_Tandrel:TesterLaConnexion");
    auto &f = state::FrmSetup;
    const size_t i = static_cast<size_t>(static_cast<uint16_t>(NoTandrel)); // a negative index misses every table
    const std::string no = std::to_string(NoTandrel);
    const auto trace = [&](const std::string &texte) { TraceLog(NoTandrel, -1, -1, texte); };
    // What every test of a link that stays faulty says again.
    const auto faute = [&](const std::string &texte) {
        TraceLogRepetee(NoTandrel, -1, -1, texte, SujetDuLien(NoTandrel));
    };

    if (foundation::StopNoted())
        return;
    if (PbBInModeSendDataVersPosteCible) {
        TraceLog(-1, -1, -1, "TesterLaConnexion: PbBInModeSendDataVersPosteCible = True : No Check");
        return;
    }

    // Steps 2 to 12; a failed step goes on with the status label.
    g.run([&] {
        g.at(2);
        const int actif = f.CheckReseauOut.at(i).Value();
        if (actif == 0)
            faute("Err: TesterLaConnexion: CheckReseauOut not Checked |NoTandrel: " + no);
        if (actif != 1)
            return;

        g.at(3);
        const std::string adresse = TrimBlanks(f.TexteUDPIPOut.at(i).Text());
        // A port typed beyond the int range is no error to report (and mail)
        // at every test: nothing is sent, as to a peer not reached.
        int32_t port = 0;
        if (!LireEntier32(f.TexteUDPPortOut.at(i).Text(), port)) {
            faute("Err: TesterLaConnexion: Port beyond the int range: " +
                  foundation::EchappeControles(f.TexteUDPPortOut.at(i).Text()) + " |NoTandrel: " + no);
            return;
        }

        g.at(4);
        std::string reponse;
        if (!DetermineAdresseDeReponsePosteCible(reponse)) {
            // This computer cannot hear the answer: that says nothing of the
            // peer. Its changes go, and their acknowledgements, which come
            // to a local listener, tell whether they arrived.
            EtatLiaison &etat = EtatLiaisonDe(NoTandrel);
            if (const std::string panne = PanneEcouteDistante(); !panne.empty()) {
                if (etat.EcoutePanneDite != panne)
                    trace("Err: TesterLaConnexion: This computer's remote listener does not listen (" + panne +
                          "): no answer can come, the link is not tested and its changes go |NoTandrel: " + no);
                etat.EcoutePanneDite = panne;
                f.CheckReseauOutConnected.at(i).SetValue(1);
                return;
            }
            faute("Err: TesterLaConnexion: Unable to find a ResponseAddress |NoTandrel: " + no);
            return;
        }
        EtatLiaisonDe(NoTandrel).EcoutePanneDite.clear();

        g.at(5);
        if (PbBTracerVerificationsConnexions && PbBTracerQuestion)
            trace("UDP: TesterLaConnexion: Msg: ETL |NoTandrel:" + no + " |Sub: " + SubAppelant);

        g.at(6);
        const std::string message = "ETL<Response:" + reponse + "><NoTandrel:" + no + ">";

        g.at(7);
        EtatLiaison &etat = EtatLiaisonDe(NoTandrel);
        etat.EcheanceReponse = TickCountMilliSec() + TempoVerificationConnexionMs;
        etat.ReponseRecue = FAUX;
        etat.QuestionEnAttente = VRAI;

        g.at(8);
        bool abandon = false;
        int32_t attente = -1;
        codec::UDPSendDataPosteSourceVersPosteCible(NoTandrel, adresse, port, message, abandon, contexte + ":A", attente);
        if (abandon) {
            etat.QuestionEnAttente = FAUX; // nothing left: no answer can be awaited
            // Refused by the peer's computer, or unable to leave this one,
            // the question finds the link lost, as no answer would. Not
            // sent because the program stops, or because the sender was
            // busy with this link (the flag of the first check is up
            // again), it says nothing of the link.
            if (foundation::StopNoted() || PbBInModeSendDataVersPosteCible)
                return;
        } else {
            g.at(9);
            const foundation::WaitEnd fin = foundation::WaitWithEvents(
                etat.EcheanceReponse - TickCountMilliSec(), [&] { return etat.ReponseRecue == VRAI; });
            if (fin == foundation::WaitEnd::Stopped) {
                // The program stops: no verdict on the link.
                etat.QuestionEnAttente = FAUX;
                return;
            }
        }

        if (etat.ReponseRecue != VRAI) {
            g.at(10);
            // Past the deadline an answer is late: it no longer counts.
            etat.QuestionEnAttente = FAUX;
            faute("Err: TesterLaConnexion = False |NoTandrel: " + no + " Waiting during: " +
                  std::to_string(TempoVerificationConnexionMs) + " ms |AdresseIP:Port: " + adresse + ":" +
                  std::to_string(port) + " |Message: " + message);
            faute("Err: Connexion perdue (" + Libelle(NoTandrel) + ")");
            etat.ConnexionPerdue = VRAI;
            f.CheckReseauOutConnected.at(i).SetValue(0);
            return;
        }
        f.CheckReseauOutConnected.at(i).SetValue(1);
        TraceLogRepeteeFin(SujetDuLien(NoTandrel));

        g.at(11);
        if (etat.ConnexionPerdue == VRAI) {
            etat.ConnexionPerdue = FAUX;
            TraceLogIncident(NoTandrel, -1, -1, "Connexion retrouv\xE9" "e (" + Libelle(NoTandrel) + ")");
        }

        g.at(12);
        if (PbBTracerVerificationsConnexions && PbBTracerReponse)
            trace("TesterLaConnexion = True |NoTandrel: " + no);
    });

    if (NoTandrel < 0 || NoTandrel >= static_cast<int>(state::Frm_Main.LabelStatus.size()))
        return;
    g.step(13, [&] {
        state::LabelStatusState &label = state::Frm_Main.LabelStatus[i];
        label.Visible = true;
        if (PbBTracesSupplementaires)
            TraceLog(-1, -1, -1,
                     "LabelStatus(" + no + ").Visible = " + (label.Visible ? "True" : "False") + " |Sub: " + contexte);
        const int connecte = f.CheckReseauOutConnected.at(i).Value();
        if (connecte == 1) {
            label.ToolTipText = "Connect\xE9" ": " + Libelle(NoTandrel);
            label.BackColor = CouleurConnecte;
        } else if (connecte == 0) {
            label.ToolTipText = "Err: D\xE9" "connect\xE9" ": " + Libelle(NoTandrel);
            label.BackColor = CouleurDeconnecte;
        }
        label.Opaque = true;
        label.notify();
    });
}

bool PrendreReponseTestLiaison(const std::string &Texte, const std::string &AdresseExpediteur)
{
    ErrorGuard g("Lib_Tandrel:PrendreReponseTestLiaison");
    return g.run(
        [&] {
            g.at(10);
            const double v = std::nearbyint(ValNombre(ExtraireBalise(Texte, "<NoTandrel:", "")));
            const std::vector<int16_t> liens = codec::LiensDeLExpediteur(AdresseExpediteur);
            const bool lienDeLExpediteur =
                v >= 0 && v < state::FrmSetupState::NbTandrel &&
                std::find(liens.begin(), liens.end(), static_cast<int16_t>(v)) != liens.end();
            if (!lienDeLExpediteur) {
                TraceLogDatagrammeRejete("Warning: UDP: Link-test answer from " +
                                             foundation::EchappeControles(AdresseExpediteur) +
                                             " names no link of that address: " + foundation::Citation(Texte),
                                         AdresseExpediteur, "answer");
                return false;
            }
            g.at(20);
            const auto n = static_cast<int16_t>(v);
            EtatLiaison &etat = EtatLiaisonDe(n);
            if (etat.QuestionEnAttente != VRAI)
                return false; // late, or never asked
            etat.QuestionEnAttente = FAUX;
            etat.ReponseRecue = VRAI;
            etat.TickDerniereReponse = TickCountMilliSec();
            g.at(30);
            if (etat.ConnexionPerdue == VRAI) {
                etat.ConnexionPerdue = FAUX;
                // Good news: on the incidents page beside the loss, not an error.
                TraceLogIncident(n, -1, -1, "Connexion retrouv\xE9" "e (" + Libelle(n) + ")");
            }
            return true;
        },
        false);
}
