// The options dialog's maintenance commands, each with its boxes answered
// by the test: what is asked, what runs, what is said after.
#include "tests/options/FrmSetupFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

namespace mb = platform::ui::mb;
using namespace frmsetup_textes;

// Calls the dialog's command functions directly, with the engine replaced by callbacks that write
// each call into one list. The test queues the answers to the boxes, runs a command, then compares
// the boxes asked and the calls recorded with what is expected. Commands that empty something are
// tried with the engine busy, with No, with Yes and with a failure; the test mail and test
// datagram are tried with bad and good input.
const std::string QuestionGrilles = "Voulez-vous purger les grilles ?";
// The literal is cut after \xe9 because the "e" that follows is a hexadecimal digit and would join
// the escape.
const std::string Question066 = "Voulez-vous vider les donn\xe9" "es \xe0 traiter du GLIM066 ?";
const std::string Question067 = "Voulez-vous vider le fichier GLIM067 ?";

class Commandes : public FrmSetupTest {
protected:
    void SetUp() override
    {
        // The base setup replaces the engine's callbacks with an empty set, so it must run before
        // the ones below are installed.
        FrmSetupTest::SetUp();
        options::CommandesMoteur &m = options::Moteur();
        // The callbacks read the fixture's members when they are called, so a test can change
        // occupe or reussite after the setup.
        m.TraitementsEnCours = [this] { return occupe; };
        m.PurgeGrid = [this] { appels.push_back("PurgeGrid"); };
        m.SuppressionHistoriqueGLIM066 = [this] {
            appels.push_back("GLIM066");
            return reussite;
        };
        m.SuppressionHistoriqueGLIM067 = [this] {
            appels.push_back("GLIM067");
            return reussite;
        };
        m.ViderListeMorceaux = [this] { appels.push_back("ListeMorceaux"); };
        // The port arrives as a number, so the recorded text also shows how the typed port was
        // converted.
        m.SendDataUDPSocketWrenchOutTest = [this](const std::string &ip, int32_t port, const std::string &texte) {
            appels.push_back("UDP " + ip + ":" + std::to_string(port) + " [" + texte + "]");
        };
        m.EnvoiMail = [this](bool test, const std::string &a, const std::string &texte, const std::string &titre,
                             bool technique) {
            // The brackets keep spaces and empty parts visible: an empty title is recorded as [].
            appels.push_back(std::string("Mail ") + (test ? "test " : "") + "[" + a + "] [" + texte + "] [" + titre +
                             "]" + (technique ? " technique" : ""));
        };
    }

    bool occupe = false;
    bool reussite = true;
    std::vector<std::string> appels;
};

// Every command that the engine's work excludes, run while it works: refused
// with the same message, nothing asked, nothing run.
TEST_F(Commandes, RefusedWhileTheEngineIsBusy)
{
    occupe = true;
    const std::vector<std::pair<const char *, void (*)()>> cas = {
        {"Purger Tableurs", FrmSetup_CommandPurgeGrid_Click},
        {"RAZ GLIM066", FrmSetup_CommandSupprimerGLIMx66_Click},
        {"RAZ GLIM067", FrmSetup_CommandSupprimerGLIMx67_Click},
        {"RAZ Transfert", FrmSetup_CommandRAZTransfertMorceauxConducteur_Click},
    };
    for (const auto &[nom, commande] : cas) {
        // Starts a new record for each command, so the single expected box cannot come from the
        // one before.
        nouvellesBoites();
        commande();
        EXPECT_THAT(questions(), ElementsAre(OccupeRecommencer)) << nom;
        EXPECT_EQ(boites->asked().front().buttons, mb::Information) << nom;
        EXPECT_EQ(boites->asked().front().title.toStdString(), state::Frm_Main.Caption) << nom;
    }
    // Checked once after the loop: a call made by any of the four commands would still be in the
    // list.
    EXPECT_THAT(appels, IsEmpty());
}

// The asked commands, answered No then Yes, with the engine idle and the
// emptying succeeding or failing.
TEST_F(Commandes, AskedCommands)
{
    // One command with one answer. The reussite field is what the emptying callback returns, and
    // boites lists only the messages that follow the question.
    struct Cas {
        const char *nom;
        void (*commande)();
        std::string question;
        int reponse;
        bool reussite;
        std::vector<std::string> appels;
        std::vector<std::string> boites; // after the question
    };
    const std::vector<Cas> cas = {
        {"grids, No", FrmSetup_CommandPurgeGrid_Click, QuestionGrilles, mb::No, true, {}, {}},
        {"grids, Yes", FrmSetup_CommandPurgeGrid_Click, QuestionGrilles, mb::Yes, true, {"PurgeGrid"}, {}},
        {"066, No", FrmSetup_CommandSupprimerGLIMx66_Click, Question066, mb::No, true, {}, {}},
        {"066, Yes", FrmSetup_CommandSupprimerGLIMx66_Click, Question066, mb::Yes, true, {"GLIM066"},
         {SuppressionTerminee}},
        {"066, Yes, failed", FrmSetup_CommandSupprimerGLIMx66_Click, Question066, mb::Yes, false, {"GLIM066"},
         {SuppressionEchouee}},
        {"067, No", FrmSetup_CommandSupprimerGLIMx67_Click, Question067, mb::No, true, {}, {}},
        {"067, Yes", FrmSetup_CommandSupprimerGLIMx67_Click, Question067, mb::Yes, true, {"GLIM067"},
         {SuppressionTerminee}},
        {"067, Yes, failed", FrmSetup_CommandSupprimerGLIMx67_Click, Question067, mb::Yes, false, {"GLIM067"},
         {SuppressionEchouee}},
    };
    for (const Cas &c : cas) {
        nouvellesBoites();
        appels.clear();
        reussite = c.reussite;
        // Only the question has a queued answer; a closing message finds the queue empty and gets
        // OK.
        reponses = {c.reponse};
        c.commande();
        std::vector<std::string> attendues{c.question};
        // Builds the full list in order: "066, Yes" expects the question and then the success
        // message, while "grids, Yes" expects the question alone.
        attendues.insert(attendues.end(), c.boites.begin(), c.boites.end());
        EXPECT_EQ(questions(), attendues) << c.nom;
        EXPECT_EQ(boites->asked().front().buttons, mb::YesNo + mb::Question) << c.nom;
        // Without a closing message the last box would be the question itself, whose buttons
        // differ, so those rows are left out.
        if (!c.boites.empty())
            EXPECT_EQ(boites->asked().back().buttons, c.reussite ? mb::Information : mb::Exclamation) << c.nom;
        EXPECT_EQ(appels, c.appels) << c.nom;
        // Emptying data is not a change of settings, so it must not mark the options as modified.
        EXPECT_FALSE(PbBOptionsModifiees) << c.nom;
    }
}

TEST_F(Commandes, EmptyingNotInstalledSaysItFailed)
{
    // A missing callback must count as a failed emptying, not be called or pass for a success; the
    // question still comes first.
    options::Moteur().SuppressionHistoriqueGLIM066 = nullptr;
    reponses = {mb::Yes};
    FrmSetup_CommandSupprimerGLIMx66_Click();
    EXPECT_THAT(questions(), ElementsAre(Question066, SuppressionEchouee));
}

TEST_F(Commandes, SongsAlreadySentForgottenWithoutQuestion)
{
    // This command asks nothing when the engine is idle, yet it is among those refused while the
    // engine is busy.
    FrmSetup_CommandRAZTransfertMorceauxConducteur_Click();
    EXPECT_THAT(appels, ElementsAre("ListeMorceaux"));
    EXPECT_THAT(boites->asked(), IsEmpty());
}

TEST_F(Commandes, ReceptionListPurgedWithoutQuestion)
{
    for (int i : {0, 1})
        state::FrmSetup.ListeReception[static_cast<size_t>(i)].AddItem("ligne " + std::to_string(i));
    // The argument chooses the list: number 1 is emptied and number 0 keeps its line.
    FrmSetup_CommandPurgerListeReception_Click(1);
    EXPECT_EQ(state::FrmSetup.ListeReception[0].ListCount(), 1);
    EXPECT_EQ(state::FrmSetup.ListeReception[1].ListCount(), 0);
    EXPECT_THAT(boites->asked(), IsEmpty());
}

TEST_F(Commandes, TestMail)
{
    // An address of spaces only counts as empty, so the warning appears and no mail is sent.
    state::FrmSetup.TexteEmailsAdresses.SetText("   ");
    FrmSetup_CommandEmailTest_Click();
    EXPECT_THAT(questions(), ElementsAre("Veuillez renseigner un ou plusieurs emails (s\xe9par\xe9s pas des ;)."));
    EXPECT_EQ(boites->asked().front().buttons, mb::Exclamation);
    EXPECT_THAT(appels, IsEmpty());

    nouvellesBoites();
    // The leading space reaches the mail callback unchanged: blanks matter for the emptiness
    // check, but the text is passed on as typed.
    state::FrmSetup.TexteEmailsAdresses.SetText(" a@exemple.test;b@exemple.test");
    FrmSetup_CommandEmailTest_Click();
    EXPECT_THAT(appels, ElementsAre("Mail test [ a@exemple.test;b@exemple.test] [Test d'envoi de mail.] [] technique"));
    EXPECT_THAT(boites->asked(), IsEmpty());
}

TEST_F(Commandes, TestDatagram)
{
    struct Cas {
        std::string adresse, port, donnees;
        std::string boite;   // the warning, "" when it sends
        std::string envoi;   // what was sent
    };
    // Each refused row has one bad field. A port must be a number within range, so 2x0, 70000 and
    // 0 get the same warning as a blank one. The last row shows that spaces around all three
    // fields are removed before sending.
    const std::vector<Cas> cas = {
        {"  ", "200", "x", "Vous devez saisir une adresse IP.", ""},
        {"127.0.0.2", " ", "x", "Vous devez saisir un n\xb0 de Port.", ""},
        {"127.0.0.2", "2x0", "x", "Vous devez saisir un n\xb0 de Port.", ""},
        {"127.0.0.2", "70000", "x", "Vous devez saisir un n\xb0 de Port.", ""},
        {"127.0.0.2", "0", "x", "Vous devez saisir un n\xb0 de Port.", ""},
        {"127.0.0.2", "200", "   ", "Vous devez saisir un message.", ""},
        {" 127.0.0.2 ", " 22901 ", "  Check GLIMx65 ", "", "UDP 127.0.0.2:22901 [Check GLIMx65]"},
    };
    for (const Cas &c : cas) {
        nouvellesBoites();
        appels.clear();
        // journal() also returns the lines still waiting in this list, so it is emptied to keep
        // those of earlier rows out.
        state::Frm_MainBis.ListeLogTemp.Clear();
        FrmSetup_CommandUDPSendTest_Click(c.adresse, c.port, c.donnees);
        if (c.boite.empty()) {
            EXPECT_THAT(boites->asked(), IsEmpty());
            EXPECT_THAT(appels, ElementsAre(c.envoi));
            const std::string j = journal();
            const size_t debut = j.find("UDP: Test ChaineUDP: Check GLIMx65: Start");
            EXPECT_NE(debut, std::string::npos) << j;
            // The search for the end line begins at the start line, so an end logged before its
            // start would not be accepted.
            EXPECT_NE(j.find("UDP: Test ChaineUDP: Check GLIMx65: End", debut), std::string::npos) << j;
        } else {
            EXPECT_THAT(questions(), ElementsAre(c.boite)) << c.adresse << "|" << c.port << "|" << c.donnees;
            EXPECT_EQ(boites->asked().front().buttons, mb::Exclamation);
            EXPECT_THAT(appels, IsEmpty());
        }
    }
}

} // namespace
