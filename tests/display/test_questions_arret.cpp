// The questions of a stop on a real display, answered as a person answers
// them: a question asked by a stop that a person asked for (the menu, the
// close box) waits for that person; a stop with nobody in front of the
// screen, or a new stop request while the question is up, answers its
// default.
#include "tests/display/EcranVirtuel.h"
#include "tests/mainwindow/ShutdownFixture.h"
#include "tests/options/RemettreOptions.h"
#include "tests/options/Saisie.h"

#include "options/FrmSetup.h"
#include "options/FrmSetup_Commandes.h"
#include "options/FrmSetup_Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <csignal>

namespace {

namespace mb = platform::ui::mb;

const QString QuestionQuitter = "Voulez-vous quitter le programme ?";
const QString QuestionEnregistrer = "Voulez-vous enregistrer les options ?";
// Longer than any wait of the box on its own (it looks at its limits every 200 ms).
constexpr qint64 kPersonneReflechitMs = 1200;

// The message box showing this text, if one is on the screen.
QMessageBox *BoiteAffichee(const QString &texte)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == texte)
            return b;
    return nullptr;
}

// A click on a button as a person's: a pointer click of the X server at
// the button (xdotool), else the button's own click.
void Cliquer(QAbstractButton *b)
{
    ASSERT_NE(b, nullptr);
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty() || !b->isVisible()) {
        b->click();
        return;
    }
    const QPoint p = b->mapToGlobal(b->rect().center());
    QProcess::execute(xdotool, {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

void Repondre(QMessageBox &boite, QMessageBox::StandardButton bouton) { Cliquer(boite.button(bouton)); }

// A person's answer, given again while the box stays (a click may come
// before it is on the screen), at most every 500 ms.
class Repondeur {
public:
    Repondeur() { montre_.start(); }
    void operator()(QMessageBox &b, QMessageBox::StandardButton bouton)
    {
        if (montre_.elapsed() - dernierClic_ < 500)
            return;
        dernierClic_ = montre_.elapsed();
        Repondre(b, bouton);
    }
    qint64 elapsed() const { return montre_.elapsed(); }

private:
    QElapsedTimer montre_;
    qint64 dernierClic_ = -1000;
};

// Ctrl+Q typed on the window as a person types it (xdotool), else its menu item.
void CtrlQ(Frm_Main &f)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xdotool.isEmpty()) {
        f.MnuQuitter->trigger();
        return;
    }
    f.show();
    for (int i = 0; i < 100 && !(f.windowHandle() && f.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QProcess::execute(xdotool, {"windowfocus", "--sync", QString::number(f.winId()), "key", "ctrl+q"});
}

// Runs the loop until it is left, or for 30 s at most: the boxes still open
// then are closed, a failure rather than a hang. Answers whether the loop was
// left before.
bool Executer(QEventLoop &boucle)
{
    bool garde = false;
    QTimer minuterie;
    minuterie.setSingleShot(true);
    QObject::connect(&minuterie, &QTimer::timeout, [&] {
        garde = true;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w))
                b->reject();
        boucle.quit();
    });
    minuterie.start(30000);
    boucle.exec();
    return !garde;
}

class QuestionsArret : public ShutdownTest {
protected:
    void SetUp() override
    {
        if (!XvfbInstalle())
            GTEST_SKIP() << "Xvfb missing (scripts/install-deps.sh)";
        ASSERT_FALSE(EcranVirtuel().empty()) << "Xvfb is installed but did not start";
        ShutdownTest::SetUp();
    }
    void TearDown() override
    {
        if (!XvfbInstalle())
            return;
        delete FrmSetup_Vue();
        ShutdownTest::TearDown();
        RemettreOptions();
    }
    // The program's options dialog.
    void brancherOptions() override { BrancherLiensFrmSetup(); }

    std::string fichierOptions() const { return platform::paths::ToNativePath(FrmSetup_FichierOptions()); }
    // The program started with the send pause at 40 in its options file.
    void demarrerSite(Frm_Main &f)
    {
        Remettre();
        sorties = 0;
        QFile::remove(QString::fromStdString(fichierDuJour()));
        QFile::remove(QString::fromStdString(onC("Cfg1/VN3_Tools_Tandrel.Ini")));
        ini(onC("Cfg1/VN3_Tools_Tandrel.Ini"), {{"General", "Parametre_10", "40"}});
        ASSERT_TRUE(demarrer(f));
        ASSERT_TRUE(FrmSetupChargee);
        ASSERT_EQ(fichierOptions(), onC("Cfg1/VN3_Tools_Tandrel.Ini"));
    }
    // The person types a 5 after the send pause in the options dialog.
    void changerPause(Frm_Main &f)
    {
        FrmSetup_Afficher(true, &f);
        QLineEdit *pause = FrmSetup_Vue()->findChild<QLineEdit *>("TexteParametre_10");
        ASSERT_NE(pause, nullptr);
        pause->setFocus();
        pause->setCursorPosition(static_cast<int>(pause->text().size()));
        ASSERT_EQ(pause->text(), "40");
        Taper(pause, "5");
        ASSERT_TRUE(PbBOptionsModifiees);
    }
    std::string octetsOptions() const { return readFile(fichierOptions()); }
    // The lines of the day file and of the buffer that hold the text.
    int lignes(const std::string &texte)
    {
        int n = tracesContaining(texte);
        for (const std::string &l : jour())
            n += l.find(texte) != std::string::npos;
        return n;
    }
};

// Fichier / Quitter... (or the close box), "Oui", then the question about
// the options changed in the dialog; or a SIGTERM with no question. A
// SIGTERM while the question is up ends the program without saving, also
// where the save would fail: nothing is left waiting for a person.
TEST_F(QuestionsArret, TheSaveQuestionOfAStopWaitsForThePersonWhoAskedForIt)
{
    enum class Demande { Menu, CtrlQ, CaseFermeture, Sigterm };
    enum class Reponse { Personne, NouvelArret }; // who ends the save question
    const struct Cas {
        const char *nom;
        Demande demande;
        Reponse reponse;
        bool question;
        const char *ligne; // a line of the day file
        bool dossier = false; // a folder in the options file's place
    } cas[] = {
        {"menu, the person answers Non", Demande::Menu, Reponse::Personne, true,
         "Application closed by human action (Menu action)"},
        {"close box, the person answers Non", Demande::CaseFermeture, Reponse::Personne, true,
         "Application closed by human action (Menu action)"},
        {"menu, then SIGTERM while the question is up", Demande::Menu, Reponse::NouvelArret, true,
         "Warning: FrmSetup:Form_Unload: modified options not saved (a signal (SIGTERM or SIGINT)): "},
        {"Ctrl+Q, then SIGTERM while the question is up, the options file a folder", Demande::CtrlQ,
         Reponse::NouvelArret, true,
         "Warning: FrmSetup:Form_Unload: modified options not saved (a signal (SIGTERM or SIGINT)): ",
         true},
        {"SIGTERM", Demande::Sigterm, Reponse::Personne, false,
         "Warning: FrmSetup:Form_Unload: modified options not saved (a signal (SIGTERM or SIGINT))"},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        Frm_Main f;
        demarrerSite(f);
        if (HasFatalFailure())
            return;
        InstallerArretParSignaux([](int) { foundation::NoteStop(foundation::StopOrigin::Signal); });
        // The person changes the send pause in the options dialog and closes it.
        changerPause(f);
        if (HasFatalFailure())
            return;
        FrmSetup_Vue()->CommandFermer->click();
        const QString fichier = QString::fromStdString(fichierOptions());
        if (c.dossier) {
            ASSERT_TRUE(QFile::remove(fichier));
            ASSERT_TRUE(QDir().mkpath(fichier));
        }
        const std::string avant = octetsOptions();

        // The program's event loop, which the unload ends.
        QEventLoop boucle;
        QuitterBoucleEvenements = [&] {
            ++sorties;
            boucle.quit();
        };
        bool quitterClique = false, vue = false, stopEnvoye = false, nonClique = false, autreBoite = false;
        qint64 vueDepuis = -1;
        std::string titre;
        Repondeur cliquer;
        QTimer personne;
        QObject::connect(&personne, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible())
                    autreBoite = autreBoite || (m->text() != QuestionQuitter && m->text() != QuestionEnregistrer);
            if (QMessageBox *b = BoiteAffichee(QuestionQuitter)) {
                quitterClique = true;
                cliquer(*b, QMessageBox::Yes);
            }
            QMessageBox *b = BoiteAffichee(QuestionEnregistrer);
            if (!b)
                return;
            if (!vue) {
                vue = true;
                vueDepuis = cliquer.elapsed();
                titre = b->windowTitle().toStdString();
            }
            if (cliquer.elapsed() - vueDepuis < kPersonneReflechitMs)
                return;
            if (c.reponse == Reponse::NouvelArret && !stopEnvoye) {
                stopEnvoye = true;
                ::raise(SIGTERM);
            } else if (c.reponse == Reponse::Personne) {
                nonClique = true;
                cliquer(*b, QMessageBox::No);
            }
        });
        personne.start(100);
        QTimer::singleShot(0, [&] {
            switch (c.demande) {
            case Demande::Menu: f.MnuQuitter->trigger(); break;
            case Demande::CtrlQ: CtrlQ(f); break;
            case Demande::CaseFermeture: f.close(); break;
            case Demande::Sigterm: ::raise(SIGTERM); break;
            }
        });
        EXPECT_TRUE(Executer(boucle)) << "a box waited for a person";
        personne.stop();

        ASSERT_TRUE(f.Decharge()) << "the unload did not end";
        EXPECT_EQ(sorties, 1);
        EXPECT_FALSE(autreBoite);
        EXPECT_EQ(quitterClique, c.demande != Demande::Sigterm);
        EXPECT_EQ(vue, c.question);
        if (c.question) {
            EXPECT_EQ(titre, state::Frm_Main.Caption);
            // Still there when the person, or the new stop, came to it.
            EXPECT_TRUE(c.reponse == Reponse::Personne ? nonClique : stopEnvoye) << "the question closed by itself";
        }
        EXPECT_EQ(octetsOptions(), avant) << "the options file was written";
        EXPECT_EQ(QFileInfo(fichier).isDir(), c.dossier);
        EXPECT_EQ(lignes("Options not saved"), 0);
        EXPECT_EQ(lignes(c.ligne), 1) << c.ligne << "\n" << testing::PrintToString(jour());
        // The box's title (the main window's caption), its question and the
        // answer that writes nothing.
        EXPECT_EQ(lignes("Warning: Message box closed by the stop: " + state::Frm_Main.Caption +
                         ": Voulez-vous enregistrer les options ?: No"),
                  c.reponse == Reponse::NouvelArret ? 1 : 0);
        RetirerArretParSignaux();
        if (c.dossier)
            QDir(fichier).removeRecursively();
    }
}

// The nightly restart comes while a person's quit asks its save question:
// the person's quit goes on, and nothing starts the program again.
TEST_F(QuestionsArret, TheNightlyRestartDuringAPersonsQuitDoesNotBringTheProgramBack)
{
    Frm_Main f;
    demarrerSite(f);
    if (HasFatalFailure())
        return;
    changerPause(f);
    if (HasFatalFailure())
        return;
    FrmSetup_Vue()->CommandFermer->click();
    // The launcher and the program beside it, as the build puts them.
    const QString programme = QString::fromStdString(onC("Prog"));
    for (const char *nom : {"VN3_Tools_Tandrel", "VN3_Tools_Tandrel_Launcher"}) {
        const QString fichier = programme + "/" + nom;
        QFile::remove(fichier);
        ASSERT_TRUE(QFile::copy("/bin/true", fichier));
        ASSERT_TRUE(QFile::setPermissions(fichier, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                       QFileDevice::ExeGroup));
    }
    ASSERT_TRUE(QFile::setPermissions(programme, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner));
    std::vector<QString> lancements;
    engine::Crochets().LancerProgramme = [&](const QString &p, const QStringList &, const QString &) {
        lancements.push_back(p);
        return true;
    };

    QEventLoop boucle;
    QuitterBoucleEvenements = [&] {
        ++sorties;
        boucle.quit();
    };
    bool relance = false;
    Repondeur cliquer;
    QTimer personne;
    QObject::connect(&personne, &QTimer::timeout, [&] {
        if (QMessageBox *b = BoiteAffichee(QuestionQuitter))
            cliquer(*b, QMessageBox::Yes);
        QMessageBox *b = BoiteAffichee(QuestionEnregistrer);
        if (!b)
            return;
        if (!relance) {
            // Its hour comes: the scheduler's next tick.
            relance = true;
            PbBRelanceNocturne = true;
            HeureRelanceNocturneSec = clock_.now().time().msecsSinceStartOfDay() / 1000;
            engine::Frm_MainBis().Timer01s.Tick(); // its first tick, if none came yet, sets its days
            engine::Frm_MainBis().PsJourRelance.clear();
            engine::Frm_MainBis().Timer01s.Tick();
            return;
        }
        cliquer(*b, QMessageBox::No);
    });
    personne.start(100);
    QTimer::singleShot(0, [&] { f.MnuQuitter->trigger(); });
    EXPECT_TRUE(Executer(boucle)) << "a box waited for a person";
    personne.stop();
    PbBRelanceNocturne = false;

    ASSERT_TRUE(f.Decharge()) << "the unload did not end";
    EXPECT_TRUE(relance);
    EXPECT_TRUE(lancements.empty()) << "the launcher would start the program again";
    EXPECT_FALSE(ModeRelance);
    EXPECT_EQ(lignes("Application closed by human action (Menu action)"), 1) << testing::PrintToString(jour());
    EXPECT_EQ(lignes("Restart needed"), 0) << testing::PrintToString(jour());
}

// A question asked once a stop is noted: it waits for the person of a
// stop asked from the menu or the close box, and answers its default at
// once for every other stop.
TEST_F(QuestionsArret, ABoxAnswersItsDefaultOnlyWhenNobodyAskedForTheStop)
{
    using foundation::StopOrigin;
    for (const StopOrigin origine : {StopOrigin::Menu, StopOrigin::CloseBox, StopOrigin::Signal,
                                     StopOrigin::SessionEnd, StopOrigin::NightlyRestart, StopOrigin::InstanceRule,
                                     StopOrigin::QuitRequest}) {
        const std::string nom = foundation::StopOriginName(origine);
        SCOPED_TRACE(nom);
        const bool personne = origine == StopOrigin::Menu || origine == StopOrigin::CloseBox;
        foundation::ResetStop();
        foundation::NoteStop(origine);
        bool clique = false;
        QTimer repondre;
        QElapsedTimer montre;
        montre.start();
        qint64 dernierClic = -1000;
        QObject::connect(&repondre, &QTimer::timeout, [&] {
            QMessageBox *b = BoiteAffichee("Question");
            if (b && montre.elapsed() >= kPersonneReflechitMs && montre.elapsed() - dernierClic >= 500) {
                clique = true;
                dernierClic = montre.elapsed();
                Repondre(*b, QMessageBox::No);
            }
        });
        repondre.start(100);
        EXPECT_EQ(AfficherMessageBox("Question", mb::YesNo | mb::Question, "Titre", OrigineBoite::Personne),
                  personne ? mb::No : mb::Yes);
        EXPECT_EQ(clique, personne);
        EXPECT_EQ(lignes("Warning: Message box closed by the stop: Titre: Question: Yes"), personne ? 0 : 1);
        QFile::remove(QString::fromStdString(fichierDuJour()));
        state::Frm_MainBis.ListeLogTemp.Clear();
    }
    foundation::ResetStop();
}

// The start modes once taken for "nobody is there": the launcher's nightly
// restart ("/Base=Current") and a scripted start ("/Batch="). A question a
// person asked for still waits for that person however long the program's
// clock runs on, and their "Non" keeps the rows and the program.
TEST_F(QuestionsArret, AQuestionAPersonAskedForWaitsForThemInEveryStartMode)
{
    enum class Question { ViderGLIM066, Quitter };
    const struct Cas {
        const char *nom;
        Question question;
        QString texte;
    } questions[] = {
        {"Options / RAZ GLIM066", Question::ViderGLIM066,
         QString::fromUtf8("Voulez-vous vider les donn\u00e9es \u00e0 traiter du GLIM066 ?")},
        {"Fichier / Quitter...", Question::Quitter, QuestionQuitter},
    };
    const options::CommandesMoteur moteur = options::Moteur();
    for (const char *mode : {"/Base=Current", "/Batch="}) {
        // In the same start mode a box the program raises on its own still
        // answers by itself once its wait has passed.
        {
            SCOPED_TRACE(std::string(mode) + ", the program's own box");
            LigneDeCommande = mode;
            bool avancee = false;
            QTimer temps;
            QObject::connect(&temps, &QTimer::timeout, [&] {
                if (!avancee && BoiteAffichee("Question du programme")) {
                    avancee = true;
                    clock_.advance(30000);
                }
            });
            temps.start(100);
            EXPECT_EQ(AfficherMessageBox("Question du programme", mb::YesNo | mb::Question, "Titre",
                                         OrigineBoite::Programme),
                      mb::Yes);
            EXPECT_TRUE(avancee);
            EXPECT_EQ(lignes("Err: Message box, nobody to answer: Titre: Question du programme: Yes in 10 s"), 1);
        }
        for (const Cas &c : questions) {
            SCOPED_TRACE(std::string(mode) + ", " + c.nom);
            Remettre();
            sorties = 0;
            QFile::remove(QString::fromStdString(fichierDuJour()));
            const std::string ligneDeCommande = mode;
            LireLigneDeCommande = [ligneDeCommande] { return ligneDeCommande; };
            Frm_Main f;
            ASSERT_TRUE(demarrer(f));
            int suppressions = 0;
            options::Moteur().TraitementsEnCours = [] { return false; };
            options::Moteur().SuppressionHistoriqueGLIM066 = [&] {
                ++suppressions;
                return true;
            };
            if (c.question == Question::ViderGLIM066)
                FrmSetup_Afficher(true, &f);

            QEventLoop boucle;
            QuitterBoucleEvenements = [&] {
                ++sorties;
                boucle.quit();
            };
            bool vue = false, nonClique = false;
            qint64 vueDepuis = -1, dernierClic = -1000;
            QElapsedTimer montre;
            montre.start();
            QTimer personne;
            QObject::connect(&personne, &QTimer::timeout, [&] {
                QMessageBox *b = BoiteAffichee(c.texte);
                if (!b) {
                    if (vue)
                        boucle.quit();
                    return;
                }
                if (!vue) {
                    vue = true;
                    vueDepuis = montre.elapsed();
                    clock_.advance(30000);
                }
                // Again while the box stays: a click may come before it is on the screen.
                if (montre.elapsed() - vueDepuis < kPersonneReflechitMs || montre.elapsed() - dernierClic < 500)
                    return;
                dernierClic = montre.elapsed();
                nonClique = true;
                Repondre(*b, QMessageBox::No);
            });
            personne.start(100);
            QTimer::singleShot(0, [&] {
                if (c.question == Question::ViderGLIM066)
                    Cliquer(FrmSetup_Vue()->CommandSupprimerGLIMx66);
                else
                    f.MnuQuitter->trigger();
            });
            Executer(boucle);
            personne.stop();

            EXPECT_TRUE(vue);
            EXPECT_TRUE(nonClique) << "the question closed by itself";
            EXPECT_EQ(lignes("nobody to answer"), 0);
            EXPECT_EQ(suppressions, 0);
            EXPECT_FALSE(f.Decharge());
            EXPECT_EQ(sorties, 0);

            // The end of the case: a stop from the system.
            FrmSetup_Afficher(false, &f);
            foundation::NoteStop(foundation::StopOrigin::Signal);
            Executer(boucle);
            EXPECT_TRUE(f.Decharge()) << "the unload did not end";
            options::Moteur() = moteur;
        }
    }
}

// A save over an options file that a folder replaced, by "Enregistrer" or
// by the "Oui" of the quit: the box is on the screen for the person who
// clicked, one line names the file and why, the program stays with its
// options still modified, and the next quit from the menu asks again.
TEST_F(QuestionsArret, ASaveThatFailsIsSaidOnTheScreenAndTheQuitAsksAgain)
{
    const QString echec = QString::fromUtf8("Les options n'ont pas pu \u00eatre enregistr\u00e9es dans le fichier ");
    const struct Cas {
        const char *nom;
        bool parLeQuitter; // the first save is the quit's "Oui"
        std::vector<QString> vues;
    } cas[] = {
        {"Enregistrer", false, {echec, QuestionQuitter, QuestionEnregistrer}},
        {"the quit's Oui", true, {QuestionQuitter, QuestionEnregistrer, echec, QuestionQuitter, QuestionEnregistrer}},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        Frm_Main f;
        demarrerSite(f);
        if (!HasFatalFailure())
            changerPause(f);
        if (HasFatalFailure())
            return;
        const QString fichier = QString::fromStdString(fichierOptions());
        ASSERT_TRUE(QFile::remove(fichier));
        ASSERT_TRUE(QDir().mkpath(fichier));

        QEventLoop boucle;
        QuitterBoucleEvenements = [&] {
            ++sorties;
            boucle.quit();
        };
        std::vector<QString> vues; // the boxes, in the order the person saw them
        QString texteEchec;
        bool quitterDemande = false, resteApresEchec = false, modifieesApresEchec = false;
        QElapsedTimer montre;
        montre.start();
        qint64 dernierClic = -1000;
        QTimer personne;
        QObject::connect(&personne, &QTimer::timeout, [&] {
            QMessageBox *b = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible())
                    b = m;
            if (!b) {
                // The failure said, the program is still there and the person
                // quits from the menu.
                if (!vues.empty() && vues.back() == echec && !quitterDemande) {
                    quitterDemande = true;
                    resteApresEchec = !f.Decharge() && sorties == 0 && !foundation::StopNoted();
                    modifieesApresEchec = PbBOptionsModifiees;
                    QTimer::singleShot(0, [&] { f.MnuQuitter->trigger(); });
                }
                return;
            }
            const QString texte = b->text().startsWith(echec) ? echec : b->text();
            if (texte == echec)
                texteEchec = b->text();
            if (vues.empty() || vues.back() != texte)
                vues.push_back(texte);
            if (montre.elapsed() - dernierClic < 500)
                return;
            dernierClic = montre.elapsed();
            // "Oui" to the save question only before any failure.
            const bool oui = texte == QuestionQuitter || (texte == QuestionEnregistrer && texteEchec.isEmpty());
            Repondre(*b, texte == echec ? QMessageBox::Ok : oui ? QMessageBox::Yes : QMessageBox::No);
        });
        personne.start(100);
        QTimer::singleShot(0, [&] {
            if (c.parLeQuitter)
                f.MnuQuitter->trigger();
            else
                Cliquer(FrmSetup_Vue()->CommandSave);
        });
        EXPECT_TRUE(Executer(boucle));
        personne.stop();

        EXPECT_EQ(vues, c.vues);
        EXPECT_TRUE(resteApresEchec) << "the program did not stay after the failed save";
        EXPECT_TRUE(modifieesApresEchec);
        // The reason in the box's language; the log keeps the system's.
        EXPECT_EQ(texteEchec, echec + fichier + QString::fromUtf8(" (c'est un dossier)."));
        EXPECT_EQ(lignes("Err: FrmSetup: Options not saved: " + fichierOptions() + ": Is a directory"), 1);
        EXPECT_EQ(lignes("Err:"), 1);
        ASSERT_TRUE(f.Decharge()) << "the unload did not end";
        QDir(fichier).removeRecursively();
    }
}

} // namespace
