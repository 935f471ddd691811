#pragma once
// Run-time values that the original kept in controls of its forms, held low
// enough for every reader. The forms (options dialog, engine form, main
// window) show these values and own the behaviour; the rest of the program
// reads and writes them here, without a screen.
#include <QDateTime>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace state {

// An unsorted list box: lines are appended and the list is emptied whole.
class ListBoxState {
public:
    void AddItem(std::string line)
    {
        items_.push_back(std::move(line));
        notify();
    }
    void Clear()
    {
        items_.clear();
        notify();
    }
    int ListCount() const { return static_cast<int>(items_.size()); }
    const std::string &List(int i) const { return items_.at(static_cast<size_t>(i)); }
    const std::vector<std::string> &items() const { return items_; }
    // A view (or a bound) may keep the list in check.
    void RemoveFirst(size_t n)
    {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(std::min(n, items_.size())));
        notify();
    }

    // Called after every change; a view sets it to refresh itself.
    std::function<void()> onChanged;

private:
    void notify()
    {
        if (onChanged)
            onChanged();
    }
    std::vector<std::string> items_;
};

// The hidden engine form.
struct FrmMainBisState {
    ListBoxState ListeLogTemp; // log lines before the options form is loaded
};

// A drop-down list: its items, the selected one (-1: none) and its tooltip.
struct ComboBoxState {
    std::vector<std::string> items;
    int ListIndex = -1;
    std::string ToolTipText;
    void Clear()
    {
        items.clear();
        ListIndex = -1;
    }
    void AddItem(std::string item) { items.push_back(std::move(item)); }
    int ListCount() const { return static_cast<int>(items.size()); }
    // The selected item's text, "" when none.
    std::string Text() const
    {
        return ListIndex >= 0 && ListIndex < ListCount() ? items[static_cast<size_t>(ListIndex)] : std::string();
    }
};

// The options form.
struct FrmSetupState {
    static constexpr int NbTandrel = 16; // send peers
    static constexpr int NbPaires = 6;   // station pairs of a peer

    ListBoxState ListeLog; // log lines not yet written to the day file
    // 0: this computer's name, 1: its address.
    std::array<std::string, 2> TexteComputerNameAdresse;
    // ComboStationSource00..05 and ComboStationCible00..05: [pair][peer].
    std::array<std::array<ComboBoxState, NbTandrel>, NbPaires> ComboStationSource;
    std::array<std::array<ComboBoxState, NbTandrel>, NbPaires> ComboStationCible;
    ComboBoxState ComboVerificationConnexion; // link-check period
};

// The main window.
struct FrmMainState {
    std::string Caption; // also the title of the program's message boxes
    ListBoxState ListeIncidents;
    bool IncidentTabMark = false; // the mark of the "Incidents" tab
    std::function<void()> onIncidentTabMarkChanged;
    void SetIncidentTabMark(bool v)
    {
        IncidentTabMark = v;
        if (onIncidentTabMarkChanged)
            onIncidentTabMarkChanged();
    }
};

// The waiting splash.
struct FrmMsgState {
    std::string LabelMsgInit; // the start-up step shown
    std::function<void()> onLabelChanged;
    void SetLabelMsgInit(std::string t)
    {
        LabelMsgInit = std::move(t);
        if (onLabelChanged)
            onLabelChanged();
    }
};

extern FrmMainBisState Frm_MainBis;
extern FrmMsgState FrmMsg;
extern FrmSetupState FrmSetup;
extern FrmMainState Frm_Main;

} // namespace state

// Closing flags, start-up flags and values set by the main window.
extern bool PbBQuitterApplication;    // quitting has been asked for
extern bool PbBFermetureApplication;  // the main window is unloading
extern bool PbBAffichageInit;         // start-up steps shown and traced
extern bool PbBInitTerminee;          // initialisation finished
extern bool FrmSetupChargee;          // options form loaded
extern bool FrmMsgChargee;            // waiting splash loaded
extern bool ModeIDE;
extern std::string PbSFormatDate;     // "dd/MM/yyyy"
extern std::string PbSFormatHeure;    // "HH:MM:SS"
extern std::string DossierApplication; // program folder, trailing backslash
extern std::string LigneDeCommande;
extern QDateTime DateDemarrageApplication;
extern int16_t IndexBaseCourante;
extern int16_t PbIDefaultNoBase;
extern int16_t PbIChoixBase;
// A modal form is shown (the base choice at start-up), and by whom; the
// error reporter names it in the line of error 401.
extern bool PbBFeuilleModaleAffichee;
extern std::string PbSFeuilleModaleOrigine;

// Folder globals of the current base, each ending with a backslash; set at
// start-up when the options form loads.
extern std::string DossierSettings;
extern std::string DossierConfig;
extern std::string Local_Folder;
extern std::string Local_INI_Folder;
extern std::string Data_Folder;
extern std::string Log_Tech_Folder;
extern std::string Log_Prog_Folder;
extern std::string Folder_Notes;
extern std::string Folder_Shared;

// The suite's sound folders: 12 categories ("000", "JIN", "LIN", "RUB",
// "INF", "EMI", "ANN", "CHR", "SPE", "PRE", "PUB"; the last one unused) by
// 10 entries, each ending with a backslash or empty.
extern std::array<std::array<std::string, 10>, 12> TableDossiersSons;
// Sound folders already checked on disk, each followed by ",".
extern std::string ListeDossiersSonsVerifies;

// Option flags read below the options (set by the options form).
extern bool PbBTracerDonneesRecues; // trace the rows received and applied
extern bool PbBTracerVerificationsConnexions; // trace link tests and sends
extern bool PbBTracesSupplementaires;         // extra detail lines
extern bool PbBTracerDonneesEnvoyees;         // trace the detail rows made and sent
extern bool PbBTracerTimers;                  // workers' start and end lines
extern int32_t TempoEnvoiMs;                  // pause between two data sends, in ms

// True while either closing flag is raised.
inline bool ApplicationFermeture() { return PbBQuitterApplication || PbBFermetureApplication; }
