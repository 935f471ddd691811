// The engine form: its load and unload, its timers, and the start-up
// question answered from a script or by itself after ten seconds.
#include "EngineFixture.h"

#include "foundation/WaitWithEvents.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace engine;
using platform::ui::BoxRequest;
using platform::ui::ScriptedBoxes;
namespace progress = platform::ui::progress;

TEST_F(EngineTest, LoadTracesOnlyWhenCreatedAgainWhileClosing)
{
    // While closing, lines go straight to the day file.
    QTemporaryDir logs;
    // The folder is a fresh temporary one, so what is counted below was written during this test.
    // The separator is part of the setting.
    Log_Tech_Folder = logs.path().toStdString() + "\\";
    // Counts the matching text in every file of the folder, so the check does not depend on the
    // name of the day file.
    auto lignesFichier = [&] {
        int n = 0;
        for (const QFileInfo &f : QDir(logs.path()).entryInfoList(QDir::Files)) {
            QFile fichier(f.filePath());
            fichier.open(QIODevice::ReadOnly);
            n += fichier.readAll().count("Form_Load: Frm_MainBis:Form_Load |PbBFermetureApplication = True");
        }
        return n;
    };
    Frm_MainBis();
    EXPECT_EQ(NbLignes(), 0);
    // Unloading is what makes the next call load the form again; while it stays loaded, a call
    // adds no line, as the two calls below show.
    DechargerFrm_MainBis();
    PbBFermetureApplication = true;
    Frm_MainBis();
    Frm_MainBis(); // loaded once
    EXPECT_EQ(lignesFichier(), 1);
    DechargerFrm_MainBis();
    Frm_MainBis();
    EXPECT_EQ(lignesFichier(), 2);
}

TEST_F(EngineTest, UnloadDisablesEveryTimer)
{
    FrmMainBis &f = Frm_MainBis();
    TimerControl *timers[] = {&f.Timer01s, &f.Timer_01_Source_TraiterGLIMx65, &f.Timer_02_PosteSource_TraiterGLIMx66,
                              &f.Timer_03_Cible_DataArrival, &f.Timer_04_Source_SupprimerTraitement};
    // All are switched on first, so that the checks after Form_Unload cannot pass just because a
    // timer was never enabled.
    for (TimerControl *t : timers)
        t->SetEnabled(true);
    EXPECT_EQ(f.Timer01s.Interval(), 1000);
    EXPECT_EQ(f.Timer_03_Cible_DataArrival.Interval(), 100);
    f.Form_Unload();
    for (TimerControl *t : timers)
        EXPECT_FALSE(t->Enabled());
}

TEST_F(EngineTest, WorkerTimersRunTheirWorkerWhileEnabled)
{
    std::vector<int> appels;
    Crochets().Timer_01_Source_TraiterGLIMx65 = [&] { appels.push_back(1); };
    Crochets().Timer_02_PosteSource_TraiterGLIMx66 = [&] { appels.push_back(2); };
    Crochets().Timer_03_Cible_DataArrival = [&] { appels.push_back(3); };
    Crochets().Timer_04_Source_SupprimerTraitement = [&] {
        appels.push_back(4);
        Frm_MainBis().Timer_04_Source_SupprimerTraitement.SetEnabled(false); // one shot
    };
    FrmMainBis &f = Frm_MainBis();
    // A worker run here would put a 2 ahead of the expected 1, 2, 3.
    f.Timer_02_PosteSource_TraiterGLIMx66.Tick(); // disabled: no tick
    for (TimerControl *t : {&f.Timer_01_Source_TraiterGLIMx65, &f.Timer_02_PosteSource_TraiterGLIMx66,
                            &f.Timer_03_Cible_DataArrival}) {
        // Each timer is switched off again before the event loop runs further down; left on, it
        // could fire there and add a second 1, 2 or 3 to the list.
        t->SetEnabled(true);
        t->Tick();
        t->SetEnabled(false);
    }
    EXPECT_EQ(appels, (std::vector<int>{1, 2, 3}));

    // The real timer fires after its 100 ms.
    f.Timer_04_Source_SupprimerTraitement.SetEnabled(true);
    QElapsedTimer attente;
    attente.start();
    while (appels.size() < 4 && attente.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(appels, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(f.Timer_04_Source_SupprimerTraitement.Enabled());
}

TEST_F(EngineTest, TaskDialogProgressAlternatesEachSecond)
{
    // Each colour holds through the full second, its upper bound included: 0 to 1000 is Error,
    // 1001 to 2000 Normal, 2001 to 3000 Error. The table fits (elapsed - 1) / 1000 in whole
    // numbers, even for Error and odd for Normal: 8001 gives 8, so Error, and 9001 gives 9, so
    // Normal.
    const struct {
        int32_t elapsed;
        int state;
    } cas[] = {
        {0, progress::Error},     {1000, progress::Error},  {1001, progress::Normal}, {2000, progress::Normal},
        {2001, progress::Error},  {3000, progress::Error},  {3001, progress::Normal}, {8001, progress::Error},
        {9000, progress::Error},  {9001, progress::Normal}, {10000, progress::Normal},
    };
    int answered = 0;
    ScriptedBoxes boxes([&](const BoxRequest &r) {
        for (const auto &c : cas) {
            // The elapsed time is passed in directly, so the clock has no part in this test.
            Frm_MainBis().TaskDialog_Timer(c.elapsed);
            EXPECT_EQ(r.taskDialog->ProgressState(), c.state) << c.elapsed;
            EXPECT_EQ(r.taskDialog->ProgressPosition(), c.elapsed);
            EXPECT_TRUE(r.taskDialog->IsOpen()) << c.elapsed; // no answer up to 10000
        }
        ++answered;
        return 101;
    });
    // The script's 101 stands because the last elapsed time tried, 10000, still leaves the
    // question open.
    EXPECT_EQ(QuestionApplicationDejaLancee("POSTE2"), 101);
    EXPECT_EQ(answered, 1);
}

TEST_F(EngineTest, StartUpQuestionAnswersItselfAfterTenSeconds)
{
    state::Frm_Main.Caption = "Tools Tandrel - Radio";
    std::vector<int32_t> ouvert;
    ScriptedBoxes boxes([&](const BoxRequest &r) {
        platform::ui::TaskDialog &d = *r.taskDialog;
        EXPECT_EQ(d.WindowTitle, "Tools Tandrel - Radio");
        EXPECT_EQ(d.MainInstruction, QString::fromUtf8("Application déjà lancée sur le poste: POSTE2"));
        EXPECT_EQ(d.Content, QString::fromUtf8("Le programme a peut être été quitté anormalement"));
        EXPECT_EQ(d.Footer, QString::fromUtf8("Veuillez vérifier si le programme est lancé sur le poste en question "
                                              "avant de prendre une décision."));
        EXPECT_EQ(d.Buttons.size(), 2);
        EXPECT_EQ(d.Buttons[0].id, 101);
        EXPECT_EQ(d.Buttons[0].text, "Forcer et lancer le Tools Tandrel");
        EXPECT_EQ(d.Buttons[1].id, 102);
        EXPECT_EQ(d.Buttons[1].text, "Quitter l'application");
        // The default is neither of the two button ids, so an answer of 8 can be told from a press
        // of 101 or 102.
        EXPECT_EQ(d.DefaultButton, 8);
        EXPECT_EQ(d.ProgressState(), progress::Error);
        // The dialog's timer, with the clock 10000 then 10001 ms after it appeared.
        for (int64_t pas : {10000, 1}) {
            clock_.advance(pas);
            d.TimerEvent();
            ouvert.push_back(d.IsOpen());
        }
        return 102; // comes too late
    });
    EXPECT_EQ(QuestionApplicationDejaLancee("POSTE2"), 8);
    EXPECT_EQ(ChoixTaskDialog, 8);
    EXPECT_EQ(ouvert, (std::vector<int32_t>{true, false}));
}

TEST_F(EngineTest, StartUpQuestionAnswersItsDefaultAtOnceWhenAStopIsNoted)
{
    // Starts as true, so the final check fails if the script never runs.
    bool ouvert = true;
    ScriptedBoxes boxes([&](const BoxRequest &r) {
        foundation::NoteStop(foundation::StopOrigin::Signal);
        // 500 ms is far short of the ten-second limit, so it is the noted stop that closes the
        // dialog, not the elapsed time.
        clock_.advance(500);
        r.taskDialog->TimerEvent();
        ouvert = r.taskDialog->IsOpen();
        return 101; // comes too late
    });
    EXPECT_EQ(QuestionApplicationDejaLancee("POSTE2"), 8);
    EXPECT_FALSE(ouvert);
    // The stop is noted outside any object of this test, so it is cleared here for the tests that
    // follow. The checks above are EXPECTs, which do not return early, so a failed one still
    // reaches this line.
    foundation::ResetStop();
}

TEST_F(EngineTest, StartUpQuestionAnswers)
{
    for (int id : {101, 102}) {
        ScriptedBoxes boxes([id](const BoxRequest &) { return id; });
        EXPECT_EQ(QuestionApplicationDejaLancee("POSTE2"), id);
        EXPECT_EQ(ChoixTaskDialog, id);
    }
    ScriptedBoxes boxes([](const BoxRequest &r) {
        r.taskDialog->ClickRadioButton(7);
        return 101;
    });
    // The radio button must exist on the form's dialog before the question is asked, since the
    // script clicks id 7 while it is shown.
    Frm_MainBis().TaskDialog.RadioButtons = {{7, "R"}};
    QuestionApplicationDejaLancee("POSTE2");
    EXPECT_EQ(PiRadioTaskDialog, 7);
    EXPECT_EQ(ChoixTaskDialog, 101); // the radio does not answer
}

TEST_F(EngineTest, StartUpQuestionShownOffscreenClosesItselfAfterTenSeconds)
{
    // Each reading of the tick is a second later, so the dialog's timer
    // events see ten seconds pass at once.
    struct Secondes : foundation::ManualClock {
        int64_t tickMs() override
        {
            // Moves the time on before reading it; the base class's reading is then named
            // explicitly, as a plain call would come back into this override.
            advance(1000);
            return ManualClock::tickMs();
        }
    } horloge;
    foundation::ScopedClock scoped(horloge);
    // The timer runs in real time, so a 1 ms interval keeps the test short. At 1000 ms a reading,
    // ten readings after the first make 10000, still open, and the eleventh passes the limit.
    Frm_MainBis().TaskDialog.TimerIntervalMs = 1;
    EXPECT_EQ(QuestionApplicationDejaLancee("POSTE2"), 8);
    EXPECT_EQ(ChoixTaskDialog, 8);
    EXPECT_FALSE(Frm_MainBis().TaskDialog.IsOpen());
}
