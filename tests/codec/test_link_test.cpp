// The link test against a stand-in data sender, the taking in of answers, the
// reply addresses and their splitting.
#include "tests/options/ReseauFixture.h"

#include "foundation/WaitWithEvents.h"

#include <algorithm>
#include <QTimer>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint32_t Vert = 1765946;
constexpr uint32_t Rouge = 1716210;

struct Envoi {
    int16_t index;
    std::string adresse;
    int32_t port;
    std::string message;
    std::string sub;
    int32_t attente;
};

class TestLiaison : public ReseauTest {
protected:
    TestLiaison()
    {
        // This computer's remote listener, as the question names it (not bound here).
        state::FrmSetup.TexteUDPIPInDistant[1].SetText("127.0.0.2");
        state::FrmSetup.TexteUDPPortInDistant[1].SetText("22301");
        reponseActive();
        Peer(3, "127.0.0.3", "22302");
        codec::DefinirEnvoiDonnees([this](int16_t index, const std::string &adresse, int32_t port,
                                          const std::string &message, bool &abandon, const std::string &sub,
                                          int32_t &attente) {
            envois.push_back({index, adresse, port, message, sub, attente});
            abandon = abandonner;
            if (abandon && avantAbandon)
                avantAbandon();
            if (repond)
                // The answer arrives while the test waits, as a read event would.
                QTimer::singleShot(0, &vivant, [this, index] {
                    compte = PrendreReponseTestLiaison("JSL<NoTandrel:" + std::to_string(index) +
                                                           "><Computer:B><IP:127.0.0.3>",
                                                       expediteur);
                });
        });
    }

    // Makes listener 1 count as ticked for the reply address without binding.
    static void reponseActive()
    {
        // The ticked value with no handler: the test is about the address text.
        auto &box = state::FrmSetup.CheckReseauInDistant[1];
        const auto click = box.Click;
        box.Click = nullptr;
        box.SetValue(1);
        box.Click = click;
    }

    // An answer still on its way when the test ends dies with it.
    QObject vivant;
    std::vector<Envoi> envois;
    bool repond = true;
    bool abandonner = false;
    std::function<void()> avantAbandon;
    bool compte = false;
    std::string expediteur = "127.0.0.3";
};

} // namespace

TEST_F(TestLiaison, AnAnsweringPeerTicksConnecteAndTurnsItsLabelGreen)
{
    const int64_t debut = clock_.tickMs();
    TesterLaConnexion(3, "Frm_Main:InitGeneral");

    ASSERT_EQ(envois.size(), 1u);
    EXPECT_EQ(envois[0].index, 3);
    EXPECT_EQ(envois[0].adresse, "127.0.0.3");
    EXPECT_EQ(envois[0].port, 22302);
    EXPECT_EQ(envois[0].message, "ETL<Response:127.0.0.2:22301><NoTandrel:3>");
    EXPECT_EQ(envois[0].sub, "Frm_Main:InitGeneral>Lib_Tandrel:TesterLaConnexion:A");
    EXPECT_EQ(envois[0].attente, -1);
    EXPECT_TRUE(compte);
    EXPECT_LT(clock_.tickMs() - debut, 2000); // did not wait for the deadline

    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 1);
    const auto &label = state::Frm_Main.LabelStatus[3];
    EXPECT_TRUE(label.Visible);
    EXPECT_TRUE(label.Opaque);
    EXPECT_EQ(label.BackColor, Vert);
    EXPECT_EQ(label.ToolTipText, "Connect\xE9: Studio 3");
    const EtatLiaison &e = EtatLiaisons[3];
    EXPECT_EQ(e.ReponseRecue, VRAI);
    EXPECT_EQ(e.QuestionEnAttente, FAUX);
    EXPECT_GE(e.TickDerniereReponse, debut);
    EXPECT_LE(e.TickDerniereReponse, clock_.tickMs());
    EXPECT_THAT(log(), Not(HasSubstr("TesterLaConnexion")));
}

TEST_F(TestLiaison, TheTracesOfQuestionAndAnswerFollowTheirOptions)
{
    PbBTracerVerificationsConnexions = PbBTracerQuestion = PbBTracerReponse = true;
    TesterLaConnexion(3, "X");
    EXPECT_THAT(log(), HasSubstr(" :3: : :"));
    EXPECT_THAT(log(), HasSubstr("UDP: TesterLaConnexion: Msg: ETL |NoTandrel:3 |Sub: X"));
    EXPECT_THAT(log(), HasSubstr("TesterLaConnexion = True |NoTandrel: 3"));
}

TEST_F(TestLiaison, ASilentPeerIsLostThenFoundAgainOnce)
{
    repond = false;
    const int64_t debut = clock_.tickMs();
    TesterLaConnexion(3, "X");
    EXPECT_GE(clock_.tickMs() - debut, 2000);
    EXPECT_THAT(log(), HasSubstr("Err: TesterLaConnexion = False |NoTandrel: 3 Waiting during: 2000 ms "
                                 "|AdresseIP:Port: 127.0.0.3:22302 |Message: ETL<Response:127.0.0.2:22301><NoTandrel:3>"));
    EXPECT_THAT(log(), HasSubstr("Err: Connexion perdue (Studio 3)"));
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 0);
    EXPECT_EQ(state::Frm_Main.LabelStatus[3].BackColor, Rouge);
    EXPECT_EQ(state::Frm_Main.LabelStatus[3].ToolTipText, "Err: D\xE9" "connect\xE9: Studio 3");
    EXPECT_EQ(EtatLiaisons[3].ConnexionPerdue, VRAI);
    // The deadline is past: a late answer no longer counts.
    EXPECT_EQ(EtatLiaisons[3].QuestionEnAttente, FAUX);
    EXPECT_FALSE(PrendreReponseTestLiaison("JSL<NoTandrel:3>", "127.0.0.3"));

    repond = true;
    TesterLaConnexion(3, "X");
    TesterLaConnexion(3, "X");
    EXPECT_EQ(compter("Connexion retrouv\xE9" "e (Studio 3)"), 1);
    EXPECT_EQ(compter("Err: Connexion retrouv\xE9" "e"), 0) << "good news read as an error";
    const auto &incidents = state::Frm_Main.ListeIncidents.items();
    EXPECT_EQ(std::count_if(incidents.begin(), incidents.end(),
                            [](const std::string &l) {
                                return l.find("Connexion retrouv\xE9" "e (Studio 3)") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 1);
    EXPECT_EQ(EtatLiaisons[3].ConnexionPerdue, FAUX);
}

// This computer's remote listener does not listen (its port held by another
// program): no answer can reach it, which says nothing of the peer. The line
// names the listener, once while it lasts; the peer counts as up, so that its
// changes go; a test asks again once the listener listens.
TEST_F(TestLiaison, ThisComputersListenerThatDoesNotListenIsNamedAndNoPeerIsLost)
{
    const std::string ligne = "Err: TesterLaConnexion: This computer's remote listener does not listen "
                              "(127.0.0.2:22301: 10048: Address already in use): no answer can come, the link is "
                              "not tested and its changes go |NoTandrel: 3";
    auto &panne = PannesDesEcoutes().Distantes[1];
    panne = "127.0.0.2:22301: 10048: Address already in use";
    const int64_t debut = clock_.tickMs();
    TesterLaConnexion(3, "X");
    TesterLaConnexion(3, "X");
    EXPECT_LT(clock_.tickMs() - debut, 2000) << "nothing is awaited";
    EXPECT_TRUE(envois.empty());
    EXPECT_EQ(compter(ligne), 1);
    EXPECT_EQ(compter("Connexion perdue"), 0);
    EXPECT_EQ(compter("Unable to find a ResponseAddress"), 0);
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 1);
    EXPECT_EQ(EtatLiaisons[3].ConnexionPerdue, FAUX);

    panne.clear();
    TesterLaConnexion(3, "X");
    ASSERT_EQ(envois.size(), 1u);
    EXPECT_EQ(envois[0].message, "ETL<Response:127.0.0.2:22301><NoTandrel:3>");
    panne = "127.0.0.2:22301: 10048: Address already in use";
    TesterLaConnexion(3, "X");
    EXPECT_EQ(compter(ligne), 2) << "told again once it came back";
}

TEST_F(TestLiaison, TestsThatSendNothing)
{
    struct Cas {
        const char *nom;
        std::function<void()> preparer;
        const char *ligne;
        bool label; // the status label is still shown
    } cas[] = {
        {"peer not active", [] { state::FrmSetup.CheckReseauOut[3].SetValue(0); },
         "Err: TesterLaConnexion: CheckReseauOut not Checked |NoTandrel: 3", true},
        {"peer greyed", [] { state::FrmSetup.CheckReseauOut[3].SetValue(2); }, nullptr, true},
        {"no remote listener with an address", [] { state::FrmSetup.TexteUDPIPInDistant[1].SetText("  "); },
         "Err: TesterLaConnexion: Unable to find a ResponseAddress |NoTandrel: 3", true},
        {"data sender busy", [] { PbBInModeSendDataVersPosteCible = true; },
         "TesterLaConnexion: PbBInModeSendDataVersPosteCible = True : No Check", false},
        // Typed in the options dialog: no error report (and mail) at every test.
        {"port beyond the int range", [] { state::FrmSetup.TexteUDPPortOut[3].SetText("99999999999"); },
         "Err: TesterLaConnexion: Port beyond the int range: 99999999999 |NoTandrel: 3", true},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        Remettre();
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        TempoVerificationConnexionMs = 2000;
        state::FrmSetup.TexteUDPIPInDistant[1].SetText("127.0.0.2");
        state::FrmSetup.TexteUDPPortInDistant[1].SetText("22301");
        reponseActive();
        Peer(3, "127.0.0.3", "22302");
        envois.clear();
        c.preparer();
        auto &label = state::Frm_Main.LabelStatus[3];
        label.Visible = false;
        label.BackColor = 0;

        TesterLaConnexion(3, "X");
        EXPECT_TRUE(envois.empty());
        if (c.ligne)
            EXPECT_THAT(log(), HasSubstr(c.ligne));
        EXPECT_EQ(label.Visible, c.label);
        EXPECT_EQ(label.Opaque, c.label);
        EXPECT_EQ(label.BackColor, c.label ? Rouge : 0); // "Connecté" is 0
        EXPECT_EQ(EtatLiaisons[3].QuestionEnAttente, FAUX);
        EXPECT_THAT(log(), Not(HasSubstr("Lib_Tandrel:TesterLaConnexion:")));
    }
}

// A question the data sender could not ask (it raised Abandon) is not
// awaited. Refused by the peer's computer, or unable to leave this one, it
// is a lost link, logged as one that did not answer (the "Déconnecté" mail
// follows the box); one that did not go because the program stops, or
// because the sender was busy with this link, says nothing of the link.
TEST_F(TestLiaison, AQuestionThatCouldNotBeAskedIsNotAwaited)
{
    const struct {
        const char *nom;
        std::function<void()> pendant; // in the sender, as it gives up
        bool perdue;
    } cas[] = {
        {"refused", [] {}, true},
        {"stop noted", [] { foundation::NoteStop(foundation::StopOrigin::Signal); }, false},
        {"sender busy with the link", [] { PbBInModeSendDataVersPosteCible = true; }, false},
    };
    repond = false;
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        state::Frm_MainBis.ListeLogTemp.Clear();
        EtatLiaisons = {};
        PbBInModeSendDataVersPosteCible = false;
        state::FrmSetup.CheckReseauOutConnected[3].SetValue(1);
        envois.clear();
        abandonner = true;
        avantAbandon = c.pendant;
        const int64_t debut = clock_.tickMs();
        TesterLaConnexion(3, "X");
        foundation::ResetStop();
        EXPECT_EQ(envois.size(), 1u);
        EXPECT_LT(clock_.tickMs() - debut, 2000);
        EXPECT_EQ(EtatLiaisons[3].QuestionEnAttente, FAUX);
        EXPECT_EQ(compter("Err: TesterLaConnexion = False |NoTandrel: 3 Waiting during: 2000 ms "
                          "|AdresseIP:Port: 127.0.0.3:22302 |Message: ETL<Response:127.0.0.2:22301><NoTandrel:3>"),
                  c.perdue ? 1 : 0);
        EXPECT_EQ(compter("Err: Connexion perdue (Studio 3)"), c.perdue ? 1 : 0);
        EXPECT_EQ(EtatLiaisons[3].ConnexionPerdue, c.perdue ? VRAI : FAUX);
        EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), c.perdue ? 0 : 1);
    }
}

// A question refused outright ("Abandon Set to True :A (10061: Connection
// refused)": nothing listens at the peer) loses the link in the log as in
// the "Connecté" box; the peer's first answer afterwards finds it again, once.
TEST_F(TestLiaison, ARefusedQuestionIsALostLinkFoundAgainOnce)
{
    abandonner = true;
    TesterLaConnexion(3, "X");
    EXPECT_EQ(compter("Err: Connexion perdue (Studio 3)"), 1);
    EXPECT_EQ(state::Frm_Main.LabelStatus[3].BackColor, Rouge);

    abandonner = false;
    TesterLaConnexion(3, "X");
    TesterLaConnexion(3, "X");
    EXPECT_EQ(compter("Connexion retrouv\xE9" "e (Studio 3)"), 1);
    EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 1);
    EXPECT_EQ(EtatLiaisons[3].ConnexionPerdue, FAUX);
    const std::string j = log();
    EXPECT_LT(j.find("Err: Connexion perdue (Studio 3)"), j.find("Connexion retrouv\xE9" "e (Studio 3)")) << j;
}

// A peer that stays unreachable, tested every 15 s for three minutes: each
// fault is said when it starts, then once a minute with how often it came;
// found again and lost again, it is said at once.
TEST_F(TestLiaison, ALinkThatStaysDownIsSaidOnceAMinute)
{
    const struct {
        const char *nom;
        std::function<void()> panne;
        std::vector<std::string> lignes;
    } cas[] = {
        {"silent", [this] { repond = false; },
         {"Err: TesterLaConnexion = False |NoTandrel: 3", "Err: Connexion perdue (Studio 3)"}},
        {"refused", [this] { abandonner = true; }, {"Err: Connexion perdue (Studio 3)"}},
        {"not ticked", [] { state::FrmSetup.CheckReseauOut[3].SetValue(0); },
         {"Err: TesterLaConnexion: CheckReseauOut not Checked |NoTandrel: 3"}},
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        c.panne();
        state::Frm_MainBis.ListeLogTemp.Clear();
        for (int i = 0; i < 12; ++i) {
            const int64_t debut = clock_.tickMs();
            TesterLaConnexion(3, "X");
            clock_.advance(debut + 15000 - clock_.tickMs());
        }
        const auto repetees = [](const std::string &l) {
            const auto &t = state::Frm_MainBis.ListeLogTemp.items();
            return std::count_if(t.begin(), t.end(), [&](const std::string &x) {
                return x.find(l) != std::string::npos && x.ends_with(" |Repeats: 3");
            });
        };
        for (const std::string &l : c.lignes) {
            EXPECT_EQ(compter(l), 3) << l; // at 0, 60 and 120 s
            EXPECT_EQ(repetees(l), 2) << l;
        }
        repond = true;
        abandonner = false;
        state::FrmSetup.CheckReseauOut[3].SetValue(1);
        TesterLaConnexion(3, "X");
        EXPECT_EQ(state::FrmSetup.CheckReseauOutConnected[3].Value(), 1);
        c.panne();
        TesterLaConnexion(3, "X");
        for (const std::string &l : c.lignes)
            EXPECT_EQ(compter(l), 4) << l;
        repond = true;
        abandonner = false;
        state::FrmSetup.CheckReseauOut[3].SetValue(1);
        TesterLaConnexion(3, "X"); // found again before the next case
    }
}

TEST_F(TestLiaison, ALinkWithoutControlsIsReportedAndLeavesTheLabelsAlone)
{
    for (const int16_t n : {16, 17, -1}) {
        SCOPED_TRACE(n);
        state::Frm_MainBis.ListeLogTemp.Clear();
        TesterLaConnexion(n, "X");
        EXPECT_THAT(log(), HasSubstr("X>Lib_Tandrel:TesterLaConnexion"));
        EXPECT_EQ(PbTErreur.Numero, vberr::SubscriptOutOfRange);
    }
    EXPECT_TRUE(envois.empty());
    for (const auto &label : state::Frm_Main.LabelStatus)
        EXPECT_FALSE(label.Visible);
}

TEST_F(TestLiaison, AnAnswerCountsOnlyFromItsLinksAddressWhileItsQuestionIsPending)
{
    Peer(5, "localhost", "22303"); // a name: its address is resolved
    ASSERT_TRUE(NomsResolus());
    struct Cas {
        const char *nom;
        int16_t lienEnAttente;
        std::string texte;
        std::string expediteur;
        bool compte;
    } cas[] = {
        {"its own peer", 3, "JSL<NoTandrel:3><Computer:B>", "127.0.0.3", true},
        {"a peer known by name", 5, "jsl<NoTandrel:5>", "127.0.0.1", true},
        {"a stranger", 3, "JSL<NoTandrel:3>", "192.0.2.9", false},
        {"another peer's address", 3, "JSL<NoTandrel:3>", "127.0.0.1", false},
        {"naming another link", 3, "JSL<NoTandrel:5>", "127.0.0.3", false},
        {"no question pending", -1, "JSL<NoTandrel:3>", "127.0.0.3", false},
        {"no link named", 3, "JSL<Computer:B>", "127.0.0.3", false},
        {"a link beyond the peers", 3, "JSL<NoTandrel:16>", "127.0.0.3", false},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        EtatLiaisons = {};
        if (c.lienEnAttente >= 0)
            EtatLiaisons[c.lienEnAttente].QuestionEnAttente = VRAI;
        EXPECT_EQ(PrendreReponseTestLiaison(c.texte, c.expediteur), c.compte);
        for (int n = 0; n < NbEtatsLiaison; ++n)
            EXPECT_EQ(EtatLiaisons[n].ReponseRecue, c.compte && n == c.lienEnAttente ? VRAI : FAUX) << n;
    }
    EXPECT_THAT(log(), HasSubstr("Warning: UDP: Link-test answer from 192.0.2.9 names no link of that address"));
}

TEST_F(TestLiaison, ReplyAddressesTakeTheFirstTickedListenerWithAnAddress)
{
    auto &f = state::FrmSetup;
    const auto cocher = [](state::CheckBoxState &b, int v) {
        const auto click = b.Click;
        b.Click = nullptr;
        b.SetValue(v);
        b.Click = click;
    };
    state::FrmSetup = state::FrmSetupState{};
    std::string adresse = "inchangée";
    EXPECT_FALSE(DetermineAdresseDeReponsePosteCible(adresse));
    EXPECT_FALSE(DetermineAdresseDeReponsePosteSource(adresse));
    EXPECT_EQ(adresse, "inchangée");

    f.TexteUDPIPInDistant[0].SetText("10.0.0.1"); // not ticked
    cocher(f.CheckReseauInDistant[1], 1);         // ticked, no address
    f.TexteUDPIPInDistant[1].SetText("   ");
    cocher(f.CheckReseauInDistant[2], 1);
    f.TexteUDPIPInDistant[2].SetText(" poste-b ");
    f.TexteUDPPortInDistant[2].SetText(" 202 ");
    cocher(f.CheckReseauInDistant[3], 1);
    f.TexteUDPIPInDistant[3].SetText("10.0.0.3");
    EXPECT_TRUE(DetermineAdresseDeReponsePosteCible(adresse));
    EXPECT_EQ(adresse, "poste-b:202");
    // A listener that does not listen is no reply address: the next one is.
    PannesDesEcoutes().Distantes[2] = "poste-b:202: 10048: Address already in use";
    EXPECT_TRUE(DetermineAdresseDeReponsePosteCible(adresse));
    EXPECT_EQ(adresse, "10.0.0.3:203");

    cocher(f.CheckReseauInLocal[3], 1);
    f.TexteUDPIPInLocal[3].SetText("10.0.0.4");
    f.TexteUDPPortInLocal[3].SetText("199");
    EXPECT_TRUE(DetermineAdresseDeReponsePosteSource(adresse));
    EXPECT_EQ(adresse, "10.0.0.4:199");
    PannesDesEcoutes().Locales[3] = "10.0.0.4:199: 10048: Address already in use";
    adresse = "inchangée";
    EXPECT_FALSE(DetermineAdresseDeReponsePosteSource(adresse));
    EXPECT_EQ(adresse, "inchangée");
}

TEST_F(TestLiaison, DecomposeAdressedDeReponse)
{
    struct Cas {
        std::string adresse;
        bool resultat;
        std::string hote;
        int32_t port;
    } cas[] = {
        {"", false, "avant", 7},
        {"   ", false, "avant", 7},
        {"poste-b", false, "avant", 7},
        {":200", false, "avant", 7},
        {"poste-b:200", true, "poste-b", 200},
        {"10.0.0.1:abc", true, "10.0.0.1", 0},
        {"10.0.0.1:", true, "10.0.0.1", 0},
        {"h:201:300", true, "h", 201},
        {" h: 202", true, " h", 202},
        {"h:99999999999", true, "h", 7}, // reported; the port stays as it was
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.adresse);
        std::string hote = "avant";
        int32_t port = 7;
        EXPECT_EQ(DecomposeAdressedDeReponse(c.adresse, hote, port), c.resultat);
        EXPECT_EQ(hote, c.hote);
        EXPECT_EQ(port, c.port);
    }
    EXPECT_THAT(log(), HasSubstr("Lib_Tandrel:DecomposeAdressedDeReponse"));
}
