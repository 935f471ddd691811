// The options dialog's life: loaded hidden, shown and hidden, the close box,
// the unload's question, the save commands, and the view kept in step with
// the store both ways.
#include "tests/options/FrmSetupFixture.h"
#include "tests/options/Saisie.h"

#include "foundation/SystemInfo.h"
#include "options/PeersEmission.h"
#include "platform/ui/TabControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Looks a child up by its Qt object name, where an indexed control carries its index as a suffix,
// such as TexteParametre_3. A wrong name or type is recorded as a failure, but null is still
// returned, so a caller that dereferences it at once crashes after that message.
template <class W>
W *Controle(FrmSetup &f, const QString &nom)
{
    W *w = f.findChild<W *>(nom);
    EXPECT_NE(w, nullptr) << nom.toStdString();
    return w;
}

using Dialogue = FrmSetupTest;

TEST_F(Dialogue, LoadsHiddenWithTheOptionsFileAndItsCaption)
{
    ini(fichierOptions(), {{"Periph_UDP_Out", "Settings_02", "1|10.1.2.3|4242|1|2|0|0|0|0|0|0|0|0|0|0|Studio B|"},
                           {"General", "Parametre_03", "12"}});
    // The options load while the loading flag is up.
    std::vector<bool> enChargement;
    // Replaces the click handler before the load, because reading the options ticks the peer's box
    // and so calls it. The file activates peer 2 alone, hence the single recorded value further
    // down. It is true, as the flag is still up at that moment.
    options::Reseau().CheckReseauOut_Click = [&](int) { enChargement.push_back(PbBOptionsEnChargement); };

    FrmSetup &f = charger();

    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(FrmSetupChargee);
    EXPECT_FALSE(PbBOptionsEnChargement);
    EXPECT_FALSE(PbBOptionsModifiees);
    EXPECT_THAT(enChargement, ElementsAre(true));
    EXPECT_EQ(f.windowTitle().toStdString(), "Options: Vorlane: Tools Tandrel - " + VersionApplication());
    // Row 2 takes its label from the file. Row 3 has no entry and falls back to a default numbered
    // from one, so index 3 reads "Cible 04".
    EXPECT_EQ(f.TexteUDPLibOut[2]->text(), "Studio B");
    EXPECT_EQ(f.TexteUDPLibOut[3]->text(), "Cible 04");
    EXPECT_TRUE(f.CheckReseauOut[2]->isChecked());
    EXPECT_EQ(Controle<QLineEdit>(f, "TexteParametre_3")->text(), "12");
    EXPECT_EQ(Controle<QComboBox>(f, "ComboStationCible00_2")->currentText(), "02");
    EXPECT_EQ(Controle<QComboBox>(f, "ComboVerificationConnexion")->currentText(), "15 s");
    EXPECT_EQ(Controle<QLineEdit>(f, "TexteComputerNameAdresse_0")->text().toStdString(), ComputerName());
    // "Général" and "Réception" are the pages at start.
    EXPECT_EQ(f.SftTabsOptions->currentIndex(), 0);
    EXPECT_EQ(f.SftTabsReseauUDP->currentIndex(), 1);
    const std::string lignes = journal();
    EXPECT_NE(lignes.find("FrmSetup: Form_Load: Start"), std::string::npos) << lignes;
    EXPECT_NE(lignes.find("FrmSetup: Form_Load: End"), std::string::npos) << lignes;

    // A second load changes nothing.
    FrmSetup_Charger();
    // The same address means that the second call kept the existing dialog instead of building
    // another.
    EXPECT_EQ(FrmSetup_Vue(), &f);
}

TEST_F(Dialogue, LoadShowsItsStepsOnTheSplashDuringStartUp)
{
    std::vector<std::string> etapes;
    // The dialog's own steps (finding the settings folder shows its own).
    state::FrmMsg.onLabelChanged = [&] {
        if (state::FrmMsg.LabelMsgInit.starts_with("Tandrel: Setup:"))
            etapes.push_back(state::FrmMsg.LabelMsgInit);
    };
    PbBAffichageInit = true;
    charger();
    PbBAffichageInit = false;
    // The callback refers to the local vector, while state::FrmMsg outlives this test. Left in
    // place, a later label change would write into a destroyed object.
    state::FrmMsg.onLabelChanged = nullptr;
    EXPECT_THAT(etapes, ElementsAre("Tandrel: Setup: Init: General", "Tandrel: Setup: Init: Settings",
                                    "Tandrel: Setup: Init: Settings VN3", "Tandrel: Setup: End"));
    EXPECT_NE(journal().find("----- Tandrel: Setup: End -----"), std::string::npos);
}

TEST_F(Dialogue, LoadWhileClosingOnlyTracesAndIsNotUnloaded)
{
    Log_Tech_Folder = "C:\\Log\\";
    QDir().mkpath(QString::fromStdString(onC("Log")));
    PbBFermetureApplication = true;
    charger();
    EXPECT_FALSE(FrmSetupChargee);
    EXPECT_EQ(journal().find("FrmSetup: Form_Load: Start"), std::string::npos);
    EXPECT_NE(journal().find("Form_Load: FrmSetup:Form_Load |PbBFermetureApplication = True"), std::string::npos);

    // A raised flag would normally bring up the question at unload. After a load cut short by the
    // closing application, none may appear, and the view must still be gone afterwards.
    PbBOptionsModifiees = true;
    FrmSetup_Decharger();
    EXPECT_THAT(boites->asked(), IsEmpty());
    EXPECT_EQ(FrmSetup_Vue(), nullptr);
}

TEST_F(Dialogue, ShownWithoutBlockingAndHiddenByEveryWay)
{
    // Showing the dialog makes this widget its parent, and a Qt parent deletes its children when
    // it is destroyed. It therefore has to outlive the uses of f below.
    QWidget principale;
    charger();
    FrmSetup &f = *FrmSetup_Vue();
    const std::vector<std::pair<const char *, std::function<void()>>> fermetures = {
        {"Fermer", [&] { f.CommandFermer->click(); }},
        {"menu Fermer", [&] { f.MnuMainFermer->trigger(); }},
        {"close box", [&] { f.close(); }},
        {"main window's menu", [&] { FrmSetup_Afficher(false, &principale); }},
    };
    // The same dialog goes through all four ways in turn, so each pass after the first also proves
    // that a dialog hidden by the previous way can be shown again.
    for (const auto &[nom, fermer] : fermetures) {
        FrmSetup_Afficher(true, &principale);
        EXPECT_TRUE(FrmSetup_Visible()) << nom;
        EXPECT_FALSE(f.isModal()) << nom;
        EXPECT_EQ(f.parentWidget(), &principale) << nom;
        fermer();
        EXPECT_FALSE(FrmSetup_Visible()) << nom;
        // Hidden is not unloaded: the object is the same one and still counts as loaded, whichever
        // way was used.
        EXPECT_EQ(FrmSetup_Vue(), &f) << nom;
        EXPECT_TRUE(FrmSetupChargee) << nom;
    }
}

TEST_F(Dialogue, CloseBoxWithModifiedOptionsAsksNothing)
{
    FrmSetup &f = charger();
    FrmSetup_Afficher(true, nullptr);
    Taper(Controle<QLineEdit>(f, "TexteParametre_1"), "7");
    EXPECT_TRUE(PbBOptionsModifiees);
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_THAT(boites->asked(), IsEmpty());
    // Closing leaves the flag up, so the edit is not lost from view: the question is left to the
    // unload.
    EXPECT_TRUE(PbBOptionsModifiees);
}

// At shutdown, modified options are offered for saving: No leaves the file
// as it was (and the next load gets the old options), Yes saves them.
TEST_F(Dialogue, UnloadAsksWhenModified)
{
    // Pairs the scripted button with whether the file should then hold the new value.
    struct Cas {
        int reponse;
        bool enregistre;
    };
    for (const Cas &c : {Cas{platform::ui::mb::No, false}, Cas{platform::ui::mb::Yes, true}}) {
        ini(fichierOptions(), {{"General", "Parametre_01", "3"}});
        // Kept as raw bytes, so that answering No is checked against the whole file and not just
        // against the one key.
        const std::string avant = octetsOptions();
        FrmSetup &f = charger();
        QLineEdit *delai = Controle<QLineEdit>(f, "TexteParametre_1");
        // Puts the cursor behind the loaded "3", so that typing "0" gives "30". At position 0 the
        // same key would give "03".
        delai->setCursorPosition(1);
        Taper(delai, "0");
        // Checked in the store, because typing has to get past the widget before the unload. These
        // are ASSERTs because the rest of the pass means nothing without a modified option.
        ASSERT_EQ(state::FrmSetup.TexteParametre[1].Text(), "30");
        ASSERT_TRUE(PbBOptionsModifiees);

        // Set before the unload, since the question is asked and answered within that call.
        reponses = {c.reponse};
        FrmSetup_Decharger();

        ASSERT_EQ(boites->asked().size(), 1u);
        const auto &q = boites->asked().front();
        EXPECT_EQ(q.prompt, "Voulez-vous enregistrer les options ?");
        EXPECT_EQ(q.buttons, platform::ui::mb::YesNo + platform::ui::mb::Question);
        EXPECT_EQ(q.title.toStdString(), state::Frm_Main.Caption);
        EXPECT_FALSE(PbBOptionsModifiees);
        EXPECT_FALSE(FrmSetupChargee);
        EXPECT_EQ(FrmSetup_Vue(), nullptr);
        if (c.enregistre)
            EXPECT_EQ(lire(fichierOptions(), "General", "Parametre_01"), "30");
        else
            EXPECT_EQ(octetsOptions(), avant);

        // The next start loads what the file holds.
        RemettreOptions();
        charger();
        // After Yes the new load finds 30. After No it finds the 3 written at the top of the pass,
        // so the discarded edit does not survive in the store either.
        EXPECT_EQ(state::FrmSetup.TexteParametre[1].Text(), c.enregistre ? "30" : "3");
        // Deletes the dialog directly instead of going through FrmSetup_Decharger. The fresh boxes
        // and reset options that follow keep this pass's question out of the next one, which
        // expects exactly one.
        delete FrmSetup_Vue();
        nouvellesBoites();
        RemettreOptions();
    }
}

TEST_F(Dialogue, UnloadTakesHalfASecondAlsoWithNothingToAsk)
{
    charger();
    PbBFermetureApplication = true; // the shutdown is under way
    const int64_t debut = horloge.tickMs();
    FrmSetup_Decharger();
    EXPECT_THAT(boites->asked(), IsEmpty());
    // The two bounds leave a window from 500 to 519 ms, which catches a wait that was skipped as
    // well as one done twice.
    EXPECT_GE(horloge.tickMs() - debut, 500);
    EXPECT_LT(horloge.tickMs() - debut, 520);
}

TEST_F(Dialogue, SaveCommandsWriteOnlyWhatWasModified)
{
    FrmSetup &f = charger();
    const std::vector<std::pair<const char *, std::function<void()>>> commandes = {
        {"button", [&] { f.CommandSave->click(); }},
        {"menu", [&] { f.MnuMainSave->trigger(); }},
    };
    for (const auto &[nom, enregistrer] : commandes) {
        // With the file gone, any write shows up: octetsOptions() stays empty only if the save
        // command did not create it again.
        QFile::remove(QString::fromStdString(fichierOptions()));
        enregistrer();
        EXPECT_EQ(octetsOptions(), "") << nom << ": nothing modified, nothing written";

        Controle<QCheckBox>(f, "CheckSettings_9")->click();
        EXPECT_TRUE(PbBPlannerCampagnes) << nom;
        enregistrer();
        EXPECT_FALSE(PbBOptionsModifiees) << nom;
        // The ticked box 9 is the tenth of thirteen fields, counted from zero, so nine zeros come
        // before the 1.
        EXPECT_EQ(lire(fichierOptions(), "General", "Settings_00"), "0|0|0|0|0|0|0|0|0|1|0|0|0|") << nom;
        Controle<QCheckBox>(f, "CheckSettings_9")->click();
        // The click that unticks the box raises the flag again. Without this reset the next pass
        // would start modified, and its first save would write a file where none is expected.
        PbBOptionsModifiees = false;
    }
    EXPECT_THAT(boites->asked(), IsEmpty());
}

// An options file that cannot be written: "Enregistrer" says so once, in
// a box in French and in one "Err:" line in English naming the file and why;
// the options stay modified, so the quit asks again.
TEST_F(Dialogue, ASaveThatFailsSaysSoOnceAndTheQuitAsksAgain)
{
    // The two reasons are separate because the journal gets the English one and the box the French
    // one. abimer receives the path of the options file and breaks it.
    const struct Cas {
        const char *nom;
        std::function<void(const QString &)> abimer;
        const char *raison, *raisonBoite;
    } cas[] = {
        {"a folder in its place",
         [](const QString &fichier) {
             // The file has to go first, as mkpath cannot make a folder where a file of that name
             // exists.
             QFile::remove(fichier);
             QDir().mkpath(fichier);
         },
         "Is a directory", " (c'est un dossier)."},
        {"a file in its folder's place",
         [](const QString &fichier) {
             const QString dossier = QFileInfo(fichier).path();
             // Here the parent folder itself becomes an ordinary file, so the options path runs
             // through something that is not a folder. The QFile closes when the lambda ends.
             QDir(dossier).removeRecursively();
             QFile f(dossier);
             f.open(QIODevice::WriteOnly);
         },
         "Not a directory", " (un nom du chemin n'est pas un dossier)."},
    };
    for (const Cas &c : cas) {
        SCOPED_TRACE(c.nom);
        ini(fichierOptions(), {{"General", "Parametre_01", "3"}});
        FrmSetup &f = charger();
        const QString fichier = QString::fromStdString(fichierOptions());
        // Done after the load, so that reading the options succeeds and the save is the first step
        // to meet the broken path.
        c.abimer(fichier);
        Controle<QCheckBox>(f, "CheckSettings_9")->click();
        ASSERT_TRUE(PbBOptionsModifiees);
        // Counted beforehand, so that error lines already written by the load are not put down to
        // the save.
        const int errAvant = Occurrences(journal(), "Err:");

        f.CommandSave->click();

        ASSERT_EQ(boites->asked().size(), 1u);
        const std::string boite = platform::text::fromQString(boites->asked().front().prompt);
        EXPECT_NE(boite.find(fichierOptions()), std::string::npos) << boite;
        EXPECT_NE(boite.find(c.raisonBoite), std::string::npos) << boite;
        // The English wording belongs to the journal and must not slip into the French box.
        EXPECT_EQ(boite.find(c.raison), std::string::npos) << boite;
        const std::string apres = journal();
        EXPECT_EQ(Occurrences(apres, "Err:") - errAvant, 1) << apres;
        EXPECT_EQ(Occurrences(apres, "Err: FrmSetup: Options not saved: " + fichierOptions() + ": " + c.raison), 1)
            << apres;
        EXPECT_TRUE(PbBOptionsModifiees);

        // Answering No lets the unload finish without saving to a path that is still broken.
        reponses = {platform::ui::mb::No};
        FrmSetup_Decharger();
        // Two boxes in order: the failed save's message, whose text was checked above, then the
        // question brought on by the flag that stayed up.
        EXPECT_THAT(questions(), ElementsAre(::testing::_, "Voulez-vous enregistrer les options ?"));

        // Undoes both kinds of damage with the same steps: the first removes a folder standing in
        // the file's place, the second a file standing in the folder's place. The folder is then
        // made again for the next case.
        QDir(fichier).removeRecursively();
        QFile::remove(QFileInfo(fichier).path());
        QDir().mkpath(QFileInfo(fichier).path());
        nouvellesBoites();
        RemettreOptions();
    }
}

// Clicking into a peer's label to edit it leaves the peer as it was; its
// active box switches it.
TEST_F(Dialogue, EditingAPeerLabelDoesNotSwitchThePeer)
{
    std::vector<int> actives;
    // Records activations in place of the real handler, so that an unwanted switch shows up as an
    // entry in the list.
    options::Reseau().CheckReseauOut_Click = [&](int i) { actives.push_back(i); };
    FrmSetup &f = charger();
    FrmSetup_Afficher(true, nullptr);
    QLineEdit *libelle = f.TexteUDPLibOut[4];
    Cliquer(libelle);
    // The click may leave the cursor anywhere in the text. Moving it to the end makes the typed
    // part follow "Cible 05".
    libelle->setCursorPosition(libelle->text().size());
    Taper(libelle, " bis");
    EXPECT_EQ(state::FrmSetup.TexteUDPLibOut[4].Text(), "Cible 05 bis");
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[4].Value(), 0);
    EXPECT_THAT(actives, IsEmpty());
    EXPECT_TRUE(PbBOptionsModifiees);

    f.CheckReseauOut[4]->click();
    EXPECT_EQ(state::FrmSetup.CheckReseauOut[4].Value(), 1);
    EXPECT_THAT(actives, ElementsAre(4));
}

// The view follows the store: the network's changes of values, Enabled and
// Locked show, and the "Connecté" boxes stay out of the person's reach.
TEST_F(Dialogue, ViewFollowsTheStore)
{
    // The real network handlers are needed here, because locking the row of an active peer is
    // their work and not the widget's.
    options::InstallerGestionnairesReseau();
    FrmSetup &f = charger();
    FrmSetup_Afficher(true, nullptr);
    state::FrmSetup.TexteUDPIPOut[1].SetText("10.0.0.9");
    f.CheckReseauOut[1]->click(); // activation locks the row
    QComboBox *source = Controle<QComboBox>(f, "ComboStationSource03_1");
    EXPECT_FALSE(source->isEnabled());
    EXPECT_FALSE(state::FrmSetup.TexteUDPIPOut[1].Enabled);

    state::FrmSetup.CheckReseauOutConnected[1].SetValue(1);
    QCheckBox *connecte = Controle<QCheckBox>(f, "CheckReseauOutConnected_1");
    EXPECT_TRUE(connecte->isChecked());
    // The tick written to the store shows, yet the widget stays disabled: the value can come from
    // the program but not from a click.
    EXPECT_FALSE(connecte->isEnabled());

    // Showing "Emission" applies the editable rule again.
    state::FrmSetup.ComboStationSource[3][1].Enabled = true;
    // The line above breaks the rule on purpose while the peer is active. The dialog opens on page
    // 1, so going to page 0 is a real change of page, and that must lock the field again in both
    // store and view.
    f.SftTabsReseauUDP->setCurrentIndex(0);
    EXPECT_FALSE(state::FrmSetup.ComboStationSource[3][1].Enabled);
    EXPECT_FALSE(source->isEnabled());

    f.CheckReseauOut[1]->click();
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(f.CheckReseauOut[1]->text(), "Activer");

    state::FrmSetup.ListeReception[1].AddItem("premier");
    state::FrmSetup.ListeReception[1].AddItem("second", 0); // newest first
    state::FrmSetup.ListeReception[1].AddItem("dernier");
    QListWidget *liste = Controle<QListWidget>(f, "ListeReception_1");
    ASSERT_EQ(liste->count(), 3);
    // Position 0 puts "second" ahead of "premier", while an item added without a position goes
    // last. The order is therefore second, premier, dernier.
    EXPECT_EQ(liste->item(0)->text(), "second");
    EXPECT_EQ(liste->item(2)->text(), "dernier");
    f.CommandPurgerListeReception[1]->click();
    EXPECT_EQ(liste->count(), 0);
    options::OublierPeers();
}

// The monitors change while the form is hidden; it shows them as they stand.
TEST_F(Dialogue, HiddenListsShowTheStoreOnceShown)
{
    FrmSetup &f = charger();
    QListWidget *liste = Controle<QListWidget>(f, "ListeReception_1");
    // Reads the lines from the widget, not the store, since the point is what the person would
    // see.
    const auto lignes = [&] {
        std::vector<std::string> l;
        for (int i = 0; i < liste->count(); ++i)
            l.push_back(liste->item(i)->text().toStdString());
        return l;
    };
    state::FrmSetup.ListeReception[1].AddItem("premier");
    state::FrmSetup.ListeReception[1].AddItem("second", 0);
    FrmSetup_Afficher(true, nullptr);
    EXPECT_THAT(lignes(), ElementsAre("second", "premier"));

    FrmSetup_Afficher(false, nullptr);
    // Emptied and refilled while hidden. The next showing must replace the two old lines rather
    // than add to them.
    state::FrmSetup.ListeReception[1].Clear();
    // The store holds this letter as the single byte E8, whereas toStdString gives UTF-8, which is
    // why the expected text is spelled differently.
    state::FrmSetup.ListeReception[1].AddItem("troisi\xE8me", 0);
    FrmSetup_Afficher(true, nullptr);
    EXPECT_THAT(lignes(), ElementsAre("troisi\u00E8me"));
    state::FrmSetup.ListeReception[1].AddItem("quatre", 0); // shown: at once
    EXPECT_THAT(lignes(), ElementsAre("quatre", "troisi\u00E8me"));
}

} // namespace
