// The main window's controls and event handlers. The start-up it runs when
// it loads is in Frm_Main_Demarrage.cpp.
#include "mainwindow/Frm_Main.h"

#include "engine/Frm_MainBis.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/ExecuterProgrammeExterne.h"
#include "foundation/FormState.h"
#include "foundation/JournalGrids.h"
#include "foundation/Lib_Public.h"
#include "foundation/LogUpkeep.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WindowServices.h"
#include "mainwindow/FrmAbout.h"
#include "mainwindow/LiensFrmMain.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/SpreadView.h"
#include "platform/ui/TabControl.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int kTwipsParPixel = 15;
int px(int twips) { return twips / kTwipsParPixel; }

// The design's places, in twips.
constexpr int kLargeur = 11775;          // the client area keeps the window's width
// The buttons end at 7260 + 435 = 7695; 45 more twips give the margin. In pixels the client area
// is 785 by 516.
constexpr int kHauteurClient = 7740;     // down to the buttons' lower edge and a margin

QString q(const std::string &cp1252) { return platform::text::toQString(cp1252); }

// The original's Shift argument: 1 Shift, 2 Ctrl, 4 Alt.
int16_t shiftDe(const QKeyEvent *e)
{
    // The values add up: Shift with Alt gives 1 + 4 = 5. Qt reports the modifiers as they are
    // after the event, so pressing Ctrl alone gives 2 and releasing it gives 0.
    const Qt::KeyboardModifiers m = e->modifiers();
    return static_cast<int16_t>(((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) |
                                ((m & Qt::AltModifier) ? 4 : 0));
}

} // namespace

Frm_Main::Frm_Main()
{
    setObjectName("Frm_Main");
    Form_Initialize();
    construire();
}

Frm_Main::~Frm_Main()
{
    // These callbacks capture this window, while the state they hang on is global and outlives it.
    // Left in place, a later change of state would call into a destroyed object. A callback added
    // in construire needs its reset here.
    state::Frm_Main.ListeIncidents.onChanged = nullptr;
    state::Frm_Main.onIncidentTabMarkChanged = nullptr;
    state::Frm_Main.onCommandActionChanged = nullptr;
    for (auto &l : state::Frm_Main.LabelStatus)
        l.onChanged = nullptr;
    for (auto &l : state::Frm_Main.LabelTraitementEnCours)
        l.onChanged = nullptr;
}

// Builds the controls and menus, then ties them to state::Frm_Main: the rest of the program writes
// the state, and the montrer methods copy it to the controls. The controls have Qt parents, which
// delete them, so the pointers kept as members are not owning.
void Frm_Main::construire()
{
    auto *centre = new QWidget(this);
    centre->setObjectName("Frm_Main_Client");
    setCentralWidget(centre);
    centre->setFixedSize(px(kLargeur), px(kHauteurClient));

    SftTabsMain = new platform::ui::TabControl(centre);
    SftTabsMain->setObjectName("SftTabsMain");
    SftTabsMain->setGeometry(0, 0, px(kLargeur), px(7215));
    const auto page = [&](const char *titre) {
        auto *w = new QWidget;
        SftTabsMain->addTab(w, q(titre));
        return w;
    };
    // The order of these three calls fixes the page numbers 0, 1 and 2 that SftTabsMain_Switched,
    // CommandPurger_Click and montrerMarqueIncidents use.
    QWidget *source = page("Source");
    QWidget *cible = page("Cible");
    QWidget *incidents = page("Incidents");

    // Both pages hold a tab control of the same size, the sent grids under
    // "Source", the received ones under "Cible".
    const auto onglets = [&](QWidget *parent, const char *nom, int premiereGrille) {
        auto *t = new QTabWidget(parent);
        t->setObjectName(nom);
        for (int i = 0; i < 2; ++i) {
            // Starting from 0, "Source" gets grids 0 (music) and 1 (advertising); starting from 2,
            // "Cible" gets 2 and 3. Each view is built on the state's grid of the same number.
            const int grille = premiereGrille + i;
            auto *vue = new platform::ui::SpreadView(state::fpSpreadMain[static_cast<size_t>(grille)]);
            vue->setObjectName(QString("fpSpreadMain_%1").arg(grille));
            fpSpreadMain[static_cast<size_t>(grille)] = vue;
            t->addTab(vue, q(i == 0 ? "Musique" : "Publicit\xE9"));
        }
        return t;
    };
    SftTabsSource = onglets(source, "SftTabsSource", 0);
    SftTabsRecu = onglets(cible, "SftTabsRecu", 2);
    // The layout belongs to the page, not to the nested tab control; SftTabsMain_Switched reaches
    // it through the control's parent.
    for (auto [page, t] : {std::pair{source, SftTabsSource}, std::pair{cible, SftTabsRecu}}) {
        auto *l = new QVBoxLayout(page);
        // The design's place (60, 420) is the page's own corner.
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(t);
    }

    CommandPurger = new QPushButton(q("Purger"), incidents);
    CommandPurger->setObjectName("CommandPurger");
    CommandPurger->setFixedSize(px(975), px(315));
    ListeIncidents = new QListWidget(incidents);
    ListeIncidents->setObjectName("ListeIncidents");
    auto *pageIncidents = new QVBoxLayout(incidents);
    pageIncidents->setContentsMargins(4, 4, 4, 4);
    pageIncidents->addWidget(CommandPurger);
    pageIncidents->addWidget(ListeIncidents);
    connect(CommandPurger, &QPushButton::clicked, this, [this] { CommandPurger_Click(); });

    const char *actions[2] = {"Exporter", "Importer"};
    // Index 0, "Exporter", is the right-hand button: it spans pixels 716 to 781, and "Importer"
    // 644 to 709.
    const int gauches[2] = {10740, 9660};
    for (int i = 0; i < 2; ++i) {
        auto *b = new QPushButton(q(actions[i]), centre);
        b->setObjectName(QString("CommandAction_%1").arg(i));
        b->setGeometry(px(gauches[i]), px(7260), px(975), px(435));
        // The index is captured by value, as the loop variable is gone by the time of a click.
        connect(b, &QPushButton::clicked, this, [this, i] { CommandAction_Click(static_cast<int16_t>(i)); });
        CommandAction[static_cast<size_t>(i)] = b;
    }

    // montrerLabels goes through all 16 entries of LabelStatus without a null test, so this loop
    // has to fill every one of them and no more. The labels lie over the top strip of the tab
    // control: number 4 (n = 3) stands at (6000 + 1080) / 15 = 472 pixels, and the sixteenth ends
    // at 778, within the 785 available.
    for (int n = 0; n < state::FrmSetupState::NbTandrel; ++n) {
        auto *l = new QLabel(QString::number(n + 1), centre);
        l->setObjectName(QString("LabelStatus_%1").arg(n));
        l->setGeometry(px(6000 + 360 * n), 0, px(270), px(270));
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::Box);
        l->hide();
        LabelStatus[static_cast<size_t>(n)] = l;
    }
    const int gauchesTraitement[2] = {120, 4020};
    for (int i = 0; i < 2; ++i) {
        auto *l = new QLabel(centre);
        l->setObjectName(QString("LabelTraitementEnCours_%1").arg(i));
        // Only the place is set here; montrerLabels gives the size once it knows the text.
        l->move(px(gauchesTraitement[i]), px(7320));
        QFont f("Arial Rounded MT Bold");
        f.setPointSizeF(9.75);
        l->setFont(f);
        l->hide();
        LabelTraitementEnCours[static_cast<size_t>(i)] = l;
    }

    Mnu01 = menuBar()->addMenu(q("Fichier"));
    Mnu01Options = Mnu01->addAction(q("Options..."), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                                    [this] { Mnu01Options_Click(); });
    Mnu01->addSeparator();
    Mnu01Log = Mnu01->addAction(q("Log technique..."), QKeySequence(Qt::CTRL | Qt::Key_F2), this,
                                [this] { Mnu01Log_Click(); });
    Mnu01->addSeparator();
    MnuQuitter = Mnu01->addAction(q("Quitter..."), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                                  [this] { MnuQuitter_Click(); });
    Mnu99 = menuBar()->addMenu(q("?"));
    MnuWhatNews[0] = Mnu99->addAction(q("Historique des r\xE9visions..."), this, [this] { MnuWhatNews_Click(0); });
    // No page of the maker is built in: without an https address in the
    // settings there is nothing to open.
    connect(Mnu99, &QMenu::aboutToShow, this, [this] { MnuWhatNews[0]->setEnabled(!AdresseHistoriqueRevisions().empty()); });
    // The action starts disabled, and the address is looked up again at each opening of the menu.
    MnuWhatNews[0]->setEnabled(false);
    Mnu99->addSeparator();
    Mnu99APropos = Mnu99->addAction(q("A propos..."), this, [this] { Mnu99APropos_Click(); });

    connect(SftTabsMain, &platform::ui::TabControl::switched, this, [this] { SftTabsMain_Switched(); });

    // The controls others write show their state now and on every change.
    state::Frm_Main.ListeIncidents.onChanged = [this] { montrerIncidents(); };
    state::Frm_Main.onIncidentTabMarkChanged = [this] { montrerMarqueIncidents(); };
    state::Frm_Main.onCommandActionChanged = [this] { montrerCommandAction(); };
    for (auto &l : state::Frm_Main.LabelStatus)
        l.onChanged = [this] { montrerLabels(); };
    for (auto &l : state::Frm_Main.LabelTraitementEnCours)
        l.onChanged = [this] { montrerLabels(); };
    montrerIncidents();
    montrerMarqueIncidents();
    montrerCommandAction();
    montrerLabels();

    // Fixed single border, no maximise button.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint);
    // The window takes the size its layout asks for, so the fixed size of the central widget
    // decides it and the user cannot drag it larger.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    SftTabsMain_Switched();
}

// Compares the number of lines shown with the number in the state. With 5 shown and 6 held, just
// the last is added, which keeps the list from being rebuilt for each incident. Any other
// difference, such as an emptied list or a head cut while a line is added, rebuilds it. This
// relies on onChanged being raised for each change: a cut and later additions told only once could
// pass for a single append.
void Frm_Main::montrerIncidents()
{
    const auto &items = state::Frm_Main.ListeIncidents.items();
    // Lines are only ever appended, or the list emptied or shortened at its head.
    if (static_cast<size_t>(ListeIncidents->count()) + 1 == items.size()) {
        ListeIncidents->addItem(q(items.back()));
        return;
    }
    ListeIncidents->clear();
    for (const std::string &l : items)
        ListeIncidents->addItem(q(l));
}

void Frm_Main::montrerMarqueIncidents()
{
    // Page 2 is "Incidents".
    SftTabsMain->setTabMark(2, state::Frm_Main.IncidentTabMark);
}

void Frm_Main::montrerCommandAction()
{
    for (size_t i = 0; i < 2; ++i)
        CommandAction[i]->setEnabled(state::Frm_Main.CommandActionEnabled[i]);
}

// Only what changed is applied: the scheduler tells the busy state every
// second, and a palette, a raise or a size applied again repaints.
void Frm_Main::montrerLabels()
{
    // Each property is compared with what the label already has before it is set. The low byte of
    // BackColor is red, so 0x0080FF gives red 255, green 128 and blue 0.
    for (size_t n = 0; n < LabelStatus.size(); ++n) {
        const state::LabelStatusState &l = state::Frm_Main.LabelStatus[n];
        QLabel *vue = LabelStatus[n];
        bool change = false;
        // The colour is the original's &H00BBGGRR.
        const QColor fond(l.BackColor & 0xFF, (l.BackColor >> 8) & 0xFF, (l.BackColor >> 16) & 0xFF);
        if (vue->palette().color(QPalette::Window) != fond) {
            QPalette p = vue->palette();
            p.setColor(QPalette::Window, fond);
            vue->setPalette(p);
            change = true;
        }
        if (vue->autoFillBackground() != l.Opaque) {
            vue->setAutoFillBackground(l.Opaque);
            change = true;
        }
        const QString bulle = q(l.ToolTipText);
        if (vue->toolTip() != bulle)
            vue->setToolTip(bulle);
        // isHidden tells whether the label itself was hidden, whatever the window's own state.
        // isVisible would stay false until the window is shown, and the label would count as
        // changed at every call. The two sides are equal exactly when the label has to switch.
        if (vue->isHidden() == l.Visible) {
            vue->setVisible(l.Visible);
            change = true;
        }
        // The labels overlap the tab control, their sibling, so one that changed is put back on
        // top. A new tooltip alone needs no raise.
        if (change)
            vue->raise();
    }
    for (size_t i = 0; i < 2; ++i) {
        const state::LabelState &l = state::Frm_Main.LabelTraitementEnCours[i];
        QLabel *vue = LabelTraitementEnCours[i];
        const QString texte = q(l.Caption);
        // WA_Resized is not set until the label has been given a size, so the first pass sizes it
        // even when both texts are empty; after that only a new text does.
        if (vue->text() != texte || !vue->testAttribute(Qt::WA_Resized)) {
            vue->setText(texte);
            vue->adjustSize();
        }
        if (vue->isHidden() == l.Visible)
            vue->setVisible(l.Visible);
    }
}

// Does no transfer itself: it sets a request flag for the export (0) or the import (1) and
// returns. Work already under way, of any kind or of this one, is answered with a message. A
// request still pending is left as it is, so a second click adds nothing.
void Frm_Main::CommandAction_Click(int16_t index)
{
    ErrorGuard g("Frm_Main:CommandAction_Click");
    g.run([&] {
        bool *enCours = nullptr, *demande = nullptr;
        std::string nom;
        if (index == 0) {
            enCours = &PbBInProcessTimer_01_Source_DataGLIMx65;
            demande = &PbBLaunchTimer_01_Source_TraiterGLIMx65;
            nom = "PbBLaunchTimer_01_Source_TraiterGLIMx65";
        } else if (index == 1) {
            enCours = &PbBInProcessTimer_03_Cible_DataArrival;
            demande = &PbBLaunchTimer_03_Cible_DataArrival;
            nom = "PbBLaunchTimer_03_Cible_DataArrival";
        } else {
            // Leaving here for any other index guarantees that the two pointers are set when they
            // are dereferenced below.
            return;
        }
        g.at(2);
        if (PbBTraitementsEnCours || *enCours) {
            AfficherMessageBox(q("Traitement d\xE9j\xE0 en cours."), platform::ui::mb::Exclamation,
                               q(state::Frm_Main.Caption), OrigineBoite::Personne);
            return;
        }
        g.at(3);
        if (*demande)
            return;
        TraceLog(-1, -1, -1, "CommandAction: " + nom + " set to True");
        *demande = true;
    });
}

void Frm_Main::CommandPurger_Click()
{
    ErrorGuard g("Frm_Main:CommandPurger_Click");
    // Only the state is emptied; the list on screen follows through onChanged and
    // montrerIncidents, so the two cannot drift apart.
    g.step(1, [] { state::Frm_Main.ListeIncidents.Clear(); });
    g.step(2, [this] { SftTabsMain->setCurrentIndex(0); });
    g.step(3, [] { state::Frm_Main.SetIncidentTabMark(false); });
}

// Forces the layout of the page now in front to be applied at once instead of at the next layout
// event. It runs on a page change, after a resize and at the end of construire. "Incidents" has no
// nested tab control and needs nothing.
void Frm_Main::SftTabsMain_Switched()
{
    ErrorGuard g("Frm_Main:SftTabsMain_Switched");
    g.run([&] {
        // Each nested tab control fills its page, at the place of the design.
        const auto placer = [](QTabWidget *t) {
            if (QLayout *l = t->parentWidget()->layout())
                l->activate();
        };
        switch (SftTabsMain->currentIndex()) {
        case 0:
            placer(SftTabsSource);
            break;
        case 1:
            placer(SftTabsRecu);
            break;
        default:
            break;
        }
    });
}

void Frm_Main::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    ErrorGuard g("Frm_Main:Form_Resize");
    g.run([&] {
        // Nothing is laid out once the program is closing, or while the window is minimised and
        // its size means nothing.
        if (ApplicationFermeture() || isMinimized())
            return;
        ResizeCurrentOngletMain("Frm_Main:Form_Resize");
        SftTabsMain_Switched();
    });
}

// The window previews the keys only to keep the modifier keys known.
void Frm_Main::keyPressEvent(QKeyEvent *e)
{
    // The state of the modifiers is noted before the event goes on to Qt's own handling.
    TouchesEnfoncees(shiftDe(e));
    QMainWindow::keyPressEvent(e);
}

void Frm_Main::keyReleaseEvent(QKeyEvent *e)
{
    TouchesEnfoncees(shiftDe(e));
    QMainWindow::keyReleaseEvent(e);
}

void Frm_Main::Mnu01Options_Click()
{
    ErrorGuard g("Frm_Main:Mnu01Options_Click");
    g.run([&] {
        if (ApplicationFermeture())
            return;
        // The settings window is reached through two links that may be unset; both are needed, as
        // one tells whether it is visible and the other shows or hides it. The menu entry
        // therefore works as a switch: chosen while the window is visible, it asks for it to be
        // hidden.
        const LiensFrmMain &l = Liens();
        if (!l.AfficherFrmSetup || !l.FrmSetupVisible)
            return;
        l.AfficherFrmSetup(!l.FrmSetupVisible(), this);
    });
}

void Frm_Main::Mnu01Log_Click() { LectureLog(Log_Tech_Folder, ""); }

void Frm_Main::MnuQuitter_Click()
{
    ErrorGuard g("Frm_Main:MnuQuitter_Click");
    g.run([&] {
        // With the link set, the quit request goes through it and may be handled there; without it
        // the event loop is simply told to end.
        if (Liens().Quitter)
            Liens().Quitter();
        else
            QCoreApplication::quit();
    });
}

void Frm_Main::MnuWhatNews_Click(int16_t index)
{
    ErrorGuard g("Frm_Main:MnuWhatNews_Click");
    g.run([&] {
        if (index != 0)
            return;
        // The address is read again here because the check made when the menu opened only set the
        // enabled state and kept no value.
        const std::string adresse = AdresseHistoriqueRevisions();
        if (adresse.empty())
            return;
        ExecuterProgrammeExterne(QApplication::activeWindow(), "Open", adresse, "", "", 1);
    });
}

void Frm_Main::Mnu99APropos_Click()
{
    ErrorGuard g("Frm_Main:Mnu99APropos_Click", ErrorGuard::Mode::Silent);
    g.run([&] { AfficherFrmAbout(this); });
}

std::string AdresseHistoriqueRevisions()
{
    // The trimmed text is returned as written, not as QUrl would normalise it, hence tests on both
    // forms. QUrl gives the scheme in lower case, so a capital "HTTPS" passes that test but fails
    // the comparison of the first 8 characters. A scheme with no host after it is refused, as is a
    // text with a blank or a quote inside, since the result is handed on to an external program
    // call.
    const std::string texte = TrimBlanks(LectureIni(NomFichierSettings("", ".Ini"), SectionLiens,
                                                    CleHistoriqueRevisions, ""));
    const QUrl url(q(texte), QUrl::StrictMode);
    // Only a whole https address of a named host; anything else opens nothing.
    if (texte.empty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        texte.find_first_of(" \t\r\n\"'") != std::string::npos || texte.compare(0, 8, "https://") != 0)
        return {};
    return texte;
}
