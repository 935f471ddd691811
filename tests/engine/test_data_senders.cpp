// The datagram senders: pacing with the replaceable clock, every case where
// nothing leaves (Abandon and one "Err:" line), the text written, the socket
// kept or reopened, the read-back, a nested send on a busy link.
#include "SourceFixture.h"
#include "FakeSocket.h"

#include "codec/DataSender.h"
#include "engine/DataSenders.h"
#include "platform/udp/UdpSocket.h"

#include <QCoreApplication>

using namespace engine;

namespace {

// Replaces the three hooks of the senders: the socket maker, the local address and the report of a
// link's state. Sends then run against a scripted socket and a clock the test can read, with no
// network and no real waiting.
class SendersTest : public SourceTest {
protected:
    SendersTest()
    {
        // Two of these lambdas hold this, so they must not outlive the fixture; the destructor
        // removes them while script_ and liens_ still exist.
        DefinirRaccordsEnvoi({[this](const std::string &, int16_t) { return std::make_unique<FausePrise>(script_); },
                              [] { return std::string("127.0.0.2"); },
                              [this](int16_t lien, bool ok) { liens_.push_back({lien, ok}); }});
        // Extra traces are switched off because the tests count log lines exactly.
        PbBTracesSupplementaires = false;
        PbBTracerVerificationsConnexions = false;
    }
    ~SendersTest() override
    {
        DefinirRaccordsEnvoi({});
        // A closed system socket leaves its notifier to deleteLater, and no
        // event loop runs after a test: the deletion is made here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The flag starts at false, so a returned true was set by the send. The pause is passed by
    // reference because the sender may raise or cap it, and the tests read it back.
    bool Envoyer(int16_t index, const std::string &adresse, const std::string &message, int32_t &attente,
                 int32_t port = 200)
    {
        bool abandon = false;
        UDPSendDataPosteSourceVersPosteCible(index, adresse, port, message, abandon, "Test", attente);
        return abandon;
    }

    // Works both ways: the tests write into it the results the socket must give, and read from it
    // what was opened, written and closed.
    ScriptPrises script_;
    std::vector<std::pair<int16_t, bool>> liens_;
};

TEST_F(SendersTest, PauseRelevee_aux10e20e50e100eEnvois_etGardeeParLAppelant)
{
    // The pause is raised on the 10th, 20th, 50th and 100th send of a link, from 32 to 50, 100,
    // 200 and 500 ms. The raise comes before the wait, so the 10th send already waits 50.
    int32_t tempo = 32;
    ASSERT_FALSE(Envoyer(1, "10.0.0.9", "premier", tempo)); // opens the socket
    std::vector<int64_t> pauses;
    for (int n = 2; n <= 101; ++n) {
        const int64_t avant = clock_.tickMs();
        ASSERT_FALSE(Envoyer(1, "10.0.0.9", "d", tempo));
        pauses.push_back(clock_.tickMs() - avant);
    }
    // The caller's value keeps each raise: a change paces its later sends alike.
    EXPECT_EQ(tempo, 500);
    // The measured sends begin with the second, so send n is found at index n - 2.
    auto pause = [&](int n) { return pauses[static_cast<size_t>(n - 2)]; };
    EXPECT_EQ(pause(9), 32);
    EXPECT_EQ(pause(10), 50);
    EXPECT_EQ(pause(11), 50);
    EXPECT_EQ(pause(20), 100);
    EXPECT_EQ(pause(30), 100);
    EXPECT_EQ(pause(50), 200);
    EXPECT_EQ(pause(90), 200);
    EXPECT_EQ(pause(100), 500);
    EXPECT_EQ(pause(101), 500); // the count starts again, the value stays

    // A caller starting again from its own value: the count is the link's.
    int32_t autre = 32;
    const int64_t avant = clock_.tickMs();
    ASSERT_FALSE(Envoyer(1, "10.0.0.9", "d", autre));
    EXPECT_EQ(clock_.tickMs() - avant, 32);
    EXPECT_EQ(autre, 32);
}

TEST_F(SendersTest, PausePlafonneeEtValeurDeLAppelantRameneeAuPlafond)
{
    // A value above the cap is lowered to 1000 in the caller's variable as well as in the wait. A
    // negative value means no pause and is handed back untouched.
    int32_t tempo = 1500;
    Envoyer(1, "10.0.0.9", "a", tempo);
    const int64_t avant = clock_.tickMs();
    Envoyer(1, "10.0.0.9", "b", tempo);
    EXPECT_EQ(clock_.tickMs() - avant, 1000);
    EXPECT_EQ(tempo, 1000);

    int32_t aucune = -1;
    const int64_t t = clock_.tickMs();
    Envoyer(1, "10.0.0.9", "c", aucune);
    EXPECT_EQ(clock_.tickMs() - t, 0); // no pause: no wait
    EXPECT_EQ(aucune, -1);
}

struct CasNonEnvoye {
    const char *nom;
    int16_t index;
    std::string adresse;
    std::string message;
    int32_t ouverture;  // result of the socket's open
    // Counts writes from 1, so 1 makes the first write fail.
    int ecritureEchec;  // 0: none
    const char *err;    // piece of the "Err:" line
    int nbErr = 1;      // the invalid address also names the error number
};

class NonEnvoyes : public SendersTest, public ::testing::WithParamInterface<CasNonEnvoye> {};

TEST_P(NonEnvoyes, LeveAbandonEtUneLigneErr)
{
    const CasNonEnvoye &c = GetParam();
    script_.resultatOuverture = c.ouverture;
    if (c.ecritureEchec)
        script_.ecrituresEnEchec.push_back(c.ecritureEchec);
    // No pacing, so a case depends only on its refusal.
    int32_t tempo = 0;
    EXPECT_TRUE(Envoyer(c.index, c.adresse, c.message, tempo));
    // Holds for the failed write too: the fake records only what was written with success.
    EXPECT_TRUE(script_.ecrits.empty());
    EXPECT_EQ(Compte("Err:"), c.nbErr) << ::testing::PrintToString(Textes());
    EXPECT_EQ(Compte(c.err), 1) << ::testing::PrintToString(Textes());
}

// One character over the limit: the end mark takes 7 of the 5120 characters of a frame, which
// leaves 5113 for the text.
const std::string kTropLong(5114, 'a');

// The links run from 0 to 15, so 16 and -1 are the nearest values outside. A blank address is told
// apart from one with a leading blank, which is not trimmed and fails as an unresolved name. The
// two open failures differ as well: the invalid address has its own message and a second error
// line.
INSTANTIATE_TEST_SUITE_P(
    Donnees, NonEnvoyes,
    ::testing::Values(
        CasNonEnvoye{"Lien16", 16, "10.0.0.9", "m", 0, 0, "NoTandrel out of bounds: 16"},
        CasNonEnvoye{"LienNegatif", -1, "10.0.0.9", "m", 0, 0, "NoTandrel out of bounds: -1"},
        CasNonEnvoye{"AdresseVide", 0, "", "m", 0, 0, "(Blank address)"},
        CasNonEnvoye{"AdresseBlanche", 0, "   ", "m", 0, 0, "(Blank address)"},
        CasNonEnvoye{"Boucle", 0, "127.0.0.1", "m", 0, 0, "(Refused address)"},
        CasNonEnvoye{"NomInconnu", 0, "inconnu.local", "m", 0, 0, "(Unresolved address)"},
        CasNonEnvoye{"EspaceDevant", 0, " 10.0.0.9", "m", 0, 0, "(Unresolved address)"},
        CasNonEnvoye{"OuvertureEchouee", 0, "10.0.0.9", "m", 10049, 0, "(Socket not open)"},
        CasNonEnvoye{"AdresseInvalide", 0, "10.0.0.9", "m", ErreurAdresseInvalide, 0, "Abandon Set to True :B", 2},
        CasNonEnvoye{"EcritureEchouee", 0, "10.0.0.9", "m", 0, 1, "(Write failed)"},
        CasNonEnvoye{"TexteTropLong", 0, "10.0.0.9", kTropLong, 0, 0, "(Text too long: 5114)"}),
    [](const auto &info) { return std::string(info.param.nom); });

TEST_F(SendersTest, LesSeizeLiensDesOptionsSontServis)
{
    int32_t tempo = 0;
    EXPECT_FALSE(Envoyer(14, "10.0.0.9", "m", tempo));
    EXPECT_FALSE(Envoyer(15, "10.0.0.9", "m", tempo));
    EXPECT_EQ(script_.ecrits.size(), 2u);
}

TEST_F(SendersTest, OuvertureOuEcritureEchoueeMarqueLeLienInutilisable)
{
    script_.ecrituresEnEchec = {1};
    int32_t tempo = 0;
    Envoyer(3, "10.0.0.9", "m", tempo);
    ASSERT_EQ(liens_.size(), 2u);
    // Opening the socket reports the link as usable, then the failed write takes that back, so the
    // order of the two reports matters.
    EXPECT_EQ(liens_[0], std::make_pair(int16_t(3), true));
    EXPECT_EQ(liens_[1], std::make_pair(int16_t(3), false));
}

TEST_F(SendersTest, LongueurDeTrameCompteLEchappementDeLaMarqueDeFin)
{
    int32_t tempo = 0;
    const std::string juste(5113, 'a');
    // The blanks around the text are removed before it is measured: with them it would be 5117
    // characters and refused.
    EXPECT_FALSE(Envoyer(0, "10.0.0.9", "  " + juste + "  ", tempo));
    ASSERT_EQ(script_.ecrits.size(), 1u);
    EXPECT_EQ(script_.ecrits[0], juste); // trimmed, whole

    const std::string avecMarque = std::string(5104, 'b') + "<%fin%>"; // 5111 + 2 + 7 = 5120
    EXPECT_EQ(LongueurTrame(avecMarque), 5120u);
    EXPECT_FALSE(Envoyer(0, "10.0.0.9", avecMarque, tempo));
    // One more character makes a frame of 5121, so nothing is written and the count stays at two.
    EXPECT_TRUE(Envoyer(0, "10.0.0.9", "b" + avecMarque, tempo));
    EXPECT_EQ(script_.ecrits.size(), 2u);
}

TEST_F(SendersTest, PriseGardeeTantQueLaDestinationResteLaMeme)
{
    int32_t tempo = 0;
    // The name resolves to the address already in use, so the second send keeps the socket:
    // destinations are compared after resolution. The third changes only the port, and that is
    // enough to close the socket and open another.
    script_.noms["cible.local"] = "10.0.0.9";
    Envoyer(2, "10.0.0.9", "a", tempo);
    Envoyer(2, "cible.local", "b", tempo);
    EXPECT_EQ(script_.ouvertures.size(), 1u);
    Envoyer(2, "10.0.0.9", "c", tempo, 201);
    ASSERT_EQ(script_.ouvertures.size(), 2u);
    EXPECT_EQ(script_.fermetures, 1);
    EXPECT_EQ(script_.ouvertures[1].port, 201);
    // Every send socket leaves from this computer's remote listener address.
    EXPECT_EQ(script_.ouvertures[0].locale, "127.0.0.2");
    EXPECT_EQ(script_.ouvertures[0].hote, "10.0.0.9");
}

TEST_F(SendersTest, RelectureEchoueeApresEnvoi)
{
    // The first read succeeds and the second fails, after the text has been written. The send is
    // then reported as abandoned although its datagram left, so a true flag does not prove that
    // nothing was sent.
    script_.lectures = {0, -1};
    int32_t tempo = 0;
    EXPECT_TRUE(Envoyer(4, "10.0.0.9", "m", tempo));
    EXPECT_EQ(script_.ecrits.size(), 1u);
    // With its reason, the peer and the link, as a send that did not leave.
    EXPECT_EQ(Compte("Err: UDPSendDataPosteSourceVersPosteCible: Abandon Set to True :A (10061: fake error) |To: "
                     "10.0.0.9:200 |Index: 4 |Sub: "),
              1);
    EXPECT_EQ(liens_.back(), std::make_pair(int16_t(4), false));
    // The destination was recorded: the next send reuses the socket.
    EXPECT_FALSE(Envoyer(4, "10.0.0.9", "n", tempo));
    EXPECT_EQ(script_.ouvertures.size(), 1u);
}

TEST_F(SendersTest, EnvoiImbriqueSurUnLienOccupeAbandonneApres5000ms)
{
    bool abandonImbrique = false;
    // Runs inside the outer send's write, while link 5 is still busy, which is the only way to get
    // a nested send on a single thread.
    script_.pendantEcriture = [&] {
        // With no pacing pause, the time measured below is the wait for the busy link.
        int32_t t = 0;
        const int64_t avant = clock_.tickMs();
        UDPSendDataPosteSourceVersPosteCible(5, "10.0.0.9", 200, "imbrique", abandonImbrique, "Nested", t);
        EXPECT_GE(clock_.tickMs() - avant, 5000);
        EXPECT_TRUE(::PbBInModeSendDataVersPosteCible);
        EXPECT_EQ(PbIInProcessUDPSend, 1) << "the nested send's end leaves the outer one counted";
    };
    int32_t tempo = 0;
    EXPECT_FALSE(Envoyer(5, "10.0.0.9", "externe", tempo));
    EXPECT_TRUE(abandonImbrique);
    EXPECT_EQ(Compte("Escape: Already In Process |No sent: imbrique"), 1);
    EXPECT_EQ(script_.ecrits, std::vector<std::string>{"externe"});
    EXPECT_EQ(PbIInProcessUDPSend, 0);
    // The link must be free again once the outer send has ended, in spite of the nested send that
    // gave up.
    EXPECT_FALSE(Envoyer(5, "10.0.0.9", "suivant", tempo));
    EXPECT_FALSE(::PbBInModeSendDataVersPosteCible);
}

TEST_F(SendersTest, LeCodecEnvoieParLeSenderInstalle)
{
    InstallerEnvoiDonnees();
    // Starts at true so that false afterwards proves the installed sender ran and cleared it.
    bool abandon = true;
    int32_t tempo = 0;
    codec::UDPSendDataPosteSourceVersPosteCible(0, "10.0.0.9", 200, "ETL<x>", abandon, "T", tempo);
    EXPECT_FALSE(abandon);
    EXPECT_EQ(script_.ecrits, std::vector<std::string>{"ETL<x>"});
    // The codec keeps the sender globally, so it is removed before the next test.
    codec::DefinirEnvoiDonnees({});
}

TEST_F(SendersTest, LesRepondeursGardentLaRegleSimple)
{
    // Starts at true to show that even a refused answer clears the flag: the bad index is logged
    // but does not abandon. The loopback address and the one holding only a name are passed over,
    // so the last text, trimmed, is the only one written.
    bool abandon = true;
    UDPTraitementTermine(4, "10.0.0.9", 196, "Traitement terminé", abandon, "T");
    EXPECT_FALSE(abandon);
    EXPECT_EQ(Compte("Err: UDPTraitementTermine: Index out of bounds: 4"), 1);
    UDPVerifierConnexion(0, "127.0.0.1", 196, "JSL<x>", abandon, "T");
    EXPECT_FALSE(abandon);
    UDPVerifierConnexion(0, " JSL ", 196, "JSL<x>", abandon, "T");
    EXPECT_FALSE(abandon);
    UDPTraitementTermine(0, "10.0.0.9", 196, " Traitement terminé ", abandon, "T");
    EXPECT_FALSE(abandon);
    EXPECT_EQ(script_.ecrits, std::vector<std::string>{"Traitement terminé"});
    EXPECT_TRUE(liens_.empty()); // the answer senders never touch the link state
}

TEST_F(SendersTest, LeTestEnvoieNbSendFoisAvecUnePauseApresChaqueReussite)
{
    // The second of three writes fails. The loop goes on to the third, and only the two successes
    // are followed by a pause, hence 200 ms in all.
    script_.ecrituresEnEchec = {2};
    int32_t tempo = 100;
    bool inutilise = false;
    const int64_t avant = clock_.tickMs();
    SendDataUDPSocketWrenchOutTest("10.0.0.9", 200, "essai", 3, tempo, inutilise);
    EXPECT_EQ(script_.ecrits.size(), 2u);
    EXPECT_EQ(Compte("Warning: UDP: SocketWrenchUDPOutTest.Write: 10054: fake error |NoSend: 2/3"), 1);
    EXPECT_EQ(Compte("UDP: SocketWrenchUDPOutTest.Write: Data Sent to: 10.0.0.9:200 |Data: essai |NoSend: 3/3"), 1);
    EXPECT_EQ(clock_.tickMs() - avant, 2 * 100);
}

} // namespace

namespace {

TEST_F(SendersTest, SurLaCoucheUDPLeDatagrammePartDeLAdresseDEmission)
{
    // Uses a real socket in place of the fake, to check the address the receiver sees. Sender and
    // receiver have different loopback addresses, so the two cannot be confused.
    auto recepteur = platform::udp::CreerSocketSysteme();
    std::string texte, expediteur;
    recepteur->OnRead = [&] {
        recepteur->Read(texte, 5120);
        expediteur = recepteur->PeerAddress();
    };
    // Port 0 lets the system choose a free one; LocalPort then gives the number to send to.
    ASSERT_EQ(recepteur->Bind("127.0.0.3", 0), 0);
    RaccordsEnvoi r = RaccordsEnvoiSysteme();
    r.AdresseLocale = [] { return std::string("127.0.0.2"); };
    // Takes the place of the fixture's fake hooks for this test. Only the local address differs
    // from the system's own set.
    DefinirRaccordsEnvoi(r);
    int32_t tempo = 0;
    EXPECT_FALSE(Envoyer(0, "127.0.0.3", "  Traitement  ", tempo, recepteur->LocalPort()));
    // The datagram is delivered through the event loop, so events are processed until the text
    // arrives. The limit on rounds makes a lost datagram a failed check and not an endless loop.
    for (int i = 0; i < 400 && texte.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(texte, "Traitement");
    EXPECT_EQ(expediteur, "127.0.0.2");
}

} // namespace
