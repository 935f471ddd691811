// The task dialog: answered from a script through the modal-box seam, and
// shown for real (offscreen) with its timer and its buttons.
#include "platform/ui/MessageBox.h"
#include "platform/ui/TaskDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A dialog whose clock is the test's own tick variable and whose handler notes each click and
// closes. The default button, 8, is not among the two listed, so an answer of 8 can only come from
// the default.
struct TaskDialogTest : ::testing::Test {
    TaskDialogTest()
    {
        d.WindowTitle = "Title";
        d.MainInstruction = "Question";
        d.Buttons = {{101, "Go"}, {102, "Quit"}};
        d.DefaultButton = 8;
        d.TickMs = [this] { return tick; };
        d.OnButtonClicked = [this](int id, bool &close) {
            clicks.push_back(id);
            close = true;
        };
    }
    TaskDialog d;
    // Starts away from zero, so a timer that passed on the raw clock instead of the time since
    // Show() would be noticed.
    int64_t tick = 5000;
    std::vector<int> clicks;
};

} // namespace

TEST_F(TaskDialogTest, ScriptAnswerIsClickedThroughTheHandler)
{
    // While boxes exists, Show() puts up no window: the number the script returns is clicked as a
    // button and passes through OnButtonClicked like a real click.
    ScriptedBoxes boxes([](const BoxRequest &) { return 102; });
    EXPECT_EQ(d.Show(), 102);
    EXPECT_EQ(clicks, std::vector<int>{102});
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].taskDialog, &d);
    EXPECT_EQ(boxes.asked()[0].title, "Title");
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(TaskDialogTest, ScriptWithoutAnswerClicksTheDefaultButton)
{
    ScriptedBoxes boxes;
    EXPECT_EQ(d.Show(), 8);
    EXPECT_EQ(clicks, std::vector<int>{8});
}

TEST_F(TaskDialogTest, ScriptDrivesTheTimerWithElapsedTimeSinceShow)
{
    std::vector<int32_t> seen;
    d.OnTimer = [&](int32_t elapsed) {
        seen.push_back(elapsed);
        // Strictly greater: the tick at 10000 passes and the one at 10001 clicks button 8. The
        // dialog is then closed, so the event at 12000 no longer reaches this handler.
        if (elapsed > 10000)
            d.ClickDefaultButton();
    };
    ScriptedBoxes boxes([&](const BoxRequest &r) {
        for (int64_t t : {0, 1000, 10000, 10001, 12000}) {
            tick = 5000 + t;
            r.taskDialog->TimerEvent();
        }
        return 101; // too late: the dialog is closed already
    });
    EXPECT_EQ(d.Show(), 8);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1000, 10000, 10001}));
    EXPECT_EQ(clicks, std::vector<int>{8});
}

TEST_F(TaskDialogTest, AHandlerThatKeepsTheDialogOpenIgnoresTheClick)
{
    // close is left untouched, so a click made by the script while the dialog is up does not end
    // it. The script's final answer, 102, still ends Show() although the handler never agrees to
    // close.
    d.OnButtonClicked = [this](int id, bool &) { clicks.push_back(id); };
    ScriptedBoxes boxes([&](const BoxRequest &r) {
        r.taskDialog->ClickButton(101);
        EXPECT_TRUE(r.taskDialog->IsOpen());
        return 102;
    });
    EXPECT_EQ(d.Show(), 102);
    EXPECT_EQ(clicks, (std::vector<int>{101, 102}));
}

TEST_F(TaskDialogTest, ShownOffscreenTheTimerClosesItThroughTheDefaultButton)
{
    // The real timer fires every millisecond while the fake clock moves on a second per tick, so
    // four simulated seconds pass in a few real milliseconds.
    d.TimerIntervalMs = 1;
    std::vector<int> states;
    d.OnTimer = [&](int32_t elapsed) {
        if (elapsed > 3000) {
            d.ClickDefaultButton();
            return;
        }
        d.SetProgressPosition(elapsed);
        // Elapsed times 0, 1000, 2000 and 3000 leave the remainders 0, 1000, 0 and 1000, hence
        // Error and Normal in turn.
        d.SetProgressState(elapsed % 2000 < 1000 ? progress::Error : progress::Normal);
        states.push_back(d.ProgressState());
        tick += 1000;
    };
    EXPECT_EQ(d.Show(), 8);
    EXPECT_EQ(states, (std::vector<int>{progress::Error, progress::Normal, progress::Error, progress::Normal}));
    // The tick at 4000 returns before it sets a position, so the last one stays at 3000.
    EXPECT_EQ(d.ProgressPosition(), 3000);
}

TEST_F(TaskDialogTest, ShownOffscreenAButtonPressAnswersItsId)
{
    // Queued before Show(), which blocks; the lambda then runs inside the dialog's own event loop.
    // It searches all top-level windows because the test holds no pointer to the window.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            for (QPushButton *b : w->findChildren<QPushButton *>())
                if (b->text() == "Quit" && b->isVisible())
                    b->click();
    });
    EXPECT_EQ(d.Show(), 102);
    EXPECT_EQ(clicks, std::vector<int>{102});
}

// A message box nobody answers: its limits close it with its default button.
TEST(MessageBoxLimits, DefaultButtonAnswersWhenTheBoxIsLeftOrAbandoned)
{
    struct Case {
        int buttons;
        int defaut;
    };
    // Without a DefaultButton flag the first button is the default: Yes for YesNoCancel, while
    // DefaultButton2 gives No and DefaultButton3 Cancel. The icon flag Question changes nothing.
    for (const Case c : {Case{mb::OKOnly, mb::OK}, Case{mb::YesNoCancel + mb::Question, mb::Yes},
                         Case{mb::YesNoCancel + mb::DefaultButton2, mb::No},
                         Case{mb::YesNoCancel + mb::DefaultButton3, mb::Cancel},
                         Case{mb::OKCancel + mb::DefaultButton2, mb::Cancel}, Case{mb::YesNo, mb::Yes}}) {
        SCOPED_TRACE(c.buttons);
        EXPECT_EQ(DefaultAnswer(c.buttons), c.defaut);
        // A script without an answer has to end on the same button as DefaultAnswer().
        ScriptedBoxes script;
        EXPECT_EQ(MsgBox("Question", c.buttons, "Title"), c.defaut);
    }
    // Shown for real: a limit reached while the box is up answers its
    // default, or the answer the limit gives.
    for (const int reponse : {0, mb::No}) {
        // The timer fires from the box's event loop and raises the flag that the limit reads. With
        // an answer of 0 the box falls back to its default, Yes; any other number is returned as
        // it stands.
        bool stop = false;
        QTimer::singleShot(100, [&] { stop = true; });
        EXPECT_EQ(MsgBox("Question", mb::YesNo, "Title", {[&] { return stop; }, reponse}),
                  reponse == 0 ? mb::Yes : reponse);
    }
}
