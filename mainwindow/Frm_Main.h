#pragma once
// The main window: the journal grids on the pages "Source" and "Cible", the
// incident list on "Incidents", the send peers' labels, the engine's busy
// labels, "Importer" and "Exporter", and the menu. Creating it runs
// Form_Initialize, loading it (Form_Load) the program's whole start-up.
#include "foundation/WaitWithEvents.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
namespace platform::ui {
class TabControl;
}

class Frm_Main : public QMainWindow {
public:
    Frm_Main();
    ~Frm_Main() override;

    // The start-up, in its order; false when the program is to end at once
    // (loaded while closing).
    bool Form_Load();

    // Controls.
    platform::ui::TabControl *SftTabsMain = nullptr; // "Source", "Cible", "Incidents"
    QTabWidget *SftTabsSource = nullptr; // grids 0 and 1
    QTabWidget *SftTabsRecu = nullptr;   // grids 2 and 3
    std::array<QWidget *, 4> fpSpreadMain{};
    QListWidget *ListeIncidents = nullptr;
    QPushButton *CommandPurger = nullptr;
    std::array<QPushButton *, 2> CommandAction{}; // 0 "Exporter", 1 "Importer"
    std::array<QLabel *, 16> LabelStatus{};
    std::array<QLabel *, 2> LabelTraitementEnCours{};

    QMenu *Mnu01 = nullptr;
    QAction *Mnu01Options = nullptr;
    QAction *Mnu01Log = nullptr;
    QAction *MnuQuitter = nullptr;
    QMenu *Mnu99 = nullptr;
    std::array<QAction *, 1> MnuWhatNews{};
    QAction *Mnu99APropos = nullptr;

    // Event handlers.
    void CommandAction_Click(int16_t index);
    void CommandPurger_Click();
    void SftTabsMain_Switched();
    void Mnu01Options_Click();
    void Mnu01Log_Click();
    void MnuQuitter_Click();
    void MnuWhatNews_Click(int16_t index);
    void Mnu99APropos_Click();

    // The command line's options ("/Wait=", "/NoBase=").
    void AnalyseChaineCommand(std::string ligne);

    // The shutdown. Quitter: the quit request of the menu and the close box
    // (refused while the engine works, then the question); a yes only notes
    // the stop. ArreterSurDemande: the unload of a noted stop, run from the
    // top-level event loop (foundation/WaitWithEvents.h): the closing splash,
    // the timers stopped, then Decharger. Decharger: the unload of the
    // window by the program (UnloadMode other than 0): the end mail when
    // due, then Form_Unload, which releases everything and leaves the event
    // loop. Once Form_Unload has begun there is no way back.
    void Quitter(foundation::StopOrigin origine = foundation::StopOrigin::Menu);
    void ArreterSurDemande(foundation::StopOrigin origine);
    void UnloadInit();
    void Decharger(int16_t UnloadMode);
    void Form_QueryUnload(int16_t &Cancel, int16_t UnloadMode);
    void Form_Unload();
    // An abandoned start: the unload, the marker left as the other computer set it.
    void AbandonnerDemarrage();
    bool Decharge() const { return dechargee_; }
    // Whether the start stopped on a site it cannot run (its settings folder
    // missing): the program then ends with a non-zero status.
    bool EchecDemarrage() const { return echecDemarrage_; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;

private:
    void Form_Initialize();
    void ArreterTimersEtQuitter(int16_t UnloadMode);
    void InitGeneral();
    void InitGeneral_00_Systeme();
    void construire();
    void montrerIncidents();
    void montrerMarqueIncidents();
    void montrerLabels();
    void montrerCommandAction();

    bool dechargee_ = false;          // Form_Unload has begun
    bool echecDemarrage_ = false;     // the start found no site to run
    bool demarrageAbandonne_ = false; // the marker belongs to the other computer
    bool mailFinEnvoye_ = false;      // at most one end mail per shutdown
};

// UnloadMode values: the close box or system menu, the program itself, the
// end of the desktop session, a stop from the system (SIGTERM, SIGINT).
namespace mode_dechargement {
constexpr int16_t FormControlMenu = 0;
constexpr int16_t FormCode = 1;
constexpr int16_t AppWindows = 2;
constexpr int16_t AppTaskManager = 3;
} // namespace mode_dechargement

// How the program leaves its event loop at the end of the unload (tests
// count it instead).
extern std::function<void()> QuitterBoucleEvenements;

// The command line Form_Load keeps: the program's arguments joined by blanks.
extern std::function<std::string()> LireLigneDeCommande;

// The value an option of the command line gives: its first occurrence in
// any case, the text after it trimmed, its leading digits. Nothing when the
// option is absent; an empty text when no digit follows.
struct OptionLigne {
    bool trouvee = false;
    std::string chiffres;
};
OptionLigne LireOptionLigne(const std::string &ligne, const std::string &option);

// The revision-history page of the settings: an https address, or "" when
// the settings name none (or one that is not https).
std::string AdresseHistoriqueRevisions();
// Where that address is kept in the program's own settings file.
inline const char *const SectionLiens = "Liens";
inline const char *const CleHistoriqueRevisions = "HistoriqueRevisions";
