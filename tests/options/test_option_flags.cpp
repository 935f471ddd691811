// The change handlers of the general and mail controls: the flags and
// timings they set, and which of them mark the options modified.
#include "OptionsFixture.h"

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Tests here work on the global form, not on a copy: SetUp resets it through the base fixture,
// then installs the change handlers, without which SetValue and SetText would set no flag or
// timing.
class OptionFlags : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        FrmSetup_InstallerGestionnaires();
        // Cleared last, so that a mark left by the two steps above cannot pass for one made by a
        // test.
        PbBOptionsModifiees = false;
    }
    state::FrmSetupState &f = state::FrmSetup;
};

TEST_F(OptionFlags, EachOptionBoxSetsItsOwnFlagOnly)
{
    // The position is the box number, so a new option box needs its entry here at the same index.
    // Box 0 drives no flag, hence the null pointer that both uses below test before reading.
    bool *const drapeaux[] = {nullptr,
                              &PbBTracerVerificationsConnexions,
                              &PbBTracerQuestion,
                              &PbBTracerReponse,
                              &PbBSchedulerSansHistoriques,
                              &PbBPlayerSansDonnees,
                              &PbBTracesSupplementaires,
                              &PbBSchedulerDonneesMorceaux,
                              &PbBTracerTimers,
                              &PbBPlannerCampagnes,
                              &PbBTracerDonneesRecues,
                              &PbBTracerDonneesEnvoyees,
                              &PbBRelanceNocturne};
    // Counts the raised flags over the whole table, which catches a box that also raises a
    // neighbour's flag.
    const auto levees = [&] {
        int n = 0;
        for (bool *d : drapeaux)
            n += d && *d;
        return n;
    };
    for (int i = 0; i < state::FrmSetupState::NbOptions; ++i) {
        auto &box = f.CheckSettings[at(i)];
        // Each value differs from the one before, so the handler runs at each step: 2 (greyed)
        // must lower the flag, and the second 1 raises it again so that 0 has something to lower.
        // Ending on 0 leaves no flag up for the next box's count.
        for (const auto &[valeur, leve] : {std::pair{1, true}, std::pair{2, false}, std::pair{1, true}, std::pair{0, false}}) {
            PbBOptionsModifiees = false;
            box.SetValue(valeur);
            EXPECT_TRUE(PbBOptionsModifiees) << "box " << i << " value " << valeur;
            if (drapeaux[i]) {
                EXPECT_EQ(*drapeaux[i], leve) << "box " << i << " value " << valeur;
                EXPECT_EQ(levees(), leve ? 1 : 0) << "box " << i;
            } else
                EXPECT_EQ(levees(), 0) << "box 0 sets no flag";
        }
    }
}

TEST_F(OptionFlags, ParametersGiveTheTimingsWithinTheirLimits)
{
    struct Cas {
        int boite;
        const char *texte;
        int32_t attendu;
        bool erreur;
    };
    TempoVerificationConnexionMs = 5000;
    TempoEnvoiMs = 32;
    // The rows run in order and lean on each other. "abc" reads as 0 and is raised to the lower
    // limit of 2000; " 2500ms" gives its leading number; 9999999999 does not fit, so the 2500 of
    // the row before stays and one error is logged. Likewise -9999999999 keeps the 40 that "40.5"
    // gave. Box 3 drives neither timing, so its expected number is not read.
    for (const Cas &c : {Cas{0, "1999.5", 2000, false}, Cas{0, "abc", 2000, false}, Cas{0, "45000", 45000, false},
                         Cas{0, " 2500ms", 2500, false}, Cas{0, "9999999999", 2500, true}, Cas{10, "31", 32, false},
                         Cas{10, "0", 32, false}, Cas{10, "40.5", 40, false}, Cas{10, "-9999999999", 40, true},
                         Cas{3, "12", 0, false}}) {
        state::Frm_MainBis.ListeLogTemp.Clear();
        PbBOptionsModifiees = false;
        // Taken before the change, to show that a box leaves the other box's timing alone.
        const int32_t attente = TempoVerificationConnexionMs, pause = TempoEnvoiMs;
        f.TexteParametre[at(c.boite)].SetText(c.texte);
        EXPECT_EQ(f.TexteParametre[at(c.boite)].Text(), c.texte) << "the box keeps the text as typed";
        if (c.boite == 0) {
            EXPECT_EQ(TempoVerificationConnexionMs, c.attendu) << c.texte;
            EXPECT_EQ(TempoEnvoiMs, pause);
        } else if (c.boite == 10) {
            EXPECT_EQ(TempoEnvoiMs, c.attendu) << c.texte;
            EXPECT_EQ(TempoVerificationConnexionMs, attente);
        } else {
            EXPECT_EQ(TempoVerificationConnexionMs, attente);
            EXPECT_EQ(TempoEnvoiMs, pause);
        }
        EXPECT_EQ(compter(log(), "FrmSetup:TexteParametre_Change"), c.erreur ? 1 : 0) << c.texte << log();
        // Even a refused number marks the options modified, since the text in the box did change.
        EXPECT_TRUE(PbBOptionsModifiees) << c.texte;
    }
}

TEST_F(OptionFlags, StoredWaitBelowItsLimitStaysAsTypedInTheFile)
{
    // 1000 is under the 2000 ms limit: the limit applies to the timing in use, while the box and
    // the saved file keep 1000.
    ecrireFichier({"[General]", "Parametre_00=1000", "Parametre_10=5000"});
    FrmSetup_InitSettings();
    EXPECT_EQ(TempoVerificationConnexionMs, 2000);
    EXPECT_EQ(f.TexteParametre[0].Text(), "1000");
    EXPECT_EQ(TempoEnvoiMs, 5000);
    FrmSetup_SaveSettings();
    EXPECT_NE(lireOctets().find("Parametre_00=1000\r\n"), std::string::npos);
}

TEST_F(OptionFlags, PeriodFollowsTheSelectionAndNoneMeansNoPeriodicTest)
{
    auto &c = f.ComboVerificationConnexion;
    // The period is (index + 1) * 15 seconds: index 1 gives 30, 5 gives 90, and -1, no selection,
    // gives 0.
    for (int i : {1, 5, 0, -1, 3}) {
        PbBOptionsModifiees = false;
        c.SetListIndex(i);
        EXPECT_EQ(FrequenceVerificationConnexionSec, (i + 1) * 15) << i;
        EXPECT_TRUE(PbBOptionsModifiees) << "a new period is something to save, " << i;
    }
    ecrireFichier({"[General]", "ComboVerificationConnexion_00=-1"});
    FrmSetup_InitSettings();
    EXPECT_EQ(FrequenceVerificationConnexionSec, 0);
}

TEST_F(OptionFlags, SecureMailMarksModifiedOnlyOutsideLoading)
{
    // While this is set, the handler still applies the value but leaves the modified mark alone.
    PbBOptionsEnChargement = true;
    f.CheckSMTPS.SetValue(1);
    EXPECT_TRUE(PbBSMTPS);
    EXPECT_FALSE(PbBOptionsModifiees);
    PbBOptionsEnChargement = false;
    f.CheckSMTPS.SetValue(2);
    EXPECT_FALSE(PbBSMTPS) << "a greyed box is not ticked";
    EXPECT_TRUE(PbBOptionsModifiees);
}

TEST_F(OptionFlags, EverySettingMarksModifiedButTheLinkState)
{
    struct Cas {
        const char *nom;
        std::function<void()> changer;
        bool marque;
    };
    // Order matters: the last row repeats the value that "peer active" gave box 15, and an
    // unchanged value runs no handler.
    const Cas cas[] = {
        {"notification box 5", [&] { f.CheckEmail[5].SetValue(1); }, true},
        {"recipients", [&] { f.TexteEmailsAdresses.SetText("a@example.org"); }, true},
        {"target station", [&] { f.ComboStationCible[2][9].SetListIndex(4); }, true},
        {"source station", [&] { f.ComboStationSource[0][0].SetListIndex(-1); }, true},
        {"peer address", [&] { f.TexteUDPIPOut[3].SetText("10.0.0.3"); }, true},
        {"peer port", [&] { f.TexteUDPPortOut[3].SetText("1200"); }, true},
        {"peer label", [&] { f.TexteUDPLibOut[3].SetText("Studio"); }, true},
        {"peer active", [&] { f.CheckReseauOut[15].SetValue(1); }, true},
        {"listener port", [&] { f.TexteUDPPortInDistant[3].SetText("1203"); }, true},
        {"listener active", [&] { f.CheckReseauInLocal[2].SetValue(1); }, true},
        {"listener's own address", [&] { f.CheckReseauInAdresseIPDuPosteDistant[1].SetValue(1); }, true},
        {"link state", [&] { f.CheckReseauOutConnected[4].SetValue(1); }, false},
        {"same value again", [&] { f.CheckReseauOut[15].SetValue(1); }, false},
    };
    for (const Cas &c : cas) {
        PbBOptionsModifiees = false;
        c.changer();
        EXPECT_EQ(PbBOptionsModifiees, c.marque) << c.nom;
    }
    // Peer 15 appears once although it was set twice. Listener 2 is bound with its default port,
    // 196 + 2, and an empty address.
    EXPECT_EQ(appels, (std::vector<std::string>{"pair 15 actif", "locale 2 sur :198"}));
    EXPECT_EQ(f.TexteUDPIPInDistant[1].Text(), AdresseDuPoste);
}

TEST_F(OptionFlags, LinkStateBoxRunsTheNetworksHandler)
{
    // Receives the box index at each real change: the tick and the untick give 6 each, the
    // repeated 1 in between gives nothing.
    std::vector<int> vus;
    options::Reseau().CheckReseauOutConnected_Click = [&](int i) { vus.push_back(i); };
    f.CheckReseauOutConnected[6].SetValue(1);
    f.CheckReseauOutConnected[6].SetValue(1);
    f.CheckReseauOutConnected[6].SetValue(0);
    EXPECT_EQ(vus, (std::vector<int>{6, 6}));
}

} // namespace
