// The link test between the sockets of two engines of this process: A asks
// from its remote listener on 127.0.0.2, B answers from its own on
// 127.0.0.3. The two share the program's state, so B is the remote listener
// 1 and its answers leave from B's address while B's read handler runs, as
// they would from B's own computer.
#include "../foundation/SmtpTestServer.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/LinkState.h"
#include "codec/LinkTest.h"
#include "engine/Cible.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/Reception.h"
#include "foundation/Clock.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSettings.h"
#include "options/Ecoutes.h"
#include "options/FrmSetup_Options.h"
#include "options/PeersEmission.h"
#include "platform/udp/UdpSocket.h"

#include <gtest/gtest.h>

#include <map>

#include <QCoreApplication>

namespace {

const std::string AdresseA = "127.0.0.2";
const std::string AdresseB = "127.0.0.3";

class LiaisonDeuxMoteurs : public ::testing::Test {
protected:
    void SetUp() override
    {
        Remettre();
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        engine::InstallerCible();
        // B answers from its own address.
        options::DefinirLectureEcoutesDistantes([this](int i, const options::DatagrammeRecu &d) {
            coteB_ = i == 1;
            engine::SocketWrenchUDPInPosteCible_OnRead(i, d);
            coteB_ = false;
        });
        engine::RaccordsEnvoi raccords = engine::RaccordsEnvoiSysteme();
        raccords.AdresseLocale = [this] { return coteB_ ? AdresseB : options::AdresseEmission(); };
        engine::DefinirRaccordsEnvoi(raccords);
        engine::InstallerEnvoiDonnees();
        auto &f = state::FrmSetup;
        // The question names A's listener by its configured port: one port per
        // test, since CTest runs the tests of this fixture side by side.
        static const std::map<std::string, const char *> ports = {
            {"AnAnswerFromThePeerSetsConnecte", "22750"},
            {"ASilentPeerGivesTwoErrLinesAndOneDisconnectionMailAfterAMinute", "22751"}};
        const auto port = ports.find(::testing::UnitTest::GetInstance()->current_test_info()->name());
        f.TexteUDPIPInDistant[0].SetText(AdresseA);
        f.TexteUDPPortInDistant[0].SetText(port != ports.end() ? port->second : "22752");
        f.CheckReseauInDistant[0].SetValue(1);
        f.TexteUDPIPInDistant[1].SetText(AdresseB);
        f.TexteUDPPortInDistant[1].SetText("0");
        f.CheckReseauInDistant[1].SetValue(1);
        portB_ = options::SocketWrenchUDPInPosteCible(1).LocalPort();
        ASSERT_GT(portB_, 1023);
        // A's peer 0 is B; B knows A as its peer 1.
        f.TexteUDPLibOut[0].SetText("Studio B");
        f.TexteUDPIPOut[0].SetText(AdresseB);
        f.TexteUDPPortOut[0].SetText(std::to_string(portB_));
        f.CheckReseauOut[0].SetValue(1);
        f.TexteUDPIPOut[1].SetText(AdresseA);
        state::Frm_Main.Caption = "Vorlane: Tools Tandrel - Test";
    }
    void TearDown() override { Remettre(); }

    void Remettre()
    {
        options::OublierSocketsEcoute();
        options::OublierPeers();
        options::DefinirLectureEcoutesDistantes(nullptr);
        options::DefinirLectureEcoutesLocales(nullptr);
        engine::DefinirRaccordsEnvoi({});
        codec::DefinirEnvoiDonnees(nullptr);
        codec::OublierExpediteurs();
        engine::ViderCrochets();
        engine::DechargerFrm_MainBis();
        state::FrmSetup = state::FrmSetupState{};
        state::Frm_Main.LabelStatus = {};
        state::Frm_MainBis.ListeLogTemp.Clear();
        state::Frm_Main.ListeIncidents.Clear();
        EtatLiaisons = {};
        PbBDemarrageTermine = false;
        PbBInitTerminee = false;
        TempoVerificationConnexionMs = 0;
        PbTMailSettings = MailSettings{};
    }

    static int Lignes(const std::string &debut)
    {
        int n = 0;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            n += l.find(debut) != std::string::npos;
        return n;
    }
    // The lines that hold the text, for a failure's message.
    static std::string Texte(const std::string &partie)
    {
        std::string t;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            if (l.find(partie) != std::string::npos)
                t += l + "\n";
        return t;
    }

    bool coteB_ = false;
    int32_t portB_ = 0;
};

TEST_F(LiaisonDeuxMoteurs, AnAnswerFromThePeerSetsConnecte)
{
    TempoVerificationConnexionMs = 2000; // the system clock: the test ends with the answer
    TesterLaConnexion(0, "Test");
    EXPECT_TRUE(state::FrmSetup.CheckReseauOutConnected[0].Ticked());
    EXPECT_EQ(EtatLiaisonDe(0).ReponseRecue, VRAI);
    EXPECT_TRUE(state::Frm_Main.LabelStatus[0].Visible);
    EXPECT_EQ(state::Frm_Main.LabelStatus[0].ToolTipText, "Connect\xE9: Studio B");
    EXPECT_NE(state::Frm_Main.LabelStatus[0].BackColor, state::LabelStatusState{}.BackColor);
    EXPECT_EQ(Lignes("Err:"), 0) << Texte("Err:");
}

TEST_F(LiaisonDeuxMoteurs, ASilentPeerGivesTwoErrLinesAndOneDisconnectionMailAfterAMinute)
{
    foundation::ManualClock horloge(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)), 500000);
    foundation::ScopedClock scoped(horloge);
    // B keeps quiet: its listener is closed and a silent socket holds its port.
    auto muet = platform::udp::CreerSocketSysteme();
    state::FrmSetup.CheckReseauInDistant[1].SetValue(0);
    ASSERT_EQ(muet->Bind(AdresseB, portB_), 0);

    testsmtp::Server serveur(testsmtp::Options{});
    testsmtp::PointerLesMails(serveur, "exploitation@example.org");
    state::FrmSetup.CheckEmail[2].SetValue(1);
    state::FrmSetup.CheckReseauOutConnected[0].SetValue(1);
    PbBDemarrageTermine = true;

    TempoVerificationConnexionMs = 100; // passes of the manual clock
    TesterLaConnexion(0, "Test");
    EXPECT_FALSE(state::FrmSetup.CheckReseauOutConnected[0].Ticked());
    EXPECT_EQ(Lignes("Err: TesterLaConnexion = False |NoTandrel: 0"), 1);
    EXPECT_EQ(Lignes("Err: Connexion perdue (Studio B)"), 1);
    EXPECT_EQ(Lignes("Err:"), 2) << Texte("Err:");
    EXPECT_EQ(state::Frm_Main.LabelStatus[0].ToolTipText, "Err: D\xE9" "connect\xE9: Studio B");

    // The scheduler mails the alert once it falls due.
    engine::Crochets().AlertesDeconnexionDues = &options::AlertesDeconnexionDues;
    PbBInitTerminee = true;
    horloge.advance(59000);
    engine::Frm_MainBis().Timer01s_Timer();
    EXPECT_EQ(serveur.connections(), 0);
    horloge.advance(2000);
    engine::Frm_MainBis().Timer01s_Timer();
    engine::Frm_MainBis().Timer01s_Timer();
    const std::vector<testsmtp::Session> sessions = serveur.waitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(testsmtp::Server::header(sessions[0].data, "Subject").toStdString(),
              "Tools Tandrel: Studio B: D\xC3\xA9" "connect\xC3\xA9");
    EXPECT_EQ(serveur.connections(), 1);
}

} // namespace
