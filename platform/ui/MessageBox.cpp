#include "platform/ui/MessageBox.h"

#include "platform/ui/TaskDialog.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>

namespace platform::ui {

namespace {
BoxAnswerer &answererRef()
{
    static BoxAnswerer a;
    return a;
}

int defaultAnswer(int buttons)
{
    switch (buttons & 7) {
    case mb::OKCancel: return mb::OK;
    case mb::YesNo:
    case mb::YesNoCancel: return mb::Yes;
    default: return mb::OK;
    }
}
} // namespace

void SetBoxAnswerer(BoxAnswerer answerer) { answererRef() = std::move(answerer); }

bool AnswerFromScript(const BoxRequest &request, int &answer)
{
    if (!answererRef())
        return false;
    answer = answererRef()(request);
    return true;
}

int MsgBox(const QString &prompt, int buttons, const QString &title)
{
    if (answererRef())
        return answererRef()({prompt, buttons, title});

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(prompt);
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
    switch (box.exec()) {
    case QMessageBox::Cancel: return mb::Cancel;
    case QMessageBox::Yes: return mb::Yes;
    case QMessageBox::No: return mb::No;
    default: return mb::OK;
    }
}

ScriptedBoxes::ScriptedBoxes(std::function<int(const BoxRequest &)> answer)
{
    SetBoxAnswerer([this, answer](const BoxRequest &r) {
        asked_.append(r);
        if (answer)
            return answer(r);
        return r.taskDialog ? r.taskDialog->DefaultButton : defaultAnswer(r.buttons);
    });
}

ScriptedBoxes::~ScriptedBoxes() { SetBoxAnswerer(nullptr); }

} // namespace platform::ui
