/*
 * Turns the options form's peer boxes into link activity: ticking a peer's box prepares its send
 * socket, locks its row and, once start-up is over, tests the link. The "Connecté" box's handler
 * colours the peer's status label, then either mails at once or leaves a pending entry in
 * PbTAlertesDeconnexion, which AlertesDeconnexionDues hands over when its minute has passed. The
 * sockets and the alerts are shared by the handlers until OublierPeers clears both.
 * InstallerGestionnairesReseau has to run before the options are loaded, or loading activates no
 * peer.
 */
#include "options/PeersEmission.h"

#include "codec/LinkTest.h"
#include "foundation/Blanks.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/LignesRepetees.h"
#include "options/Ecoutes.h"
#include "options/GestionnairesReseau.h"

#include <memory>

namespace options {

std::array<AlerteDeconnexion, NbPeers> PbTAlertesDeconnexion{};

namespace {

// Red is in the low byte and blue in the high one: 58 + 242 * 256 + 26 * 65536 = 1765946.
constexpr uint32_t CouleurConnecte = 1765946;   // RGB(58, 242, 26)
constexpr uint32_t CouleurDeconnecte = 1716210; // RGB(242, 47, 26)
constexpr int DelaiAlerteSec = 60;

// A null entry is a peer whose socket has not been asked for yet. Being a local static, the array
// is built at the first call, whatever the order in which other globals start.
std::array<std::unique_ptr<platform::udp::Socket>, NbPeers> &socketsEmission()
{
    static std::array<std::unique_ptr<platform::udp::Socket>, NbPeers> s;
    return s;
}

EnvoiMailLiaison &envoiInstalle()
{
    static EnvoiMailLiaison envoi;
    return envoi;
}

void Mail(int i, const std::string &etat)
{
    const auto &f = state::FrmSetup;
    const std::string titre = "Tools Tandrel: " + f.TexteUDPLibOut.at(static_cast<size_t>(i)).Text() + ": " + etat;
    if (envoiInstalle())
        envoiInstalle()(false, f.TexteEmailsAdresses.Text(), state::Frm_Main.Caption, titre, false);
    else
        EnvoiMail(false, f.TexteEmailsAdresses.Text(), state::Frm_Main.Caption, titre, false);
}

// The handlers index LabelStatus without a bounds check, so they rely on this test; a peer without
// a label skips its label step and the rest still runs.
bool EstLabel(int i) { return i >= 0 && i < static_cast<int>(state::Frm_Main.LabelStatus.size()); }

// A row is editable exactly when its peer is not active.
void RegleEditable(size_t i, bool editable)
{
    auto &f = state::FrmSetup;
    // Enabled and Locked are plain fields that tell nobody of a change, so onChanged is called by
    // hand; it is empty while no widget is tied to the box.
    for (state::TextBoxState *t : {&f.TexteUDPIPOut.at(i), &f.TexteUDPPortOut.at(i)}) {
        t->Enabled = editable;
        t->Locked = !editable;
        if (t->onChanged)
            t->onChanged();
    }
    for (size_t paire = 0; paire < state::FrmSetupState::NbPaires; ++paire) {
        f.ComboStationSource[paire].at(i).Enabled = editable;
        f.ComboStationCible[paire].at(i).Enabled = editable;
    }
}

} // namespace

// The reference stays good until OublierPeers resets the entry, so callers should ask again rather
// than keep it. An index outside 0 to 15 throws from at().
platform::udp::Socket &SocketWrenchUDPOutPosteSource(int Index)
{
    auto &s = socketsEmission().at(static_cast<size_t>(Index));
    if (!s)
        s = platform::udp::CreerSocket();
    return *s;
}

void CheckReseauOut_Click(int Index)
{
    ErrorGuard g("FrmSetup:CheckReseauOut_Click");
    auto &f = state::FrmSetup;
    const auto i = static_cast<size_t>(Index);
    int valeur = 0;
    if (!g.step(1, [&] { valeur = f.CheckReseauOut.at(i).Value(); }))
        return;
    // A greyed box (value 2) counts as not active, so its row is editable, but neither branch at
    // the end of the handler applies to it.
    const bool editable = valeur != 1;
    // A person's change of the link is news: what its tests find is said again.
    TraceLogRepeteeFin(SujetDuLien(static_cast<int16_t>(Index)));

    if (EstLabel(Index)) {
        g.step(2, [&] {
            state::LabelStatusState &label = state::Frm_Main.LabelStatus[i];
            label.Visible = editable;
            label.notify();
            TraceLog(-1, -1, -1,
                     "LabelStatus(" + std::to_string(Index) + ").Visible = " + (editable ? "True" : "False") +
                         " |Sub: FrmSetup:CheckReseauOut_Click");
        });
    }
    g.step(3, [&] { RegleEditable(i, editable); });

    if (valeur == 1) {
        // On a peer's first activation this call also makes its socket.
        g.step(41, [&] { SocketWrenchUDPOutPosteSource(Index).ReuseAddress = false; });
        // Only a measured return ticks "Connecté": activating marks the link usable.
        g.step(42, [&] { EtatLiaisonDe(Index).Utilisable = VRAI; });
        // While the options load at start-up, the peer is only marked usable; no test is run from
        // here.
        if (PbBDemarrageTermine)
            g.step(43, [&] { TesterLaConnexion(static_cast<int16_t>(Index), "FrmSetup:CheckReseauOut_Click"); });
    } else if (valeur == 0) {
        g.step(5, [&] { f.CheckReseauOut.at(i).Caption = "Activer"; });
    }
}

void CheckReseauOutConnected_Click(int Index)
{
    ErrorGuard g("FrmSetup:CheckReseauOutConnected_Click");
    auto &f = state::FrmSetup;
    const auto i = static_cast<size_t>(Index);
    int valeur = 0;
    if (!g.step(1, [&] { valeur = f.CheckReseauOutConnected.at(i).Value(); }))
        return;
    if (EstLabel(Index)) {
        g.step(2, [&] {
            state::LabelStatusState &label = state::Frm_Main.LabelStatus[i];
            // A greyed box keeps the label's present colour.
            if (valeur == 1)
                label.BackColor = CouleurConnecte;
            else if (valeur == 0)
                label.BackColor = CouleurDeconnecte;
            label.Opaque = true;
            label.notify();
        });
    }

    g.step(3, [&] {
        // Each return in this step leaves only the lambda. Before the end of start-up, with blank
        // recipients or with CheckEmail(2) unticked, no mail goes out and the alert is left as it
        // was.
        if (!PbBDemarrageTermine || TrimBlanks(f.TexteEmailsAdresses.Text()).empty() || f.CheckEmail.at(2).Value() != 1)
            return;
        AlerteDeconnexion &alerte = PbTAlertesDeconnexion.at(i);
        const QDateTime maintenant = foundation::Clock::current().now();
        if (valeur == 1) {
            if (maintenant.time().hour() == 3)
                return; // no mail in the night's restart hour; an alert stays pending
            if (alerte.EnAttente) {
                alerte.EnAttente = false; // back within the minute: nothing to tell
                return;
            }
            // \xE9 is the Windows-1252 byte for é. It has to stay last in the literal, as a hex
            // digit after it would be read as part of the escape.
            Mail(Index, "Connect\xE9");
        } else if (valeur == 0) {
            // A loss at 10:00:00 is due at 10:01:00. A return at 10:00:40 clears it and neither
            // mail is sent; a second loss notice at 10:00:30 would move it to 10:01:30.
            alerte.Echeance = maintenant.addSecs(DelaiAlerteSec);
            alerte.EnAttente = true;
        }
    });
}

void TexteUDPLibOut_Click(int Index)
{
    ErrorGuard g("FrmSetup:TexteUDPLibOut_Click");
    g.run([&] {
        state::CheckBoxState &actif = state::FrmSetup.CheckReseauOut.at(static_cast<size_t>(Index));
        // Goes through SetValue rather than calling CheckReseauOut_Click, so that the box's value
        // and the peer's state change together.
        actif.SetValue(actif.Value() == 1 ? 0 : 1);
    });
}

void SftTabsReseauUDP_Switched(int Onglet)
{
    ErrorGuard g("FrmSetup:SftTabsReseauUDP_Switched");
    if (Onglet != 0)
        return;
    // Applies the rule again from the boxes' values, as a row's fields may have been changed since
    // its box was last clicked.
    for (size_t i = 0; i < state::FrmSetup.CheckReseauOut.size(); ++i)
        g.step(2, [&] { RegleEditable(i, state::FrmSetup.CheckReseauOut[i].Value() != 1); });
}

std::vector<int16_t> AlertesDeconnexionDues(const QDateTime &maintenant)
{
    std::vector<int16_t> dues;
    for (int i = 0; i < NbPeers; ++i) {
        AlerteDeconnexion &alerte = PbTAlertesDeconnexion[static_cast<size_t>(i)];
        // An alert is due from the exact second of its Echeance. As it is cleared when handed
        // over, a second call at the same time returns nothing for it.
        if (!alerte.EnAttente || maintenant < alerte.Echeance)
            continue;
        // Cleared before the mail: a mail that fails is not tried again.
        alerte.EnAttente = false;
        dues.push_back(static_cast<int16_t>(i));
    }
    return dues;
}

void DefinirEnvoiMailLiaison(EnvoiMailLiaison envoi) { envoiInstalle() = std::move(envoi); }

void InstallerGestionnairesReseau()
{
    GestionnairesReseau &r = Reseau();
    r.CheckReseauOut_Click = CheckReseauOut_Click;
    r.CheckReseauOutConnected_Click = CheckReseauOutConnected_Click;
    r.CheckReseauInLocal_Click = CheckReseauInLocal_Click;
    r.CheckReseauInDistant_Click = CheckReseauInDistant_Click;
    r.CheckReseauInAdresseIPDuPosteLocal_Click = CheckReseauInAdresseIPDuPosteLocal_Click;
    r.CheckReseauInAdresseIPDuPosteDistant_Click = CheckReseauInAdresseIPDuPosteDistant_Click;
}

void OublierPeers()
{
    // Resetting destroys the sockets, so references taken earlier are dead; the next request makes
    // a new one. The installed handlers and mail function stay.
    for (auto &s : socketsEmission())
        s.reset();
    PbTAlertesDeconnexion = {};
}

} // namespace options
