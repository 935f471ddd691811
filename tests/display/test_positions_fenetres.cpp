// The main window's position under a window manager, as a site's operator
// sees it from one start to the next: it comes back where it was, and one
// saved where no screen shows its title bar comes back on the screen.
#include "tests/display/EcranVirtuel.h"
#include "tests/mainwindow/ShutdownFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

// Runs the events until the window manager has framed the window and the
// frame has not moved for a while (`maxMs` at most); answers whether it did.
bool AttendreCadre(QWidget &w, qint64 maxMs = 10000)
{
    QEventLoop boucle;
    QElapsedTimer montre;
    montre.start();
    QRect vu;
    int pareils = 0;
    bool encadre = false;
    QTimer regard;
    QObject::connect(&regard, &QTimer::timeout, [&] {
        const QRect cadre = w.frameGeometry();
        pareils = cadre == vu ? pareils + 1 : 0;
        vu = cadre;
        encadre = cadre != w.geometry();
        if ((encadre && pareils >= 5) || montre.elapsed() > maxMs)
            boucle.quit();
    });
    regard.start(50);
    boucle.exec();
    return encadre;
}

class PositionsFenetres : public ShutdownTest {
protected:
    void SetUp() override
    {
        if (!XvfbInstalle())
            GTEST_SKIP() << "Xvfb missing (scripts/install-deps.sh)";
        ASSERT_FALSE(EcranVirtuel().empty()) << "Xvfb is installed but did not start";
        if (QStandardPaths::findExecutable("openbox").isEmpty())
            GTEST_SKIP() << "openbox missing (scripts/install-deps.sh)";
        ShutdownTest::SetUp();
        wm_ = std::make_unique<GestionnaireFenetres>();
        ASSERT_TRUE(wm_->Demarre());
        // A window mapped before openbox took the display is never framed
        // in Qt's eyes: a new one until one is.
        bool pret = false;
        for (int essai = 0; essai < 10 && !pret; ++essai) {
            QWidget sonde;
            sonde.resize(200, 100);
            sonde.show();
            pret = AttendreCadre(sonde, 1000);
        }
        ASSERT_TRUE(pret) << "openbox frames no window";
    }
    void TearDown() override
    {
        wm_.reset();
        if (XvfbInstalle())
            ShutdownTest::TearDown();
    }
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
    std::unique_ptr<GestionnaireFenetres> wm_;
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
