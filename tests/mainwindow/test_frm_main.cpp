// The start-up order, the command line, the main window's controls, buttons
// and menus, on a site in a temporary tree with the other parts recorded.
#include "ProgrammeFixture.h"

#include "engine/CrochetsMoteur.h"
#include "engine/Acquittements.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/ExecuterProgrammeExterne.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WindowServices.h"
#include "mainwindow/FrmAbout.h"
#include "mainwindow/FrmSelectBase.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"
#include "platform/ui/SpreadView.h"
#include "platform/ui/TabControl.h"
#include "foundation/JournalGrids.h"
#include "platform/ui/MessageBox.h"
#include "platform/paths/Paths.h"
#include "sitedata/FrmSetup_InitGeneral.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <set>

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs the main window on a small site while the other parts only leave notes: appels holds the
// calls in their order, mails the messages, dialogues the number of base choices shown. A test
// sets ligne, coches, destinataires, caseDemarrage or abandon first, then calls charger, since the
// recorders read these members when they are called.
class FrmMainTest : public ProgrammeFixture {
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        // Two bases, so that a start without a usable base number has to ask which one to open.
        siteDeBases(2, 1);
        // This name comes back in the window's caption and in the "Id Radio:" lines.
        ini(config(), {{"Site", "Lib", "Radio Test"}});
        ligne.clear();
        // Reads the member at each call, so a test can change ligne between two loads.
        LireLigneDeCommande = [this] { return ligne; };
        engine::ViderCrochets();
        // Joins recipients, message and title with bars, so one comparison checks all three.
        engine::Crochets().EnvoiMail = [this](bool, const std::string &to, const std::string &message,
                                              const std::string &titre, bool) {
            mails.push_back(to + "|" + message + "|" + titre);
        };
        engine::Crochets().TesterLaConnexion = [this](int16_t n, const std::string &appelant) {
            appels.push_back("Test " + std::to_string(n) + " " + appelant);
        };
        // Saved before the table is cleared on the next lines; TearDown needs it to give back the
        // links that were there.
        ancienLiens = Liens();
        LiensFrmMain &l = Liens();
        l = LiensFrmMain{};
        // Makes a recorder that keeps its own copy of the text, as the argument is gone by the
        // time the link is called.
        const auto note = [this](const std::string &quoi) { return [this, quoi] { appels.push_back(quoi); }; };
        // The options form's load gives the peers' boxes and the mail settings.
        l.ChargerFrmSetup = [this] {
            appels.push_back("FrmSetup");
            // Ticks just the peers in coches and unticks the others, so a box ticked by an earlier
            // load does not stay.
            for (int n = 0; n < state::FrmSetupState::NbTandrel; ++n)
                state::FrmSetup.CheckReseauOut[static_cast<size_t>(n)].SetValue(coches.count(n) ? 1 : 0);
            state::FrmSetup.TexteEmailsAdresses.SetText(destinataires);
            state::FrmSetup.CheckEmail[0].SetValue(caseDemarrage);
        };
        l.VerifierApplicationActive = [this] {
            appels.push_back("Actif?");
            // The test's answer to whether the start must be given up; false lets it go on.
            return abandon;
        };
        l.AbandonnerDemarrage = note("Abandon");
        l.EnregistrerVersion = note("Version");
        l.MarquerApplicationActive = note("Actif");
        l.RazFilesAuDemarrage = note("RAZ");
        drapeaux(false);
        PbBInitTerminee = PbBDemarrageTermine = false;
        DossierSettings.clear();
        // The base choice, when shown, takes the first base.
        DefinirScriptFrmSelectBase([this](FrmSelectBase &f) {
            // Counted before the dialog is closed, so a test can tell a base that was asked for
            // from one found on the command line.
            ++dialogues;
            f.CommandFermer_Click(0);
        });
    }
    void TearDown() override
    {
        // The scripts, links and hooks set in SetUp point to this fixture object, so they must be
        // gone before it is destroyed.
        DefinirScriptFrmSelectBase(nullptr);
        for (auto &b : state::FrmSetup.CheckReseauOut)
            b.SetValue(0);
        state::FrmSetup.TexteEmailsAdresses.SetText("");
        state::FrmSetup.CheckEmail[0].SetValue(0);
        Liens() = ancienLiens;
        // The engine's window may not have been loaded, as in tests that only build a Frm_Main,
        // hence the check before it is unloaded.
        if (engine::Frm_MainBisCharge())
            engine::DechargerFrm_MainBis();
        engine::ViderCrochets();
        drapeaux(false);
        PbBInitTerminee = PbBDemarrageTermine = false;
        PbBQuitterApplication = PbBFermetureApplication = false;
        AfficherFrmMsg(false, "test");
        ProgrammeFixture::TearDown();
    }

    // The main window created and loaded as the program does; the program
    // folder is the site's.
    bool charger(Frm_Main &f)
    {
        DossierApplication = "C:\\Prog\\";
        DossierSettings.clear();
        // Leaves only the lines of this load, which the counts and the order checks depend on.
        state::Frm_MainBis.ListeLogTemp.Clear();
        LibererInstance(); // each load is a new program, with no older copy running
        return f.Form_Load();
    }
    // The index of the first traced line holding `part`, -1 when none.
    static int ligneDe(const std::string &part)
    {
        // Returns the first match only, so a text that is logged twice gives its earlier place.
        const auto &t = traces();
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].find(part) != std::string::npos)
                return static_cast<int>(i);
        // Lower than any index: a missing line fails a "greater than" check without a case of its
        // own.
        return -1;
    }
    // The text of a traced line after its time (three ":"), its three
    // columns and its gap (five more).
    static std::string texte(int i)
    {
        // The index must be valid: -1 would turn into a huge size_t. The callers therefore assert
        // that the line was found above 0 before they read the one in front of it.
        const std::string &l = traces()[static_cast<size_t>(i)];
        size_t p = 0;
        // Each pass moves just past the next colon, so the eighth ends the prefix. Colons in the
        // text itself, as in "Id Radio: Radio Test", are kept.
        for (int n = 0; n < 8; ++n)
            p = l.find(':', p) + 1;
        return l.substr(p);
    }

    foundation::ManualClock clock_;
    // Declared after clock_, so it is destroyed first, and the clock it installs outlives it.
    foundation::ScopedClock scoped_{clock_};
    std::string ligne;
    std::vector<std::string> appels, mails;
    std::set<int> coches;
    int caseDemarrage = 0;
    std::string destinataires;
    bool abandon = false;
    int dialogues = 0;
    // The engine's flags the window reads and raises.
    static void drapeaux(bool v)
    {
        // All five are set together, so one call with false makes the engine look idle whatever
        // the test before raised.
        PbBTraitementsEnCours = PbBInProcessTimer_01_Source_DataGLIMx65 = PbBLaunchTimer_01_Source_TraiterGLIMx65 =
            PbBInProcessTimer_03_Cible_DataArrival = PbBLaunchTimer_03_Cible_DataArrival = v;
    }
    LiensFrmMain ancienLiens;
};

// Loads a new window for each command line and checks the wait, the base number, the dialogs and
// the warnings together, as one option can change several of them.
TEST_F(FrmMainTest, CommandLineTable)
{
    struct Case {
        std::string ligne;
        bool traceLigne;        // "Command Line: '...'" logged
        int attente;            // -1: no "WaitDuration:" line
        int16_t noBase;         // PbIDefaultNoBase after the analysis
        int dialogues;          // base dialogs shown (the site has two bases)
        int avertissements;     // "Warning:" lines of the analysis
        int avertissementsSite; // "Warning:" lines of the base choice
    };
    // "15s" keeps its leading digits, 15. 99999999999 is too large and "x" has no digit: both give
    // 0 and a warning. An empty NoBase gives 0 and asks nothing. 99999 does not fit in 16 bits, so
    // the number stays -1. 7 fits, but the site has two bases: the warning then comes from the
    // base choice, and the dialog is shown.
    const std::vector<Case> cases = {
        {"", false, -1, -1, 1, 0, 0},
        {"/wait=2500", true, 2500, -1, 1, 0, 0},
        {"/Wait=15s", true, 15, -1, 1, 0, 0},
        {"/Wait= 300", true, 300, -1, 1, 0, 0},
        {"/Wait=x", true, 0, -1, 1, 1, 0},
        {"/Wait=99999999999", true, 0, -1, 1, 1, 0},
        {"/NoBase=", true, -1, 0, 0, 0, 0},
        {"/NoBase=99999", true, -1, -1, 1, 1, 0},
        {"/NoBase=7", true, -1, 7, 1, 0, 1},
        {"/nobase=1", true, -1, 1, 0, 0, 0},
        {"/Base=Current /Veille=True", true, -1, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Forgets the site and the folders found by the pass before, so each case starts like a
        // new program.
        ResetSitePourTests();
        ResetFolderCacheForTests();
        dialogues = 0;
        ligne = c.ligne;
        Frm_Main f;
        // Time is taken on the manual clock that the fixture installs, not on the machine's.
        const int64_t avant = clock_.tickMs();
        ASSERT_TRUE(charger(f)) << c.ligne;
        const int64_t ecoule = clock_.tickMs() - avant;
        EXPECT_EQ(ligneDe("Command Line: '" + c.ligne + "'") >= 0, c.traceLigne) << c.ligne;
        // Without the quoted text this also catches a line logged with another content; an empty
        // command line must log none.
        EXPECT_EQ(ligneDe("Command Line:") >= 0, c.traceLigne) << c.ligne;
        if (c.attente < 0) {
            EXPECT_EQ(ligneDe("WaitDuration:"), -1) << c.ligne;
        } else {
            // The colon in front is the one that ends the line's prefix, so the text has to begin
            // with WaitDuration.
            EXPECT_EQ(tracesContaining(":WaitDuration: " + std::to_string(c.attente)), 1) << c.ligne;
            EXPECT_GE(ecoule, c.attente) << c.ligne;
        }
        // Leaves one second for the rest of the start: 2500 must end before 3500, and the -1 of a
        // case without a wait counts as 0, so before 1000.
        EXPECT_LT(ecoule, std::max(c.attente, 0) + 1000) << c.ligne;
        EXPECT_EQ(PbIDefaultNoBase, c.noBase) << c.ligne;
        EXPECT_EQ(dialogues, c.dialogues) << c.ligne;
        // The two parts that can warn are counted apart: a number that cannot be read is the
        // analysis's warning, a number that names no base is the site's.
        EXPECT_EQ(tracesContaining("Warning: AnalyseChaineCommand:"), c.avertissements) << c.ligne;
        EXPECT_EQ(tracesContaining("Warning: InitGeneralSite:"), c.avertissementsSite) << c.ligne;
        // Never an error, and the start goes on to the end.
        EXPECT_EQ(tracesContaining("Frm_Main:AnalyseChaineCommand"), 0) << c.ligne;
        EXPECT_TRUE(PbBDemarrageTermine) << c.ligne;
    }
}

// Calls the option reader alone, without a window. Case does not matter, spaces before the digits
// are skipped, reading stops at the first other character and the first of two equal options wins.
// An option can be found and have no digits, as "-5" shows, but without its "=" it is not found.
TEST_F(FrmMainTest, OptionValuesOfTheCommandLine)
{
    struct Case {
        std::string ligne, option;
        bool trouvee;
        std::string chiffres;
    };
    const std::vector<Case> cases = {
        {"", "/Wait=", false, ""},
        {"/WAIT=12 /NoBase=3", "/Wait=", true, "12"},
        {"/WAIT=12 /NoBase=3", "/NoBase=", true, "3"},
        {"/Wait=  42abc", "/Wait=", true, "42"},
        {"/Wait=-5", "/Wait=", true, ""},
        {"/Wait=1 /Wait=2", "/Wait=", true, "1"},
        {"/Wait", "/Wait=", false, ""},
    };
    for (const Case &c : cases) {
        const OptionLigne o = LireOptionLigne(c.ligne, c.option);
        EXPECT_EQ(o.trouvee, c.trouvee) << c.ligne << " " << c.option;
        EXPECT_EQ(o.chiffres, c.chiffres) << c.ligne << " " << c.option;
    }
}

TEST_F(FrmMainTest, StartUpInItsOrder)
{
    // The number names an existing base, so the start asks nothing.
    ligne = "/NoBase=1";
    coches = {3, 7};
    Frm_Main f;
    ASSERT_TRUE(charger(f));
    // The whole list is compared, so an extra call fails as well as a missing one. Only the two
    // ticked peers are tested, and the version and the active mark are written only after the
    // check for a running copy let the start go on.
    EXPECT_THAT(appels, ElementsAre("FrmSetup", "Test 3 Frm_Main:InitGeneral", "Test 7 Frm_Main:InitGeneral",
                                    "Actif?", "Version", "Actif", "RAZ"));
    ASSERT_TRUE(engine::Frm_MainBisCharge());
    EXPECT_TRUE(engine::Frm_MainBis().Timer01s.Enabled()); // last of all
    EXPECT_TRUE(PbBInitTerminee);
    EXPECT_TRUE(PbBDemarrageTermine);
    EXPECT_FALSE(PbBAffichageInit);
    EXPECT_FALSE(FrmMsgChargee); // the splash is closed
    EXPECT_TRUE(PbBLaunchTimer_01_Source_TraiterGLIMx65);
    EXPECT_EQ(tracesContaining("Form_Load: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True"), 1);
    // The journal grids are set up and shown, a tab per sheet.
    for (int g = 0; g < journal::NbGrilles; ++g) {
        // Even grids hold music and odd ones advertising: 0 and 1 are the sent pair, 2 and 3 the
        // received pair.
        const int feuilles = g % 2 == 0 ? journal::NbFeuillesMusique : journal::NbFeuillesPublicite;
        EXPECT_EQ(state::fpSpreadMain[static_cast<size_t>(g)].sheetCount(), feuilles) << g;
        auto *vue = dynamic_cast<platform::ui::SpreadView *>(f.fpSpreadMain[static_cast<size_t>(g)]);
        ASSERT_NE(vue, nullptr) << g;
        // Brings the view in step with its grid now, so that its tabs can be counted without
        // waiting for it.
        vue->syncNow();
        EXPECT_EQ(vue->sheetTabs(), feuilles) << g;
    }
    EXPECT_THAT(state::Frm_Main.Caption, HasSubstr("Vorlane: Tools Tandrel - "));
    EXPECT_THAT(state::Frm_Main.Caption, ::testing::EndsWith(" - Radio Test"));
    // The title on screen must follow the caption kept in the shared state.
    EXPECT_EQ(f.windowTitle().toStdString(), state::Frm_Main.Caption);

    // The log lines of the start-up, framed where they are framed.
    const int commande = ligneDe("Command Line: '/NoBase=1'");
    // Above 0, not just found, because the frame line in front of it is read next.
    ASSERT_GT(commande, 0);
    // The frame is as long as the line it surrounds: 14 characters for "Command Line: " and 11 for
    // the quoted option make 25.
    EXPECT_EQ(texte(commande - 1), std::string(25, '='));
    EXPECT_EQ(texte(commande + 1), std::string(25, '='));
    const int radio = ligneDe("Id Radio: Radio Test");
    ASSERT_GT(radio, 0);
    // The same rule: "Id Radio: " and "Radio Test" have 10 characters each, so 20.
    EXPECT_EQ(texte(radio - 1), std::string(20, '='));
    EXPECT_EQ(tracesContaining("Id Radio: Radio Test"), 2);
    const int duree = ligneDe("----- Init: Duration: ");
    ASSERT_GT(duree, 0);
    EXPECT_THAT(texte(duree), ::testing::MatchesRegex("----- Init: Duration: [0-9]+ ms"));
    // The number of digits in the duration varies, so the length of the frame is taken from the
    // line itself.
    EXPECT_EQ(texte(duree - 1), std::string(texte(duree).size(), '='));
    EXPECT_EQ(texte(duree + 1), std::string(texte(duree).size(), '='));
    const std::vector<std::string> ordre = {"Command Line:", "FrmMain: Init General: Start", "----- Init: InitGeneralSite -----",
                                            "----- Init: InitGeneralPath -----", "----- Tandrel: Open DataBase -----",
                                            "----- Tandrel: Init Tableur -----", "----- Init: Tester Connexion -----",
                                            "FrmMain: Init General: End", "----- Tandrel: Init: Display: Start -----",
                                            "----- Init: Duration:", "Form_Load: PbBLaunchTimer_01"};
    // Starts at -1, the value ligneDe gives for a missing line. As each index must be greater than
    // the last, a step that was not logged fails even when it is the first.
    int precedente = -1;
    for (const std::string &o : ordre) {
        const int i = ligneDe(o);
        EXPECT_GT(i, precedente) << o;
        precedente = i;
    }
    // Steps shown on the splash but not traced.
    EXPECT_EQ(tracesContaining("----- Tandrel: Init: General: Theme"), 0);
    // The theme step's text begins like this one, so the closing dashes are needed to count the
    // general step alone.
    EXPECT_EQ(tracesContaining("----- Tandrel: Init: General -----"), 1);
}

// coches is left empty, so the options' load unticks every peer. Looking for "Test " in each call
// covers all peer numbers at once.
TEST_F(FrmMainTest, NoPeerTickedTestsNoLink)
{
    Frm_Main f;
    ASSERT_TRUE(charger(f));
    for (const std::string &a : appels)
        EXPECT_THAT(a, ::testing::Not(HasSubstr("Test "))) << a;
}

TEST_F(FrmMainTest, LoadedWhileClosingEndsWithoutShowingAnything)
{
    // Raised before the load, which must notice it before it calls its first link.
    PbBQuitterApplication = true;
    Log_Tech_Folder = "C:\\Log\\"; // while closing, lines go straight to the day file
    QDir().mkpath(QString::fromStdString(onC("Log")));
    Frm_Main f;
    EXPECT_FALSE(charger(f));
    EXPECT_TRUE(appels.empty());
    EXPECT_FALSE(FrmMsgChargee);
    EXPECT_EQ(FrmMsgLabelMsgInit(), nullptr);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(PbBInitTerminee);
    // Nothing waits in the temporary list, since the line went to the file read below.
    EXPECT_TRUE(traces().empty());
    const std::string jour = readFile(onC("Log/" + clock_.now().toString("yyyyMMdd").toStdString() + ".Log"));
    // One line break means one line: the load says why it stops and logs nothing more.
    EXPECT_EQ(std::count(jour.begin(), jour.end(), '\n'), 1);
    EXPECT_THAT(jour,
                HasSubstr("Form_Load: Frm_Main:Form_Load |PbBFermetureApplication: False PbBQuitterApplication: True"));
}

TEST_F(FrmMainTest, AbandonedStartGoesNoFurther)
{
    // The recorder answers with this when the start asks whether another copy is active.
    abandon = true;
    Frm_Main f;
    EXPECT_FALSE(charger(f));
    // Nothing may follow the giving up: no version, no active mark and no clearing of the queue
    // files, which a running copy may be using.
    EXPECT_THAT(appels, ElementsAre("FrmSetup", "Actif?", "Abandon"));
    EXPECT_FALSE(PbBDemarrageTermine);
    EXPECT_FALSE(PbBLaunchTimer_01_Source_TraiterGLIMx65);
    // The engine's window is loaded by then, but its timer must not run, or work would begin in a
    // start that was given up.
    EXPECT_FALSE(engine::Frm_MainBis().Timer01s.Enabled());
}

// Both conditions are needed. Spaces alone are no recipient, and only the value 1 counts as
// ticked: 2, the greyed state of a check box, sends nothing.
TEST_F(FrmMainTest, StartMailOnlyWithRecipientsAndBoxZeroTicked)
{
    struct Case {
        std::string destinataires;
        int caseDemarrage;
        bool envoye;
    };
    const std::vector<Case> cases = {
        {"", 1, false}, {"   ", 1, false}, {"a@example.org", 0, false}, {"a@example.org", 2, false},
        {"a@example.org;b@example.org", 1, true},
    };
    for (const Case &c : cases) {
        // The window is loaded once for each case, so the mail of an earlier one must not be
        // counted.
        mails.clear();
        destinataires = c.destinataires;
        caseDemarrage = c.caseDemarrage;
        Frm_Main f;
        ASSERT_TRUE(charger(f));
        ASSERT_EQ(mails.size(), c.envoye ? 1u : 0u) << c.destinataires << " " << c.caseDemarrage;
        // The title's literal is cut in two because the "e" after the escape is a hexadecimal
        // digit and would otherwise be read as part of it.
        if (c.envoye)
            EXPECT_EQ(mails[0], c.destinataires + "|" + state::Frm_Main.Caption + "|Tools Tandrel: Application lanc\xE9" "e");
    }
}

TEST_F(FrmMainTest, ARequestAlreadyRaisedIsNotLoggedAgain)
{
    PbBLaunchTimer_01_Source_TraiterGLIMx65 = true; // a wake-up datagram came in during the start-up
    Frm_Main f;
    ASSERT_TRUE(charger(f));
    // The line tells of a change from False to True; with the flag already up there is none to
    // tell.
    EXPECT_EQ(tracesContaining("PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True"), 0);
}

// Clicks each button twice in each state. When idle, the flag is raised and logged once; when
// busy, each click brings a message and the request stays down.
TEST_F(FrmMainTest, ActionButtonsRaiseTheirRequestOnceOrAreRefusedWhileBusy)
{
    struct Case {
        int16_t index;
        bool *occupe; // nullptr: idle
        bool *demande;
        std::string ligne;
    };
    // Addresses of the engine's own flags, so a row of the table can raise one and read another.
    bool *const demande01 = &PbBLaunchTimer_01_Source_TraiterGLIMx65, *const demande03 = &PbBLaunchTimer_03_Cible_DataArrival;
    const std::vector<Case> cases = {
        {0, nullptr, demande01, "CommandAction: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True"},
        {1, nullptr, demande03, "CommandAction: PbBLaunchTimer_03_Cible_DataArrival set to True"},
        {0, &PbBTraitementsEnCours, demande01, ""},
        {0, &PbBInProcessTimer_01_Source_DataGLIMx65, demande01, ""},
        {1, &PbBTraitementsEnCours, demande03, ""},
        {1, &PbBInProcessTimer_03_Cible_DataArrival, demande03, ""},
    };
    Frm_Main f;
    // The message box takes its title from this caption, which is set by hand as the window is not
    // loaded here.
    state::Frm_Main.Caption = "Vorlane: Tools Tandrel - 2026.1214.0800 - R";
    for (const Case &c : cases) {
        // Must come before the busy flag is raised, since it lowers all five.
        drapeaux(false);
        if (c.occupe)
            *c.occupe = true;
        state::Frm_MainBis.ListeLogTemp.Clear();
        // Answers OK by itself; a real modal box would stop the test. The object lives for one
        // case, so the count starts at 0 each time.
        platform::ui::ScriptedBoxes boites([](const platform::ui::BoxRequest &) { return platform::ui::mb::OK; });
        f.CommandAction[static_cast<size_t>(c.index)]->click();
        // The first click goes through the button and its connection, the second straight to the
        // handler. Both must obey the same rule.
        f.CommandAction_Click(c.index); // a second click before the scheduler took the request
        if (c.occupe) {
            ASSERT_EQ(boites.asked().size(), 2u);
            EXPECT_EQ(boites.asked()[0].prompt, QString::fromUtf8("Traitement déjà en cours."));
            EXPECT_EQ(boites.asked()[0].buttons, platform::ui::mb::Exclamation);
            EXPECT_EQ(boites.asked()[0].title, "Vorlane: Tools Tandrel - 2026.1214.0800 - R");
            EXPECT_FALSE(*c.demande);
            EXPECT_TRUE(traces().empty());
        } else {
            EXPECT_TRUE(boites.asked().empty());
            EXPECT_TRUE(*c.demande);
            EXPECT_EQ(tracesContaining(c.ligne), 1);
        }
    }
    state::Frm_MainBis.ListeLogTemp.Clear();
    f.CommandAction_Click(5); // no such button
    EXPECT_TRUE(traces().empty());
}

TEST_F(FrmMainTest, IncidentsAreListedAndMarkedAndPurgeEmptiesThem)
{
    Frm_Main f;
    state::Frm_Main.ListeIncidents.Clear();
    // The mark and the list are shared state, and an earlier test may have left them set.
    state::Frm_Main.SetIncidentTabMark(false);
    EXPECT_FALSE(f.SftTabsMain->tabMark(2));
    TraceLog(-1, -1, -1, "Err: something went wrong");
    // Has no "Err:", so it must stay out of the list: the count below is 1, not 2.
    TraceLog(-1, -1, -1, "all is well");
    ASSERT_EQ(f.ListeIncidents->count(), 1);
    EXPECT_THAT(f.ListeIncidents->item(0)->text().toStdString(), HasSubstr("Err: something went wrong"));
    EXPECT_TRUE(f.SftTabsMain->tabMark(2));

    // Purging goes back to the first page, which shows only if another page was open before.
    f.SftTabsMain->setCurrentIndex(2);
    f.CommandPurger->click();
    EXPECT_EQ(state::Frm_Main.ListeIncidents.ListCount(), 0);
    // The state's list and the widget that shows it are two objects, and both must be empty.
    EXPECT_EQ(f.ListeIncidents->count(), 0);
    EXPECT_FALSE(state::Frm_Main.IncidentTabMark);
    EXPECT_FALSE(f.SftTabsMain->tabMark(2));
    EXPECT_EQ(f.SftTabsMain->currentIndex(), 0);
}

// A peer that sends junk brings an "Err:" line a datagram, for as long as
// it sends: the page keeps the newest lines, its view in step with them.
TEST_F(FrmMainTest, TheIncidentsPageKeepsTheNewestLinesOnly)
{
    Frm_Main f;
    state::Frm_Main.ListeIncidents.Clear();
    // Goes past the limit several times, and the 7 keeps the end off a multiple of it. With a
    // limit of 100 it would be 307 lines.
    const size_t total = 3 * TraceLogIncidentsGardesMax + 7;
    for (size_t i = 0; i < total; ++i) {
        TraceLog(-1, -1, -1, "Err: junk " + std::to_string(i));
        // Checked after each line, as the limit must hold at all times and not only at the end.
        ASSERT_LE(static_cast<size_t>(state::Frm_Main.ListeIncidents.ListCount()), TraceLogIncidentsGardesMax) << i;
    }
    const auto &items = state::Frm_Main.ListeIncidents.items();
    // Old lines may be dropped several at a time, but at least nine tenths of the limit must be
    // left here.
    ASSERT_GE(items.size(), TraceLogIncidentsGardesMax * 9 / 10);
    ASSERT_EQ(static_cast<size_t>(f.ListeIncidents->count()), items.size());
    // The lines kept are the newest, in order, and the view shows those.
    for (size_t k = 0; k < items.size(); ++k) {
        // The first line kept is the total less the number kept: with 307 sent and 100 kept, that
        // is "junk 207", and the last is "junk 306".
        const std::string attendu = "Err: junk " + std::to_string(total - items.size() + k);
        ASSERT_TRUE(items[k].ends_with(attendu)) << items[k];
        ASSERT_EQ(f.ListeIncidents->item(static_cast<int>(k))->text().toStdString(), items[k]);
    }
}

TEST_F(FrmMainTest, WindowControlsAndMenus)
{
    Frm_Main f;
    f.show();
    std::vector<std::string> pages;
    for (int i = 0; i < f.SftTabsMain->count(); ++i)
        pages.push_back(platform::text::fromQString(f.SftTabsMain->tabText(i)));
    EXPECT_THAT(pages, ElementsAre("Source", "Cible", "Incidents"));
    for (QTabWidget *t : {f.SftTabsSource, f.SftTabsRecu}) {
        EXPECT_EQ(t->tabText(0), "Musique");
        EXPECT_EQ(t->tabText(1), QString::fromUtf8("Publicité"));
    }
    // The order of the grids is the rule the rest relies on: 0 and 1 are the sent pages, 2 and 3
    // the received ones.
    EXPECT_EQ(f.SftTabsSource->widget(0), f.fpSpreadMain[0]);
    EXPECT_EQ(f.SftTabsSource->widget(1), f.fpSpreadMain[1]);
    EXPECT_EQ(f.SftTabsRecu->widget(0), f.fpSpreadMain[2]);
    EXPECT_EQ(f.SftTabsRecu->widget(1), f.fpSpreadMain[3]);
    EXPECT_EQ(f.CommandAction[0]->text(), "Exporter");
    EXPECT_EQ(f.CommandAction[1]->text(), "Importer");
    // Importer is drawn to the left of Exporter although its index is higher, so the index says
    // nothing of the place.
    EXPECT_LT(f.CommandAction[1]->x(), f.CommandAction[0]->x());
    EXPECT_EQ(f.CommandPurger->text(), "Purger");
    EXPECT_EQ(f.Mnu01->title(), "Fichier");
    EXPECT_EQ(f.Mnu01Options->text(), "Options...");
    EXPECT_EQ(f.Mnu01Options->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(f.Mnu01Log->text(), "Log technique...");
    EXPECT_EQ(f.Mnu01Log->shortcut(), QKeySequence("Ctrl+F2"));
    EXPECT_EQ(f.MnuQuitter->text(), "Quitter...");
    EXPECT_EQ(f.MnuQuitter->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(f.Mnu99->title(), "?");
    EXPECT_EQ(f.MnuWhatNews[0]->text(), QString::fromUtf8("Historique des révisions..."));
    EXPECT_EQ(f.Mnu99APropos->text(), "A propos...");
    std::vector<std::string> fichier;
    // Separators have no text, so a dash stands for them and their places are checked too.
    for (QAction *a : f.Mnu01->actions())
        fichier.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_THAT(fichier, ElementsAre("Options...", "-", "Log technique...", "-", "Quitter..."));

    // Labels hidden at first; the peers' states and the busy labels follow their state.
    for (QLabel *l : f.LabelStatus)
        EXPECT_FALSE(l->isVisibleTo(&f));
    // The labels are numbered from 1 and the array from 0, so the last of the sixteen is at index
    // 15.
    EXPECT_EQ(f.LabelStatus[15]->text(), "16");
    EXPECT_EQ(f.LabelStatus[0]->text(), "1");
    state::LabelStatusState &etat = state::Frm_Main.LabelStatus[2];
    etat.Visible = true;
    etat.BackColor = 0x00A000; // &H0000A000&: green
    etat.Opaque = true;
    etat.ToolTipText = "Connect\xE9: Studio";
    // Changing the fields does nothing on screen; the label is redrawn from them when notify is
    // called.
    etat.notify();
    EXPECT_TRUE(f.LabelStatus[2]->isVisibleTo(&f));
    EXPECT_EQ(f.LabelStatus[2]->palette().color(QPalette::Window), QColor(0, 160, 0));
    EXPECT_TRUE(f.LabelStatus[2]->autoFillBackground());
    EXPECT_EQ(f.LabelStatus[2]->toolTip(), QString::fromUtf8("Connecté: Studio"));
    etat.Visible = false;
    // Takes the starting colour from a new state object, so the shared one is left as the next
    // test expects it.
    etat.BackColor = state::LabelStatusState{}.BackColor;
    etat.Opaque = false;
    etat.ToolTipText.clear();
    etat.notify();
    EXPECT_FALSE(f.LabelStatus[2]->isVisibleTo(&f));
    EXPECT_EQ(f.LabelStatus[2]->palette().color(QPalette::Window), QColor(242, 47, 26)); // red at first
    state::Frm_Main.LabelTraitementEnCours[1].SetVisible(true);
    EXPECT_TRUE(f.LabelTraitementEnCours[1]->isVisibleTo(&f));
    EXPECT_EQ(f.LabelTraitementEnCours[1]->text(), QString::fromUtf8("MAJ des durées moyennes"));
    state::Frm_Main.LabelTraitementEnCours[1].SetVisible(false);
    // One call governs both buttons, so they are disabled and enabled together.
    state::Frm_Main.SetCommandActionEnabled(false);
    EXPECT_FALSE(f.CommandAction[0]->isEnabled());
    EXPECT_FALSE(f.CommandAction[1]->isEnabled());
    state::Frm_Main.SetCommandActionEnabled(true);
    EXPECT_TRUE(f.CommandAction[1]->isEnabled());

    // The received grids take the place of the sent ones.
    f.SftTabsMain->setCurrentIndex(1);
    f.SftTabsMain->setCurrentIndex(0);
    EXPECT_EQ(f.SftTabsRecu->geometry(), f.SftTabsSource->geometry());
}

TEST_F(FrmMainTest, OptionsMenuShowsThenHidesAndDoesNothingWhileClosing)
{
    bool visible = false;
    std::vector<QWidget *> proprietaires;
    Liens().FrmSetupVisible = [&] { return visible; };
    Liens().AfficherFrmSetup = [&](bool v, QWidget *owner) {
        visible = v;
        proprietaires.push_back(owner);
    };
    Frm_Main f;
    f.Mnu01Options->trigger();
    EXPECT_TRUE(visible);
    f.Mnu01Options->trigger();
    EXPECT_FALSE(visible);
    // The window gives itself as the owner both when it shows the dialog and when it hides it.
    EXPECT_THAT(proprietaires, ElementsAre(&f, &f));
    // The dialog is hidden at this point, so without the flag this click would show it again.
    PbBFermetureApplication = true;
    f.Mnu01Options_Click();
    EXPECT_FALSE(visible);
    EXPECT_EQ(proprietaires.size(), 2u);
}

// Only a plain https address with something after the prefix is accepted. The prefix must be in
// small letters, and a space refuses the whole value. What is refused greys the menu item and
// opens nothing, even when the handler is called directly.
TEST_F(FrmMainTest, RevisionHistoryOpensOnlyAnHttpsAddressOfTheSettings)
{
    struct Case {
        std::string valeur;
        bool ouverte;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"http://example.org/notes", false},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"https://example.org/a b", false},
        {"javascript:alert(1)", false},
        {"HTTPS://example.org/", false},
        {"https://example.org/vn3/notes.html", true},
    };
    std::vector<QString> ouvertes;
    // Notes what would be opened and reports success, so that no browser is started.
    SetOuvertureHandler([&](const QString &fichier, const QStringList &, const QString &) {
        ouvertes.push_back(fichier);
        return shellres::Ok;
    });
    for (const Case &c : cases) {
        ouvertes.clear();
        DossierApplication = "C:\\Prog\\";
        DossierSettings.clear();
        ini(onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"),
            {{SectionLiens, CleHistoriqueRevisions, c.valeur}});
        Frm_Main f;
        DossierApplication = "C:\\Prog\\";
        DossierSettings.clear();
        EXPECT_EQ(AdresseHistoriqueRevisions().empty(), !c.ouverte) << c.valeur;
        // Sends the signal by hand: the item is enabled or greyed when the menu is about to open,
        // and no menu is opened here.
        f.Mnu99->aboutToShow();
        EXPECT_EQ(f.MnuWhatNews[0]->isEnabled(), c.ouverte) << c.valeur;
        f.MnuWhatNews_Click(0);
        // There is no second entry, so this call must add nothing: an accepted address is opened
        // once, not twice.
        f.MnuWhatNews_Click(1);
        if (c.ouverte)
            EXPECT_THAT(ouvertes, ElementsAre(QString::fromStdString(c.valeur))) << c.valeur;
        else
            EXPECT_TRUE(ouvertes.empty()) << c.valeur;
    }
    // The handler refers to a local list of this test, so it must be removed before the test
    // returns.
    SetOuvertureHandler(nullptr);
}

TEST_F(FrmMainTest, QuitAndAboutGoToTheirParts)
{
    Frm_Main f;
    int quitter = 0;
    Liens().Quitter = [&] { ++quitter; };
    f.MnuQuitter->trigger();
    EXPECT_EQ(quitter, 1);
    f.Mnu99APropos->trigger();
    FrmAbout *apropos = nullptr;
    // The box has a parent but is still a window of its own, so Qt lists it among the top-level
    // widgets. The visible test leaves out one that is hidden.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = dynamic_cast<FrmAbout *>(w); a && a->isVisible())
            apropos = a;
    ASSERT_NE(apropos, nullptr);
    EXPECT_EQ(apropos->parentWidget(), &f);
    EXPECT_FALSE(apropos->isModal());
    // Unloaded while f, its parent window, still exists.
    DechargerFrmAbout();
}

TEST_F(FrmMainTest, TheEngineShowsItsBusyState)
{
    // SetUp emptied the engine's hooks, so the real ones are filled here; without them
    // MontrerOccupation would have nothing to call.
    BrancherLiensFrmMain();
    site_seams::DefinirFinImmediate([this] { ++fins; });
    Frm_Main f;
    engine::Crochets().MontrerOccupation(true);
    // isVisibleTo asks whether the label would be seen if its window were shown, so f need not be
    // on screen.
    EXPECT_TRUE(f.LabelTraitementEnCours[0]->isVisibleTo(&f));
    EXPECT_FALSE(f.CommandAction[0]->isEnabled());
    EXPECT_FALSE(f.CommandAction[1]->isEnabled());
    engine::Crochets().MontrerOccupation(false);
    EXPECT_FALSE(f.LabelTraitementEnCours[0]->isVisibleTo(&f));
    EXPECT_TRUE(f.CommandAction[1]->isEnabled());
}

// A peer's status label shows its state as it changes, and keeps it while
// the state is told again unchanged.
TEST_F(FrmMainTest, PeerStatusLabelsFollowTheirState)
{
    BrancherLiensFrmMain();
    site_seams::DefinirFinImmediate([this] { ++fins; });
    Frm_Main f;
    // Looked up by its object name, whose number is the index in the array: LabelStatus_1 goes
    // with LabelStatus[1].
    QLabel *vue = f.findChild<QLabel *>("LabelStatus_1");
    ASSERT_NE(vue, nullptr);
    state::LabelStatusState &l = state::Frm_Main.LabelStatus[1];
    // Writes all four fields before it notifies, so the label goes from one whole state to the
    // next.
    const auto montre = [&](bool visible, uint32_t bgr, bool opaque, const std::string &bulle) {
        l.Visible = visible;
        l.BackColor = bgr;
        l.Opaque = opaque;
        l.ToolTipText = bulle;
        l.notify();
    };
    montre(true, 0x00FF00, true, "Connect\xE9");
    // The same state told twice: the label must look as it did after the first time.
    montre(true, 0x00FF00, true, "Connect\xE9");
    EXPECT_TRUE(vue->isVisibleTo(&f));
    EXPECT_EQ(vue->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    EXPECT_TRUE(vue->autoFillBackground());
    EXPECT_EQ(vue->toolTip(), QString::fromUtf8("Connect\u00E9"));
    montre(true, 0x0000FF, false, "Err: D\xE9" "connect\xE9");
    // The state keeps blue in the high byte and red in the low one, so 0x0000FF is shown as pure
    // red.
    EXPECT_EQ(vue->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
    EXPECT_FALSE(vue->autoFillBackground());
    EXPECT_EQ(vue->toolTip(), QString::fromUtf8("Err: D\u00E9connect\u00E9"));
    montre(false, 0x0000FF, false, "");
    EXPECT_FALSE(vue->isVisibleTo(&f));
    EXPECT_EQ(vue->toolTip(), "");
    // Back to the starting values, as this state is shared with the other tests.
    l = {};
}

// A start ended at once (a cancelled base choice) before the program's own
// log folder exists: the lines of the run still reach the day file, and the
// site's log says where they are.
TEST_F(FrmMainTest, AnEarlyEndKeepsItsLinesWithoutALogFolder)
{
    Log_Tech_Folder = "C:\\Prog\\Log\\Histo_VN3_Tools_Tandrel\\";
    const QString dossier = QString::fromStdString(onC("Prog/Log/Histo_VN3_Tools_Tandrel"));
    // Makes sure the folder is missing, so that the end of the run has to create it before it can
    // write the day file.
    QDir(dossier).removeRecursively();
    state::Frm_MainBis.ListeLogTemp.Clear();
    // Goes to the temporary list first; EcrireJournalAvantFin is what brings it to a file.
    TraceLog(-1, -1, -1, "Choix de base: annule");
    EcrireJournalAvantFin("test");
    QFile jour(dossier + "/" + QString::fromStdString(D2S(foundation::Clock::current().now())) + ".Log");
    ASSERT_TRUE(jour.open(QIODevice::ReadOnly)) << jour.fileName().toStdString();
    EXPECT_THAT(jour.readAll().toStdString(), HasSubstr("Choix de base: annule"));
    // A second file with the same day's name, in the site's own log folder. It gets a warning that
    // gives the path of the first, so the lines can be found from there.
    QFile site(QString::fromStdString(
        platform::paths::ToNativePath(DossierLogDuSite() + D2S(foundation::Clock::current().now()) + ".Log")));
    ASSERT_TRUE(site.open(QIODevice::ReadOnly)) << site.fileName().toStdString();
    EXPECT_THAT(site.readAll().toStdString(),
                HasSubstr("Warning: Init: the start ended before its base was read; its lines are in " +
                          jour.fileName().toStdString()));
    // Writing to the site's log must not leave the program's own log folder changed.
    EXPECT_EQ(Log_Tech_Folder, "C:\\Prog\\Log\\Histo_VN3_Tools_Tandrel\\");
}

// Seen on screen while the worker runs, not only in its caption.
TEST_F(FrmMainTest, ARunningWorkerShowsTheBusyLabel)
{
    BrancherLiensFrmMain();
    site_seams::DefinirFinImmediate([this] { ++fins; });
    Frm_Main f;
    // Both start at the opposite of what is expected, so the test fails if the look below never
    // takes place.
    bool visible = false, actif = true;
    QString texte;
    // Runs only when events are handled. The call that follows does not return before the worker
    // ends, so this look happens during it, or comes too late for the checks.
    QTimer::singleShot(0, &f, [&] {
        visible = f.LabelTraitementEnCours[0]->isVisibleTo(&f);
        // True if either button can still be clicked, so one check covers both.
        actif = f.CommandAction[0]->isEnabled() || f.CommandAction[1]->isEnabled();
        texte = f.LabelTraitementEnCours[0]->text();
    });
    engine::Timer_04_Source_SupprimerTraitement_Timer();
    EXPECT_TRUE(visible);
    EXPECT_FALSE(actif);
    EXPECT_EQ(texte, "Traitement 04 (S)");
    // The worker's call can load the engine's window, so it is unloaded while f still exists.
    engine::DechargerFrm_MainBis();
}

} // namespace
