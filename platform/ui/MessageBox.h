#pragma once
// Every modal box of the program goes through here, so that tests answer
// them from a script and no test waits on a person.
#include <QList>
#include <QString>
#include <functional>

namespace platform::ui {

// Buttons and icons as the original's message box numbers them.
namespace mb {
constexpr int OKOnly = 0;
constexpr int OKCancel = 1;
constexpr int YesNoCancel = 3;
constexpr int YesNo = 4;
constexpr int Critical = 16;
constexpr int Question = 32;
constexpr int Exclamation = 48;
constexpr int Information = 64;
// The default button when it is not the first.
constexpr int DefaultButton2 = 256;
constexpr int DefaultButton3 = 512;
// Answers.
constexpr int OK = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace mb

class TaskDialog;

// What ends a box without a person's answer.
struct BoxLimits {
    std::function<bool()> abandon; // asked a few times a second while the box is up; true closes it
    int answer = 0;                // the answer of a box so closed; 0: its default button (DefaultAnswer)
};

struct BoxRequest {
    QString prompt;
    int buttons = mb::OKOnly; // buttons + icon + default button
    QString title;
    BoxLimits limits;
    // Set for a task dialog: the answerer may drive it before answering a
    // button id (the script's default answer is its default button).
    TaskDialog *taskDialog = nullptr;
};

// An answerer gives the box's answer instead of showing it.
using BoxAnswerer = std::function<int(const BoxRequest &)>;

// Installs an answerer (nullptr shows real boxes again).
void SetBoxAnswerer(BoxAnswerer answerer);

// Whether an answerer is installed.
bool HasBoxAnswerer();

// Asks the installed answerer; false (answer untouched) when none is installed.
bool AnswerFromScript(const BoxRequest &request, int &answer);

// The answer of the box's default button: the first one, unless
// DefaultButton2 or DefaultButton3 names another.
int DefaultAnswer(int buttons);

// Shows a modal message box (or asks the answerer) and returns the answer.
int MsgBox(const QString &prompt, int buttons, const QString &title, const BoxLimits &limits = {});

// Answers boxes from a script for the lifetime of the object and records
// every box asked.
class ScriptedBoxes {
public:
    explicit ScriptedBoxes(std::function<int(const BoxRequest &)> answer = {});
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes &) = delete;
    ScriptedBoxes &operator=(const ScriptedBoxes &) = delete;
    const QList<BoxRequest> &asked() const { return asked_; }

private:
    QList<BoxRequest> asked_;
};

} // namespace platform::ui
