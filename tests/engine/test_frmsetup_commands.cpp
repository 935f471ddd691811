// The options dialog's commands on the engine's side: the test datagram
// leaves through the engine's test sender to the address and port typed.
#include "engine/CommandesFrmSetup.h"
#include "engine/DataSenders.h"
#include "options/FrmSetup_Commandes.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

TEST(CommandesFrmSetupMoteur, TestDatagramReachesTheAddressAndPortTyped)
{
    engine::DefinirRaccordsEnvoi(engine::RaccordsEnvoiSysteme());
    engine::InstallerCommandesFrmSetup();
    platform::ui::ScriptedBoxes boites;
    QUdpSocket recepteur;
    ASSERT_TRUE(recepteur.bind(QHostAddress("127.0.0.2"), 0));

    FrmSetup_CommandUDPSendTest_Click(" 127.0.0.2 ", std::to_string(recepteur.localPort()), "  Check GLIMx65 ");

    QElapsedTimer attente;
    attente.start();
    while (!recepteur.hasPendingDatagrams() && attente.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(recepteur.hasPendingDatagrams());
    EXPECT_EQ(recepteur.receiveDatagram().data().toStdString(), "Check GLIMx65");
    EXPECT_TRUE(boites.asked().isEmpty());
    engine::DefinirRaccordsEnvoi({});
    options::Moteur() = {};
}

} // namespace
