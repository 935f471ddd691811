// The program's own settings file: the application-active marker with its
// question, and the version record with its notice.
#include "../sitedata/SiteFixture.h"

#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/Lib_Email.h"
#include "foundation/MailSeam.h"
#include "foundation/SystemInfo.h"
#include "mainwindow/MarqueurApplication.h"
#include "platform/ui/TaskDialog.h"

#include <gmock/gmock.h>

namespace {

// Drives the application-active marker and the version record through one ini file, then checks
// the file, the dialog shown and the mails caught. The fixture puts its own computer name and mail
// handler in place of the real ones, and a manual clock decides the date and how long the dialog
// waits. The table tests run their cases on one fixture instance, so each loop first rewrites or
// removes whatever the previous case left.
class MarkerTest : public SiteFixture {
protected:
    // Both lambdas capture the fixture and read its members when called, so a case can change
    // poste between two calls without installing anything again.
    void SetUp() override
    {
        SiteFixture::SetUp();
        NomDuPosteMarqueur = [this] { return poste; };
        PbSEmailsTechniques = "tech@exemple.org";
        SetEnvoiDuMailHandler([this](EnvoiDuMailArgs &m) { mails.push_back(m); });
        ChoixTaskDialog = 0;
    }
    // The lambdas from SetUp point into this fixture, so they are replaced here; left in place,
    // they would reach a destroyed object in the next test.
    void TearDown() override
    {
        NomDuPosteMarqueur = [] { return ComputerName(); };
        PbSEmailsTechniques.clear();
        InstallMailProcedures();
        // The form is loaded only by the tests that show the dialog, hence the check before
        // unloading it.
        if (engine::Frm_MainBisCharge())
            engine::DechargerFrm_MainBis();
        SiteFixture::TearDown();
    }
    std::string fichier() const { return onC("Prog/Settings/VN3_Tools_Tandrel/VN3_Tools_Tandrel.Ini"); }

    // Must stay declared before scoped_, which takes a reference to it: members are built in this
    // order and destroyed in reverse.
    foundation::ManualClock clock_;
    foundation::ScopedClock scoped_{clock_};
    std::string poste = "POSTE-A";
    std::vector<EnvoiDuMailArgs> mails;
};

// The start-up's three steps on the marker as the load runs them.
TEST_F(MarkerTest, MarkerStateTable)
{
    // Differs from the two button numbers used below (101 and 102), so the script can tell "let
    // the timer run" from a click.
    constexpr int SansReponse = 0;
    struct Cas {
        const char *nom;
        const char *actif;    // nullptr: no file
        const char *computer;
        int reponse;          // the button the person clicks (SansReponse: none)
        bool dialogue;
        bool abandon;
    };
    // The question depends on two things: the mark is "1" and the name is another computer's.
    // "poste-a" counts as POSTE-A, so case is ignored, and a "0" left by POSTE-B asks nothing.
    const std::vector<Cas> cas = {
        {"absent", nullptr, nullptr, SansReponse, false, false},
        {"inactive", "0", "POSTE-B", SansReponse, false, false},
        {"this computer", "1", "POSTE-A", SansReponse, false, false},
        {"this computer in another case", "1", "poste-a", SansReponse, false, false},
        {"other computer, nobody answers", "1", "POSTE-B", SansReponse, true, false},
        {"other computer, force", "1", "POSTE-B", 101, true, false},
        {"other computer, quit", "1", "POSTE-B", 102, true, true},
    };
    for (const Cas &c : cas) {
        // The previous case ended by writing its own mark and version, and the "absent" case needs
        // a file that does not exist.
        QFile::remove(QString::fromStdString(fichier()));
        if (c.actif)
            ini(fichier(), {{"ApplicationActive", "Actif", c.actif}, {"ApplicationActive", "Computer", c.computer}});
        int64_t ecoule = -1;
        // Lives for one iteration, so asked() counts the boxes of this case alone.
        platform::ui::ScriptedBoxes boites([&](const platform::ui::BoxRequest &r) {
            if (c.reponse != SansReponse || !r.taskDialog)
                return c.reponse;
            // Nobody answers: the dialog's timer runs until it answers itself.
            const int64_t debut = clock_.tickMs();
            // Nothing else moves the manual clock while the box is up. The 60000 ms bound ends the
            // loop if the dialog never closes itself; ecoule would then fail the upper limit
            // below.
            while (r.taskDialog->IsOpen() && clock_.tickMs() - debut < 60000) {
                clock_.advance(200);
                r.taskDialog->TimerEvent();
            }
            ecoule = clock_.tickMs() - debut;
            // This value is not the one expected in ChoixTaskDialog: the check below wants 8, the
            // default button, as the timer's own answer.
            return 101;
        });
        const bool abandon = VerifierApplicationActive(nullptr);
        EXPECT_EQ(abandon, c.abandon) << c.nom;
        // An assertion rather than an expectation, because the checks that follow read the dialog
        // this box showed.
        ASSERT_EQ(boites.asked().size(), c.dialogue ? 1u : 0u) << c.nom;
        if (c.dialogue) {
            const platform::ui::TaskDialog &d = engine::Frm_MainBis().TaskDialog;
            EXPECT_EQ(d.MainInstruction, QString::fromUtf8("Application déjà lancée sur le poste: POSTE-B"));
            EXPECT_EQ(d.Buttons.size(), 2);
            EXPECT_EQ(d.DefaultButton, 8);
        }
        if (c.dialogue && c.reponse == SansReponse) {
            // The clock steps by 200 ms, so 50 steps give 10000, which must still be open, and the
            // 51st gives 10200, the one value that meets both limits.
            EXPECT_GT(ecoule, 10000) << c.nom;
            EXPECT_LE(ecoule, 10200) << c.nom;
            EXPECT_EQ(ChoixTaskDialog, 8) << c.nom;
        }
        // Quitting must leave the mark as found, and the two writing steps are skipped as they
        // belong to a start that goes on.
        if (abandon) {
            // The marker is the other computer's.
            EXPECT_EQ(lire(fichier(), "ApplicationActive", "Actif"), "1");
            EXPECT_EQ(lire(fichier(), "ApplicationActive", "Computer"), "POSTE-B");
            continue;
        }
        // Whatever the file held before, these two steps leave this computer's name on the mark,
        // and the version under both the common key and the computer's own.
        EnregistrerVersion();
        MarquerApplicationActive();
        EXPECT_EQ(lire(fichier(), "ApplicationActive", "Actif"), "1") << c.nom;
        EXPECT_EQ(lire(fichier(), "ApplicationActive", "Computer"), "POSTE-A") << c.nom;
        EXPECT_EQ(lire(fichier(), "Version", "Current"), VersionApplication()) << c.nom;
        EXPECT_EQ(lire(fichier(), "Version", "Current_POSTE-A"), VersionApplication()) << c.nom;
    }
}

// The mark goes down only when its name matches poste, ignoring case. The name itself is not
// rewritten: "poste-a" stays in lower case after the mark drops to "0".
TEST_F(MarkerTest, UnloadLowersOnlyThisComputersMark)
{
    struct Cas {
        const char *computer;
        const char *actifApres;
    };
    for (const Cas &c : std::vector<Cas>{{"POSTE-A", "0"}, {"poste-a", "0"}, {"POSTE-B", "1"}}) {
        ini(fichier(), {{"ApplicationActive", "Actif", "1"}, {"ApplicationActive", "Computer", c.computer}});
        MarquerApplicationInactive();
        EXPECT_EQ(lire(fichier(), "ApplicationActive", "Actif"), c.actifApres) << c.computer;
        EXPECT_EQ(lire(fichier(), "ApplicationActive", "Computer"), c.computer);
    }
}

// The record is written only when neither the common key nor this computer's key holds the running
// version. A notice needs that write, a technical recipient and a date from 1 June 2021 on.
TEST_F(MarkerTest, VersionRecordAndNotice)
{
    const std::string v = VersionApplication();
    const std::string absent = "<absent>";
    struct Cas {
        const char *nom;
        // currentPoste is stored under POSTE-A's key even when the case runs as POSTE-B, which is
        // how the second computer comes to have no key of its own.
        std::string current, currentPoste; // "" not written
        std::string poste;
        QDate date;
        std::string techniques;
        bool ecrit;
        std::string message; // "" no mail
    };
    const std::string debut = "Vorlane Tools Tandrel: Version mise en place (VN3_Tools_Tandrel) Version: " + v;
    // The accented letters are single Windows-1252 bytes. The literal is cut after each \xE9
    // because the c or d that follows is a hexadecimal digit and would be read as part of the
    // escape.
    const std::vector<Cas> cas = {
        {"first start", "", "", "POSTE-A", QDate(2026, 12, 14), "tech@exemple.org", true, debut},
        {"new version", "2020.0101.0000", "2020.0101.0000", "POSTE-A", QDate(2026, 12, 14), "tech@exemple.org", true,
         debut + " |Version pr\xE9" "c\xE9" "dente: 2020.0101.0000"},
        {"no technical recipient", "", "", "POSTE-A", QDate(2026, 12, 14), "", true, ""},
        {"clock before June 2021", "", "", "POSTE-A", QDate(2021, 5, 31), "tech@exemple.org", true, ""},
        {"June 2021", "", "", "POSTE-A", QDate(2021, 6, 1), "tech@exemple.org", true, debut},
        {"second computer, same new version", v, v, "POSTE-B", QDate(2026, 12, 14), "tech@exemple.org", false, ""},
        {"this computer already has it", "2020.0101.0000", v, "POSTE-A", QDate(2026, 12, 14), "tech@exemple.org",
         false, ""},
    };
    for (const Cas &c : cas) {
        QFile::remove(QString::fromStdString(fichier()));
        mails.clear();
        // An unrelated key makes the file exist, so "first start" means a file without a version,
        // not a missing file.
        ini(fichier(), {{"Lecteurs", "X", "1"}});
        if (!c.current.empty())
            ini(fichier(), {{"Version", "Current", c.current}});
        if (!c.currentPoste.empty())
            ini(fichier(), {{"Version", "Current_POSTE-A", c.currentPoste}});
        poste = c.poste;
        clock_.setNow(QDateTime(c.date, QTime(9, 0)));
        PbSEmailsTechniques = c.techniques;
        EnregistrerVersion();
        const std::string clePoste = "Current_" + c.poste;
        if (c.ecrit) {
            EXPECT_EQ(lire(fichier(), "Version", "Current"), v) << c.nom;
            EXPECT_EQ(lire(fichier(), "Version", clePoste), v) << c.nom;
        } else {
            // Nothing was written, so the common key keeps its earlier value, and a computer that
            // relied on that key gets none of its own.
            EXPECT_EQ(lire(fichier(), "Version", "Current"), c.current.empty() ? absent : c.current) << c.nom;
            if (c.poste != "POSTE-A")
                EXPECT_EQ(lire(fichier(), "Version", clePoste), absent) << c.nom;
        }
        if (c.message.empty()) {
            EXPECT_TRUE(mails.empty()) << c.nom;
            continue;
        }
        ASSERT_EQ(mails.size(), 1u) << c.nom;
        EXPECT_EQ(mails[0].Message, c.message) << c.nom;
        EXPECT_EQ(mails[0].EmailsTo, "tech@exemple.org");
        EXPECT_TRUE(mails[0].VersionMAJ);
        EXPECT_FALSE(mails[0].ModeTest || mails[0].EnvoiMailTechniqueVN || mails[0].JoindreLog ||
                     mails[0].MailDeControle);
    }
}

} // namespace
