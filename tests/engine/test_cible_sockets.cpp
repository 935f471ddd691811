// The target side on real sockets of this machine: the test plays the source
// computer on 127.0.0.2, the engine listens on 127.0.0.3, and the rows land
// in data files of the record manager itself.
#include "../codec/RealDataFiles.h"
#include "EngineFixture.h"
#include "tests/common/AttendreEvenements.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/Lib_Tandrel.h"
#include "codec/LinkState.h"
#include "codec/LinkTest.h"
#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "codec/RecordCodec.h"
#include "codec/layouts/GLIM020.h"
#include "engine/Cible.h"
#include "engine/DataSenders.h"
#include "engine/Reception.h"
#include "engine/TargetApply.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"
#include "options/Ecoutes.h"
#include "options/FrmSetup_Options.h"
#include "options/PeersEmission.h"
#include "platform/udp/UdpSocket.h"
#include "sitedata/Lib_Site.h"

#include <cstring>

namespace {

const std::string G = "c0ffee00-1111-2222-3333-444444444444";
// The whole 127.x.x.x range is loopback, so one machine can play several computers that are told
// apart by address.
const std::string SourceIP = "127.0.0.2";
const std::string CibleIP = "127.0.0.3";

using testwait::Attendre;
using testwait::LaisserPasser;

// Drops the sockets, peers, hooks and link states, which are shared by the whole process. It runs
// before each test as well as after it, so a test does not depend on how the one before ended.
void RemettreReseau()
{
    options::OublierSocketsEcoute();
    options::OublierPeers();
    options::DefinirLectureEcoutesDistantes(nullptr);
    options::DefinirLectureEcoutesLocales(nullptr);
    options::DefinirEnvoiMailLiaison(nullptr);
    engine::DefinirRaccordsEnvoi({});
    codec::DefinirEnvoiDonnees(nullptr);
    codec::OublierExpediteurs();
    EtatLiaisons = {};
    state::Frm_Main.LabelStatus = {};
}

// Plays a source computer against the real target engine. Transaction builds the messages, Envoyer
// sends them through envoi_ and waits until the listener has queued them, and the test then runs
// the arrival timer by hand, which writes the rows. The answers come back to source_, whose port
// the messages name, and collect in reponses_, while Stockes reads back what the data file holds.
class CibleSockets : public RealDataFilesTest {
protected:
    CibleSockets() : clock_(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)), 100000), scoped_(clock_) {}

    void SetUp() override
    {
        Ouvrir({20}, 1);
        engine::DechargerFrm_MainBis();
        engine::ViderCrochets();
        state::FrmSetup = state::FrmSetupState{};
        state::Frm_MainBis.ListeLogTemp.Clear();
        RemettreReseau();
        engine::OublierTransactionsCible();
        PbTSite.Bases[0].NbStation = 1;
        IndexBaseCourante = 0;
        InitGeneral_01_Tableur();
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        engine::InstallerCible();
        engine::DefinirRaccordsEnvoi(engine::RaccordsEnvoiSysteme());
        engine::InstallerEnvoiDonnees();

        // The engine's computer: its remote listener on 127.0.0.3, the source as send peer 0.
        auto &f = state::FrmSetup;
        f.TexteUDPIPOut[0].SetText(SourceIP);
        // Port 0 lets the system pick a free port, so the tests do not clash with other programs;
        // the port really taken is read back below.
        f.TexteUDPPortOut[0].SetText("0");
        f.TexteUDPIPInDistant[0].SetText(CibleIP);
        f.TexteUDPPortInDistant[0].SetText("0");
        f.CheckReseauInDistant[0].SetValue(1);
        portCible_ = options::SocketWrenchUDPInPosteCible(0).LocalPort();
        ASSERT_GT(portCible_, 1023);

        // The source computer: one socket that sends and hears the answers.
        source_ = platform::udp::CreerSocketSysteme();
        ASSERT_EQ(source_->Bind(SourceIP, 0), 0);
        // Keeps only texts that come from the engine's address. The handler uses this fixture and
        // source_, so the socket must go before the fixture does.
        source_->OnRead = [this] {
            std::string t;
            if (source_->Read(t, 5120) > 0 && source_->PeerAddress() == CibleIP)
                reponses_.push_back(t);
        };
        envoi_ = platform::udp::CreerSocketSysteme();
        // Set before Connect, so that the datagrams leave from 127.0.0.2. The engine knows the
        // source by that address, as send peer 0.
        envoi_->LocalAddressToBind = SourceIP;
        ASSERT_EQ(envoi_->Connect(CibleIP, portCible_), 0);
    }

    void TearDown() override
    {
        // The sockets go first, so no answer can arrive while the rest is taken down; the base
        // class and its data files come last.
        source_.reset();
        envoi_.reset();
        RemettreReseau();
        engine::ViderCrochets();
        engine::OublierTransactionsCible();
        engine::DechargerFrm_MainBis();
        state::FrmSetup = state::FrmSetupState{};
        PbTSite = TSite{};
        InitGeneral_01_Tableur();
        PbBLaunchTimer_03_Cible_DataArrival = false;
        RealDataFilesTest::TearDown();
    }

    // The image of an artist row as the data file stores it: every text
    // field blank but the ones given, the gaps between fields zero.
    static std::string Artiste(const std::string &id, const std::string &nom, int16_t nombre)
    {
        std::vector<uint8_t> image(sizeof(GLIM020Record), 0);
        // Repeated fields lie one after the other, so Length times Count bytes are blanked.
        // Numbers and gaps keep the zeros from the line above.
        for (const codec::FieldDef &fd : codec::kGLIM020.Fields)
            if (fd.Type == codec::FieldType::String)
                std::memset(image.data() + fd.Offset, ' ', static_cast<size_t>(fd.Length) * fd.Count);
        GLIM020Record r;
        std::memcpy(&r, image.data(), sizeof r);
        codec::Poser(r.ArtisteId, id);
        codec::Poser(r.Texte3, nom);
        r.Nombre22 = nombre;
        return codec::ImageDe(r, 300);
    }
    static std::string Texte(const std::string &image)
    {
        // The buffer has the full record size and starts as zeros, so an image shorter than the
        // record leaves a zero tail instead of stray bytes.
        std::vector<uint8_t> r(sizeof(GLIM020Record), 0);
        std::memcpy(r.data(), image.data(), image.size());
        return codec::SerialiserRecord(codec::kGLIM020, r.data(), {}, "Test");
    }

    // Builds an opening message, one message for each artist and a closing one: five datagrams for
    // three rows. The closing message states the number of rows, without the two around them, and
    // carries the reference that the final answer must repeat.
    std::vector<std::string> Transaction(int nb = 3)
    {
        const std::string reponse = "<Response:" + SourceIP + ":" + std::to_string(source_->LocalPort()) + ">";
        std::vector<std::string> t = {Concatene_Entete(2, 3, 1, -1, 19, G) + reponse};
        for (const std::string &a : artistes_)
            t.push_back(Concatene_Entete(2, 3, 1, 20, 2, G) + Texte(a));
        t.push_back(Concatene_Entete(2, 3, 1, -1, 20, G) + reponse + "<NbMessages:" + std::to_string(nb) +
                    "><Ref:T1-1>");
        return t;
    }
    // Sends each datagram and lets the listener take them all.
    void Envoyer(const std::vector<std::string> &datagrammes)
    {
        // UDP hands datagrams over later, through events, so this waits until the list has grown
        // by the number sent. Counting from the present length lets a test send more than once.
        const int avant = engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount();
        for (const std::string &d : datagrammes)
            ASSERT_EQ(envoi_->Write(d), static_cast<int32_t>(d.size()));
        ASSERT_TRUE(Attendre([&] {
            return engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount() ==
                   avant + static_cast<int>(datagrammes.size());
        }));
    }
    // Stored artist rows, in key order.
    static std::vector<std::string> Stockes()
    {
        std::vector<std::string> v;
        std::string cle;
        // The comma runs the read first and then tests its status. Any status other than 0 ends
        // the loop, the end of the file as well as an error.
        for (int16_t op = 12; BTRieve(op, cle, 0, 20, 1, "Test"), PbIBtrS == 0; op = 6)
            v.push_back(codec::TexteImage(codec::Store().Buffer(20)));
        return v;
    }

    // Declared before scoped_, which is built on it: members are built in this order and destroyed
    // in reverse.
    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_;
    int32_t portCible_ = 0;
    std::unique_ptr<platform::udp::Socket> source_, envoi_;
    std::vector<std::string> reponses_;
    // Listed in key order, so it compares directly with Stockes. The accented letter, the negative
    // number and 300, which needs two bytes, would show a loss on the way through text and back.
    const std::vector<std::string> artistes_ = {Artiste("00001", "Alpha", 1), Artiste("00002", "B\xE9ta", -2),
                                                Artiste("00003", "Gamma", 300)};
};

TEST_F(CibleSockets, AWholeTransactionIsWrittenAndAcknowledgedWithItsRef)
{
    Envoyer(Transaction());
    engine::Timer_03_Cible_DataArrival_Timer();
    // Two answers are expected, one for the start and one for the end; only the second carries the
    // reference.
    ASSERT_TRUE(Attendre([&] { return reponses_.size() == 2; }));
    EXPECT_EQ(reponses_[0], "Traitement commenc\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:03>");
    EXPECT_EQ(reponses_[1], "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:03><Ref:T1-1>");
    EXPECT_EQ(Stockes(), artistes_);
    // The journal sheet named by the messages, grid 2 and sheet 3, is empty again once the
    // transaction is done.
    EXPECT_EQ(state::fpSpreadMain[2].sheet(3).rowCount(), 0);
}

TEST_F(CibleSockets, ALostDatagramWritesNothingUntilTheTransactionComesAgainWhole)
{
    std::vector<std::string> perdue = Transaction();
    // Position 0 is the opening message, so this drops the second artist. The closing message
    // still announces three rows while two arrive.
    perdue.erase(perdue.begin() + 2);
    Envoyer(perdue);
    engine::Timer_03_Cible_DataArrival_Timer();
    // Allows time for an answer that should not come; without this wait the checks below could
    // pass too early.
    LaisserPasser();
    EXPECT_TRUE(Stockes().empty());
    EXPECT_EQ(reponses_, std::vector<std::string>{});

    // The same GUID comes again in full and is written once: the two rows of the first attempt
    // neither remain nor appear twice.
    Envoyer(Transaction());
    engine::Timer_03_Cible_DataArrival_Timer();
    ASSERT_TRUE(Attendre([&] { return reponses_.size() == 2; }));
    EXPECT_EQ(reponses_[1], "Traitement termin\xE9<CleGUID:" + G + "><NoTab:02><NoSheet:03><Ref:T1-1>");
    EXPECT_EQ(Stockes(), artistes_);
}

TEST_F(CibleSockets, ADatagramFromASenderNotAdmittedIsNotHeard)
{
    auto intrus = platform::udp::CreerSocketSysteme();
    // An address that is neither a send peer nor an accepted source.
    intrus->LocalAddressToBind = "127.0.0.4";
    ASSERT_EQ(intrus->Connect(CibleIP, portCible_), 0);
    intrus->Write(Transaction()[0]);
    LaisserPasser();
    // The datagram does not even reach the arrival list, and the arrival worker is not asked to
    // run.
    EXPECT_EQ(engine::Frm_MainBis().ListeDataArrivalPosteCible[0].ListCount(), 0);
    EXPECT_FALSE(PbBLaunchTimer_03_Cible_DataArrival);
}

} // namespace
