#pragma once
// The program in this process on the virtual display under a window manager
// (openbox), as on a desktop; the tests are skipped without Xvfb or openbox.
#include "tests/display/EcranVirtuel.h"
#include "tests/mainwindow/ShutdownFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <memory>

// Runs the events until the window manager has framed the window and the
// frame has not moved for a while (`maxMs` at most); answers whether it did.
inline bool AttendreCadre(QWidget &w, qint64 maxMs = 10000)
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

class ProgrammeSousGestionnaire : public ShutdownTest {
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

    std::unique_ptr<GestionnaireFenetres> wm_;
};
