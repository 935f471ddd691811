// Who the listeners hear: the send peers' addresses (names resolved), the
// accepted sources, this computer's own addresses for wake-ups; where answers
// go; and how often a dropped sender is named.
#include "tests/common/ResolveurMuet.h"
#include "tests/options/ReseauFixture.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Admis : public ReseauTest {
protected:
    Admis()
    {
        Peer(0, "127.0.0.3", "22300", 0); // configured, not active: still heard
        Peer(4, "localhost");
        Peer(9, "127.0.0.3");
        state::FrmSetup.TexteSourcesAcceptees.SetText(" 10.1.1.1;10.1.1.2 , 10.1.1.3\tno-such-host.invalid ");
        EXPECT_TRUE(NomsResolus());
    }
};

} // namespace

TEST_F(Admis, PeersAndAcceptedSourcesAreAdmitted)
{
    EXPECT_THAT(codec::SourcesAcceptees(), ElementsAre("10.1.1.1", "10.1.1.2", "10.1.1.3", "no-such-host.invalid"));
    const struct {
        const char *adresse;
        bool admis;
        std::vector<int16_t> liens;
    } table[] = {
        {"127.0.0.3", true, {0, 9}},
        {"127.0.0.1", true, {4}}, // "localhost"
        {"10.1.1.2", true, {}},
        {"10.1.1.3", true, {}},
        {"10.1.1.4", false, {}},
        {"127.0.0.2", false, {}},
        {"", false, {}},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.adresse);
        EXPECT_EQ(codec::ExpediteurAdmis(c.adresse), c.admis);
        EXPECT_EQ(codec::LiensDeLExpediteur(c.adresse), c.liens);
    }
}

TEST_F(Admis, APeerThatMovedIsHeardOnceItsNewAddressIsSet)
{
    EXPECT_FALSE(codec::ExpediteurAdmis("127.0.0.5"));
    state::FrmSetup.TexteUDPIPOut[9].SetText("127.0.0.5");
    EXPECT_THAT(codec::LiensDeLExpediteur("127.0.0.5"), ElementsAre(9));
    EXPECT_THAT(codec::LiensDeLExpediteur("127.0.0.3"), ElementsAre(0));
}

TEST_F(Admis, WakeUpsComeFromThisComputerOrAnAdmittedSender)
{
    EXPECT_TRUE(codec::ReveilAdmis("127.0.0.1"));
    EXPECT_TRUE(codec::ReveilAdmis("127.0.0.7")); // the loopback network is this computer
    EXPECT_TRUE(codec::ReveilAdmis("10.1.1.1"));
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            EXPECT_TRUE(codec::EstAdresseDeCePoste(a.toString().toStdString())) << a.toString().toStdString();
    EXPECT_FALSE(codec::ReveilAdmis("192.0.2.44"));
    EXPECT_FALSE(codec::EstAdresseDeCePoste("not an address"));
}

TEST_F(Admis, AnswersGoToTheResponseHostOnlyWhenItIsAdmitted)
{
    EXPECT_EQ(codec::HoteDeReponse("127.0.0.3", "10.1.1.1"), "127.0.0.3");
    EXPECT_EQ(codec::HoteDeReponse("localhost", "10.1.1.1"), "127.0.0.1");
    EXPECT_EQ(codec::HoteDeReponse("192.0.2.44", "10.1.1.1"), "10.1.1.1");
    EXPECT_EQ(codec::HoteDeReponse("", "10.1.1.1"), "10.1.1.1");
    EXPECT_EQ(codec::HoteDeReponse("no-such-host.invalid", "10.1.1.1"), "10.1.1.1");
}

TEST_F(Admis, ADroppedSenderIsNamedAtMostOnceAMinute)
{
    const std::string ligne = "Warning: UDP: Datagram from a sender not admitted dropped: 192.0.2.44:";
    for (int k = 0; k < 3; ++k) {
        codec::SignalerExpediteurRefuse("192.0.2.44", 5000 + k, "Sub");
        clock_.advance(10000);
    }
    codec::SignalerExpediteurRefuse("192.0.2.45", 6000, "Sub"); // another sender has its own minute
    EXPECT_EQ(compter(ligne), 1);
    EXPECT_EQ(compter("192.0.2.44:5000 |Dropped: 1 |Sub: Sub"), 1);
    EXPECT_EQ(compter("192.0.2.45:6000 |Dropped: 1"), 1);
    clock_.advance(30000);
    codec::SignalerExpediteurRefuse("192.0.2.44", 5003, "Sub");
    EXPECT_EQ(compter("192.0.2.44:5003 |Dropped: 3 |Sub: Sub"), 1);
}

TEST_F(Admis, ASenderNamedWithControlCharactersCannotForgeALine)
{
    codec::SignalerExpediteurRefuse("x\r\nErr: forged", 1, "Sub");
    EXPECT_EQ(compter("x\\x0D\\x0AErr: forged"), 1);
    for (const std::string &l : lignes())
        EXPECT_EQ(l.find('\n'), std::string::npos);
}

namespace {

// The I-th loopback address past 127.1.0.0.
std::string Boucle(int i)
{
    return "127." + std::to_string(1 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
}

const std::string kNomme = "Warning: UDP: Datagram from a sender not admitted dropped: ";
const std::string kResume = "Warning: UDP: Datagrams from senders not admitted dropped without a line of their own: ";

} // namespace

// Each datagram from a sender of its own, minute after minute: the table
// keeps its size, the first few senders of a minute are named, and the
// others are told in one line with their counts and the last of them.
TEST_F(Admis, AFloodOfSendersKeepsAFixedTableAndALineRateOfItsOwn)
{
    constexpr int kParMinute = 30000;
    int i = 0;
    for (int minute = 0; minute < 3; ++minute) {
        for (int k = 0; k < kParMinute; ++k, ++i)
            codec::SignalerExpediteurRefuse(Boucle(i), 40000 + k % 1000, "Sub");
        EXPECT_LE(codec::ExpediteursRefusesRetenus(), codec::ExpediteursRefusesGardes);
        EXPECT_EQ(compter(kNomme), (minute + 1) * codec::ExpediteursRefusesNommesParMinute);
        clock_.advance(60000);
    }
    codec::SignalerExpediteurRefuse(Boucle(i), 50000, "Sub");
    const int tus = kParMinute - codec::ExpediteursRefusesNommesParMinute;
    EXPECT_EQ(compter(kResume), 3);
    EXPECT_EQ(compter(kResume + "Senders: " + std::to_string(tus) + " |Dropped: " + std::to_string(tus) + " |Last: " +
                      Boucle(i - 1) + ":" + std::to_string(40000 + (kParMinute - 1) % 1000) + " |Sub: Sub"),
              1);
    EXPECT_EQ(compter(Boucle(i) + ":50000 |Dropped: 1 |Sub: Sub"), 1) << "a new minute names again";
    EXPECT_EQ(compter("Warning: UDP: Datagram"), 3 * (1 + codec::ExpediteursRefusesNommesParMinute) + 1);
}

// A named sender pushed out of the table by newer ones: what it dropped
// since its line goes to the next count, and it is named again when it
// comes back. The count is written at the minute's end without another
// datagram, once.
TEST_F(Admis, ASenderForgottenIsCountedThenNamedAgain)
{
    codec::SignalerExpediteurRefuse("192.0.2.44", 5000, "Sub");
    for (int k = 1; k <= 5; ++k)
        codec::SignalerExpediteurRefuse("192.0.2.44", 5000 + k, "Sub");
    const int autres = 300;
    for (int i = 0; i < autres; ++i)
        codec::SignalerExpediteurRefuse(Boucle(i), 6000, "Sub2");
    EXPECT_EQ(compter(kNomme), codec::ExpediteursRefusesNommesParMinute);
    EXPECT_EQ(compter("192.0.2.44:5000 |Dropped: 1 |Sub: Sub"), 1);

    clock_.advance(59999);
    codec::ResumerExpediteursRefuses();
    EXPECT_EQ(compter(kResume), 0) << "not before the minute's end";
    clock_.advance(1);
    codec::ResumerExpediteursRefuses();
    const int tus = autres - (codec::ExpediteursRefusesNommesParMinute - 1);
    EXPECT_EQ(compter(kResume + "Senders: " + std::to_string(tus + 1) + " |Dropped: " + std::to_string(tus + 5) +
                      " |Last: " + Boucle(autres - 1) + ":6000 |Sub: Sub2"),
              1);
    clock_.advance(60000);
    codec::ResumerExpediteursRefuses();
    EXPECT_EQ(compter(kResume), 1) << "nothing left to tell";

    codec::SignalerExpediteurRefuse("192.0.2.44", 5009, "Sub");
    EXPECT_EQ(compter("192.0.2.44:5009 |Dropped: 1 |Sub: Sub"), 1);
}

namespace {

// A name server that never answers, while peer 2 and an accepted source are
// named and peer 3 is an address.
class SansServeurDeNoms : public ReseauTest {
protected:
    SansServeurDeNoms()
    {
        Peer(2, "poste-b.muet");
        Peer(3, "10.0.0.9");
        state::FrmSetup.TexteSourcesAcceptees.SetText("10.1.1.1; source.muet");
    }
    ResolveurMuet muet_;
};

} // namespace

// What a datagram brings is judged at once: its sender, and the host its
// answer goes to. A name of the settings is looked up on a thread of its
// own, and stands for no address until it answers; any other name is not
// looked up at all.
TEST_F(SansServeurDeNoms, UnDatagrammeNAttendPasLeServeurDeNoms)
{
    const struct {
        const char *adresse;
        bool admis;
        std::vector<int16_t> liens;
    } expediteurs[] = {
        {"10.0.0.9", true, {3}},
        {"10.1.1.1", true, {}},
        {"192.0.2.7", false, {}},
    };
    for (const auto &c : expediteurs) {
        SCOPED_TRACE(c.adresse);
        EXPECT_EQ(codec::ExpediteurAdmis(c.adresse), c.admis);
        EXPECT_EQ(codec::LiensDeLExpediteur(c.adresse), c.liens);
    }
    const struct {
        const char *hote, *expediteur, *reponse;
    } reponses[] = {
        {"10.0.0.9", "10.1.1.1", "10.0.0.9"},
        {"poste-b.muet", "10.0.0.9", "10.0.0.9"},
        {" POSTE-B.muet ", "10.0.0.9", "10.0.0.9"},
        {"source.muet", "10.1.1.1", "10.1.1.1"},
        {"inconnu.muet", "10.0.0.9", "10.0.0.9"},
    };
    for (const auto &c : reponses) {
        SCOPED_TRACE(c.hote);
        EXPECT_EQ(codec::HoteDeReponse(c.hote, c.expediteur), c.reponse);
    }
    EXPECT_TRUE(muet_.Demande("poste-b.muet"));
    EXPECT_TRUE(muet_.Demande("source.muet"));
    const std::vector<std::string> demandes = muet_.Demandes();
    EXPECT_EQ(std::count(demandes.begin(), demandes.end(), "poste-b.muet"), 1) << "one lookup at a time";
    EXPECT_EQ(std::count(demandes.begin(), demandes.end(), "inconnu.muet"), 0);
}

// A peer's name that moves to another address: the old one is heard until
// the lookup made a minute later answers, then the new one alone.
TEST_F(ReseauTest, UnNomDesReglagesEstResoluAvantEtDeNouveauUneMinuteApres)
{
    auto noms = std::make_shared<std::map<std::string, std::string>>();
    auto verrou = std::make_shared<std::mutex>();
    (*noms)["poste-b"] = "10.0.0.5";
    const struct Remis {
        ~Remis() { platform::udp::DefinirResolveur(nullptr); }
    } remis;
    platform::udp::DefinirResolveur([noms, verrou](const std::string &nom, std::string &adresse) {
        const std::lock_guard<std::mutex> l(*verrou);
        const auto it = noms->find(nom);
        if (it == noms->end())
            return platform::udp::erreur::HoteInconnu;
        adresse = it->second;
        return 0;
    });
    Peer(2, "poste-b");
    ASSERT_TRUE(NomsResolus()) << "looked up as it was set";
    EXPECT_THAT(codec::LiensDeLExpediteur("10.0.0.5"), ElementsAre(2));
    {
        const std::lock_guard<std::mutex> l(*verrou);
        (*noms)["poste-b"] = "10.0.0.6";
    }
    clock_.advance(59999);
    EXPECT_TRUE(codec::ExpediteurAdmis("10.0.0.5"));
    EXPECT_EQ(codec::ResolutionsEnCours(), 0u) << "not due yet";
    clock_.advance(1);
    EXPECT_TRUE(codec::ExpediteurAdmis("10.0.0.5")) << "kept while its lookup runs";
    ASSERT_TRUE(NomsResolus());
    EXPECT_FALSE(codec::ExpediteurAdmis("10.0.0.5"));
    EXPECT_THAT(codec::LiensDeLExpediteur("10.0.0.6"), ElementsAre(2));
}
