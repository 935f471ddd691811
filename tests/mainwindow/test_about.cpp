// The about box: what it shows, how it closes, and its system-information
// button, which starts no program from the registry stand-in.
#include "../foundation/FileTreeFixture.h"

#include "mainwindow/FrmAbout.h"

#include "foundation/Clock.h"
#include "foundation/SystemInfo.h"
#include "platform/system/System.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// Held as Windows-1252 bytes, where E8 is the accented letter, so it goes through toQString before
// it is compared with a prompt. The escape ends by itself because the "m" after it is no
// hexadecimal digit.
const char *const Indisponible = "Les informations syst\xE8me ne sont pas disponibles actuellement.";

class AboutTest : public FileTreeFixture {
protected:
    void SetUp() override
    {
        FileTreeFixture::SetUp();
        DossierSettings = "C:\\Prog\\Settings\\VN3_Tools_Tandrel\\";
        state::Frm_Main.Caption = "Vorlane: Tools Tandrel - test";
    }
    void TearDown() override
    {
        // AfficherFrmAbout hands back a box that is already open, so one left by a test would turn
        // up in the next.
        DechargerFrmAbout();
        state::Frm_Main.Caption.clear();
        FileTreeFixture::TearDown();
    }
    void registre(const std::string &contenu)
    {
        writeFile(onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel_Registre.Ini"), contenu);
    }
    // sendEvent delivers the key at once to this widget, whichever window has the focus, so the
    // result can be checked on the next line.
    static void touche(QWidget &w, int key)
    {
        QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &ev);
    }
};

TEST_F(AboutTest, ShowsTitleVersionAndTheNoticeOfTheCurrentYear)
{
    // A fixed date, so the year that ends the notice is known to be 2031.
    foundation::ManualClock horloge(QDateTime(QDate(2031, 3, 4), QTime(10, 0)));
    foundation::ScopedClock installee(horloge);
    FrmAbout *f = AfficherFrmAbout(nullptr);
    EXPECT_EQ(f->windowTitle(), platform::text::toQString("\xC0 propos de Vorlane Tools Tandrel"));
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(f->lblTitle->text(), "Vorlane Tools Tandrel");
    EXPECT_TRUE(QRegularExpression("^Version \\d{4}\\.\\d{4}\\.\\d{4}$").match(f->lblVersion->text()).hasMatch())
        << f->lblVersion->text().toStdString();
    EXPECT_EQ(f->lblVersion->text().toStdString(), "Version " + VersionApplication());
    EXPECT_TRUE(f->lblNotice->text().endsWith(" 2031")) << f->lblNotice->text().toStdString();
    EXPECT_EQ(f->cmdOK->text(), "OK");
    EXPECT_EQ(f->cmdSysInfo->text(), platform::text::toQString("&Infos syst\xE8me..."));
    EXPECT_TRUE(f->cmdOK->isDefault());
    EXPECT_EQ(f->size(), QSize(382, 237));
    EXPECT_EQ(AfficherFrmAbout(nullptr), f); // one box at a time
}

TEST_F(AboutTest, EnterEscapeAndOkCloseTheBox)
{
    // The 0 is no key: it stands for a click on the OK button.
    for (int cle : {int(Qt::Key_Escape), int(Qt::Key_Return), 0}) {
        // A QPointer turns null if closing deletes the box, so the check below accepts a box that
        // is hidden and one that is gone.
        QPointer<FrmAbout> f = AfficherFrmAbout(nullptr);
        ASSERT_TRUE(f->isVisible());
        if (cle)
            touche(*f, cle);
        else
            f->cmdOK->click();
        EXPECT_FALSE(f && f->isVisible()) << cle;
        DechargerFrmAbout();
    }
}

TEST_F(AboutTest, LoadedWhileClosingItOnlyTraces)
{
    foundation::ManualClock horloge(QDateTime(QDate(2031, 3, 4), QTime(10, 0)));
    foundation::ScopedClock installee(horloge);
    writeFile(onC("Logs/garde"), "");
    Log_Tech_Folder = "C:\\Logs\\";
    // Raised for the constructor alone, which runs the load, and lowered before the checks.
    PbBFermetureApplication = true;
    FrmAbout f;
    PbBFermetureApplication = false;
    EXPECT_TRUE(f.lblVersion->text().isEmpty());
    EXPECT_TRUE(f.lblNotice->text().isEmpty());
    // While closing, lines go straight to the day file.
    EXPECT_NE(readFile(onC("Logs/20310304.Log")).find("Form_Load: FrmAbout:Form_Load |PbBFermetureApplication = True"),
              std::string::npos);
}

TEST_F(AboutTest, SystemInformationIsNeverStartedFromTheRegistry)
{
    writeFile(onC("Outils/MSINFO32.EXE"), "x");
    const struct {
        const char *nom;
        const char *registre; // nullptr: no file
        // Warning lines expected: 1 when the registry leads to a program. C:\Outils counts because
        // MSINFO32.EXE was written there; C:\Vide has no such file and gives 0.
        int avertissements;
    } cas[] = {
        {"no registry", nullptr, 0},
        {"neither value", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Autre]\r\nPATH=C:\\x.exe\r\n", 0},
        {"second value, no file there",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\nMSINFO=C:\\Vide\r\n", 0},
        {"second value, file there",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location]\r\nMSINFO=C:\\Outils\r\n", 1},
        {"first value", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\nPATH=/bin/true\r\n", 1},
    };
    int demarrages = 0;
    // Takes the place of the real starter and reports success, so a start would be counted in
    // demarrages and launch nothing.
    platform::system::ScopedProgramStarter starter([&](const std::string &, const std::vector<std::string> &) {
        ++demarrages;
        return true;
    });
    for (const auto &c : cas) {
        if (c.registre)
            registre(c.registre);
        state::Frm_MainBis.ListeLogTemp.Clear();
        platform::ui::ScriptedBoxes boites;
        FrmAbout *f = AfficherFrmAbout(nullptr);
        f->cmdSysInfo->click();
        ASSERT_EQ(boites.asked().size(), 1) << c.nom;
        EXPECT_EQ(boites.asked()[0].prompt, platform::text::toQString(Indisponible)) << c.nom;
        EXPECT_EQ(boites.asked()[0].buttons, platform::ui::mb::OKOnly) << c.nom;
        EXPECT_EQ(boites.asked()[0].title, "Vorlane: Tools Tandrel - test") << c.nom;
        EXPECT_EQ(tracesContaining("Warning: FrmAbout:StartSysInfo:"), c.avertissements) << c.nom;
    }
    EXPECT_EQ(demarrages, 0);
}

TEST_F(AboutTest, GetKeyValueReadsTextsAndNumbersOfTheStandIn)
{
    registre("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Essai]\r\n"
             "Texte=C:\\Program Files\\Outil\r\nVide=\r\nNombre=dword:0000a01f\r\nOctets=hex:01,02\r\n"
             "Large=hex(2):43,00\r\nHexagone=hexagone\r\n");
    const struct {
        uint32_t racine;
        const char *cle, *valeur;
        // True means the value exists, even when its type cannot be turned into text.
        bool lu;
        // A dword becomes &h and eight capital digits: 0000a01f gives &h0000A01F. The hex types
        // leave the caller's text as it was, while a missing key or value empties it. "hexagone"
        // only begins like such a type and is read as plain text.
        const char *attendu;
    } cas[] = {
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Texte", true, "C:\\Program Files\\Outil"},
        {hkey::LocalMachine, "software\\essai", "texte", true, "C:\\Program Files\\Outil"},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Vide", true, ""},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Nombre", true, "&h0000A01F"},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Octets", true, "avant"},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Large", true, "avant"},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Hexagone", true, "hexagone"},
        {hkey::LocalMachine, "SOFTWARE\\Essai", "Absente", false, ""},
        {hkey::LocalMachine, "SOFTWARE\\Autre", "Texte", false, ""},
        {hkey::CurrentUser, "SOFTWARE\\Essai", "Texte", false, ""},
        {hkey::LocalMachine, "", "Texte", false, ""},
    };
    for (const auto &c : cas) {
        // A text no case stores, so "left alone" can be told from "emptied".
        std::string v = "avant";
        EXPECT_EQ(GetKeyValue(c.racine, c.cle, c.valeur, v), c.lu) << c.cle << " " << c.valeur;
        EXPECT_EQ(v, c.attendu) << c.cle << " " << c.valeur;
    }
}

} // namespace
