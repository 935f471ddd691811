/*
 * Runs a modal question whose state lives in TaskDialog, while the nested View shows it and sends
 * clicks back. Show either lets an installed script answer or opens the window with a repeating
 * timer, and both ways end in ClickButton, where the handler decides whether the dialog closes.
 * Handlers run while Show is still waiting and may set the progress, which reaches the window as
 * long as one is open.
 */
#include "platform/ui/TaskDialog.h"

#include "platform/ui/MessageBox.h"

#include <QButtonGroup>
#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace platform::ui {

// The window of an open dialog; every click goes back to the TaskDialog.
class TaskDialog::View : public QDialog {
public:
    View(TaskDialog &owner) : QDialog(owner.Owner), owner_(owner)
    {
        setWindowTitle(owner.WindowTitle);
        setModal(true);
        auto *layout = new QVBoxLayout(this);
        auto *instruction = new QLabel(owner.MainInstruction, this);
        QFont f = instruction->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.25);
        instruction->setFont(f);
        instruction->setWordWrap(true);
        layout->addWidget(instruction);
        if (!owner.Content.isEmpty()) {
            auto *content = new QLabel(owner.Content, this);
            content->setWordWrap(true);
            layout->addWidget(content);
        }
        bar_ = new QProgressBar(this);
        bar_->setRange(0, owner.ProgressMax);
        bar_->setTextVisible(false);
        layout->addWidget(bar_);
        auto *radios = new QButtonGroup(this);
        for (const TaskDialogButton &b : owner.RadioButtons) {
            auto *r = new QRadioButton(b.text, this);
            radios->addButton(r, b.id);
            layout->addWidget(r);
        }
        connect(radios, &QButtonGroup::idClicked, this, [this](int id) { owner_.ClickRadioButton(id); });
        auto *row = new QHBoxLayout;
        row->addStretch();
        for (const TaskDialogButton &b : owner.Buttons) {
            auto *p = new QPushButton(b.text, this);
            p->setDefault(b.id == owner.DefaultButton);
            connect(p, &QPushButton::clicked, this, [this, id = b.id] { owner_.ClickButton(id); });
            row->addWidget(p);
        }
        layout->addLayout(row);
        if (!owner.Footer.isEmpty()) {
            auto *footer = new QLabel(owner.Footer, this);
            footer->setWordWrap(true);
            layout->addWidget(footer);
        }
        Refresh();
    }

    void Refresh()
    {
        // A progress bar ignores values beyond its range, so the position is capped: 10200 of
        // 10000 shows a full bar.
        bar_->setValue(std::min(owner_.ProgressPosition(), owner_.ProgressMax));
        // The state shows as the bar's colour.
        const char *colour = owner_.ProgressState() == progress::Error    ? "#c42b1c"
                             : owner_.ProgressState() == progress::Paused ? "#c8a400"
                                                                           : "#2e8b3a";
        bar_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(colour));
    }

    // Escape and the window's close box give no answer: only a button closes it.
    void reject() override {}

private:
    TaskDialog &owner_;
    QProgressBar *bar_ = nullptr;
};

TaskDialog::TaskDialog()
{
    // The default clock starts at its first use and is shared by all dialogs, so a reading has
    // meaning only as a difference from another.
    TickMs = [] {
        static QElapsedTimer t;
        if (!t.isValid())
            t.start();
        return t.elapsed();
    };
}

TaskDialog::~TaskDialog() = default;

void TaskDialog::SetProgressPosition(int position)
{
    position_ = position;
    if (view_)
        view_->Refresh();
}

void TaskDialog::SetProgressState(int state)
{
    state_ = state;
    if (view_)
        view_->Refresh();
}

int TaskDialog::Show()
{
    open_ = true;
    result_ = 0;
    position_ = 0;
    shownAt_ = TickMs();

    int answer = 0;
    // On this path no window exists and view_ stays null. The script may already have closed the
    // dialog through ClickButton; then that result is kept and its answer is not clicked.
    if (AnswerFromScript(BoxRequest{MainInstruction, mb::OKOnly, WindowTitle, {}, this}, answer)) {
        if (open_)
            ClickButton(answer);
        if (open_) { // the handler kept it open: the script's answer stands
            open_ = false;
            result_ = answer;
        }
        return result_;
    }

    View view(*this);
    // Set before the timer starts, so progress set by a handler reaches the bar; cleared again
    // before the local window goes away.
    view_ = &view;
    QTimer timer;
    timer.setInterval(TimerIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { TimerEvent(); });
    timer.start();
    view.exec();
    timer.stop();
    view_ = nullptr;
    open_ = false;
    return result_;
}

void TaskDialog::ClickButton(int id)
{
    if (!open_)
        return;
    // Without a handler every click closes; with one, the dialog stays open unless the handler
    // sets `close`.
    bool close = !OnButtonClicked;
    if (OnButtonClicked)
        OnButtonClicked(id, close);
    // The handler may itself have clicked another button and closed the dialog; that first result
    // stands.
    if (!close || !open_)
        return;
    // Closed before the window ends, so a later click or timer event does nothing.
    open_ = false;
    result_ = id;
    if (view_)
        view_->done(id);
}

void TaskDialog::ClickRadioButton(int id)
{
    if (open_ && OnRadioButtonClicked)
        OnRadioButtonClicked(id);
}

void TaskDialog::TimerEvent()
{
    if (!open_ || !OnTimer)
        return;
    const int64_t elapsed = TickMs() - shownAt_;
    // Held to what the handler's 32-bit argument can carry: -5 becomes 0, and 3,000,000,000
    // becomes 2,147,483,647.
    OnTimer(static_cast<int32_t>(std::clamp<int64_t>(elapsed, 0, INT32_MAX)));
}

} // namespace platform::ui
