#pragma once
// The task dialog: a modal question with command buttons (each with its
// own id), optional radio buttons, a progress indicator and a timer event,
// as the program's start-up question uses it. The owner fills the texts and
// the handlers, then calls Show, which returns when a button click closed
// the dialog.
//
// Show goes through the modal-box seam (MessageBox.h): with an answerer
// installed nothing is shown; the answerer gets the request with a pointer
// to the dialog, may drive it (TimerEvent, ClickButton), and its answer is
// clicked unless the dialog is already closed.
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace platform::ui {

struct TaskDialogButton {
    int id;
    QString text;
};

// States of the progress indicator.
namespace progress {
constexpr int Normal = 1;
constexpr int Error = 2;
constexpr int Paused = 3;
} // namespace progress

class TaskDialog {
public:
    TaskDialog();
    ~TaskDialog();
    TaskDialog(const TaskDialog &) = delete;
    TaskDialog &operator=(const TaskDialog &) = delete;

    QString WindowTitle;
    QString MainInstruction;
    QString Content;
    QString Footer;
    QList<TaskDialogButton> Buttons;
    QList<TaskDialogButton> RadioButtons;
    int DefaultButton = 0; // the id clicked by ClickDefaultButton, also when it names no button
    QWidget *Owner = nullptr;

    // Progress indicator: the range, and the position and state the
    // handlers set while the dialog is open.
    int ProgressMax = 10000;
    int ProgressPosition() const { return position_; }
    int ProgressState() const { return state_; }
    void SetProgressPosition(int position);
    void SetProgressState(int state);

    // Handlers. OnTimer gets the milliseconds since the dialog appeared;
    // OnButtonClicked may set close to true to close the dialog with that id.
    std::function<void(int32_t elapsedMs)> OnTimer;
    std::function<void(int32_t id, bool &close)> OnButtonClicked;
    std::function<void(int32_t id)> OnRadioButtonClicked;

    // Where elapsed time comes from (milliseconds, never going back); the
    // program hands in its clock. And how often the timer event runs.
    std::function<int64_t()> TickMs;
    int TimerIntervalMs = 200;

    // Shows the dialog modally; answers the id of the button that closed it.
    int Show();
    bool IsOpen() const { return open_; }
    // The id that closed the dialog (0 before).
    int Result() const { return result_; }

    // As a person's click: runs OnButtonClicked and closes when it asks to
    // (with no handler, every click closes).
    void ClickButton(int id);
    void ClickDefaultButton() { ClickButton(DefaultButton); }
    void ClickRadioButton(int id);
    // Runs the timer event now with the time elapsed since Show.
    void TimerEvent();

private:
    class View;
    View *view_ = nullptr;
    bool open_ = false;
    int result_ = 0;
    int64_t shownAt_ = 0;
    int position_ = 0;
    int state_ = progress::Normal;
};

} // namespace platform::ui
