#include "foundation/WindowServices.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"
#include "platform/text/Cp1252.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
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

namespace {

// The splash's design, in twips.
constexpr int kLargeurFrmMsg = 5400, kHauteurFrmMsg = 1125;
constexpr int kCoinsFrmMsg = 24; // width and height of the rounded corners, in pixels

double twipsParPixel(const QWidget *w)
{
    const QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

QRect enPixels(int left, int top, int width, int height, double tpp)
{
    return QRect(qRound(left / tpp), qRound(top / tpp), qRound(width / tpp), qRound(height / tpp));
}

QLabel *etiquette(QWidget *parent, const char *nom, const QString &texte, double points, bool gras, Qt::GlobalColor couleur)
{
    auto *l = new QLabel(texte, parent);
    l->setObjectName(nom);
    QFont f("Arial");
    f.setPointSizeF(points);
    f.setBold(gras);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, couleur);
    l->setPalette(p);
    l->setAlignment(Qt::AlignCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// Sized to its text, centred on the place of the design.
void placer(QLabel *l, const QRect &design)
{
    l->adjustSize();
    l->move(design.center().x() - l->width() / 2, design.center().y() - l->height() / 2);
}

} // namespace

QSize TailleFrmMsg(double twipsParPixel)
{
    return QSize(qRound(kLargeurFrmMsg / twipsParPixel), qRound(kHauteurFrmMsg / twipsParPixel));
}

QRegion RegionFrmMsg(const QSize &taille)
{
    QPainterPath contour;
    contour.addRoundedRect(QRectF(0, 0, taille.width(), taille.height()), kCoinsFrmMsg / 2.0, kCoinsFrmMsg / 2.0);
    return QRegion(contour.toFillPolygon().toPolygon());
}

FrmMsg::FrmMsg() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName("FrmMsg");
    setWindowTitle("Vorlane");
    const double tpp = twipsParPixel(this);
    setFixedSize(TailleFrmMsg(tpp));
    // The shadow first, the white text over it.
    LabelPatientez[1] = etiquette(this, "LabelPatientez_1", QStringLiteral("Patientez S.V.P."), 27.75, true, Qt::black);
    LabelPatientez[0] = etiquette(this, "LabelPatientez_0", QStringLiteral("Patientez S.V.P."), 27.75, true, Qt::white);
    placer(LabelPatientez[1], enPixels(675, 105, 4170, 660, tpp));
    placer(LabelPatientez[0], enPixels(630, 60, 4170, 660, tpp));
    LabelMsgInit = etiquette(this, "LabelMsgInit", QStringLiteral("Vorlane"), 8.25, false, Qt::white);
    // The label shows the start-up step the procedures set, now and later.
    const QRect placeEtape = enPixels(2280, 900, 855, 210, tpp);
    const auto montreEtape = [this, placeEtape] {
        const std::string &t = state::FrmMsg.LabelMsgInit;
        LabelMsgInit->setText(t.empty() ? QStringLiteral("Vorlane") : platform::text::toQString(t));
        placer(LabelMsgInit, placeEtape);
    };
    montreEtape();
    state::FrmMsg.onLabelChanged = montreEtape;
    Form_Load();
}

void FrmMsg::paintEvent(QPaintEvent *)
{
    // The background picture: a deep blue ground, lighter at the top.
    QPainter p(this);
    if (!ImageDeFond) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    QLinearGradient fond(0, 0, 0, height());
    fond.setColorAt(0, QColor(0x3A, 0x5A, 0x8C));
    fond.setColorAt(1, QColor(0x12, 0x22, 0x44));
    p.fillRect(rect(), fond);
}

FrmMsg::~FrmMsg()
{
    state::FrmMsg.onLabelChanged = nullptr;
    FrmMsgChargee = false;
}

void FrmMsg::Form_Load()
{
    ErrorGuard g("FrmMsg:Form_Load");
    if (ApplicationFermeture())
        return;
    g.step(2, [this] { setWindowFlag(Qt::WindowStaysOnTopHint, true); });
    g.step(3, [this] {
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            const QRect a = s->geometry();
            move(a.x() + a.width() / 2 - width() / 2, a.y());
        }
    });
    g.step(4, [this] { setMask(RegionFrmMsg(size())); });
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
            // Loading the splash (FrmMsgRef) does not show it: only a splash
            // on screen has nothing left to do.
            FrmMsg &f = FrmMsgRef();
            if (f.isVisible())
                return;
            g.at(1);
            f.show();
            foundation::ProcessPendingEvents();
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

bool EcranPresent()
{
    const QString plateforme = QGuiApplication::platformName();
    return plateforme != QLatin1String("offscreen") && plateforme != QLatin1String("minimal");
}

bool PersonneNeRepond()
{
    return foundation::ChercheSansCasse(LigneDeCommande, "/Batch=") != std::string::npos ||
           foundation::ChercheSansCasse(LigneDeCommande, "/Base=Current") != std::string::npos || !EcranPresent();
}

namespace {
std::string nomReponse(int reponse)
{
    switch (reponse) {
    case platform::ui::mb::Yes: return "Yes";
    case platform::ui::mb::No: return "No";
    case platform::ui::mb::Cancel: return "Cancel";
    default: return "OK";
    }
}

// The answer of a box closed without the person.
int ReponseSansPersonne(int buttons, OrigineBoite origine)
{
    namespace mb = platform::ui::mb;
    const int defaut = platform::ui::DefaultAnswer(buttons);
    if (origine != OrigineBoite::PersonneIrreversible || defaut != mb::Yes)
        return defaut;
    return (buttons & 7) == mb::YesNo || (buttons & 7) == mb::YesNoCancel ? mb::No : mb::Cancel;
}
} // namespace

int AfficherMessageBox(const QString &prompt, int buttons, const QString &title, OrigineBoite origine)
{
    platform::ui::BoxLimits limites;
    limites.answer = ReponseSansPersonne(buttons, origine);
    // The box shows the program's name for an empty title: its lines name what it shows.
    const std::string titre =
        platform::text::fromQString(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
    // A script answering the boxes stands for a person. The start modes of
    // a launcher or a script leave the person who acted in front of the
    // screen.
    const bool seul = !platform::ui::HasBoxAnswerer() &&
                      (origine == OrigineBoite::Programme ? PersonneNeRepond() : !EcranPresent());
    // A stop asked while the box is up, or an unattended one already noted,
    // closes it: nobody may be there, and the unload waits. A box of a stop
    // asked from the menu or the close box (the unload under way) waits for
    // the person who asked.
    const uint64_t demandes = foundation::StopRequests();
    const auto arret = [demandes] { return foundation::StopIsUnattended() || foundation::StopRequests() != demandes; };
    // On the program's clock, which tests drive.
    const int64_t echeance = foundation::Clock::current().tickMs() + AttenteBoiteSansPersonneMs;
    limites.abandon = [arret, seul, echeance] { return arret() || (seul && foundation::Clock::current().tickMs() >= echeance); };
    // The lines that name the box name its question too, on one line.
    const std::string question = platform::text::fromQString(QString(prompt).replace(QLatin1String("\r\n"), QLatin1String(" ")));
    if (seul) {
        const bool information = (buttons & 0x70) == platform::ui::mb::Information;
        TraceLog(-1, -1, -1,
                 std::string(information ? "Warning: " : "Err: ") + "Message box, nobody to answer: " + titre +
                     ": " + question + ": " + nomReponse(limites.answer) + " in " +
                     std::to_string(AttenteBoiteSansPersonneMs / 1000) + " s");
        // Written now, the folder made if need be: the log may be all there
        // is to read.
        if (!Log_Tech_Folder.empty())
            VerificationEtCreationRepertoire(Log_Tech_Folder, false);
        TraceLogForce(FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp,
                      "Lib_Public:AfficherMessageBox");
    }
    AfficherMessageBoxOuInputBox(true);
    const int answer = platform::ui::MsgBox(prompt, buttons, title, limites);
    AfficherMessageBoxOuInputBox(false);
    if (arret())
        TraceLog(-1, -1, -1,
                 "Warning: Message box closed by the stop: " + titre + ": " + question + ": " + nomReponse(answer));
    else if (seul)
        TraceLog(-1, -1, -1, "Message box answered: " + nomReponse(answer));
    return answer;
}

void SablierOn(QWidget *form)
{
    if (!form)
        return; // no object given: not reported
    ErrorGuard g("Lib_Public:SablierOn");
    g.run([&] {
        form->setCursor(Qt::WaitCursor);
        foundation::ProcessPendingEvents();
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
