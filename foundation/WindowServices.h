#pragma once
// Services the forms share: the waiting splash, topmost state and its
// suspension around modal boxes, the hourglass pointer, the modifier keys,
// the common look and the display scale factor (modules Lib_Main,
// Lib_Public, Lib_Systeme, Lib_Look and Lib_Resize).
#include "platform/ui/MessageBox.h"

#include <QColor>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class QLabel;

// Look colours.
inline const QColor LookGris(182, 182, 182);
inline const QColor LookJauneClair(255, 239, 178);
// The ground of a box that cannot be edited (locked or disabled).
inline const QColor LookGrisLecture(218, 218, 218);

extern float FacteurEchelleEcran; // 1 or 1.25
extern bool PbBToucheShift;
extern bool PbBToucheCtrl;
extern bool PbBToucheAlt;

// The waiting splash: "Patientez S.V.P." and a step label. Referring to it
// (FrmMsgRef) loads it when it is not loaded.
class FrmMsg : public QWidget {
public:
    FrmMsg();
    ~FrmMsg() override;
    std::array<QLabel *, 2> LabelPatientez{}; // 0 white, 1 its black shadow
    QLabel *LabelMsgInit = nullptr;
    // The background picture; the closing splash shows a black ground instead.
    bool ImageDeFond = true;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void Form_Load();
};
// Its size (5400 by 1125 twips) and its shape (corners of 24 by 24 pixels).
QSize TailleFrmMsg(double twipsParPixel);
QRegion RegionFrmMsg(const QSize &taille);
FrmMsg &FrmMsgRef();
QLabel *FrmMsgLabelMsgInit(); // the step label, nullptr when not loaded
void FrmMsgUnload();

// Lib_Main.
void AfficherFrmMsg(bool afficher, const std::string &subAppelant);

// Lib_Public.
void AfficherAuDessus(QWidget *form, bool auDessus);
void AfficherMessageBoxOuInputBox(bool avant);
void SablierOn(QWidget *form);
void SablierOff(QWidget *form);
void AfficherBarreDeTache(bool afficher);
void AfficherBureau(bool afficher);

// Whether there is a screen a person can answer on (not the offscreen platform).
bool EcranPresent();
// Whether nobody can answer a box the program raises on its own: a batch
// start ("/Batch="), the nightly restart ("/Base=Current"), no screen.
bool PersonneNeRepond();
// How long a box waits when nobody can answer, as the start-up question.
inline constexpr int AttenteBoiteSansPersonneMs = 10000;

// Who a box answers to.
enum class OrigineBoite {
    Programme,            // raised by the program on its own
    Personne,             // opened because a person acted: a menu, a button, a key, the close box
    PersonneIrreversible, // the same, and its "Yes" deletes, quits or writes the options
};

// A modal message box with the topmost forms set back for its time. A box
// a person opened waits for that person as long as there is a screen; one
// the program raised waits the same unless nobody can answer. A box nobody
// can answer writes its text to the log ("Err:", "Warning:" for an
// information) and answers after AttenteBoiteSansPersonneMs of the program's
// clock. A new stop request while it is up, or an unattended stop, closes it
// at once; a stop asked from the menu or the close box leaves it to the
// person. Closed without the person, a box answers its default button, and an
// irreversible one never "Yes".
int AfficherMessageBox(const QString &prompt, int buttons, const QString &title, OrigineBoite origine);

// Lib_Systeme.
void TouchesEnfoncees(int16_t shift);

// Lib_Look. The look also keeps locked and disabled controls legible (their
// text keeps its colour), gives boxes that cannot be edited the read-only
// ground whenever their state changes, and widens, each time the form is
// shown, a button whose text does not fit (a button placed by hand keeps its
// right edge when it stands in the right half of its container).
void LookFenetre(QWidget *form);
void InitGeneralLook();
float FacteurEchellePourDpi(int dpi);

// Lib_Resize.
void ResizeCurrentOngletMain(const std::string &subAppelant);
