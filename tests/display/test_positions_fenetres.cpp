// The main window's position under a window manager, as a site's operator
// sees it from one start to the next: it comes back where it was, and one
// saved where no screen shows its title bar comes back on the screen.
#include "tests/display/ProgrammeSousGestionnaire.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

class PositionsFenetres : public ProgrammeSousGestionnaire {
protected:
    std::string fichierPositions() const
    {
        return onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Positions.Ini");
    }
    // The saved corner of the main window's frame, in pixels.
    QPoint enregistree() const
    {
        const auto px = [&](const char *cle) {
            return static_cast<int>(std::lround(std::atof(lire(fichierPositions(), "FrmPos", cle).c_str()) / tpp_));
        };
        return {px("Frm_Main_Left"), px("Frm_Main_Top")};
    }
    // A start of the program, its window on the screen, and its stop:
    // answers the frame the person saw.
    QRect demarrerEtArreter()
    {
        Remettre();
        Frm_Main f;
        EXPECT_TRUE(demarrer(f));
        f.show();
        EXPECT_TRUE(AttendreCadre(f));
        const QRect cadre = f.frameGeometry();
        f.Decharger(mode_dechargement::AppTaskManager);
        return cadre;
    }

    const double tpp_ = 1440.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY();

private:
};

bool Proche(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; }

TEST_F(PositionsFenetres, TheMainWindowComesBackWhereItWasAndOnTheScreen)
{
    const QRect ecran = QGuiApplication::primaryScreen()->availableGeometry();
    const struct Cas {
        const char *nom;
        QPoint enregistree; // pixels
        bool surLEcran;     // where it was saved shows the title bar
    } cas[] = {
        {"on the screen", {100, 100}, true},
        {"at the top left corner", {0, 0}, true},
        {"its title bar above the screen", {100, -40}, false},
        {"below the screen", {100, ecran.bottom() + 200}, false},
        {"right of the screen", {ecran.right() + 300, 100}, false},
        {"far left", {-1700, 100}, false},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        QFile::remove(QString::fromStdString(fichierPositions()));
        ini(fichierPositions(), {{"FrmPos", "Frm_Main_Left", std::to_string(std::lround(c.enregistree.x() * tpp_))},
                                 {"FrmPos", "Frm_Main_Top", std::to_string(std::lround(c.enregistree.y() * tpp_))}});
        QRect premier;
        for (int demarrage = 1; demarrage <= 3; ++demarrage) {
            SCOPED_TRACE("start " + std::to_string(demarrage));
            const QRect cadre = demarrerEtArreter();
            if (demarrage == 1)
                premier = cadre;
            EXPECT_TRUE(ecran.contains(cadre.topLeft()))
                << "frame at " << cadre.x() << "," << cadre.y() << ", screen " << ecran.width() << "x" << ecran.height();
            if (c.surLEcran)
                EXPECT_TRUE(Proche(cadre.topLeft(), c.enregistree)) << cadre.x() << "," << cadre.y();
            else
                EXPECT_TRUE(ecran.contains(cadre)) << cadre.x() << "," << cadre.y();
            EXPECT_TRUE(Proche(cadre.topLeft(), premier.topLeft())) << cadre.x() << "," << cadre.y();
            EXPECT_TRUE(Proche(enregistree(), cadre.topLeft()))
                << "saved " << enregistree().x() << "," << enregistree().y();
        }
    }
}

} // namespace
