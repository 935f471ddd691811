/*
 * Reads and writes single INI values, works out where the program keeps its settings, and restores
 * and saves window positions. The position functions build their file name through
 * NomFichierSettings, which sets up the folder by NomDossierSettings while DossierSettings is
 * still blank, then go through LectureIni and EcritureIni like any other caller. Positions are
 * stored in twips under the window's object name and turned into pixels with the dots per inch of
 * its screen. A restored position passes through PlaceSurUnEcran, so a screen unplugged since the
 * save does not leave the window out of reach.
 */
#include "foundation/SettingsFiles.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/SystemInfo.h"
#include "foundation/WaitWithEvents.h"
#include "platform/ini/Ini.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace {

// Counted in bytes, which for Windows-1252 text is also characters.
constexpr size_t kMaxValue = 254;
// What of a window's title bar must be on a screen for it to stay where it was saved.
constexpr int kHauteurBarreTitre = 24;
// A frame narrower than this must show its whole width instead: see priseMin.
constexpr int kLargeurPriseMin = 100;
// Left, top, right, bottom: an inside of 800 x 600 is taken as a frame of 808 x 632.
constexpr QMargins kCadreUsuel(4, kHauteurBarreTitre + 4, 4, 4);

bool writeOnce(const std::string &fichier, const std::string &section, const std::string &cle,
               const std::string &valeur, std::string *raison)
{
    return platform::ini::WriteValue(platform::paths::ToNativePath(fichier), section, cle, valeur, raison);
}

// NomDossierSettings appends "Settings\" directly to the result, so either branch has to end with
// a backslash.
std::string programFolder()
{
    if (!TrimBlanks(DossierApplication).empty())
        return CheckRep(DossierApplication);
    return DossierDuProgramme();
}

// May still be null when the system has no screen at all; twipsPerPixel then counts 96 dots per
// inch.
QScreen *screenOf(QWidget *w)
{
    QScreen *s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// A twip is 1/1440 inch: 15 to a pixel at 96 dots per inch, 10 at 144. The vertical resolution
// serves for both axes.
double twipsPerPixel(QScreen *s)
{
    const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

// A blank qualifier adds nothing to the key; "B" gives "_B", as in "FrmX_Left_B".
std::string qualifier(const std::string &q) { return TrimBlanks(q).empty() ? std::string() : "_" + q; }

// The name is the key of the saved position: two windows with the same object name and qualifier
// share one position.
std::string formName(QWidget *w) { return platform::text::fromQString(w->objectName()); }

// A section held twice in a file is read from its first only, as the site's
// other programs read it: a second one added by hand is never seen, which
// the day log says once a file and section.
void sectionDeuxFois(const std::string &natif, const std::string &fichier, const std::string &section)
{
    static std::mutex verrou;
    static std::set<std::string> dites;
    {
        // Held for the set only and released before TraceLog, since this mutex cannot be taken
        // twice by one thread if tracing led back to a read. The section is lowered in case, so
        // [Abc] and [ABC] of one file give one warning.
        const std::lock_guard<std::mutex> l(verrou);
        if (!dites.insert(natif + '\n' + platform::text::fromQString(platform::text::toQString(section).toLower()))
                 .second)
            return;
    }
    TraceLog(-1, -1, -1, "Warning: LectureIni: the section [" + section + "] is in " +
                             platform::paths::NativeShellWord(fichier) + " more than once: only the first is read");
}

} // namespace

std::string LectureIni(const std::string &fichier, const std::string &section, const std::string &cle,
                       const std::string &defaut)
{
    ErrorGuard g("Lib_Systeme:LectureIni");
    return g.run([&] {
        if (!NomFichierCorrect(fichier))
            return defaut;
        const std::string natif = platform::paths::ToNativePath(fichier);
        bool deuxFois = false;
        std::string v = platform::ini::ReadValue(natif, section, cle, &deuxFois).value_or(defaut);
        if (deuxFois)
            sectionDeuxFois(natif, fichier, section);
        // Applied after the default was chosen, so a long default is cut too. A value of 300
        // characters comes back as its first 254, while the file keeps them all.
        if (v.size() > kMaxValue)
            v.resize(kMaxValue);
        return v;
    }, defaut);
}

bool EcritureIni(const std::string &fichier, const std::string &section, const std::string &cle,
                 const std::string &valeur, std::string *raison)
{
    ErrorGuard g("Lib_Systeme:EcritureIni");
    const auto refuse = [raison](const char *pourquoi) {
        if (raison)
            *raison = pourquoi;
        return false;
    };
    return g.run([&] {
        // Refused before the disk is touched: no folder is created for a write that names no
        // section or key.
        if (TrimBlanks(section).empty() || TrimBlanks(cle).empty())
            return refuse("No section or key");
        if (!NomFichierCorrect(fichier))
            return refuse("File name refused");
        if (writeOnce(fichier, section, cle, valeur, raison))
            return true;
        // A native path may use "/" where the program's own paths use "\".
        const size_t sep = fichier.find_last_of("\\/");
        // The cut keeps the separator, so the path passed on is plainly a folder. A bare file name
        // has no folder to create and goes straight to the second try.
        if (sep != std::string::npos)
            VerificationEtCreationRepertoire(fichier.substr(0, sep + 1), true);
        if (writeOnce(fichier, section, cle, valeur, raison))
            return true;
        // Reached only after two failed tries. The attribute is not set again afterwards, and the
        // third try's result is final.
        File_RemoveFlag(fichier, fattr::ReadOnly);
        return writeOnce(fichier, section, cle, valeur, raison);
    }, false);
}

void AfficherEtapeInit(const std::string &texte)
{
    if (!PbBAffichageInit)
        return;
    state::FrmMsg.SetLabelMsgInit(texte);
    foundation::ProcessPendingEvents();
    // The label is read back after the pending events ran, so the log shows what the splash holds
    // by then.
    TraceLog(-1, -1, -1, "----- " + state::FrmMsg.LabelMsgInit + " -----");
}

void NomDossierSettings()
{
    ErrorGuard g("Lib_Public:NomDossierSettings");
    g.run([&] {
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings");
        // Step 2 (the Windows version record) has nothing to fill here.
        g.at(3);
        // Must be set before the first call of NomFichierSettings below: that function calls this
        // one while DossierSettings is blank, and the two would call each other without end.
        DossierSettings = programFolder() + "Settings\\VN3_Tools_Tandrel\\";
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: A");
        g.at(5);
        VerificationEtCreationRepertoire(DossierSettings, true);
        const std::string nouveau = DossierSettings + "VN3_Tools_Tandrel.Ini";
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: B");
        g.at(7);
        // An existing settings file ends the work here, so an older one in the Windows folder
        // never overwrites it.
        if (File_Exist(NomFichierSettings("", ".Ini"), "Lib_Public:NomDossierSettings", false))
            return;
        const std::string ancien = CheckRep(GetWinDir()) + "VN3_Tools_Tandrel.Ini";
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: C");
        g.at(9);
        if (!File_Exist(ancien, "Lib_Public:NomDossierSettings", false))
            return;
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: D");
        g.at(10);
        File_Copy(ancien, nouveau, 0, nullptr);
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: E");
        g.at(11);
        // The copy is judged by the new file being there, not by what File_Copy answers. Without
        // it the old file stays, and the next call tries again.
        if (!File_Exist(NomFichierSettings("", ".Ini"), "Lib_Public:NomDossierSettings", false))
            return;
        AfficherEtapeInit("Tandrel: Init: General: DossierSettings: F");
        g.at(12);
        File_Delete(ancien, "Lib_Public:NomDossierSettings", 0, nullptr);
    });
}

// ("_Positions", ".Ini") gives the settings folder followed by "VN3_Tools_Tandrel_Positions.Ini".
// The first call may create the folder and move the old file.
std::string NomFichierSettings(const std::string &suffixe, const std::string &extension)
{
    ErrorGuard g("Lib_Public:NomFichierSettings");
    return g.run([&] {
        if (TrimBlanks(DossierSettings).empty())
            NomDossierSettings();
        return DossierSettings + "VN3_Tools_Tandrel" + suffixe + extension;
    }, std::string());
}

QPoint PlaceSurUnEcran(const QRect &cadre, const QList<QRect> &ecrans)
{
    if (ecrans.isEmpty())
        return cadre.topLeft();
    // Its title bar, close box included, is what a person takes the window by.
    const QRect barre(cadre.topLeft(), QSize(cadre.width(), kHauteurBarreTitre));
    const int priseMin = std::min(kLargeurPriseMin, cadre.width());
    for (const QRect &e : ecrans) {
        // The bar must show its full height and enough width on one single screen; parts on two
        // screens are not added up. On a screen 1920 wide, a frame 800 wide at x = 1850 shows 70
        // pixels, under the 100 needed, and is moved.
        const QRect vue = barre.intersected(e);
        if (vue.height() == barre.height() && vue.width() >= priseMin)
            return cadre.topLeft();
    }
    // Squared distance from the frame's top left corner to the screen, 0 on an axis where the
    // corner lies within it. The squares need long long: 50,000 pixels give 2.5 billion, beyond an
    // int.
    const auto ecart = [&](const QRect &e) {
        const long long dx = std::max({e.left() - cadre.left(), 0, cadre.left() - e.right()});
        const long long dy = std::max({e.top() - cadre.top(), 0, cadre.top() - e.bottom()});
        return dx * dx + dy * dy;
    };
    // The list is not empty here, as min_element needs; at equal distance the first screen wins.
    // QRect::right() is the last pixel inside, hence the + 1 below: 1919 + 1 - 800 moves the frame
    // above to x = 1120.
    const QRect e = *std::min_element(ecrans.begin(), ecrans.end(),
                                      [&](const QRect &a, const QRect &b) { return ecart(a) < ecart(b); });
    // Wholly on that screen; a frame larger than the screen shows its top left.
    return {std::max(e.left(), std::min(cadre.left(), e.right() + 1 - cadre.width())),
            std::max(e.top(), std::min(cadre.top(), e.bottom() + 1 - cadre.height()))};
}

void PositionFeuille(QWidget *feuille, const std::string &qualificatif)
{
    ErrorGuard g("Lib_Public:PositionFeuille");
    g.run([&] {
        if (!feuille)
            return;
        const std::string q = qualifier(qualificatif);
        const std::string file = NomFichierSettings("_Positions", ".Ini");
        const std::string name = formName(feuille);
        // A window never saved reads "0" twice and starts from the corner (0, 0), which
        // PlaceSurUnEcran then shifts if a panel or the screen layout leaves no room there.
        const double left = ValNombre(LectureIni(file, "FrmPos", name + "_Left" + q, "0"));
        const double top = ValNombre(LectureIni(file, "FrmPos", name + "_Top" + q, "0"));
        const double tpp = twipsPerPixel(screenOf(feuille));
        // The size settles before the move: a window resized by its layout
        // when it is shown would be placed by its inside, not by its frame,
        // and come back lower by its title bar at every start.
        if (QLayout *l = feuille->layout())
            l->activate();
        // With 15 twips to a pixel, a saved 1500 becomes 100.
        const QPoint coin(static_cast<int>(std::lround(left / tpp)), static_cast<int>(std::lround(top / tpp)));
        QList<QRect> ecrans;
        for (const QScreen *s : QGuiApplication::screens())
            ecrans.append(s->availableGeometry());
        // Before it is shown the window manager has not said how large its
        // frame is: a usual one is allowed for.
        QSize cadre = feuille->frameGeometry().size();
        // Equal sizes mean that no frame is known yet.
        if (cadre == feuille->size())
            cadre = feuille->size().grownBy(kCadreUsuel);
        feuille->move(PlaceSurUnEcran(QRect(coin, cadre), ecrans));
    });
}

void PositionFeuilleSauvegarde(QWidget *feuille, const std::string &qualificatif)
{
    ErrorGuard g("Lib_Public:PositionFeuilleSauvegarde");
    g.run([&] {
        // In these states the position is not the one to come back to; the last one saved stays in
        // the file.
        if (!feuille || feuille->isMinimized() || feuille->isMaximized() || feuille->isFullScreen())
            return;
        const std::string q = qualifier(qualificatif);
        const std::string file = NomFichierSettings("_Positions", ".Ini");
        const std::string name = formName(feuille);
        const double tpp = twipsPerPixel(screenOf(feuille));
        // For a top-level window pos() is the frame's corner, the same point that move() sets in
        // PositionFeuille, so saving and restoring does not make it drift.
        const QPoint pos = feuille->pos();
        EcritureIni(file, "FrmPos", name + "_Left" + q, std::to_string(std::llround(pos.x() * tpp)));
        EcritureIni(file, "FrmPos", name + "_Top" + q, std::to_string(std::llround(pos.y() * tpp)));
    });
}
