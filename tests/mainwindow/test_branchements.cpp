// The hooks the program's own start-up fills: none is left empty, an empty
// one is named at start-up, and the mail of a change that reached the
// longest wait between tries leaves through them.
#include "../foundation/SmtpTestServer.h"
#include "ProgrammeFixture.h"

#include "codec/DataSender.h"
#include "codec/Tableur.h"
#include "engine/ContextCall.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/SourceRaccords.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSettings.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"
#include "options/Ecoutes.h"
#include "options/FrmSetup_Commandes.h"
#include "options/GestionnairesReseau.h"
#include "options/PeersEmission.h"

#include <gtest/gtest.h>

namespace {

// Fills the hooks as the program's start-up does, in every test, then lets the test empty some and
// read what VerifierBranchements writes to the temporary log list. The hooks are shared by the
// whole process, so TearDown puts each table back.
class Branchements : public ProgrammeFixture {
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        ancienLiens_ = Liens();
        state::Frm_MainBis.ListeLogTemp.Clear();
        BrancherLiensFrmMain();
        // Set after the wiring, so that this counter is the one in place: an immediate end adds to
        // fins and the test process goes on.
        site_seams::DefinirFinImmediate([this] { ++fins; });
    }
    void TearDown() override
    {
        // The links saved in SetUp return, and the other tables are emptied, so no test that
        // follows meets a hook it did not set.
        Liens() = ancienLiens_;
        engine::ViderCrochets();
        engine::RaccordsSourceMoteur() = {};
        engine::DefinirRaccordsEnvoi({});
        codec::DefinirEnvoiDonnees({});
        codec::DefinirFermetureAcquittee({});
        options::Moteur() = {};
        options::Reseau() = {};
        options::DefinirLectureEcoutesDistantes(nullptr);
        options::DefinirLectureEcoutesLocales(nullptr);
        options::OublierPeers();
        if (engine::Frm_MainBisCharge())
            engine::DechargerFrm_MainBis();
        PbTMailSettings = MailSettings{};
        state::FrmSetup.TexteEmailsAdresses.SetText("");
        ProgrammeFixture::TearDown();
    }
    // Returns the error lines in the order they were logged, which the tests rely on when they
    // read err[0] and err[1].
    static std::vector<std::string> LignesErr()
    {
        std::vector<std::string> err;
        for (const std::string &l : state::Frm_MainBis.ListeLogTemp.items())
            if (l.find("Err:") != std::string::npos)
                err.push_back(l);
        return err;
    }
    LiensFrmMain ancienLiens_;
};

TEST_F(Branchements, TheStartUpFillsEveryHookAndAnEmptyOneIsNamedOnce)
{
    Frm_Main f;
    BrancherFrmMain(f);
    VerifierBranchements();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(LignesErr().empty()) << LignesErr().front();

    // One hook from each of two tables, to show that both are looked at. Two empty hooks must give
    // two lines, the engine's before the options'.
    engine::Crochets().PurgeGrid = nullptr;
    options::Moteur().EnvoiMail = nullptr;
    VerifierBranchements();
    const std::vector<std::string> err = LignesErr();
    ASSERT_EQ(err.size(), 2u);
    EXPECT_NE(err[0].find("Err: VerifierBranchements: Hook not filled at start-up, it does nothing: Crochets.PurgeGrid"),
              std::string::npos)
        << err[0];
    EXPECT_NE(err[1].find("Moteur.EnvoiMail"), std::string::npos) << err[1];
}

// Hooks kept below the tables above: the data sender, the closing of an
// acknowledged change, the listeners' readers and the change contexts.
TEST_F(Branchements, AnEmptyHookBelowTheTablesIsNamedToo)
{
    const struct {
        const char *nom;
        // Empties the one hook of the case through its own setter, as these have no table to write
        // to.
        std::function<void()> vider;
    } cas[] = {
        {"Codec.EnvoiDonnees", [] { codec::DefinirEnvoiDonnees({}); }},
        {"Codec.FermetureAcquittee", [] { codec::DefinirFermetureAcquittee({}); }},
        {"Ecoutes.Distantes", [] { options::DefinirLectureEcoutesDistantes(nullptr); }},
        {"Ecoutes.Locales", [] { options::DefinirLectureEcoutesLocales(nullptr); }},
        {"Contextes.Library_03_ArtisteId", [] { engine::DefinirContexte("Library_03_ArtisteId", nullptr); }},
        {"Contextes.Scheduler_01_Scheduler", [] { engine::DefinirContexte("Scheduler_01_Scheduler", nullptr); }},
    };
    Frm_Main f;
    BrancherFrmMain(f);
    for (const auto &c : cas) {
        // Fills again what the case before emptied. Without it the second pass would find two
        // empty hooks and the count of 1 would fail.
        BrancherLiensFrmMain();
        site_seams::DefinirFinImmediate([this] { ++fins; });
        // Leaves only the lines of this pass to be counted.
        state::Frm_MainBis.ListeLogTemp.Clear();
        c.vider();
        VerifierBranchements();
        const std::vector<std::string> err = LignesErr();
        ASSERT_EQ(err.size(), 1u) << c.nom;
        EXPECT_NE(err[0].find(std::string("Hook not filled at start-up, it does nothing: ") + c.nom), std::string::npos)
            << err[0];
    }
}

// Goes from the engine's alert hook to a real SMTP exchange with a local test server, so a hook
// that is filled but leads nowhere fails too.
TEST_F(Branchements, TheMailOfTheLongestWaitLeavesThroughTheStartUpsHooks)
{
    testsmtp::Server serveur(testsmtp::Options{});
    testsmtp::PointerLesMails(serveur, "exploitation@example.org");

    // Stops the test here if the hook is empty, before the next line calls it.
    ASSERT_TRUE(engine::RaccordsSourceMoteur().MailAlerte);
    engine::RaccordsSourceMoteur().MailAlerte("Tools Tandrel: change not delivered", "Timer_02: No acknowledgement");
    const std::vector<testsmtp::Session> sessions = serveur.waitSessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(testsmtp::Server::header(sessions[0].data, "Subject").toStdString(), "Tools Tandrel: change not delivered");
    // The server keeps the recipient as the SMTP command gives it, between angle brackets.
    EXPECT_EQ(sessions[0].rcpt, QStringList{"<exploitation@example.org>"});
}

} // namespace
