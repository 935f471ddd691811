#pragma once
// The options dialog FrmSetup: a view over the options store
// (state::FrmSetup). Loaded hidden at start-up, it loads the options (which
// binds the listeners and activates the peers) and lives until the program's
// shutdown; the main window's menu shows and hides it without blocking, and
// "Fermer" and the close box only hide it. At unload, modified options are
// offered for saving.
#include "options/VueControles.h"

#include <QDialog>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform::ui {
class TabControl;
}

class FrmSetup : public QDialog {
    Q_OBJECT
public:
    explicit FrmSetup(QWidget *parent = nullptr);
    ~FrmSetup() override;

    static constexpr int HauteurFenetre = 722; // pixels, fixed

    // Event handlers.
    void Form_Load();
    void Form_Activate();
    // Answers whether the dialog may unload: only the program's shutdown
    // unloads it; the close box and the system menu hide it.
    bool Form_QueryUnload(bool parLeProgramme);
    void Form_Unload();
    void CommandSave_Click();
    void MnuMainSave_Click();
    void CommandFermer_Click();
    void MnuMainFermer_Click();

    // The main window, on which the hourglass of the save commands shows.
    QWidget *FenetrePrincipale = nullptr;

    // Controls that are the dialog's own (not options).
    platform::ui::TabControl *SftTabsOptions = nullptr;  // "Général", "Périphériques divers", "Log"
    platform::ui::TabControl *SftTabsGeneral = nullptr;  // "Programme"
    platform::ui::TabControl *SftTabsReseau = nullptr;   // "Réseau"
    platform::ui::TabControl *SftTabsUDP = nullptr;      // "UDP"
    platform::ui::TabControl *SftTabsReseauUDP = nullptr; // "Emission", "Réception"
    std::array<QLineEdit *, 3> TexteUDPSendTest{};        // address, port, data
    std::array<QLineEdit *, 2> TexteComputerNameAdresse{}; // this computer's name and address, read-only
    QPushButton *CommandSave = nullptr;
    QPushButton *CommandFermer = nullptr;
    QPushButton *CommandEmailTest = nullptr;
    QPushButton *CommandPurgeGrid = nullptr;
    QPushButton *CommandSupprimerGLIMx66 = nullptr;
    QPushButton *CommandSupprimerGLIMx67 = nullptr;
    QPushButton *CommandRAZTransfertMorceauxConducteur = nullptr;
    QPushButton *CommandUDPSendTest = nullptr;
    std::array<QPushButton *, 2> CommandPurgerListeReception{};
    QAction *MnuMainSave = nullptr;
    QAction *MnuMainFermer = nullptr;
    // Views of store controls that tests and screenshots reach by name.
    std::array<QCheckBox *, 16> CheckReseauOut{};
    std::array<QLineEdit *, 16> TexteUDPLibOut{};
    QListWidget *ListeLog = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Every widget from the store.
    void rafraichir();
    QWidget *pageGeneral();
    QWidget *pagePeripheriques();
    QWidget *pageEmission();
    QWidget *pageReception();
    QWidget *pageLog();

    options::LiaisonsControles liaisons_;
    bool dechargement_ = false;
};

// The dialog of the program (nullptr until loaded, and after the unload).
FrmSetup *FrmSetup_Vue();
// Loads the dialog hidden once (its load reads the options); later calls
// do nothing.
void FrmSetup_Charger();
// The dialog is shown.
bool FrmSetup_Visible();
// Shows the dialog without blocking, owned by `proprietaire` (the main
// window), or hides it; loads it first when it is not loaded.
void FrmSetup_Afficher(bool visible, QWidget *proprietaire);
// The program's shutdown: unloads the dialog when it finished loading
// (question when options are modified); the dialog is gone after.
void FrmSetup_Decharger();
// The save question of a person's quit, asked before the stop is noted:
// answers whether the quit goes on. "Non" leaves the options as the file has
// them; a save that fails keeps them modified and the program running; a stop
// from the system while the question is up saves nothing.
bool FrmSetup_EnregistrerAvantQuitter();
