/*
 * Builds the about box and answers its system information button from registry values.
 * AfficherFrmAbout reuses the box that g_box holds or builds one; the constructor places the
 * controls from measures in twips, then has Form_Load fill in the version and the year. The button
 * leads to StartSysInfo, which looks for a program path through GetKeyValue, logs what it finds
 * and shows a message whether or not there was one.
 */
#include "mainwindow/FrmAbout.h"

#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SystemInfo.h"
#include "foundation/WindowServices.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

namespace {

// At 96 dots per inch, an inch of 1440 twips is 96 pixels, so 15 twips each.
constexpr int kTwipsParPixel = 15;

// Becomes null by itself when the box is deleted, which closing it does (WA_DeleteOnClose), so a
// closed box is not used again.
QPointer<FrmAbout> g_box;

// Each measure is divided on its own, in whole pixels: 4260, 2640, 1380, 345 for cmdOK gives 284,
// 176, 92, 23.
QRect enPixels(int left, int top, int width, int height)
{
    return QRect(left / kTwipsParPixel, top / kTwipsParPixel, width / kTwipsParPixel, height / kTwipsParPixel);
}

QFont arial(double taille, bool gras = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(taille);
    f.setBold(gras);
    return f;
}

// `top` is in twips but `epaisseur` in pixels. The parent needs its final width before the call,
// as the line leaves 6 pixels free on each side: 382 gives a line of 370.
QFrame *ligne(QWidget *parent, const QColor &couleur, int top, int epaisseur)
{
    auto *l = new QFrame(parent);
    l->setGeometry(6, top / kTwipsParPixel, parent->width() - 12, epaisseur);
    // Without this the frame would not paint the Window colour set below.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, couleur);
    l->setPalette(p);
    return l;
}

} // namespace

FrmAbout::FrmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("FrmAbout");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(platform::text::toQString("\xC0 propos de Vorlane Tools Tandrel"));
    setFixedSize(5730 / kTwipsParPixel, 3555 / kTwipsParPixel);

    picIcon = new QLabel(this);
    picIcon->setObjectName("picIcon");
    const QIcon icone = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                             : QApplication::windowIcon();
    picIcon->setPixmap(icone.pixmap(32, 32));
    picIcon->setGeometry(enPixels(180, 180, 480, 480));

    lblTitle = new QLabel(QStringLiteral("Vorlane Tools Tandrel"), this);
    lblTitle->setObjectName("lblTitle");
    lblTitle->setFont(arial(15.75, true));
    QPalette noir = lblTitle->palette();
    noir.setColor(QPalette::WindowText, Qt::black);
    lblTitle->setPalette(noir);
    lblTitle->setGeometry(enPixels(1140, 120, 4470, 480));

    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setFont(arial(9.75));
    lblVersion->setGeometry(enPixels(1140, 600, 4470, 300));

    lblNotice = new QLabel(this);
    lblNotice->setObjectName("lblNotice");
    lblNotice->setFont(arial(9.75));
    lblNotice->setWordWrap(true);
    lblNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNotice->setGeometry(enPixels(1140, 960, 4470, 720));

    // The tops fall on pixel rows 115 and 116, so the white line touches the grey one and the pair
    // looks engraved.
    ligne(this, QColor(0x80, 0x80, 0x80), 1725, 1);
    ligne(this, Qt::white, 1740, 2);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setGeometry(enPixels(4260, 2640, 1380, 345));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(platform::text::toQString("&Infos syst\xE8me..."), this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    cmdSysInfo->setGeometry(enPixels(4260, 3120, 1365, 345));
    // Otherwise this button would take over Enter from OK whenever it has the focus.
    cmdSysInfo->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

    // Comes last because it writes into labels that must exist by then.
    Form_Load();
}

void FrmAbout::Form_Load()
{
    ErrorGuard g("FrmAbout:Form_Load");
    // While the program closes, the box keeps its version and notice labels empty.
    if (ApplicationFermeture()) {
        TraceLog(-1, -1, -1, "Form_Load: FrmAbout:Form_Load |PbBFermetureApplication = True");
        return;
    }
    g.step(2, [&] { LookFenetre(this); });
    g.step(3, [&] { lblVersion->setText(platform::text::toQString("Version " + VersionApplication())); });
    g.step(4, [&] {
        const int annee = foundation::Clock::current().now().date().year();
        lblNotice->setText(platform::text::toQString(
                               "Ce logiciel est prot\xE9g\xE9 par le droit d'auteur. Copyright \xA9 Vorlane ") +
                           QString::number(annee));
    });
}

// Escape reaches reject(), which closes the box as OK does.
void FrmAbout::cmdOK_Click() { close(); }

void FrmAbout::cmdSysInfo_Click() { StartSysInfo(); }

FrmAbout *AfficherFrmAbout(QWidget *owner)
{
    if (!g_box)
        g_box = new FrmAbout(owner);
    // Taking away the box's own centre turns the owner's centre into a top left corner: 382 by 237
    // pixels moves it 190 left and 118 up.
    if (owner)
        g_box->move(owner->geometry().center() - g_box->rect().center());
    g_box->show();
    g_box->raise();
    g_box->activateWindow();
    return g_box;
}

// Deletes the box at once, without waiting for the event loop as a close would; g_box is null
// afterwards, so a second call does nothing.
void DechargerFrmAbout()
{
    if (g_box)
        delete g_box.data();
}

void StartSysInfo()
{
    ErrorGuard g("FrmAbout:StartSysInfo", ErrorGuard::Mode::Silent);
    g.run([&] {
        g.at(1);
        std::string programme;
        // The shared folder is tried when this value is missing, and gives a path only if the file
        // is there; otherwise `programme` stays empty and nothing is logged.
        if (!GetKeyValue(hkey::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", programme)) {
            g.at(2);
            std::string dossier;
            if (GetKeyValue(hkey::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", dossier) &&
                File_Exist(dossier + "\\MSINFO32.EXE", "FrmAbout:StartSysInfo", false))
                programme = dossier + "\\MSINFO32.EXE";
        }
        g.at(3);
        // A path from a settings file is not a program this box may start.
        if (!programme.empty())
            TraceLog(-1, -1, -1, "Warning: FrmAbout:StartSysInfo: programme non lanc\xE9: " + programme);
        platform::ui::MsgBox(
            platform::text::toQString("Les informations syst\xE8me ne sont pas disponibles actuellement."),
            platform::ui::mb::OKOnly, platform::text::toQString(state::Frm_Main.Caption));
    });
}

// Answers whether the value exists, not whether it could be converted. A missing value empties
// `keyVal`, but a malformed dword or a hex value answers true and leaves it untouched, so the
// caller should give it a known content first.
bool GetKeyValue(uint32_t keyRoot, const std::string &keyName, const std::string &subKeyRef, std::string &keyVal)
{
    const std::optional<std::string> v = LireValeurRegistre(keyRoot, keyName, subKeyRef);
    if (!v) {
        keyVal.clear();
        return false;
    }
    const QString texte = platform::text::toQString(*v).trimmed();
    if (texte.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const uint32_t n = texte.mid(6).toUInt(&ok, 16);
        // The length of 14 is the 6 characters of "dword:" and 8 more: "dword:0000001f" gives
        // "&h0000001F", while "dword:1f" is left unconverted.
        if (ok && texte.size() == 14)
            keyVal = "&h" + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper().toStdString();
        return true;
    }
    // Matches "hex:" as well as a typed form such as "hex(2):", in either case.
    static const QRegularExpression autreType(QStringLiteral("^hex(\\([0-9a-f]+\\))?:"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (autreType.match(texte).hasMatch())
        return true; // another kind of value: left as it was
    // The trimmed text served to recognise the kind; the caller gets the value with its outer
    // spaces.
    keyVal = *v;
    return true;
}
