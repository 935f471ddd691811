/*
 * Answers modal boxes or shows them. While an answerer is installed, MsgBox and AnswerFromScript
 * hand it the request and no window opens; otherwise MsgBox builds a QMessageBox from the button
 * number and turns Qt's result back into an answer number. The answerer is one for the whole
 * process: ScriptedBoxes installs its own when built and clears it when destroyed.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/TaskDialog.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QTimer>

namespace platform::ui {

namespace {
BoxAnswerer &answererRef()
{
    static BoxAnswerer a;
    return a;
}

} // namespace

int DefaultAnswer(int buttons)
{
    // With YesNoCancel + DefaultButton2, 3 + 256 = 259: n is 1 and 259 & 7 is 3, so the answer is
    // No. A two-button box takes an n of 1 or 2 as its second button.
    const int n = (buttons & mb::DefaultButton3) ? 2 : (buttons & mb::DefaultButton2) ? 1 : 0;
    switch (buttons & 7) {
    case mb::OKCancel: return n == 0 ? mb::OK : mb::Cancel;
    case mb::YesNo: return n == 0 ? mb::Yes : mb::No;
    case mb::YesNoCancel: return n == 0 ? mb::Yes : n == 1 ? mb::No : mb::Cancel;
    default: return mb::OK;
    }
}

void SetBoxAnswerer(BoxAnswerer answerer) { answererRef() = std::move(answerer); }

bool HasBoxAnswerer() { return static_cast<bool>(answererRef()); }

bool AnswerFromScript(const BoxRequest &request, int &answer)
{
    if (!answererRef())
        return false;
    answer = answererRef()(request);
    return true;
}

int MsgBox(const QString &prompt, int buttons, const QString &title, const BoxLimits &limits)
{
    if (answererRef())
        return answererRef()({prompt, buttons, title, limits});

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
    // Exclamation (48) has the bits of both Critical (16) and Question (32), so the icon is
    // compared as a whole number.
    switch (buttons & 0x70) {
    case mb::Critical: box.setIcon(QMessageBox::Critical); break;
    case mb::Question: box.setIcon(QMessageBox::Question); break;
    case mb::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case mb::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (buttons & 7) {
    case mb::OKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case mb::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case mb::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    const auto standard = [](int answer) {
        switch (answer) {
        case mb::Cancel: return QMessageBox::Cancel;
        case mb::Yes: return QMessageBox::Yes;
        case mb::No: return QMessageBox::No;
        default: return QMessageBox::Ok;
        }
    };
    const int defaut = DefaultAnswer(buttons);
    box.setDefaultButton(standard(defaut));
    // The limits are looked at a few times a second, as the task dialog's timer.
    bool limite = false;
    QTimer regard;
    if (limits.abandon) {
        QObject::connect(&regard, &QTimer::timeout, &box, [&] {
            // Once limite is set, abandon is not asked again.
            if (!limite && limits.abandon()) {
                limite = true;
                box.done(standard(defaut));
            }
        });
        regard.start(200);
    }
    const int fin = box.exec();
    // Tested before fin, which holds the default button's code after a limit, while limits.answer
    // may name another answer.
    if (limite)
        return limits.answer != 0 ? limits.answer : defaut;
    switch (fin) {
    case QMessageBox::Cancel: return mb::Cancel;
    case QMessageBox::Yes: return mb::Yes;
    case QMessageBox::No: return mb::No;
    default: return mb::OK;
    }
}

ScriptedBoxes::ScriptedBoxes(std::function<int(const BoxRequest &)> answer)
{
    // The lambda holds this object's address, so the object must stay in place while installed.
    // Each request is recorded before the script runs.
    SetBoxAnswerer([this, answer](const BoxRequest &r) {
        asked_.append(r);
        if (answer)
            return answer(r);
        return r.taskDialog ? r.taskDialog->DefaultButton : DefaultAnswer(r.buttons);
    });
}

// No earlier answerer comes back, so these objects do not nest.
ScriptedBoxes::~ScriptedBoxes() { SetBoxAnswerer(nullptr); }

} // namespace platform::ui
