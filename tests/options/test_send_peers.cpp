// The send peers' rows: activation, the "Connecté" box and its label, the
// link mails and the per-peer disconnection alerts on a manual clock.
#include "tests/options/ReseauFixture.h"

#include <QTimer>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// LabelStatus background once a peer's box goes to 1; Rouge is the one it gets at 0.
constexpr uint32_t Vert = 1765946;
constexpr uint32_t Rouge = 1716210;

// Puts a fake data sender in place of the network, so that a link test's question is recorded and,
// if wanted, answered. Tests change the form's boxes and read back rows, labels and mails.
class Peers : public ReseauTest {
protected:
    Peers()
    {
        // The reply goes through a zero timer, so it comes in only after the sender has returned
        // and an event loop runs; index is captured by value because the call is over by then.
        codec::DefinirEnvoiDonnees([this](int16_t index, const std::string &, int32_t, const std::string &, bool &,
                                          const std::string &sub, int32_t &) {
            // Recorded before repond is looked at, so an unanswered question counts too.
            questions.push_back(std::to_string(index) + " " + sub);
            if (repond)
                QTimer::singleShot(0, [index] {
                    PrendreReponseTestLiaison("JSL<NoTandrel:" + std::to_string(index) + ">", "127.0.0.3");
                });
        });
        state::FrmSetup.TexteUDPIPInDistant[0].SetText("127.0.0.2");
        state::FrmSetup.TexteUDPPortInDistant[0].SetText("0");
        state::FrmSetup.CheckReseauInDistant[0].SetValue(1);
    }

    // True when every box of row i is free, false when every one is locked. A mix fails the test:
    // with the address free and a single combo disabled, e and verrouille both end false and the
    // expectation reports the row.
    static bool Editable(int i)
    {
        const auto &f = state::FrmSetup;
        bool e = f.TexteUDPIPOut[i].Enabled && !f.TexteUDPIPOut[i].Locked && f.TexteUDPPortOut[i].Enabled &&
                 !f.TexteUDPPortOut[i].Locked;
        bool verrouille = !f.TexteUDPIPOut[i].Enabled && f.TexteUDPIPOut[i].Locked && !f.TexteUDPPortOut[i].Enabled &&
                          f.TexteUDPPortOut[i].Locked;
        for (int p = 0; p < state::FrmSetupState::NbPaires; ++p) {
            e = e && f.ComboStationSource[p][i].Enabled && f.ComboStationCible[p][i].Enabled;
            verrouille = verrouille && !f.ComboStationSource[p][i].Enabled && !f.ComboStationCible[p][i].Enabled;
        }
        EXPECT_TRUE(e || verrouille) << "row " << i << " half locked";
        return e;
    }

    // Sets a "Connecté" box as the link test, the data sender or reception do.
    static void Connecte(int i, int valeur) { state::FrmSetup.CheckReseauOutConnected[i].SetValue(valeur); }

    std::vector<std::string> questions;
    // Read at each question, so a test can silence the peers midway.
    bool repond = true;
};

} // namespace

// PbBDemarrageTermine isn't set here: start-up counts as unfinished, so activation locks the row
// and marks the link usable without asking the peer anything.
TEST_F(Peers, ActivatingWhileStartingLocksTheRowAndTestsNothing)
{
    Peer(2, "127.0.0.3");
    EXPECT_FALSE(Editable(2));
    EXPECT_FALSE(state::Frm_Main.LabelStatus[2].Visible);
    EXPECT_THAT(log(), HasSubstr("LabelStatus(2).Visible = False |Sub: FrmSetup:CheckReseauOut_Click"));
    EXPECT_FALSE(options::SocketWrenchUDPOutPosteSource(2).ReuseAddress);
    EXPECT_EQ(EtatLiaisons[2].Utilisable, VRAI);
    // Only a measured return ticks "Connecté".
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[2].Value(), 0);
    EXPECT_THAT(questions, IsEmpty());
    EXPECT_THAT(mails, IsEmpty());
    EXPECT_TRUE(Editable(3));
}

TEST_F(Peers, ActivatingAfterStartUpTestsTheLinkAndMailsOnlyItsMeasuredReturn)
{
    MailsLiaison();
    // Set before Peer, since the activation itself depends on this flag to test the link.
    PbBDemarrageTermine = true;
    Peer(2, "127.0.0.3");
    EXPECT_THAT(questions, ElementsAre("2 FrmSetup:CheckReseauOut_Click>Lib_Tandrel:TesterLaConnexion:A"));
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[2].Value(), 1);
    EXPECT_TRUE(state::Frm_Main.LabelStatus[2].Visible);
    EXPECT_EQ(state::Frm_Main.LabelStatus[2].BackColor, Vert);
    EXPECT_THAT(mails, ElementsAre("Tools Tandrel: Studio 2: Connect\xE9"));
    EXPECT_EQ(destinataires, "exploitation@example.org");
    EXPECT_EQ(messageMail, "VN3 Tools Tandrel - Radio Test");

    // A peer that does not answer sends no "Connecté" mail.
    repond = false;
    Peer(4, "127.0.0.3");
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[4].Value(), 0);
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(Peers, DeactivatingFreesTheRowAndShowsTheLastColour)
{
    PbBDemarrageTermine = true;
    Peer(2, "127.0.0.3");
    ASSERT_EQ(state::FrmSetup.CheckReseauOutConnected[2].Value(), 1);
    state::FrmSetup.CheckReseauOut[2].SetValue(0);
    EXPECT_TRUE(Editable(2));
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[2].Caption, "Activer");
    EXPECT_TRUE(state::Frm_Main.LabelStatus[2].Visible);
    EXPECT_EQ(state::Frm_Main.LabelStatus[2].BackColor, Vert);
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[2].Value(), 1); // left as it was

    // Greyed: editable, but neither activated nor captioned.
    state::FrmSetup.CheckReseauOut[6].SetValue(2);
    EXPECT_TRUE(Editable(6));
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[6].Caption, "");
    // The one question is from peer 2's activation; neither unticking nor the greyed value asks
    // another.
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(Peers, ClickingTheLabelTogglesThePeer)
{
    options::TexteUDPLibOut_Click(7);
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[7].Value(), 1);
    // The second click starts from 1, which tells a toggle from a plain activation.
    options::TexteUDPLibOut_Click(7);
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[7].Value(), 0);
}

TEST_F(Peers, ShowingTheEmissionTabRestoresTheEditableRule)
{
    Peer(1, "127.0.0.3");
    auto &f = state::FrmSetup;
    // Row 1 is activated and row 9 is not, so the same unlocking has to be undone on one and kept
    // on the other.
    for (int i : {1, 9}) { // what the tab control does when it enables a page
        f.TexteUDPIPOut[i].Enabled = true;
        f.TexteUDPIPOut[i].Locked = false;
        f.TexteUDPPortOut[i].Enabled = true;
        f.TexteUDPPortOut[i].Locked = false;
    }
    // Makes row 9 half locked; Editable(9) passes below only if the switch frees the combo again.
    f.ComboStationCible[5][9].Enabled = false;
    options::SftTabsReseauUDP_Switched(1);
    EXPECT_TRUE(f.TexteUDPIPOut[1].Enabled); // "Réception": nothing
    options::SftTabsReseauUDP_Switched(0);
    EXPECT_FALSE(Editable(1));
    EXPECT_TRUE(Editable(9));
}

// Runs each case's events on the manual clock and compares the mails in order. An alert falls due
// 60 seconds after the loss and is handed out once. In the first case peer 0 goes at 0 s and peer
// 1 at 30 s: the ticks at 59 and 89 s give nothing, those at 60 and 90 s one mail each, and the
// last at 150 s nothing more.
TEST_F(Peers, OneDisconnectionAlertPerPeer)
{
    struct Evenement {
        int secondes; // after the previous event
        int peer;
        int valeur;   // -1: the scheduler's idle tick, which mails the due alerts
    };
    // In the last case peer 0 is lost at 0 s, back at 40 s and lost again at once: the tick at 70
    // s is empty and the one at 100 s mails, since the minute runs from the second loss.
    struct Cas {
        const char *nom;
        int heure;
        std::vector<Evenement> evenements;
        std::vector<std::string> mails;
        // Zero in the case where peer 1 returns, because setting a box to the value it holds
        // changes nothing.
        int initialPeer1 = 1; // peer 1's "Connecté" box before start-up ends
    } cas[] = {
        {"two peers lost within a minute: two mails", 14,
         {{0, 0, 0}, {30, 1, 0}, {29, -1, -1}, {1, -1, -1}, {29, -1, -1}, {1, -1, -1}, {60, -1, -1}},
         {"Tools Tandrel: Studio 0: D\xE9" "connect\xE9", "Tools Tandrel: Studio 1: D\xE9" "connect\xE9"}},
        {"another peer's return keeps the alert", 14,
         {{0, 0, 0}, {10, 1, 1}, {50, -1, -1}},
         {"Tools Tandrel: Studio 1: Connect\xE9", "Tools Tandrel: Studio 0: D\xE9" "connect\xE9"}, 0},
        {"back within the minute: no mail at all", 14, {{0, 0, 0}, {59, 0, 1}, {60, -1, -1}}, {}},
        {"back after the alert's mail: mailed back", 14,
         {{0, 0, 0}, {60, -1, -1}, {5, 0, 1}},
         {"Tools Tandrel: Studio 0: D\xE9" "connect\xE9", "Tools Tandrel: Studio 0: Connect\xE9"}},
        {"back in the restart hour: no mail, the alert stays", 3,
         {{0, 0, 0}, {10, 0, 1}, {50, -1, -1}},
         {"Tools Tandrel: Studio 0: D\xE9" "connect\xE9"}},
        {"a new loss moves the peer's alert", 14,
         {{0, 0, 0}, {40, 0, 1}, {0, 0, 0}, {30, -1, -1}, {30, -1, -1}},
         {"Tools Tandrel: Studio 0: D\xE9" "connect\xE9"}},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        options::OublierPeers();
        for (int i : {0, 1})
            state::FrmSetup.TexteUDPLibOut[i].SetText("Studio " + std::to_string(i));
        Connecte(0, 1); // before start-up: no mail
        Connecte(1, c.initialPeer1);
        MailsLiaison();
        PbBDemarrageTermine = true;
        mails.clear();
        clock_.setNow(QDateTime(QDate(2024, 12, 13), QTime(c.heure, 10, 0)));
        for (const Evenement &e : c.evenements) {
            clock_.advance(e.secondes * 1000);
            // A tick's peer is -1 too and must not reach Connecte, which would use it as an index.
            if (e.valeur < 0)
                for (const int16_t i : options::AlertesDeconnexionDues(clock_.now()))
                    mails.push_back("Tools Tandrel: Studio " + std::to_string(i) + ": D\xE9" "connect\xE9");
            else
                Connecte(e.peer, e.valeur);
        }
        EXPECT_EQ(mails, c.mails);
        // The flag goes down before the boxes go back to 1, so that these changes send no mail.
        PbBDemarrageTermine = false;
        Connecte(0, 1);
        Connecte(1, 1);
    }
}

// Each case breaks one of the conditions for mailing: start-up over, a recipient that isn't just
// blanks, and CheckEmail[2] ticked. The label has to change colour in all three.
TEST_F(Peers, LinkChangesColourTheLabelAndMailOnlyWhenAllowed)
{
    struct Cas {
        const char *nom;
        bool demarre;
        std::string destinataires;
        int caseMail;
    } cas[] = {
        {"still starting", false, "exploitation@example.org", 1},
        {"no recipients", true, "   ", 1},
        {"link mails off", true, "exploitation@example.org", 0},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        options::OublierPeers();
        PbBDemarrageTermine = c.demarre;
        state::FrmSetup.TexteEmailsAdresses.SetText(c.destinataires);
        state::FrmSetup.CheckEmail[2].SetValue(c.caseMail);
        Connecte(0, 1);
        EXPECT_EQ(state::Frm_Main.LabelStatus[0].BackColor, Vert);
        Connecte(0, 0);
        EXPECT_EQ(state::Frm_Main.LabelStatus[0].BackColor, Rouge);
        EXPECT_TRUE(state::Frm_Main.LabelStatus[0].Opaque);
        // The alert isn't armed at all, rather than held back when due.
        EXPECT_FALSE(options::PbTAlertesDeconnexion[0].EnAttente);
        clock_.advance(120000);
        EXPECT_THAT(options::AlertesDeconnexionDues(clock_.now()), IsEmpty());
        EXPECT_THAT(mails, IsEmpty());
    }
    // Turning the mails on later does not mail for links lost before.
    MailsLiaison();
    PbBDemarrageTermine = true;
    // Peer 0's box is still 0 from the loop: its loss gets no alert after the fact.
    EXPECT_THAT(options::AlertesDeconnexionDues(clock_.now()), IsEmpty());

    // A box given the value it holds changes nothing.
    state::Frm_Main.LabelStatus[0].BackColor = 0;
    Connecte(0, 0);
    // The 0 put there beforehand would be Rouge if the change had been handled.
    EXPECT_EQ(state::Frm_Main.LabelStatus[0].BackColor, 0u);
    EXPECT_FALSE(options::PbTAlertesDeconnexion[0].EnAttente);
}
