// Loading and saving the options file: the defaults, malformed records, the
// order in which loading reaches the network, and the save-load round trip.
#include "OptionsFixture.h"

#include <functional>

namespace {

using state::FrmSetupState;

// Read-only view of the global form, also used by the table's checks, which are not fixture
// members. Code that changes controls takes its own non-const reference.
const FrmSetupState &f = state::FrmSetup;

size_t at(int i) { return static_cast<size_t>(i); }

// The first index is the station pair, the second the peer, as in the arrays. Both are plain ints,
// so the compiler will not notice them swapped.
const auto &source(int paire, int pair) { return f.ComboStationSource[at(paire)][at(pair)]; }
const auto &cible(int paire, int pair) { return f.ComboStationCible[at(paire)][at(pair)]; }

TEST_F(OptionsTest, WithoutAFileEverySettingTakesItsDefault)
{
    // No file has been written at this point, so each value below comes from the loader's
    // defaults.
    FrmSetup_InitSettings();

    for (int i = 0; i < FrmSetupState::NbOptions; ++i)
        EXPECT_EQ(f.CheckSettings[at(i)].Value(), 0) << i;
    EXPECT_EQ(TempoVerificationConnexionMs, 5000);
    EXPECT_EQ(TempoEnvoiMs, 32);
    // Boxes 0 and 10 are left out because their defaults are not 0: they hold the two timings
    // checked just above.
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(f.TexteParametre[at(i)].Text(), "0") << i;
    EXPECT_EQ(f.ComboVerificationConnexion.Text(), "15 s");
    EXPECT_EQ(FrequenceVerificationConnexionSec, 15);
    EXPECT_EQ(f.TexteEmailsAdresses.Text(), "");
    EXPECT_FALSE(PbBSMTPS);
    for (const auto &c : f.CheckEmail)
        EXPECT_EQ(c.Value(), 0);
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i) {
        EXPECT_FALSE(f.CheckReseauOut[at(i)].Ticked()) << i;
        EXPECT_FALSE(f.CheckReseauOutConnected[at(i)].Enabled) << i;
        EXPECT_EQ(f.TexteUDPIPOut[at(i)].Text(), "") << "no built-in address, peer " << i;
        EXPECT_EQ(f.TexteUDPPortOut[at(i)].Text(), "200");
        // Labels count from 1 and are padded to two digits: peer 8 is "Cible 09", peer 9 is "Cible
        // 10".
        EXPECT_EQ(f.TexteUDPLibOut[at(i)].Text(), "Cible " + std::string(i < 9 ? "0" : "") + std::to_string(i + 1));
        for (int k = 0; k < FrmSetupState::NbPaires; ++k) {
            EXPECT_EQ(source(k, i).Text(), "00");
            EXPECT_EQ(cible(k, i).Text(), "00");
        }
    }
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i) {
        EXPECT_FALSE(f.CheckReseauInLocal[at(i)].Ticked());
        EXPECT_FALSE(f.CheckReseauInDistant[at(i)].Ticked());
        // Default ports follow the listener's index, from 196 for local and from 200 for remote
        // ones: listener 2 gets 198 and 202.
        EXPECT_EQ(f.TexteUDPPortInLocal[at(i)].Text(), std::to_string(196 + i));
        EXPECT_EQ(f.TexteUDPPortInDistant[at(i)].Text(), std::to_string(200 + i));
        EXPECT_EQ(f.TexteUDPIPInLocal[at(i)].Text(), "");
    }
    EXPECT_TRUE(appels.empty()) << "no peer activated, no listener bound";
    // Filling the controls runs their change handlers, yet a load must not leave the options
    // looking edited.
    EXPECT_FALSE(PbBOptionsModifiees);
    EXPECT_EQ(compter(log(), "Warning:"), 0);
    // The absent file is named, once.
    EXPECT_EQ(compter(log(), "Err: FrmSetup:InitSettings: Options file " + FrmSetup_FichierOptions() +
                                 ": not found: the defaults are used"),
              1);
    // Together with the check above, this makes the line about the absent file the sole error of
    // the load.
    EXPECT_EQ(compter(log(), "Err:"), 1);
}

// One record of the file, what it loads and how many warnings it gives.
struct CasEnregistrement {
    const char *nom;
    const char *section;
    const char *cle;
    const char *valeur;
    // The recorded network calls are passed in because they belong to the fixture, which a lambda
    // in the table cannot reach. The controls and flags are globals that it reads directly.
    std::function<void(const std::vector<std::string> &appels)> verifier;
    // The exact number of "Warning:" lines in the log. Zero is a check too: it says that the
    // record is accepted silently.
    int avertissements;
};

// Each record is a test of its own, with a fresh SetUp, so no record sees what another one loaded.
class MalformedRecord : public OptionsTest, public ::testing::WithParamInterface<CasEnregistrement> {};

TEST_P(MalformedRecord, LoadsWhatItCan)
{
    const CasEnregistrement &c = GetParam();
    // The file holds this single key. Everything else falls back to its default without a warning,
    // so the count below concerns this record alone.
    ecrireFichier({std::string("[") + c.section + "]", std::string(c.cle) + "=" + c.valeur});
    FrmSetup_InitSettings();
    c.verifier(appels);
    EXPECT_EQ(compter(log(), "Warning:"), c.avertissements) << log();
    // A warning must also name the section and key at fault, so that the line can be found in the
    // file.
    if (c.avertissements > 0)
        EXPECT_EQ(compter(log(), std::string("Warning: FrmSetup: InitSettings: [") + c.section + "] " + c.cle + ": "), 1)
            << log();
    EXPECT_FALSE(PbBOptionsModifiees);
}

// Lists the ticked boxes in ascending order, so one comparison shows both the boxes missing and
// those wrongly ticked.
std::vector<int> cochees()
{
    std::vector<int> v;
    for (int i = 0; i < FrmSetupState::NbOptions; ++i)
        if (f.CheckSettings[at(i)].Ticked())
            v.push_back(i);
    return v;
}

// 9 followed by 399 zeros, beyond even what a double can hold (about 1.8e308), so a reader going
// through floating point would get infinity, not merely a large number. It must stay defined above
// the table, which keeps a pointer to its characters.
const std::string Chiffres400 = "9" + std::string(399, '0');

// An option record is a row of fields, each closed by a bar. A peer record is active, address,
// port, six source and target pairs, label; a listener record is active, own-address box, address,
// port. The range cases sit on both edges of a 32-bit int: -2147483649 is refused, 2147483647 is
// taken.
const CasEnregistrement CasEnregistrements[] = {
    {"ShortOptionRecord", "General", "Settings_00", "1|",
     [](auto &) {
         // The record gives box 0 and stops. The missing fields leave their boxes unticked and
         // cost one warning together, not one each.
         EXPECT_EQ(cochees(), std::vector<int>{0});
         EXPECT_FALSE(PbBTracerVerificationsConnexions);
     },
     1},
    {"OptionRecordOf40Characters", "General", "Settings_00", "0|1|0|1|0|1|0|1|0|1|0|1|0|1|1|1|1|1|1|1|",
     [](auto &) {
         // The record has 20 fields, more than there are boxes. The ones held by fields 13 to 19
         // change nothing and give no warning, and field 12, a 0, leaves the last flag down.
         EXPECT_EQ(cochees(), (std::vector<int>{1, 3, 5, 7, 9, 11}));
         EXPECT_TRUE(PbBTracerVerificationsConnexions);
         EXPECT_TRUE(PbBPlannerCampagnes);
         EXPECT_TRUE(PbBTracerDonneesEnvoyees);
         EXPECT_FALSE(PbBRelanceNocturne);
     },
     0},
    {"OptionRecordOfLongFields", "General", "Settings_00", "1000|1000|1000|1|1|1|1|1|1|1|1|1|1|",
     [](auto &) { EXPECT_EQ(cochees(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10})); }, 1},
    {"PeerRecordWithoutItsFinalBar", "Periph_UDP_Out", "Settings_00", "1|hote|300|1|2|0|0|0|0|0|0|0|0|0|0|Studio",
     [](auto &appels) {
         // The label lacks its closing bar, so it is not taken and the default stays. The fields
         // before it are complete and load, and the peer is activated.
         EXPECT_EQ(f.TexteUDPLibOut[0].Text(), "Cible 01");
         EXPECT_EQ(f.TexteUDPIPOut[0].Text(), "hote");
         EXPECT_EQ(f.TexteUDPPortOut[0].Text(), "300");
         EXPECT_EQ(source(0, 0).ListIndex(), 1);
         EXPECT_EQ(cible(0, 0).ListIndex(), 2);
         EXPECT_EQ(appels, std::vector<std::string>{"pair 0 actif"});
     },
     1},
    {"StationField21", "Periph_UDP_Out", "Settings_02", "1|hote|200|21|3|4|5|0|0|0|0|0|0|0|0|Regie|",
     [](auto &appels) {
         // The list goes up to 20, so 21 is refused. The refusal costs that one field: the next
         // ones keep their places and load as 3, 4 and 5.
         EXPECT_EQ(source(0, 2).ListIndex(), 0) << "the list keeps its value";
         EXPECT_EQ(cible(0, 2).ListIndex(), 3);
         EXPECT_EQ(source(1, 2).ListIndex(), 4);
         EXPECT_EQ(cible(1, 2).ListIndex(), 5);
         EXPECT_EQ(f.TexteUDPLibOut[2].Text(), "Regie");
         EXPECT_EQ(appels, std::vector<std::string>{"pair 2 actif"});
     },
     1},
    {"StationFieldMinusOneIsNoSelection", "Periph_UDP_Out", "Settings_01", "0||200|-1|20|0|0|0|0|0|0|0|0|0|0||",
     [](auto &appels) {
         // -1 is a legitimate stored value meaning no selection, unlike 21 in the case above, and
         // 20 is the last valid index. Neither gives a warning.
         EXPECT_EQ(source(0, 1).ListIndex(), -1);
         EXPECT_EQ(cible(0, 1).Text(), "20");
         EXPECT_TRUE(appels.empty());
     },
     0},
    {"PortNotANumber", "Periph_UDP_Out", "Settings_03", "1|hote|abc|0|0|0|0|0|0|0|0|0|0|0|0|L|",
     [](auto &) {
         // A refused port keeps the default and does not stop the reading: the label at the end of
         // the record still loads.
         EXPECT_EQ(f.TexteUDPPortOut[3].Text(), "200");
         EXPECT_EQ(f.TexteUDPLibOut[3].Text(), "L");
     },
     1},
    {"PeerKeyWithAnEmptyValue", "Periph_UDP_Out", "Settings_00", "",
     [](auto &appels) {
         // A key that is present but empty gives a warning, whereas a key missing from the file
         // gives none.
         EXPECT_FALSE(f.CheckReseauOut[0].Ticked());
         EXPECT_TRUE(appels.empty());
     },
     1},
    {"PeerWithBlankActiveField", "Periph_UDP_Out", "Settings_00", " |hote|200|0|0|0|0|0|0|0|0|0|0|0|0|L|",
     [](auto &appels) {
         // A blank active field counts as 0, without a warning, and the rest of the record is
         // still read.
         EXPECT_FALSE(f.CheckReseauOut[0].Ticked());
         EXPECT_EQ(f.TexteUDPIPOut[0].Text(), "hote");
         EXPECT_TRUE(appels.empty());
     },
     0},
    {"ListenerWithItsOwnAddress", "Periph_UDP_In_Local", "Settings_01", "1|1|127.0.0.2|1197|",
     [](auto &appels) {
         EXPECT_TRUE(f.CheckReseauInAdresseIPDuPosteLocal[1].Ticked());
         EXPECT_EQ(appels, std::vector<std::string>{"locale 1 sur 127.0.0.2:1197"}) << "the stored address wins";
     },
     0},
    {"ListenerOnThisComputersAddress", "Periph_UDP_In_Distant", "Settings_00", "1|1||1200|",
     [](auto &appels) { EXPECT_EQ(appels, std::vector<std::string>{"distante 0 sur 192.0.2.7:1200"}); }, 0},
    {"InactiveListenerTakesTheAddressButIsNotBound", "Periph_UDP_In_Local", "Settings_01", "0|1||197|",
     [](auto &appels) {
         // With the box ticked and no address stored, this computer's address is filled in even
         // though the listener is inactive; only the binding is skipped.
         EXPECT_EQ(f.TexteUDPIPInLocal[1].Text(), "192.0.2.7");
         EXPECT_EQ(f.TexteUDPPortInLocal[1].Text(), "197");
         EXPECT_TRUE(appels.empty());
     },
     0},
    {"ListenerRecordCutShort", "Periph_UDP_In_Local", "Settings_03", "1|0|10.1.2.3",
     [](auto &appels) {
         // The address has no closing bar and is dropped, and the port is missing. The listener is
         // still bound, with an empty address and its default port, 196 + 3 = 199.
         EXPECT_EQ(f.TexteUDPIPInLocal[3].Text(), "");
         EXPECT_EQ(appels, std::vector<std::string>{"locale 3 sur :199"});
     },
     1},
    {"ListenerPortNotANumber", "Periph_UDP_In_Distant", "Settings_02", "1|0|10.1.2.3|port|",
     [](auto &appels) { EXPECT_EQ(appels, std::vector<std::string>{"distante 2 sur 10.1.2.3:202"}); }, 1},
    // Numbers beyond the int range are refused and the default kept.
    {"ComponentDelayBeyondTheIntRange", "General", "Parametre_01", "99999999999",
     [](auto &) { EXPECT_EQ(f.TexteParametre[1].Text(), "0"); }, 1},
    {"NegativeComponentDelayBeyondTheIntRange", "General", "Parametre_09", "-2147483649",
     [](auto &) { EXPECT_EQ(f.TexteParametre[9].Text(), "0"); }, 1},
    {"ComponentDelayOf400Digits", "General", "Parametre_05", Chiffres400.c_str(),
     [](auto &) { EXPECT_EQ(f.TexteParametre[5].Text(), "0"); }, 1},
    {"ComponentDelayAtTheTopOfTheRange", "General", "Parametre_02", "2147483647",
     [](auto &) { EXPECT_EQ(f.TexteParametre[2].Text(), "2147483647"); }, 0},
    {"LinkTestWaitBeyondTheIntRange", "General", "Parametre_00", "99999999999",
     [](auto &) {
         // Both the box and the timing must keep the default. Checking the timing alone would not
         // show which text a later save writes back.
         EXPECT_EQ(f.TexteParametre[0].Text(), "5000");
         EXPECT_EQ(TempoVerificationConnexionMs, 5000);
     },
     1},
    {"PauseBeyondTheIntRange", "General", "Parametre_10", "-99999999999",
     [](auto &) {
         // The number is refused, not brought up to the limit. The timing cannot tell the two
         // apart, as 32 is both the default and the limit, but the text can: it would otherwise
         // read as typed.
         EXPECT_EQ(f.TexteParametre[10].Text(), "32");
         EXPECT_EQ(TempoEnvoiMs, 32);
     },
     1},
    {"PeerPortBeyondTheIntRange", "Periph_UDP_Out", "Settings_04", "1|hote|99999999999|0|0|0|0|0|0|0|0|0|0|0|0|L|",
     [](auto &) { EXPECT_EQ(f.TexteUDPPortOut[4].Text(), "200"); }, 1},
    {"ListenerPortBeyondTheIntRange", "Periph_UDP_In_Distant", "Settings_02", "1|0|10.1.2.3|99999999999|",
     [](auto &appels) { EXPECT_EQ(appels, std::vector<std::string>{"distante 2 sur 10.1.2.3:202"}); }, 1},
    {"MailPortBeyondTheIntRange", "Emails", "PortSMTP", "99999999999",
     [](auto &) { EXPECT_EQ(PbTMailSettings.PortSMTP, MailSettings{}.PortSMTP); }, 1},
};

// The record's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Options, MalformedRecord, ::testing::ValuesIn(CasEnregistrements),
                         [](const auto &info) { return std::string(info.param.nom); });

TEST_F(OptionsTest, RefusedValuesAreReportedAndTheRestLoads)
{
    // Three values are refused: period 6, as the list ends at 5, "oui" for a box that wants a
    // number, and 3 for a mail box. Parametre_03 and Err_1 sit among them to show that a refusal
    // does not stop the load.
    ecrireFichier({"[General]", "ComboVerificationConnexion_00=6", "Parametre_03=12", "[Emails]", "SMTPS=oui",
                   "Err_0=3", "Err_1=1"});
    FrmSetup_InitSettings();
    EXPECT_EQ(f.ComboVerificationConnexion.ListIndex(), 0);
    EXPECT_EQ(f.CheckSMTPS.Value(), 0);
    EXPECT_EQ(f.CheckEmail[0].Value(), 0);
    EXPECT_EQ(f.CheckEmail[1].Value(), 1);
    EXPECT_EQ(f.TexteParametre[3].Text(), "12");
    // One line for each refused value. The text searched has no space after the colon, unlike the
    // "FrmSetup: InitSettings" of the warnings about records.
    EXPECT_EQ(compter(log(), "FrmSetup:InitSettings"), 3) << log();
    EXPECT_FALSE(PbBOptionsModifiees);
}

TEST_F(OptionsTest, LoadingActivatesPeersThenBindsLocalThenRemoteListeners)
{
    // The sections stand in the reverse of the expected order, so the order of the calls can only
    // come from the loader, not from the file.
    ecrireFichier({"[Periph_UDP_In_Distant]", "Settings_00=1|0|127.0.0.3|1200|", "[Periph_UDP_In_Local]",
                   "Settings_00=1|0|127.0.0.3|1196|", "[Periph_UDP_Out]",
                   "Settings_05=1|127.0.0.2|1200|0|0|0|0|0|0|0|0|0|0|0|0|Studio|"});
    FrmSetup_InitSettings();
    EXPECT_EQ(appels, (std::vector<std::string>{"pair 5 actif", "locale 0 sur 127.0.0.3:1196",
                                                "distante 0 sur 127.0.0.3:1200"}));
    EXPECT_FALSE(PbBOptionsModifiees) << "the handlers' marks are cleared at the end";
}

TEST_F(OptionsTest, StationPairProviderAnswersFromTheLoadedPeers)
{
    // Twelve different station values, so that a swapped source and target or a shifted pair shows
    // up. Pair k takes the fields 2k and 2k + 1 of the twelve: pair 5 gets -1 and 20.
    ecrireFichier({"[Periph_UDP_Out]", "Settings_04=1|h|200|1|2|3|4|5|6|7|8|9|10|-1|20|L|"});
    FrmSetup_InitSettings();
    const auto p = codec::PairesDuLien(4);
    ASSERT_TRUE(p.has_value());
    const int16_t attendu[6][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {-1, 20}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ((*p)[at(k)].Source, attendu[k][0]) << k;
        EXPECT_EQ((*p)[at(k)].Cible, attendu[k][1]) << k;
    }
    // Peer 0 has no record in the file but is a valid peer, so it answers with its defaults.
    EXPECT_EQ(codec::PairesDuLien(0)->at(0).Source, 0);
    // Past either end of the peers the answer is empty, not a set of zero pairs that could pass
    // for real stations.
    EXPECT_FALSE(codec::PairesDuLien(16).has_value());
    EXPECT_FALSE(codec::PairesDuLien(-1).has_value());
}

TEST_F(OptionsTest, MailServerAndTechnicalRecipientsComeFromTheOptionsFile)
{
    // The spaces around the server name must be dropped on loading. The two ports differ in kind:
    // 465 is read, while the one in words falls back to 25.
    ecrireFichier({"[Emails]", "ServeurSMTP= smtp.example.org ", "PortSMTPS=465", "PortSMTP=vingt-cinq",
                   "CompteSMTP=tandrel", "AdresseExpediteur=tandrel@example.org",
                   "FichierMotDePasseSMTP=/etc/tandrel/smtp.pw", "EmailsTechniques=tech@example.org;b@example.org"});
    FrmSetup_InitSettings();
    EXPECT_EQ(PbTMailSettings.ServeurSMTP, "smtp.example.org");
    EXPECT_EQ(PbTMailSettings.PortSMTPS, 465);
    EXPECT_EQ(PbTMailSettings.PortSMTP, 25) << "a port that is not a number keeps the default";
    EXPECT_EQ(PbTMailSettings.CompteSMTP, "tandrel");
    EXPECT_EQ(PbTMailSettings.AdresseExpediteur, "tandrel@example.org");
    EXPECT_EQ(PbTMailSettings.FichierMotDePasseSMTP, "/etc/tandrel/smtp.pw");
    EXPECT_EQ(PbSEmailsTechniques, "tech@example.org;b@example.org");
    EXPECT_EQ(compter(log(), "Warning: FrmSetup: InitSettings: [Emails] PortSMTP: "), 1) << log();
}

// Every saved control's value, one line each.
std::vector<std::string> photo()
{
    // Name and value go into one string, so a failed comparison of two snapshots names the control
    // that differs. A newly saved control has to be added here and to toutRegler, or the round
    // trip will not cover it.
    std::vector<std::string> v;
    const auto ajouter = [&](const std::string &nom, const std::string &valeur) { v.push_back(nom + "=" + valeur); };
    for (int i = 0; i < FrmSetupState::NbOptions; ++i)
        ajouter("CheckSettings" + std::to_string(i), std::to_string(f.CheckSettings[at(i)].Value()));
    for (int i = 0; i < FrmSetupState::NbParametres; ++i)
        ajouter("TexteParametre" + std::to_string(i), f.TexteParametre[at(i)].Text());
    ajouter("Periode", std::to_string(f.ComboVerificationConnexion.ListIndex()));
    ajouter("Emails", f.TexteEmailsAdresses.Text());
    ajouter("SMTPS", std::to_string(f.CheckSMTPS.Value()));
    for (int i = 0; i < FrmSetupState::NbEmails; ++i)
        ajouter("CheckEmail" + std::to_string(i), std::to_string(f.CheckEmail[at(i)].Value()));
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i) {
        const std::string p = "pair" + std::to_string(i) + ".";
        ajouter(p + "actif", std::to_string(f.CheckReseauOut[at(i)].Value()));
        ajouter(p + "ip", f.TexteUDPIPOut[at(i)].Text());
        ajouter(p + "port", f.TexteUDPPortOut[at(i)].Text());
        ajouter(p + "lib", f.TexteUDPLibOut[at(i)].Text());
        // Written as source>target for each pair, using the list index so that -1 stays distinct
        // from station 0.
        for (int k = 0; k < FrmSetupState::NbPaires; ++k)
            ajouter(p + std::to_string(k), std::to_string(source(k, i).ListIndex()) + ">" +
                                               std::to_string(cible(k, i).ListIndex()));
    }
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i)
        for (const auto &[nom, actif, duPoste, ip, port] :
             {std::tuple{"locale", &f.CheckReseauInLocal, &f.CheckReseauInAdresseIPDuPosteLocal, &f.TexteUDPIPInLocal,
                         &f.TexteUDPPortInLocal},
              std::tuple{"distante", &f.CheckReseauInDistant, &f.CheckReseauInAdresseIPDuPosteDistant,
                         &f.TexteUDPIPInDistant, &f.TexteUDPPortInDistant}})
            ajouter(nom + std::to_string(i), std::to_string((*actif)[at(i)].Value()) +
                                                 std::to_string((*duPoste)[at(i)].Value()) + " " +
                                                 (*ip)[at(i)].Text() + ":" + (*port)[at(i)].Text());
    return v;
}

// Sets every control away from its default, as a person would.
void toutRegler()
{
    auto &m = state::FrmSetup;
    for (int i = 0; i < FrmSetupState::NbOptions; ++i)
        m.CheckSettings[at(i)].SetValue(i % 3 == 0 ? 1 : 0);
    // Parameter 4 becomes "104 s" and parameter 0 is 100, under its limit of 2000: the text has to
    // survive the round trip as typed, not as the number that it gives.
    for (int i = 0; i < FrmSetupState::NbParametres; ++i)
        m.TexteParametre[at(i)].SetText(std::to_string(100 + i) + (i == 4 ? " s" : ""));
    m.ComboVerificationConnexion.SetListIndex(4);
    m.TexteEmailsAdresses.SetText("a@example.org;b@example.org");
    m.CheckSMTPS.SetValue(1);
    m.CheckEmail[0].SetValue(1);
    m.CheckEmail[2].SetValue(1);
    // Greyed is a third state. A save that reduced the box to ticked or not would lose it.
    m.CheckEmail[5].SetValue(2);
    for (int i = 0; i < FrmSetupState::NbTandrel; ++i) {
        m.TexteUDPIPOut[at(i)].SetText("10.0.0." + std::to_string(i + 1));
        m.TexteUDPPortOut[at(i)].SetText(std::to_string(1200 + i));
        // \xe9 is one byte in Windows-1252, so the label also tests that accented text survives
        // the file.
        m.TexteUDPLibOut[at(i)].SetText("Studio \xe9" + std::to_string(i));
        for (int k = 0; k < FrmSetupState::NbPaires; ++k) {
            // The remainder keeps the index within 0 to 20. For peer 7 the sources run from 7 to
            // 12 and the targets are 0, 7, 14, 0, 7, then -1 where the special case applies; the
            // saved line is checked against these values.
            m.ComboStationSource[at(k)][at(i)].SetListIndex((i + k) % 21);
            m.ComboStationCible[at(k)][at(i)].SetListIndex(k == 5 && i == 7 ? -1 : (i * k) % 21);
        }
        m.CheckReseauOut[at(i)].SetValue(i % 2);
    }
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i) {
        m.TexteUDPIPInLocal[at(i)].SetText("127.0.0." + std::to_string(2 + i));
        m.TexteUDPPortInLocal[at(i)].SetText(std::to_string(1196 + i));
        m.CheckReseauInLocal[at(i)].SetValue(i == 1 ? 1 : 0);
        m.TexteUDPIPInDistant[at(i)].SetText("127.0.1." + std::to_string(2 + i));
        m.TexteUDPPortInDistant[at(i)].SetText(std::to_string(1200 + i));
        m.CheckReseauInDistant[at(i)].SetValue(i == 2 ? 1 : 0);
    }
}

TEST_F(OptionsTest, SaveThenLoadIsTheIdentityAndKeepsEveryOtherLine)
{
    // A comment, an unknown key inside a section that the save rewrites, a mail key and a foreign
    // section with spaces around its equals sign: the save must leave each of them as it is.
    const std::string autres = "; reglages du site\r\n[General]\r\nAutreCle=garde  |x|\r\n[Emails]\r\n"
                               "ServeurSMTP=smtp.example.org\r\n[Autre]\r\nCle = Valeur\r\n";
    ecrireOctets(autres);
    FrmSetup_InitSettings();
    // Done after the load, which would otherwise overwrite these values.
    toutRegler();
    ASSERT_TRUE(PbBOptionsModifiees);
    // Taken before the save, so the comparison after reloading would also reveal a save that
    // altered the controls.
    const std::vector<std::string> avant = photo();
    FrmSetup_SaveSettings();
    EXPECT_FALSE(PbBOptionsModifiees);
    const std::string sauve = lireOctets();
    for (const char *ligne : {"; reglages du site\r\n", "AutreCle=garde  |x|\r\n", "ServeurSMTP=smtp.example.org\r\n",
                              "[Autre]\r\nCle = Valeur\r\n"})
        EXPECT_NE(sauve.find(ligne), std::string::npos) << ligne;
    // Peer 7 written out: active since 7 is odd, address ending in 7 + 1, port 1200 + 7, then the
    // pairs in source, target order. The text stops before the accented letter.
    EXPECT_NE(sauve.find("Settings_07=1|10.0.0.8|1207|7|0|8|7|9|14|10|0|11|7|12|-1|Studio "), std::string::npos)
        << sauve;

    // Without the reset, the controls would still hold the values just saved, and the comparison
    // would pass even if nothing were read.
    SetUp(); // a fresh form over the same file
    appels.clear();
    FrmSetup_InitSettings();
    EXPECT_EQ(photo(), avant);
    EXPECT_FALSE(PbBOptionsModifiees);
    EXPECT_EQ(PbTMailSettings.ServeurSMTP, "smtp.example.org");

    // Comparing bytes also catches reordered keys or added blank lines, which a comparison of the
    // controls cannot see.
    FrmSetup_SaveSettings();
    EXPECT_EQ(lireOctets(), sauve) << "saving what was loaded writes the same file";
}

TEST_F(OptionsTest, SavingTheDefaultsReadsBackTheSame)
{
    FrmSetup_InitSettings();
    const std::vector<std::string> avant = photo();
    FrmSetup_SaveSettings();
    // The list shows "00" but the file gets the index, 0. The empty address leaves two bars side
    // by side.
    EXPECT_NE(lireOctets().find("Settings_00=0||200|0|0|0|0|0|0|0|0|0|0|0|0|Cible 01|\r\n"), std::string::npos)
        << "stations written without the leading zero";
    FrmSetup_InitSettings();
    EXPECT_EQ(photo(), avant);
}

TEST_F(OptionsTest, ATextThatWouldBreakTheFileIsSavedWithoutItsBarsAndLineEnds)
{
    FrmSetup_InitSettings();
    auto &m = state::FrmSetup;
    // Kept as it is, the bar would end the label early and add a field to the record.
    m.TexteUDPLibOut[0].SetText("Studio|A");
    // The line end would cut the record in two and open a [General] section in the middle of the
    // peers.
    m.TexteUDPIPOut[0].SetText("10.0.0.1\r\n[General]");
    // The line end would turn the rest into a key of its own and tick the secure mail box on the
    // next load. With it removed, the text merely joins the address, and the box stays at 0.
    m.TexteEmailsAdresses.SetText("a@example.org\nSMTPS=1");
    FrmSetup_SaveSettings();
    FrmSetup_InitSettings();
    EXPECT_EQ(f.TexteUDPLibOut[0].Text(), "StudioA");
    EXPECT_EQ(f.TexteUDPIPOut[0].Text(), "10.0.0.1[General]");
    // The port comes right after the address, so its default shows that the record was still read
    // as one line.
    EXPECT_EQ(f.TexteUDPPortOut[0].Text(), "200");
    EXPECT_EQ(f.TexteEmailsAdresses.Text(), "a@example.orgSMTPS=1");
    EXPECT_EQ(f.CheckSMTPS.Value(), 0);
}

TEST_F(OptionsTest, AFailedWriteIsReportedAndTheOtherKeysAreStillWritten)
{
    FrmSetup_InitSettings();
    // Changed after the load, so the refusal falls on the save alone.
    DossierConfig += "manquant/\x01|/"; // a file name the settings files refuse
    PbBOptionsModifiees = true;
    // The load without a file has already logged an error, so the new ones are counted as a
    // difference.
    const int avant = compter(log(), "Err:");
    EXPECT_FALSE(FrmSetup_SaveSettings());
    // One error for the whole save, although many keys go to the refused file.
    EXPECT_EQ(compter(log(), "Err:") - avant, 1) << log();
    EXPECT_EQ(compter(log(), "Err: FrmSetup: Options not saved: "), 1) << log();
    EXPECT_EQ(compter(log(), ": File name refused"), 1) << log();
    // The mark stays after a failure, because the changes are still not on disk.
    EXPECT_TRUE(PbBOptionsModifiees);
}

} // namespace

// A port mistyped in the file: the line names what was typed and the port
// that serves instead, the one the control kept.
TEST_F(OptionsTest, APortThatIsNoNumberSaysWhichPortServesInstead)
{
    // Each bad port tests a different refusal: "3120O" ends in a letter O, "19x" must not pass for
    // 19, 70000 is a number but above 65535, and the last one is a word. Unlike the timings, a
    // port is not read from its leading digits. The port named as serving is the control's
    // default, such as 196 + 2 = 198 for local listener 2.
    const struct {
        const char *section, *cle, *valeur, *ligne;
    } cas[] = {
        {"Periph_UDP_In_Distant", "Settings_00", "0|0|127.0.0.2|3120O|",
         "[Periph_UDP_In_Distant] Settings_00: port \"3120O\" is not a port number: port 200 used instead"},
        {"Periph_UDP_In_Local", "Settings_02", "0|0||19x|",
         "[Periph_UDP_In_Local] Settings_02: port \"19x\" is not a port number: port 198 used instead"},
        {"Periph_UDP_Out", "Settings_00", "0|127.0.0.3|70000|00|00|00|00|00|00|00|00|00|00|00|00|Poste B|",
         "[Periph_UDP_Out] Settings_00: port \"70000\" is not a port number: port 200 used instead"},
        {"Emails", "PortSMTP", "vingt-cinq",
         "[Emails] PortSMTP: port \"vingt-cinq\" is not a port number: port 25 used instead"},
    };
    // The file is rewritten and loaded again for each case within one test. The log is not cleared
    // in between, so the expected lines must differ for a count of one to hold.
    for (const auto &c : cas) {
        SCOPED_TRACE(c.ligne);
        ecrireFichier({std::string("[") + c.section + "]", std::string(c.cle) + "=" + c.valeur});
        FrmSetup_InitSettings();
        // The line end in the searched text makes sure that nothing follows the port that serves.
        EXPECT_EQ(compter(log(), std::string("Warning: FrmSetup: InitSettings: ") + c.ligne + "\n"), 1) << log();
    }
}
