// The shutdown order by every way into it, the refusals, and what is left
// after the end: the marker, the data files, the engine form, the grids.
#include "ShutdownFixture.h"

#include "codec/Tableur.h"
#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/InstanceRule.h"
#include "foundation/JournalGrids.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WindowServices.h"
#include "mainwindow/ArretSysteme.h"
#include "mainwindow/FrmSelectBase.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"
#include "mainwindow/MarqueurApplication.h"
#include "platform/paths/Paths.h"
#include "sitedata/EtatOuvertureBTR.h"

#include <QAction>
#include <QCoreApplication>

#include <csignal>

#include <gmock/gmock.h>

namespace {

using platform::ui::BoxRequest;
namespace mb = platform::ui::mb;

// Takes the main window to its end by the quit menu, the close box, a session end, a signal, a
// restart and a start given up, then compares boxes, mails, log lines and the marker file with a
// table. A stop request is only noted and the unload runs later from the event loop, so the tests
// pump events before looking at the result. The other tests check that a refusal leaves the
// program running, that repeated requests unload once, and that signals reach their callback in
// order.
const std::string Question = "Voulez-vous quitter le programme ?";

TEST_F(ShutdownTest, PathsTable)
{
    enum class Voie { Menu, CaseFermeture, FinDeSession, Sigterm, RelanceNocturne, DemarrageAbandonne };
    // One row per way out. The flags are expectations, not inputs: only voie decides what the test
    // does.
    struct Cas {
        const char *nom;
        Voie voie;
        bool question, splash, balayage; // balayage: the timers stopped before the end mail
        int mailsFin;
        const char *premiereLigne;       // the framed line before the unload ("" none)
        const char *actif;               // "Actif" after the end
    };
    // Only the menu and the close box ask the question, and both log the same line. The abandoned
    // start sends no mail, shows no closing splash and leaves "Actif" at 1, because that marker
    // belongs to the other computer.
    const std::vector<Cas> cas = {
        {"menu", Voie::Menu, true, true, true, 1, "Application closed by human action (Menu action)", "0"},
        {"close box", Voie::CaseFermeture, true, true, true, 1, "Application closed by human action (Menu action)", "0"},
        {"session end", Voie::FinDeSession, false, true, true, 1, "Application closed by the end of the desktop session",
         "0"},
        {"SIGTERM", Voie::Sigterm, false, true, true, 1, "Application closed by a signal (SIGTERM or SIGINT)", "0"},
        {"nightly restart", Voie::RelanceNocturne, false, true, true, 1,
         "Application closed because of ModeRelance = True", "0"},
        {"abandoned start", Voie::DemarrageAbandonne, false, false, false, 0, "", "1"},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        // All rows share one fixture object, so the records of the previous row are emptied by
        // hand; otherwise the counts of mails and exits would add up from row to row.
        mails.clear();
        timerAuMail.clear();
        sorties = 0;
        Remettre();
        QFile::remove(QString::fromStdString(marqueur()));
        // The marker already says active on POSTE-B before the window starts, which is what makes
        // this start give up.
        if (c.voie == Voie::DemarrageAbandonne)
            ini(marqueur(), {{"ApplicationActive", "Actif", "1"}, {"ApplicationActive", "Computer", "POSTE-B"}});
        // Boxes flagged as task dialogs get 102 and the others Yes, so the quit question, where it
        // is asked, is accepted.
        platform::ui::ScriptedBoxes boites([](const BoxRequest &r) { return r.taskDialog ? 102 : mb::Yes; });
        Frm_Main f;
        const bool demarre = demarrer(f);
        ASSERT_EQ(demarre, c.voie != Voie::DemarrageAbandonne);
        if (demarre) {
            EXPECT_EQ(lire(marqueur(), "ApplicationActive", "Actif"), "1");
            // One change still open in the received music journal.
            TableurAjoutLigne(2, 1, 1, 22, 2, "GUID-OUVERT", "20261214101010", "SONG0001", "");
            switch (c.voie) {
            case Voie::Menu:
                f.MnuQuitter->trigger();
                break;
            case Voie::CaseFermeture:
                // Even with Yes answered, this close is turned down: the window must stay alive
                // until the noted stop is handled.
                EXPECT_FALSE(f.close()); // the unload closes it, from the event loop
                break;
            case Voie::FinDeSession:
                foundation::NoteStop(foundation::StopOrigin::SessionEnd);
                break;
            case Voie::Sigterm:
                // The handler has to be in place before the raise, since the default action of
                // SIGTERM ends the whole test process.
                InstallerArretParSignaux([](int) { foundation::NoteStop(foundation::StopOrigin::Signal); });
                ::raise(SIGTERM);
                break;
            case Voie::RelanceNocturne:
                // Both flags are set before the engine's hook is called; this way out asks nothing
                // and logs the ModeRelance line.
                PbBQuitterApplication = ModeRelance = true;
                engine::Crochets().DechargerFrmMain();
                break;
            default:
                break;
            }
            // Every request is only noted: the unload runs from the event loop.
            EXPECT_FALSE(f.Decharge());
            // Ends as soon as the unload is done, and gives up after 1000 passes of at most 10 ms
            // each, so a lost request fails the next check instead of hanging.
            for (int i = 0; i < 1000 && !f.Decharge(); ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(f.Decharge());
        EXPECT_EQ(sorties, 1);
        bool question = false;
        // The other boxes of the run are recorded too, so the whole record is searched for the
        // question rather than its first entry.
        for (const BoxRequest &r : boites.asked())
            question = question || r.prompt.toStdString() == Question;
        EXPECT_EQ(question, c.question);
        EXPECT_EQ(state::FrmMsg.LabelMsgInit == "Fermeture en cours", c.splash);
        ASSERT_EQ(static_cast<int>(mails.size()), c.mailsFin);
        for (size_t i = 0; i < mails.size(); ++i) {
            // The literal is cut after \xE9 because the following "e" is a hexadecimal digit and
            // would be read as part of the escape.
            EXPECT_EQ(mails[i], "Tools Tandrel: Application ferm\xE9" "e");
            // Compares the timer state recorded with each mail: a mail sent while the timer still
            // ran would fail here. The abandoned start has no mail, so its row skips this loop.
            EXPECT_EQ(!timerAuMail[i], c.balayage);
        }
        // The log: the framed line, the closing splash's start, A to H, End.
        std::vector<std::string> attendues;
        if (*c.premiereLigne)
            attendues.push_back(c.premiereLigne);
        if (c.splash)
            attendues.push_back("---------- Frm_Main: Form_Unload: Start");
        for (const char *e : {"A", "B", "C", "D", "E", "F", "G", "H"})
            attendues.push_back(std::string("---------- Frm_Main: Form_Unload: ") + e);
        // The journal row added above and left open is the single 1, in third place; an abandoned
        // start never adds it and logs four zeros.
        attendues.push_back(std::string("---------- Frm_Main: Form_Unload: Journal rows left: ") +
                            (demarre ? "0 0 1 0" : "0 0 0 0"));
        attendues.push_back("---------- Frm_Main: Form_Unload: End");
        const std::vector<std::string> lignes = jour();
        size_t p = 0;
        for (const std::string &a : attendues) {
            // The search starts just after the previous match, so order is checked while unrelated
            // lines may stand between: a match at index 4 makes the next search begin at 5.
            const auto it = std::find(lignes.begin() + static_cast<long>(p), lignes.end(), a);
            ASSERT_NE(it, lignes.end()) << a;
            p = static_cast<size_t>(it - lignes.begin()) + 1;
        }
        // The ordered search would accept a repeated line, so the start and the end of the unload
        // are counted as well.
        EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "---------- Frm_Main: Form_Unload: Start"),
                  c.splash ? 1 : 0);
        EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "---------- Frm_Main: Form_Unload: End"), 1);
        // What is left.
        EXPECT_EQ(lire(marqueur(), "ApplicationActive", "Actif"), c.actif);
        // An abandoned start must leave the other computer's name in the marker, while a normal
        // run writes its own.
        EXPECT_EQ(lire(marqueur(), "ApplicationActive", "Computer"),
                  c.voie == Voie::DemarrageAbandonne ? "POSTE-B" : "POSTE-A");
        // From here on the expectations are the same for every row, the abandoned start included.
        EXPECT_TRUE(FichiersFermes());
        EXPECT_FALSE(engine::Frm_MainBisCharge());
        EXPECT_FALSE(PbBInitTerminee);
        EXPECT_TRUE(PbBFermetureApplication);
        EXPECT_EQ(state::fpSpreadMain[0].sheetCount(), 1);
        RetirerArretParSignaux();
        // The log lines are counted again for the next row, so this row's day file must not
        // remain.
        QFile::remove(QString::fromStdString(fichierDuJour()));
    }
}

TEST_F(ShutdownTest, RefusedWhileTheEngineWorksOrAnsweredNo)
{
    struct Cas {
        const char *nom;
        bool *drapeau;
        int reponse;
        const char *boite;
    };
    // A null flag means the engine is idle, so the question itself is reached and answered No.
    const std::vector<Cas> cas = {
        {"a worker runs", &PbBTraitementsEnCours, mb::OK, "Traitement en cours. Veuillez patienter."},
        {"the scheduler runs", &PbBInProcessTimer01s, mb::OK, "Traitement tim\xE9 en cours. Veuillez patienter."},
        {"answered No", nullptr, mb::No, "Voulez-vous quitter le programme ?"},
    };
    // One window serves all six passes, three cases by two ways; each refusal must therefore leave
    // it able to refuse again.
    Frm_Main f;
    ASSERT_TRUE(demarrer(f));
    for (const Cas &c : cas) {
        for (bool caseFermeture : {false, true}) {
            SCOPED_TRACE(std::string(c.nom) + (caseFermeture ? " (close box)" : " (menu)"));
            if (c.drapeau)
                *c.drapeau = true;
            platform::ui::ScriptedBoxes boites([&](const BoxRequest &) { return c.reponse; });
            if (caseFermeture)
                EXPECT_FALSE(f.close());
            else
                f.MnuQuitter->trigger();
            // Exactly one box: while the engine works, the refusal replaces the question instead
            // of following it.
            ASSERT_EQ(boites.asked().size(), 1u);
            // Prompts are compared in Windows-1252, because the expected texts hold the single
            // byte \xE9.
            EXPECT_EQ(platform::text::fromQString(boites.asked()[0].prompt), c.boite);
            EXPECT_EQ(boites.asked()[0].title.toStdString(), state::Frm_Main.Caption);
            EXPECT_EQ(boites.asked()[0].buttons, c.reponse == mb::No ? mb::YesNo | mb::Question : mb::Critical);
            EXPECT_FALSE(f.Decharge());
            EXPECT_FALSE(PbBQuitterApplication || PbBFermetureApplication);
            // A refusal has to come before the timers are stopped, or the program would stay open
            // without its scheduler.
            EXPECT_TRUE(engine::Frm_MainBis().Timer01s.Enabled());
            EXPECT_EQ(tracesContaining("Form_Unload"), 0);
            EXPECT_EQ(tracesContaining("Application closed"), 0);
            if (c.drapeau)
                *c.drapeau = false;
        }
    }
    EXPECT_TRUE(mails.empty());
    EXPECT_EQ(sorties, 0);
    EXPECT_EQ(lire(marqueur(), "ApplicationActive", "Actif"), "1");
}

TEST_F(ShutdownTest, TheUnloadRunsOnceWhateverAsksAgain)
{
    Frm_Main f;
    ASSERT_TRUE(demarrer(f));
    {
        // This recorder lives only for the accepted question; the one installed after it must stay
        // empty.
        platform::ui::ScriptedBoxes boites([](const BoxRequest &) { return mb::Yes; });
        f.MnuQuitter->trigger();
    }
    platform::ui::ScriptedBoxes boites([](const BoxRequest &) { return mb::Yes; });
    // The menu's stop is noted but not yet handled, so this direct call is the one that unloads
    // the window.
    f.Decharger(mode_dechargement::AppTaskManager);
    f.Quitter();
    // Now the close is accepted, unlike the first close of a running window, since nothing is left
    // to unload.
    EXPECT_TRUE(f.close());
    QCoreApplication::processEvents(); // the menu's noted stop finds the window unloaded
    EXPECT_TRUE(boites.asked().empty());
    EXPECT_EQ(sorties, 1);
    EXPECT_EQ(mails.size(), 1u);
}

TEST_F(ShutdownTest, ASignalIsHandledOnTheEventLoop)
{
    std::vector<int> recus;
    InstallerArretParSignaux([&](int s) { recus.push_back(s); });
    ::raise(SIGINT);
    ::raise(SIGTERM);
    // raise returns only after the signal handler has run, so an empty list here shows that the
    // callback was put off.
    EXPECT_TRUE(recus.empty()); // nothing runs inside the signal handler
    for (int i = 0; i < 100 && recus.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(recus, (std::vector<int>{SIGINT, SIGTERM}));
}

} // namespace
