// The base choice dialog: its station list, its buttons and keys, its
// placement, and the site reading that shows it.
#include "../sitedata/SiteFixture.h"

#include "foundation/WaitWithEvents.h"
#include "mainwindow/FrmSelectBase.h"

#include "platform/text/Cp1252.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// Tests the base choice dialog in two ways: built directly and filled by hand, for its stations,
// texts and sizes, or shown by InitGeneralSite while a script plays the person. The script has to
// be set before InitGeneralSite is called, since it acts while the dialog is up. The outcome is
// then read from the site file, from PbTSite and from fins, which is 1 when the program was told
// to end and 0 when it goes on.
class SelectBaseTest : public SiteFixture {
protected:
    void SetUp() override
    {
        SiteFixture::SetUp();
        InstallerChoixBase(nullptr);
    }
    // Scripts capture local variables of their test by reference, so none may stay installed once
    // the test has returned.
    void TearDown() override
    {
        DefinirScriptFrmSelectBase(nullptr);
        SiteFixture::TearDown();
    }
    static std::vector<std::string> stations(const FrmSelectBase &f)
    {
        std::vector<std::string> v;
        for (int i = 0; i < f.ComboStation->count(); ++i)
            v.push_back(platform::text::fromQString(f.ComboStation->itemText(i)));
        return v;
    }
    // Picks an entry as a person does (the click handler runs).
    static void choisir(FrmSelectBase &f, int entree)
    {
        // Qt emits activated only for a person's action, not for setCurrentIndex, so it is emitted
        // by hand. This also runs the handler when the entry was already the current one.
        f.ComboBase->setCurrentIndex(entree);
        emit f.ComboBase->activated(entree);
    }
    // sendEvent delivers the key at once and needs no keyboard focus, so its effect can be checked
    // as soon as this returns.
    static void touche(QWidget &w, int key)
    {
        QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &ev);
    }
};

TEST_F(SelectBaseTest, StationsAlwaysComeFromTheFirstBaseSection)
{
    siteDeBases(2, 1);
    // Entry 1 is the second base, yet its stations are read from section Base_01 of its own
    // folder's file; "Faux" in the list would mean Base_02 was used. The third station has no Lib
    // and falls back to "Station 3".
    ini(systeme("Cfg2"), {{"Base_01", "NbStation", "3"},
                          {"Base_01_Station_01", "Lib", "Nord"},
                          {"Base_01_Station_02", "Lib", "Sud"},
                          {"Base_02", "NbStation", "2"},
                          {"Base_02_Station_01", "Lib", "Faux"}});
    FrmSelectBase f;
    f.AjouterBase("Base A", 0);
    f.AjouterBase("Base B", 1);
    f.SelectionnerBase(1);
    EXPECT_EQ(stations(f), (std::vector<std::string>{"Nord", "Sud", "Station 3"}));
    EXPECT_EQ(f.ComboStation->currentIndex(), 0);
    EXPECT_EQ(DossiersConfigBases[1], "C:\\Cfg2\\");

    // The same base again rebuilds the list and selects its first entry.
    f.ComboStation->setCurrentIndex(2);
    // With the stray entry the list holds four, and the third is selected; three entries and index
    // 0 afterwards show a full rebuild.
    f.ComboStation->addItem("en trop");
    choisir(f, 1);
    EXPECT_EQ(stations(f).size(), 3u);
    EXPECT_EQ(f.ComboStation->currentIndex(), 0);

    // A count that is not a number lists no station.
    ini(systeme("Cfg1"), {{"Base_01", "NbStation", "trois"}});
    // Unlike a missing system file, which gives one default station, an unreadable count gives an
    // empty list.
    choisir(f, 0);
    EXPECT_EQ(f.ComboStation->count(), 0);
}

TEST_F(SelectBaseTest, MissingSystemFileGivesOneDefaultStation)
{
    // The folder is named in the site file but no system file is written there.
    ini(config(), {{"Base_01", "Dossier_Config_Global", "C:\\Vide\\"}});
    FrmSelectBase f;
    f.AjouterBase("Base 01", 0);
    f.SelectionnerBase(0);
    EXPECT_EQ(stations(f), (std::vector<std::string>{"Station 1"}));
}

TEST_F(SelectBaseTest, TextsAndButtons)
{
    FrmSelectBase f;
    EXPECT_EQ(f.windowTitle(), "Choix de la base");
    EXPECT_EQ(f.Label[3]->text(), "Vorlane");
    EXPECT_EQ(f.Label[2]->text(), QString::fromUtf8("Sélectionnez la base et la station"));
    EXPECT_EQ(f.Label[0]->text(), "Base:");
    EXPECT_EQ(f.Label[1]->text(), "Station");
    EXPECT_EQ(f.CommandFermer[0]->text(), "Valider");
    EXPECT_EQ(f.CommandFermer[1]->text(), "Quitter");
    // QDialog sends the Enter key to its default button.
    EXPECT_TRUE(f.CommandFermer[0]->isDefault());
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(SelectBaseTest, PlacesScaleWithTheDisplayFactor)
{
    const GeometrieSelectBase un = GeometrieFrmSelectBase(1.0f);
    EXPECT_EQ(un.fenetre.width, 7560);
    EXPECT_EQ(un.fenetre.height, 5895);
    EXPECT_EQ(un.commandFermer[0].width, 1095);
    // The window divides plainly: 7560 / 1.25 = 6048 and 5895 / 1.25 = 4716. The buttons do not:
    // 1095 / 1.25 would be 876, while 924 is expected.
    const GeometrieSelectBase g = GeometrieFrmSelectBase(1.25f);
    EXPECT_EQ(g.fenetre.width, 6048);
    EXPECT_EQ(g.fenetre.height, 4716);
    EXPECT_EQ(g.commandFermer[0].width, 924);
    EXPECT_EQ(g.commandFermer[1].width, 924);
    EXPECT_EQ(g.commandFermer[0].left, 5040);
    EXPECT_EQ(g.comboStation.top, 2784);
    // A factor of zero gives the same width as 1.0 instead of a division by zero.
    EXPECT_EQ(GeometrieFrmSelectBase(0.0f).fenetre.width, 7560);
    FrmSelectBase f(nullptr, 1.25f);
    // Geometry is kept in units of 15 to the pixel, and the integer division drops the remainder:
    // 6048 / 15 gives 403.
    EXPECT_EQ(f.width(), 6048 / 15);
}

TEST_F(SelectBaseTest, ValiderWithTheThirdBase)
{
    siteDeBases(3, 1);
    // Set inside the script, so a dialog that never appeared fails the test instead of silently
    // skipping the checks made there.
    bool vu = false;
    DefinirScriptFrmSelectBase([&](FrmSelectBase &f) {
        vu = f.isVisible() && f.isModal();
        EXPECT_EQ(f.ComboBase->currentIndex(), 0);
        choisir(f, 2);
        f.CommandFermer[0]->click();
    });
    InitGeneralSite();
    EXPECT_TRUE(vu);
    EXPECT_EQ(fins, 0);
    // The file counts bases from 1, so entry 2 is stored as "3". The chosen base is then the one
    // found in Bases[0].
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "3");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data3\\");
}

TEST_F(SelectBaseTest, QuitEscapeAndCloseEndTheProgram)
{
    const std::vector<std::pair<const char *, std::function<void(FrmSelectBase &)>>> facons = {
        {"Quitter", [](FrmSelectBase &f) { f.CommandFermer[1]->click(); }},
        {"Escape", [](FrmSelectBase &f) { touche(f, Qt::Key_Escape); }},
        {"close box", [](FrmSelectBase &f) { f.close(); }},
    };
    for (const auto &[nom, facon] : facons) {
        SCOPED_TRACE(nom);
        // InitGeneralSite runs once for each way of leaving, so the site read by the previous pass
        // and its count of ends must be cleared first.
        ResetSitePourTests();
        fins = 0;
        siteDeBases(2, 2);
        // Taken after the site is written and compared whole, so a pick that is not validated may
        // change nothing in the file.
        const std::string avant = readFile(config());
        DefinirScriptFrmSelectBase([&](FrmSelectBase &f) {
            choisir(f, 1);
            facon(f);
            EXPECT_FALSE(f.isVisible());
        });
        InitGeneralSite();
        EXPECT_EQ(fins, 1);
        EXPECT_EQ(readFile(config()), avant);
    }
}

// A stop asked while the choice is up (SIGTERM on a start nobody watches)
// ends the program as "Quitter" does, the site file untouched.
TEST_F(SelectBaseTest, AStopWhileTheChoiceIsUpEndsTheProgram)
{
    siteDeBases(2, 2);
    const std::string avant = readFile(config());
    bool fermeeParLeTest = false;
    DefinirScriptFrmSelectBase([&](FrmSelectBase &f) {
        choisir(f, 1);
        // Fires inside the event loop below, once the dialog is already waiting.
        QTimer::singleShot(50, [] { foundation::NoteStop(foundation::StopOrigin::Signal); });
        // Turns a choice left open into a failure instead of a hang.
        QTimer::singleShot(5000, &f, [&] {
            fermeeParLeTest = true;
            f.close();
        });
        // The script must not return while the dialog is still open, so it turns its own loop
        // until finished arrives. The 6000 ms timer comes after the 5000 ms close and ends the
        // loop even if finished is never emitted.
        QEventLoop boucle;
        QObject::connect(&f, &QDialog::finished, &boucle, &QEventLoop::quit);
        QTimer::singleShot(6000, &boucle, &QEventLoop::quit);
        boucle.exec();
    });
    InitGeneralSite();
    EXPECT_FALSE(fermeeParLeTest);
    EXPECT_EQ(fins, 1);
    EXPECT_EQ(readFile(config()), avant);
    // The noted stop outlives this test and would otherwise still be in force for the next ones.
    foundation::ResetStop();
}

TEST_F(SelectBaseTest, EnterValidates)
{
    siteDeBases(2, 2);
    DefinirScriptFrmSelectBase([](FrmSelectBase &f) { touche(f, Qt::Key_Return); });
    InitGeneralSite();
    EXPECT_EQ(fins, 0);
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "2");
}

TEST_F(SelectBaseTest, AnEntryAfterASkippedBaseChoosesItsOwnBase)
{
    siteDeBases(3, 0);
    // An empty folder takes the second base out of the list, so entry 1 is Base C and must be
    // saved as base 3, not 2.
    ini(config(), {{"Base_02", "Dossier_Config_Global", ""}});
    DefinirScriptFrmSelectBase([](FrmSelectBase &f) {
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_EQ(f.ComboBase->count(), 2);
        EXPECT_EQ(f.ComboBase->itemText(1), "Base C");
        choisir(f, 1);
        f.CommandFermer[0]->click();
    });
    InitGeneralSite();
    EXPECT_EQ(lire(config(), "Site", "NoBase"), "3");
    EXPECT_EQ(lire(config(), "Site", "Dossier_Config_Global"), "C:\\Cfg3\\");
    EXPECT_EQ(PbTSite.Bases[0].Dossier_Data, "C:\\Data3\\");
}

TEST_F(SelectBaseTest, LoadedWhileClosingDoesNothing)
{
    // The flag matters while the dialog is being built: the first one skips its set-up and lacks
    // the 504 by 393 minimum size, the second, built after the flag is lowered, has it.
    PbBFermetureApplication = true;
    FrmSelectBase f;
    PbBFermetureApplication = false;
    EXPECT_NE(f.minimumSize(), QSize(7560 / 15, 5895 / 15));
    FrmSelectBase charge;
    EXPECT_EQ(charge.minimumSize(), QSize(7560 / 15, 5895 / 15));
}

} // namespace
