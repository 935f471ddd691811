/*
 * Runs the modal choice of a base and leaves the answer in PbIChoixBase. InstallerChoixBase
 * registers a function that builds the dialog on the stack, fills it, selects an entry and blocks
 * in AfficherModal until it closes. Selecting a base reads that base's settings file and rebuilds
 * the station list, which is for display: nothing here reads the station chosen. "Valider" stores
 * the slot of the selected base, the other ways out store -1. Places are computed in twips and
 * become pixels only when applied.
 */
#include "mainwindow/FrmSelectBase.h"

#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WaitWithEvents.h"
#include "foundation/WindowServices.h"
#include "platform/text/Cp1252.h"
#include "sitedata/Lib_Site.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

std::function<void(FrmSelectBase &)> g_script;

constexpr int kTwipsParPixel = 15;
const QColor kCouleurTextes(0xFF, 0xEF, 0xB2);  // &H00B2EFFF&
const QColor kCouleurBoutons(0x80, 0x90, 0xB1); // &H00B19080&
// The design's background picture is not part of this program: a plain
// dark ground keeps the light texts readable.
const QColor kCouleurFond(0x2E, 0x3A, 0x52);

// Each field is divided and truncated on its own. The design values are multiples of 15 and divide
// exactly, but a scaled one can lose up to 14 twips: a width of 6048 gives 403 pixels.
QRect enPixels(const PlaceTwips &p)
{
    return QRect(p.left / kTwipsParPixel, p.top / kTwipsParPixel, p.width / kTwipsParPixel,
                 p.height / kTwipsParPixel);
}

// Rounds to the nearest twip; f must not be 0, which GeometrieFrmSelectBase rules out before it
// calls this.
int echelle(int v, float f) { return static_cast<int>(std::lround(v / f)); }

} // namespace

GeometrieSelectBase GeometrieFrmSelectBase(float f)
{
    GeometrieSelectBase g;
    g.fenetre = {0, 0, 7560, 5895};
    g.label = {PlaceTwips{960, 2160, 3000, 300}, PlaceTwips{960, 3060, 3000, 300}, PlaceTwips{960, 1200, 6000, 450},
               PlaceTwips{960, 360, 6000, 600}};
    g.comboBase = {2220, 2580, 4335, 315};
    g.comboStation = {2220, 3480, 4335, 315};
    g.commandFermer = {PlaceTwips{6300, 5340, 1095, 375}, PlaceTwips{5040, 5340, 1155, 375}};
    if (f == 1.0f || f == 0.0f)
        return g;
    g.fenetre.width = echelle(7560, f);
    g.fenetre.height = echelle(5895, f);
    // The loop scales places only; the widths of the lists and buttons follow below, while label
    // sizes and all control heights keep their design values. At 1.25 "Quitter" starts at 5040 /
    // 1.25 = 4032 and is 924 wide, so it ends at 4956, left of "Valider" at 5040.
    for (PlaceTwips *p : {&g.label[0], &g.label[1], &g.label[2], &g.label[3], &g.comboBase, &g.comboStation,
                          &g.commandFermer[0], &g.commandFermer[1]}) {
        p->left = echelle(p->left, f);
        p->top = echelle(p->top, f);
    }
    g.comboBase.width = g.comboStation.width = echelle(4335, f);
    // Both buttons take the wider design width.
    g.commandFermer[0].width = g.commandFermer[1].width = echelle(1155, f);
    return g;
}

FrmSelectBase::FrmSelectBase(QWidget *owner, float facteurEchelle)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("FrmSelectBase");
    setWindowTitle("Choix de la base");
    setModal(true);
    const char *textes[4] = {"Base:", "Station", "S\xE9lectionnez la base et la station", "Vorlane"};
    for (int i = 0; i < 4; ++i) {
        Label[static_cast<size_t>(i)] = new QLabel(platform::text::toQString(textes[i]), this);
        Label[static_cast<size_t>(i)]->setObjectName(QString("Label_%1").arg(i));
    }
    ComboBase = new QComboBox(this);
    ComboBase->setObjectName("ComboBase");
    ComboStation = new QComboBox(this);
    ComboStation->setObjectName("ComboStation");
    CommandFermer[0] = new QPushButton("Valider", this);
    CommandFermer[1] = new QPushButton("Quitter", this);
    CommandFermer[0]->setDefault(true);
    // Without this, "Quitter" would become the default button while it has the focus, and Enter
    // would then leave the dialog instead of validating.
    CommandFermer[1]->setAutoDefault(false);
    for (int i = 0; i < 2; ++i)
        connect(CommandFermer[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { CommandFermer_Click(i); });
    // The signal activated comes from a choice by the user, not from setCurrentIndex; that is why
    // SelectionnerBase calls ComboBase_Click itself.
    connect(ComboBase, &QComboBox::activated, this, [this] { ComboBase_Click(); });
    Form_Load(facteurEchelle);
}

void FrmSelectBase::Form_Load(float facteurEchelle)
{
    ErrorGuard g("FrmSelectBase:Form_Load");
    if (ApplicationFermeture()) {
        TraceLog(-1, -1, -1, "Form_Load: FrmSelectBase:Form_Load |PbBFermetureApplication = True");
        return;
    }
    g.step(2, [&] {
        LookFenetre(this);
        QPalette p = palette();
        p.setColor(QPalette::Window, kCouleurFond);
        setPalette(p);
        setAutoFillBackground(true);
        const struct {
            const char *police;
            double taille;
        } polices[4] = {{"MS Sans Serif", 9.75}, {"MS Sans Serif", 9.75}, {"Arial", 15.75}, {"Arial", 24}};
        for (size_t i = 0; i < 4; ++i) {
            QFont f(polices[i].police);
            f.setPointSizeF(polices[i].taille);
            f.setBold(true);
            Label[i]->setFont(f);
            Label[i]->setAttribute(Qt::WA_TranslucentBackground);
            QPalette lp = Label[i]->palette();
            lp.setColor(QPalette::WindowText, kCouleurTextes);
            Label[i]->setPalette(lp);
        }
        for (QPushButton *b : CommandFermer) {
            QPalette bp = b->palette();
            bp.setColor(QPalette::Button, kCouleurBoutons);
            b->setPalette(bp);
        }
    });
    g.step(3, [&] {
        const GeometrieSelectBase geo = GeometrieFrmSelectBase(facteurEchelle);
        setFixedSize(geo.fenetre.width / kTwipsParPixel, geo.fenetre.height / kTwipsParPixel);
        for (size_t i = 0; i < 4; ++i)
            Label[i]->setGeometry(enPixels(geo.label[i]));
        ComboBase->setGeometry(enPixels(geo.comboBase));
        ComboStation->setGeometry(enPixels(geo.comboStation));
        for (size_t i = 0; i < 2; ++i)
            CommandFermer[i]->setGeometry(enPixels(geo.commandFermer[i]));
        // Centring uses the dialog's own rectangle, so it has to come after setFixedSize.
        if (QScreen *s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    });
}

void FrmSelectBase::AjouterBase(const std::string &libelle, int16_t base)
{
    ComboBase->addItem(platform::text::toQString(libelle), static_cast<int>(base));
}

// The slot is matched against the entry's data, not its row. With slots 0, 2 and 5 listed, 2
// selects row 1 and 7 falls back to row 0. On an empty list the index is -1 and ComboBase_Click
// just empties the stations.
void FrmSelectBase::SelectionnerBase(int16_t base)
{
    int entree = ComboBase->findData(static_cast<int>(base));
    if (entree < 0)
        entree = ComboBase->count() > 0 ? 0 : -1;
    ComboBase->setCurrentIndex(entree);
    ComboBase_Click();
}

int16_t FrmSelectBase::BaseSelectionnee() const
{
    const QVariant v = ComboBase->currentData();
    return v.isValid() ? static_cast<int16_t>(v.toInt()) : int16_t{-1};
}

void FrmSelectBase::ComboBase_Click()
{
    ErrorGuard g("FrmSelectBase:ComboBase_Click");
    int16_t b = BaseSelectionnee();
    // The clamp applies to the local copy used to find the settings file; the entry keeps its own
    // slot.
    g.step(1, [&] {
        if (b > NbBasesMax - 1)
            b = NbBasesMax - 1;
    });
    g.step(2, [&] { ComboStation->clear(); });
    if (b < 0)
        return;
    std::string fichier;
    g.step(3, [&] { fichier = DetermineFichierSysteme(b); });
    int16_t nombre = 0;
    g.step(4, [&] { nombre = ValEntier16(LectureIni(fichier, "Base_01", "NbStation", "1")); });
    // The counter is an int, so the loop ends even when the 16-bit count is 32767. A count of 0 or
    // less leaves the list empty.
    for (int n = 1; n <= nombre; ++n)
        g.step(5, [&] {
            const std::string lib = LectureIni(fichier, "Base_01_Station_" + N2S(n, 2, 0, "0"), "Lib",
                                               "Station " + std::to_string(n));
            ComboStation->addItem(platform::text::toQString(lib));
        });
    g.step(6, [&] {
        if (ComboStation->count() > 0)
            ComboStation->setCurrentIndex(0);
    });
}

void FrmSelectBase::CommandFermer_Click(int index)
{
    ErrorGuard g("FrmSelectBase:CommandFermer_Click");
    g.run([&] {
        // PbIChoixBase is written before the dialog closes, so it is already set when exec
        // returns. "Valider" with no entry selected also gives -1.
        if (index == 0) {
            PbIChoixBase = BaseSelectionnee();
            accept();
        } else {
            PbIChoixBase = -1;
            QDialog::reject();
        }
    });
}

void FrmSelectBase::reject()
{
    // Escape, Alt+F4 and the close box answer as "Quitter"; never refused.
    ErrorGuard g("FrmSelectBase:Form_QueryUnload");
    g.step(1, [] { PbIChoixBase = -1; });
    QDialog::reject();
}

void FrmSelectBase::AfficherModal()
{
    // The script is queued before exec and runs once the modal loop turns; calling it directly
    // would act on a dialog not yet shown.
    if (g_script)
        QTimer::singleShot(0, this, [this] {
            g_script(*this);
            if (isVisible())
                close();
        });
    // A stop (SIGTERM on a start nobody watches) answers "Quitter".
    QTimer arret;
    // Polls every 200 ms while exec runs; the timer is local and ends with this call. The
    // isVisible test keeps a late tick from replacing a validated choice with -1.
    connect(&arret, &QTimer::timeout, this, [this] {
        if (foundation::StopNoted() && isVisible())
            reject();
    });
    arret.start(200);
    exec();
}

void DefinirScriptFrmSelectBase(std::function<void(FrmSelectBase &)> script) { g_script = std::move(script); }

void InstallerChoixBase(QWidget *fenetrePrincipale)
{
    // The window pointer is captured as it is, so the main window must outlive the use of this
    // function. The scale factor is read at each call. SelectionnerBase comes after the entries
    // are added, since it searches them, and avantAffichage runs just before the blocking display.
    site_seams::DefinirDialogueChoixBase(
        [fenetrePrincipale](const std::vector<site_seams::EntreeBase> &entrees, int16_t selection,
                            const std::function<void()> &avantAffichage) {
            FrmSelectBase f(fenetrePrincipale, FacteurEchelleEcran);
            f.ComboBase->clear();
            for (const auto &e : entrees)
                f.AjouterBase(e.libelle, e.base);
            f.SelectionnerBase(selection);
            avantAffichage();
            f.AfficherModal();
        });
}
