// The network's entries of the engine: the scheduler mails each peer's
// disconnection alert a minute after that peer's loss.
#include "EngineFixture.h"

#include "engine/CrochetsReseau.h"
#include "options/FrmSetup_Options.h"
#include "options/PeersEmission.h"

using namespace engine;

namespace {

// The recorder a test installs refers to locals of its body, so the destructor takes it out of the
// options module before they could be used again.
class CrochetsReseau : public EngineTest {
protected:
    CrochetsReseau()
    {
        state::FrmSetup = state::FrmSetupState{};
        FrmSetup_InstallerGestionnaires();
        options::InstallerGestionnairesReseau();
        InstallerCrochetsReseau();
    }
    ~CrochetsReseau() override
    {
        options::OublierPeers();
        options::DefinirEnvoiMailLiaison(nullptr);
        state::FrmSetup = state::FrmSetupState{};
        PbBDemarrageTermine = false;
    }
};

} // namespace

TEST_F(CrochetsReseau, TwoPeersLostWithinAMinuteGiveTwoMailsEachAMinuteAfterItsLoss)
{
    auto &f = state::FrmSetup;
    for (int i : {0, 1, 2}) {
        f.TexteUDPLibOut[i].SetText("Studio " + std::to_string(i));
        // Peers 0 and 1 start connected so that they can be lost; peer 2 does not, so ticking it
        // at second 40 is a real change.
        if (i < 2)
            f.CheckReseauOutConnected[i].SetValue(1);
    }
    f.TexteEmailsAdresses.SetText("a@example.org");
    f.CheckEmail[2].SetValue(1);
    PbBDemarrageTermine = true;
    std::vector<std::pair<int, std::string>> mails; // second of the tick, subject
    int seconde = 0;
    // seconde is captured by reference, so a mail is stamped with the pass of the loop that sent
    // it. Both hooks share this recorder, and one list shows the order of mails from either.
    const auto enregistrer = [&](bool, const std::string &, const std::string &, const std::string &titre, bool) {
        mails.emplace_back(seconde, titre);
    };
    Crochets().EnvoiMail = enregistrer;
    options::DefinirEnvoiMailLiaison(enregistrer);

    for (seconde = 0; seconde < 120; ++seconde) {
        if (seconde == 0)
            f.CheckReseauOutConnected[0].SetValue(0);
        if (seconde == 30)
            f.CheckReseauOutConnected[1].SetValue(0);
        if (seconde == 40)
            f.CheckReseauOutConnected[2].SetValue(1); // another peer back: no effect on the alerts
        Tick();
        clock_.advance(1000);
    }
    // Peer 0 is lost at 0 and mailed at 60, peer 1 at 30 and mailed at 90. The literals are split
    // after \xE9 because the c that follows is a hex digit and would join the escape.
    const std::vector<std::pair<int, std::string>> attendus = {
        {40, "Tools Tandrel: Studio 2: Connect\xE9"},
        {60, "Tools Tandrel: Studio 0: D\xE9" "connect\xE9"},
        {90, "Tools Tandrel: Studio 1: D\xE9" "connect\xE9"},
    };
    EXPECT_EQ(mails, attendus);
}
