// Who the listeners hear: the send peers' addresses (names resolved), the
// accepted sources, this computer's own addresses for wake-ups; where answers
// go; and how often a dropped sender is named.
#include "tests/options/ReseauFixture.h"

#include <QHostAddress>
#include <QNetworkInterface>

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
