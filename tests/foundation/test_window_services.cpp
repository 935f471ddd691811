// The common look, the waiting splash, topmost states around modal boxes,
// the hourglass and the modifier keys.
#include "foundation/Clock.h"
#include "foundation/FormState.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WaitWithEvents.h"
#include "foundation/WindowServices.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Reads from the palette's current colour group, which follows the widget's state: a disabled
// widget gives its Disabled colours. Tests that compare groups name the group themselves.
QColor role(const QWidget *w, QPalette::ColorRole r) { return w->palette().color(r); }

// All the controls are set up before a single LookFenetre call, because the result depends on what
// the call finds: the kind of control, a colour already changed from the system's, the container's
// colour and the label's text.
TEST(LookFenetre, AppliesTheLookByKindOfControl)
{
    const QPalette system = QApplication::palette();
    const QColor red(200, 0, 0);
    QWidget form;
    auto *dots = new QLabel("...", &form);
    // One dot more than the text that gets emptied, to show that the whole text must match and not
    // just its beginning.
    auto *fourDots = new QLabel("....", &form);
    auto *text = new QLineEdit(&form);
    auto *shadowText = new QLineEdit(&form);
    QPalette p = shadowText->palette();
    // A text box whose ground is already the system's Dark colour keeps it, where the plain one
    // beside it turns yellow.
    p.setColor(QPalette::Base, system.color(QPalette::Dark));
    shadowText->setPalette(p);
    auto *list = new QListWidget(&form);
    auto *combo = new QComboBox(&form);
    auto *tree = new QTreeWidget(&form);
    auto *check = new QCheckBox(&form);
    auto *option = new QRadioButton(&form);
    auto *formButton = new QPushButton(&form);
    auto *frame = new QGroupBox("Cadre", &form);
    auto *frameButton = new QPushButton(frame);
    auto *picture = new QWidget(&form);
    auto *redPicture = new QWidget(&form);
    p = redPicture->palette();
    p.setColor(QPalette::Window, red);
    redPicture->setPalette(p);
    // Its parent is the red picture and not the form, so the look has to take the button's colour
    // from the direct container.
    auto *redButton = new QPushButton(redPicture);
    auto *tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, "Un");
    auto *tabPage = new QWidget;
    auto *tabText = new QLineEdit(tabPage);
    tabs->addTab(tabPage, "Deux");
    // The second page is selected so that the return to page 0 can be seen. It also puts tabText
    // on a page other than the one the look leaves in front.
    tabs->setCurrentIndex(1);
    auto *progress = new QProgressBar(&form);

    LookFenetre(&form);

    EXPECT_EQ(role(&form, QPalette::Window), LookGris);
    EXPECT_EQ(dots->text(), "");
    EXPECT_EQ(fourDots->text(), "....");
    EXPECT_FALSE(dots->autoFillBackground());
    EXPECT_EQ(role(text, QPalette::Base), LookJauneClair);
    EXPECT_EQ(role(tabText, QPalette::Base), LookJauneClair); // controls inside tab pages too
    EXPECT_EQ(role(shadowText, QPalette::Base), system.color(QPalette::Dark));
    EXPECT_EQ(role(list, QPalette::Base), LookJauneClair);
    EXPECT_EQ(role(combo, QPalette::Base), LookJauneClair);
    EXPECT_EQ(role(tree, QPalette::Base), LookJauneClair);
    EXPECT_EQ(role(check, QPalette::Window), LookGris);
    EXPECT_EQ(role(option, QPalette::Window), LookGris);
    EXPECT_EQ(role(formButton, QPalette::Button), LookGris);
    EXPECT_EQ(role(redButton, QPalette::Button), red); // its container's colour
    EXPECT_EQ(role(redPicture, QPalette::Window), red); // not the system colour: kept
    EXPECT_EQ(role(picture, QPalette::Window), LookGris);
    EXPECT_EQ(role(frame, QPalette::Window), LookGris);
    EXPECT_EQ(role(frameButton, QPalette::Button), LookGris);
    EXPECT_EQ(role(frame, QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(frame->font().family(), "Arial");
    EXPECT_TRUE(frame->font().bold());
    EXPECT_EQ(frame->font().pointSize(), 8);
    EXPECT_EQ(role(frame, QPalette::Dark), QColor(96, 96, 96));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->font().family(), "Arial");
    EXPECT_EQ(role(tabs, QPalette::Window), LookGris);
    EXPECT_EQ(role(tabs->tabBar(), QPalette::Highlight), QColor(119, 190, 242));
    EXPECT_FALSE(progress->autoFillBackground()); // left alone
}

// A locked peer's address, its "Connecté" box and its station lists stay
// legible; a box that cannot be edited shows the read-only ground, also when
// its view locks or unlocks it later.
TEST(LookFenetre, LockedControlsStayLegibleAndReadOnlyBoxesLookReadOnly)
{
    QWidget form;
    auto *adresse = new QLineEdit("192.168.10.22", &form);
    auto *nomDuPoste = new QLineEdit("STUDIO-A", &form);
    // Read-only before the look is applied, while adresse is locked after it. The two cover the
    // ground chosen at the call and the ground that follows a later change.
    nomDuPoste->setReadOnly(true);
    auto *connecte = new QCheckBox("Connect\u00e9", &form);
    auto *station = new QComboBox(&form);
    LookFenetre(&form);

    EXPECT_EQ(role(nomDuPoste, QPalette::Base), LookGrisLecture);
    EXPECT_EQ(role(adresse, QPalette::Base), LookJauneClair);
    // LookFenetre is not called again from here on, so the colours have to follow these state
    // changes by themselves.
    adresse->setReadOnly(true);
    adresse->setEnabled(false);
    connecte->setEnabled(false);
    station->setEnabled(false);
    const struct {
        QWidget *w;
        QPalette::ColorRole texte;
    } verrouilles[] = {{adresse, QPalette::Text}, {connecte, QPalette::WindowText}, {station, QPalette::ButtonText},
                      {station, QPalette::Text}};
    for (const auto &v : verrouilles) {
        SCOPED_TRACE(v.w->metaObject()->className());
        // The Disabled text colour must equal the Active one, which keeps a locked control's text
        // from being greyed. The combo box is listed twice because two of its text roles are
        // checked.
        EXPECT_EQ(v.w->palette().color(QPalette::Disabled, v.texte), v.w->palette().color(QPalette::Active, v.texte));
        EXPECT_EQ(v.w->palette().color(QPalette::Disabled, QPalette::Base), LookGrisLecture);
    }
    // Enabling alone does not bring the yellow back, since the box is still read-only. The ground
    // changes only when the read-only state goes too.
    adresse->setEnabled(true);
    EXPECT_EQ(adresse->palette().color(QPalette::Active, QPalette::Base), LookGrisLecture);
    adresse->setReadOnly(false);
    EXPECT_EQ(adresse->palette().color(QPalette::Active, QPalette::Base), LookJauneClair);
}

// Exactly 120 dpi gives 1.25. The factor is not a ratio to 96: 144 dpi gives 1.0 and not 1.5, and
// 119 gives 1.0 as well.
TEST(InitGeneralLook, ScaleFactorFollowsTheScreenDensity)
{
    const struct {
        int dpi;
        float factor;
    } cases[] = {{120, 1.25f}, {96, 1.0f}, {144, 1.0f}, {119, 1.0f}};
    for (const auto &c : cases)
        EXPECT_EQ(FacteurEchellePourDpi(c.dpi), c.factor) << c.dpi;
    InitGeneralLook();
    // The density of the screen running the test is not known, so either factor is accepted.
    EXPECT_TRUE(FacteurEchelleEcran == 1.0f || FacteurEchelleEcran == 1.25f);
}

// Counts by object name among all top-level widgets, hidden ones included. A result of 0 therefore
// means that the splash is gone, not merely out of sight.
int splashCount()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->objectName() == "FrmMsg";
    return n;
}

TEST(AfficherFrmMsg, ShowsOnceAndCloses)
{
    // The tests share one splash and its flag. One left loaded by an earlier test would make the
    // counts below meaningless, so the test stops here.
    ASSERT_FALSE(FrmMsgChargee);
    AfficherFrmMsg(true, "Test");
    AfficherFrmMsg(true, "Test");
    EXPECT_TRUE(FrmMsgChargee);
    EXPECT_EQ(splashCount(), 1);
    // Good only until the closing call below, after which the window no longer exists.
    FrmMsg &splash = FrmMsgRef();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    ASSERT_NE(FrmMsgLabelMsgInit(), nullptr);
    FrmMsgLabelMsgInit()->setText("Ouverture des fichiers");

    AfficherFrmMsg(false, "Test");
    EXPECT_FALSE(FrmMsgChargee);
    EXPECT_EQ(splashCount(), 0);
    // The accessor gives null with no splash loaded, so callers have to test it before setting a
    // text.
    EXPECT_EQ(FrmMsgLabelMsgInit(), nullptr);
    AfficherFrmMsg(false, "Test"); // not loaded: nothing happens
    EXPECT_FALSE(FrmMsgChargee);
}

// The closing splash is set up (no picture) before it is shown: loading it
// first must not keep it off the screen.
TEST(AfficherFrmMsg, ASplashLoadedFirstIsShownAllTheSame)
{
    // FrmMsgRef loads the form on first use and raises FrmMsgChargee without showing anything.
    // Loaded and shown are thus two states, and AfficherFrmMsg cannot take the flag as proof that
    // the splash is visible.
    FrmMsgRef().ImageDeFond = false;
    ASSERT_TRUE(FrmMsgChargee);
    AfficherFrmMsg(true, "Test");
    EXPECT_TRUE(FrmMsgRef().isVisible());
    EXPECT_EQ(splashCount(), 1);
    AfficherFrmMsg(false, "Test");
    EXPECT_EQ(splashCount(), 0);
}

// The start-up steps appear on the splash: the one set before it loads and
// each one set while it is shown.
TEST(AfficherFrmMsg, SplashShowsTheStartUpStep)
{
    const bool affichage = PbBAffichageInit;
    PbBAffichageInit = true;
    // The step is set with no splash loaded, so it has to be kept until one is. Its text is in a
    // single-byte encoding where \xC9 is an accented capital E, and the label must show it as
    // U+00C9.
    AfficherEtapeInit("Tandrel: Init: \xC9tape 1");
    AfficherFrmMsg(true, "Test");
    ASSERT_NE(FrmMsgLabelMsgInit(), nullptr);
    EXPECT_EQ(FrmMsgLabelMsgInit()->text(), QString::fromUtf8("Tandrel: Init: \u00C9tape 1"));
    AfficherEtapeInit("Tandrel: Init: General: DossierSettings: A");
    EXPECT_EQ(FrmMsgLabelMsgInit()->text(), "Tandrel: Init: General: DossierSettings: A");
    AfficherFrmMsg(false, "Test");
    AfficherEtapeInit("Tandrel: Init: General: DossierSettings: B"); // no splash: nothing to show
    PbBAffichageInit = affichage;
    // The step text outlives the splash. Left in place, it would show on the next splash loaded,
    // where SplashAsDrawn expects the title because no step is set.
    state::FrmMsg.SetLabelMsgInit("");
    state::Frm_MainBis.ListeLogTemp.Clear();
}

TEST(AfficherFrmMsg, SplashAsDrawn)
{
    // 15 twips per pixel: 360 by 75 pixels, corners of 24 by 24.
    EXPECT_EQ(TailleFrmMsg(15.0), QSize(360, 75));
    EXPECT_EQ(TailleFrmMsg(12.0), QSize(450, 94)); // 120 dots per inch, rounded
    const QRegion r = RegionFrmMsg(QSize(360, 75));
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 360, 75));
    // A corner of 24 by 24 is an arc of radius 12 around (12, 12). The point (1, 1) lies about
    // 15.6 from that centre and is cut off, while (12, 1) lies 11 from it and stays.
    EXPECT_FALSE(r.contains(QPoint(1, 1)));      // the corners are cut
    EXPECT_FALSE(r.contains(QPoint(358, 73)));
    EXPECT_TRUE(r.contains(QPoint(12, 1)));      // the rounding ends 12 pixels in
    EXPECT_TRUE(r.contains(QPoint(180, 37)));

    AfficherFrmMsg(true, "Test");
    FrmMsg &splash = FrmMsgRef();
    EXPECT_EQ(splash.windowTitle(), "Vorlane");
    EXPECT_EQ(splash.y(), splash.screen()->geometry().y()); // at the top of the screen
    // One pixel of tolerance, because the centre of an even width falls between two pixels and is
    // rounded.
    EXPECT_LE(std::abs(splash.geometry().center().x() - splash.screen()->geometry().center().x()), 1);
    EXPECT_EQ(splash.LabelPatientez[0]->text(), "Patientez S.V.P.");
    EXPECT_EQ(splash.LabelPatientez[1]->text(), "Patientez S.V.P.");
    // The black copy lies 45 twips (3 pixels) right of and below the white one.
    EXPECT_EQ(splash.LabelPatientez[1]->pos() - splash.LabelPatientez[0]->pos(), QPoint(3, 3));
    EXPECT_EQ(splash.LabelPatientez[0]->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(splash.LabelPatientez[1]->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(splash.LabelPatientez[0]->font().bold());
    EXPECT_EQ(splash.LabelMsgInit->text(), "Vorlane"); // no step yet
    // Set through the state object and not on the label, to show that a new step reaches a splash
    // already on screen.
    state::FrmMsg.SetLabelMsgInit("Fermeture en cours");
    EXPECT_EQ(splash.LabelMsgInit->text(), "Fermeture en cours");
    EXPECT_EQ(splash.LabelMsgInit->palette().color(QPalette::WindowText), QColor(Qt::white));
    state::FrmMsg.SetLabelMsgInit("");
    AfficherFrmMsg(false, "Test");
}

TEST(AfficherFrmMsg, SplashLoadedWhileClosingStaysUnmarked)
{
    // While the application closes, loading the splash must neither raise FrmMsgChargee nor make
    // the window topmost.
    PbBFermetureApplication = true;
    FrmMsgRef();
    EXPECT_FALSE(FrmMsgChargee);
    EXPECT_FALSE(FrmMsgRef().windowFlags() & Qt::WindowStaysOnTopHint);
    // Unloaded directly, as no flag says that a splash is loaded. A form left behind would be
    // counted by splashCount in other tests.
    FrmMsgUnload();
    PbBFermetureApplication = false;
}

// Reads the flag Qt holds for the window, which says nothing of how the desktop really stacks it.
bool topmost(const QWidget &w) { return w.windowFlags() & Qt::WindowStaysOnTopHint; }

// The Tag property carries the state: "1" for a form set topmost, "-1" for one that has stepped
// back while a box is open, "0" for one taken down on request, and empty for a form never marked.
// The "-1" tells which forms to raise again afterwards.
TEST(AfficherMessageBoxOuInputBox, TopmostFormsStepBackForAModalBox)
{
    QWidget shown, hidden, plain;
    shown.show();
    plain.show();
    AfficherAuDessus(&shown, true);
    AfficherAuDessus(&hidden, true);
    ASSERT_EQ(shown.property("Tag").toString(), "1");
    ASSERT_TRUE(topmost(shown));
    ASSERT_TRUE(shown.isVisible());

    struct Seen {
        bool shownTop, hiddenTop;
        QString shownTag, hiddenTag, plainTag;
    } seen{};
    // The scripted answer runs in place of a real box, at the moment one would be open. The states
    // are copied there because they are already restored when AfficherMessageBox returns.
    platform::ui::ScriptedBoxes boxes([&](const platform::ui::BoxRequest &) {
        seen = {topmost(shown), topmost(hidden), shown.property("Tag").toString(),
                hidden.property("Tag").toString(), plain.property("Tag").toString()};
        return platform::ui::mb::OK;
    });
    EXPECT_EQ(AfficherMessageBox("Question", platform::ui::mb::OKOnly, "Titre", OrigineBoite::Programme),
              platform::ui::mb::OK);

    EXPECT_FALSE(seen.shownTop);
    EXPECT_EQ(seen.shownTag, "-1");
    EXPECT_TRUE(seen.hiddenTop); // a hidden form keeps its state and mark
    EXPECT_EQ(seen.hiddenTag, "1");
    EXPECT_EQ(seen.plainTag, ""); // forms without a mark are left alone
    EXPECT_TRUE(topmost(shown));
    // Qt hides a window when its flags are changed, so both stepping back and coming up again need
    // a new show. Without it the form would vanish after a box.
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.property("Tag").toString(), "1");

    AfficherAuDessus(&shown, false);
    EXPECT_FALSE(topmost(shown));
    EXPECT_EQ(shown.property("Tag").toString(), "0");
    EXPECT_TRUE(shown.isVisible());
}

// Turns a box left open for 5 s into a failure instead of a hang.
struct GardeBoite {
    // Raised only if the guard had to close a box itself. Tests check that it stayed false, since
    // a forced close also makes the call return and could pass for an answer.
    bool fermee = false;
    QTimer minuterie;
    GardeBoite()
    {
        minuterie.setSingleShot(true);
        // The timeout is delivered by the modal box's own event loop, so it arrives even while the
        // test is blocked in the call. The timer is a member, so the connection ends with the
        // guard.
        QObject::connect(&minuterie, &QTimer::timeout, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                fermee = true;
                w->close();
            }
        });
        minuterie.start(5000);
    }
};

// A stop asked while a box is up (SIGTERM, a newer copy...) closes it with
// its default answer: nobody may be there to answer, and the unload waits for
// the box. A stop already noted and unattended closes a box at once. A
// question whose "Yes" deletes or quits is never answered "Yes" so.
TEST(AfficherMessageBox, AStopClosesAnyBoxWithItsDefault)
{
    using namespace platform::ui;
    // The same Yes/No buttons give Yes for the program's question, No once DefaultButton2 is set,
    // and No for PersonneIrreversible although Yes is the default button there.
    const struct {
        const char *nom;
        int buttons;
        bool noteBefore; // the stop is noted before the box opens
        int attendu;
        // Rows that leave the origin out are questions of the program.
        OrigineBoite origine = OrigineBoite::Programme;
    } cas[] = {
        {"yes/no, noted while up", mb::YesNo | mb::Question, false, mb::Yes},
        {"yes/no, default no", mb::YesNo | mb::Question | mb::DefaultButton2, false, mb::No},
        {"information", mb::OKOnly | mb::Information, false, mb::OK},
        {"noted before the box", mb::OKCancel | mb::Critical | mb::DefaultButton2, true, mb::Cancel},
        {"a person's question", mb::YesNo | mb::Question, false, mb::Yes, OrigineBoite::Personne},
        {"a person's question that deletes", mb::YesNo | mb::Question, false, mb::No,
         OrigineBoite::PersonneIrreversible},
    };
    for (const auto &c : cas) {
        // A noted stop stays noted until it is reset. Without this, each later row would open its
        // box with the stop already there, and the rows meant to be closed while up would not test
        // that.
        foundation::ResetStop();
        // In the other case a timer notes the stop 50 ms later, from inside the box's event loop,
        // when the box is already up.
        if (c.noteBefore)
            foundation::NoteStop(foundation::StopOrigin::Signal);
        else
            QTimer::singleShot(50, [] { foundation::NoteStop(foundation::StopOrigin::Signal); });
        GardeBoite garde;
        EXPECT_EQ(AfficherMessageBox("Question", c.buttons, "Titre", c.origine), c.attendu) << c.nom;
        EXPECT_FALSE(garde.fermee) << c.nom;
    }
    foundation::ResetStop();
}

// With no screen nobody can answer any box: after its wait on the program's
// clock a box answers as a stop would, and its text and answer are in the
// log first.
TEST(AfficherMessageBox, WithNoScreenABoxAnswersAfterItsWaitAndSaysSo)
{
    using namespace platform::ui;
    // The answers below come about only where no screen is present. With one, each box would wait
    // for a person, so the test stops here.
    ASSERT_FALSE(EcranPresent());
    // Each row pairs the answer with the log line that announces it: "Err" for questions,
    // "Warning" for plain information. In the last row the answer is No even though Cancel is
    // offered.
    const struct {
        const char *nom;
        int buttons;
        OrigineBoite origine;
        int attendu;
        const char *ligne;
    } cas[] = {
        {"the program's question", mb::YesNo | mb::Question, OrigineBoite::Programme, mb::Yes,
         "Err: Message box, nobody to answer: Titre: Question ?: Yes in 10 s"},
        {"the program's information", mb::OKOnly | mb::Information, OrigineBoite::Programme, mb::OK,
         "Warning: Message box, nobody to answer: Titre: Question ?: OK in 10 s"},
        {"a person's question", mb::YesNo | mb::Question, OrigineBoite::Personne, mb::Yes,
         "Err: Message box, nobody to answer: Titre: Question ?: Yes in 10 s"},
        {"a person's question that deletes", mb::YesNo | mb::Question, OrigineBoite::PersonneIrreversible, mb::No,
         "Err: Message box, nobody to answer: Titre: Question ?: No in 10 s"},
        {"a person's question that quits, with Cancel", mb::YesNoCancel | mb::Question,
         OrigineBoite::PersonneIrreversible, mb::No, "Err: Message box, nobody to answer: Titre: Question ?: No in 10 s"},
    };
    // The box measures its wait on the program's clock, so moving this one makes the ten seconds
    // pass at once.
    foundation::ManualClock horloge;
    foundation::ScopedClock installee(horloge);
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // Several rows expect the same line, the first and third for example. Without clearing, a
        // row could find the line left by an earlier one.
        state::Frm_MainBis.ListeLogTemp.Clear();
        bool avancee = false;
        QTimer temps;
        QObject::connect(&temps, &QTimer::timeout, [&] {
            // The clock moves once, and only when a box is open: time added earlier would fall
            // before the box began its wait. The flag then proves that the box did not answer
            // before its time.
            if (!avancee && QApplication::activeModalWidget()) {
                avancee = true;
                horloge.advance(AttenteBoiteSansPersonneMs);
            }
        });
        // This timer runs in real time, unlike the box's wait, and looks for the open box every 20
        // ms.
        temps.start(20);
        GardeBoite garde;
        EXPECT_EQ(AfficherMessageBox("Question ?", c.buttons, "Titre", c.origine), c.attendu);
        EXPECT_TRUE(avancee) << "answered before its wait";
        EXPECT_FALSE(garde.fermee);
        const auto &lignes = state::Frm_MainBis.ListeLogTemp.items();
        // Searches for the text within each line, so whatever the log puts around it does not
        // matter.
        const auto a = std::find_if(lignes.begin(), lignes.end(),
                                    [&](const std::string &l) { return l.find(c.ligne) != std::string::npos; });
        EXPECT_NE(a, lignes.end()) << testing::PrintToString(lignes);
    }
    state::Frm_MainBis.ListeLogTemp.Clear();
}

TEST(Sablier, HourglassOnAndOff)
{
    QWidget form;
    SablierOn(&form);
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    SablierOff(&form);
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    SablierOn(nullptr); // no form: no report, no crash
    SablierOff(nullptr);
}

TEST(TouchesEnfoncees, RecordsTheModifierKeys)
{
    // Bit 1 is Shift, 2 is Ctrl and 4 is Alt, so 6 means Ctrl and Alt. The row of 7 comes before
    // it on purpose of order: Shift, just set, must be cleared again by a mask without its bit.
    const struct {
        int16_t mask;
        bool shift, ctrl, alt;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                 {4, false, false, true},  {7, true, true, true},   {6, false, true, true}};
    for (const auto &c : cases) {
        TouchesEnfoncees(c.mask);
        EXPECT_EQ(PbBToucheShift, c.shift) << c.mask;
        EXPECT_EQ(PbBToucheCtrl, c.ctrl) << c.mask;
        EXPECT_EQ(PbBToucheAlt, c.alt) << c.mask;
    }
}

} // namespace
