#include "foundation/WindowServices.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "platform/text/Cp1252.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

float FacteurEchelleEcran = 1.0f;
bool PbBToucheShift = false;
bool PbBToucheCtrl = false;
bool PbBToucheAlt = false;

FrmMsg::FrmMsg() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName("FrmMsg");
    auto *layout = new QVBoxLayout(this);
    auto *titre = new QLabel(QStringLiteral("Patientez S.V.P."), this);
    titre->setAlignment(Qt::AlignCenter);
    LabelMsgInit = new QLabel(this);
    LabelMsgInit->setObjectName("LabelMsgInit");
    LabelMsgInit->setAlignment(Qt::AlignCenter);
    // The label shows the start-up step the procedures set, now and later.
    const auto montreEtape = [this] { LabelMsgInit->setText(platform::text::toQString(state::FrmMsg.LabelMsgInit)); };
    montreEtape();
    state::FrmMsg.onLabelChanged = montreEtape;
    layout->addWidget(titre);
    layout->addWidget(LabelMsgInit);
    resize(360, 90);
    Form_Load();
}

FrmMsg::~FrmMsg()
{
    state::FrmMsg.onLabelChanged = nullptr;
    FrmMsgChargee = false;
}

void FrmMsg::Form_Load()
{
    if (ApplicationFermeture())
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect a = s->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y());
    }
    QPainterPath outline;
    outline.addRoundedRect(rect(), 15, 15);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    FrmMsgChargee = true;
}

namespace {
QPointer<FrmMsg> &splash()
{
    static QPointer<FrmMsg> p;
    return p;
}
const char *const TagProperty = "Tag";
} // namespace

FrmMsg &FrmMsgRef()
{
    if (!splash())
        splash() = new FrmMsg;
    return *splash();
}

QLabel *FrmMsgLabelMsgInit() { return splash() ? splash()->LabelMsgInit : nullptr; }

void FrmMsgUnload()
{
    delete splash().data();
    splash() = nullptr;
}

void AfficherFrmMsg(bool afficher, const std::string &subAppelant)
{
    ErrorGuard g(subAppelant, "Lib_Main:AfficherFrmMsg");
    g.run([&] {
        if (afficher) {
            if (FrmMsgChargee)
                return;
            g.at(1);
            FrmMsgRef().show();
            QCoreApplication::processEvents();
        } else {
            if (!FrmMsgChargee)
                return;
            g.at(2);
            FrmMsgUnload();
        }
    });
}

void AfficherAuDessus(QWidget *form, bool auDessus)
{
    ErrorGuard g("Lib_Public:AfficherAuDessus");
    g.run([&] {
        if (!form)
            RaiseError(91, "Object variable or With block variable not set");
        // Changing the flag re-creates the window, which hides it: neither
        // move nor resize it, and show it again when it was shown.
        const bool visible = form->isVisible();
        const QRect geometry = form->geometry();
        form->setWindowFlag(Qt::WindowStaysOnTopHint, auDessus);
        if (visible) {
            form->setGeometry(geometry);
            form->show();
        }
        form->setProperty(TagProperty, QString::fromLatin1(auDessus ? "1" : "0"));
    });
}

void AfficherMessageBoxOuInputBox(bool avant)
{
    ErrorGuard g("Lib_Public:AfficherMessageBoxOuInputBox");
    g.run([&] {
        const QWidgetList forms = QApplication::topLevelWidgets();
        for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
            QWidget *w = *it;
            const QString tag = w->property(TagProperty).toString();
            if (avant && tag == QLatin1String("1") && w->isVisible()) {
                AfficherAuDessus(w, false);
                w->setProperty(TagProperty, QStringLiteral("-1"));
            } else if (!avant && tag == QLatin1String("-1")) {
                AfficherAuDessus(w, true);
            }
        }
    });
}

int AfficherMessageBox(const QString &prompt, int buttons, const QString &title)
{
    AfficherMessageBoxOuInputBox(true);
    const int answer = platform::ui::MsgBox(prompt, buttons, title);
    AfficherMessageBoxOuInputBox(false);
    return answer;
}

void SablierOn(QWidget *form)
{
    if (!form)
        return; // no object given: not reported
    ErrorGuard g("Lib_Public:SablierOn");
    g.run([&] {
        form->setCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
    });
}

void SablierOff(QWidget *form)
{
    if (!form)
        return;
    ErrorGuard g("Lib_Public:SablierOff");
    g.run([&] { form->unsetCursor(); });
}

// This desktop has no taskbar or desktop window of the program's to show or
// hide; the calls stay for their callers and do nothing.
void AfficherBarreDeTache(bool) {}
void AfficherBureau(bool) {}

void TouchesEnfoncees(int16_t shift)
{
    PbBToucheShift = (shift & 1) != 0;
    PbBToucheCtrl = (shift & 2) != 0;
    PbBToucheAlt = (shift & 4) != 0;
}

float FacteurEchellePourDpi(int dpi) { return dpi == 120 ? 1.25f : 1.0f; }

void InitGeneralLook()
{
    ErrorGuard g("Lib_Look:InitGeneralLook");
    g.run([&] {
        QScreen *s = QGuiApplication::primaryScreen();
        FacteurEchelleEcran = FacteurEchellePourDpi(s ? qRound(s->logicalDotsPerInchX()) : 96);
    });
}

// The main window's tabs lay themselves out; the hook only keeps its guards.
void ResizeCurrentOngletMain(const std::string &)
{
    static bool running = false;
    if (ApplicationFermeture() || !FrmSetupChargee || !PbBInitTerminee || running)
        return;
    running = true;
    running = false;
}
