#pragma once
// Run-time values that the original kept in controls of its forms, held low
// enough for every reader. The forms (options dialog, engine form, main
// window) show these values and own the behaviour; the rest of the program
// reads and writes them here, without a screen.
#include <QColor>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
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
        Rendre();
        notify();
    }
    int ListCount() const { return static_cast<int>(items_.size()); }
    const std::string &List(int i) const { return items_.at(static_cast<size_t>(i)); }
    const std::vector<std::string> &items() const { return items_; }
    // A line put before line `index` (0: at the top).
    void AddItem(std::string line, int index)
    {
        items_.insert(items_.begin() + std::clamp<std::ptrdiff_t>(index, 0, std::ssize(items_)), std::move(line));
        notify();
    }
    // Removes line `index`; error 5 when there is none.
    void RemoveItem(int index);
    // A view (or a bound) may keep the list in check.
    void RemoveFirst(size_t n)
    {
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(std::min(n, items_.size())));
        Rendre();
        notify();
    }
    // Removes the first n lines and hands them over.
    std::vector<std::string> TakeFirst(size_t n)
    {
        const auto fin = items_.begin() + static_cast<std::ptrdiff_t>(std::min(n, items_.size()));
        std::vector<std::string> pris(std::make_move_iterator(items_.begin()), std::make_move_iterator(fin));
        items_.erase(items_.begin(), fin);
        Rendre();
        notify();
        return pris;
    }

    // Called after every change; a view sets it to refresh itself.
    std::function<void()> onChanged;

    // While a hold lives, changes refresh no view; the outermost hold's end
    // refreshes it once, and not at all when the list ends as empty as it
    // began (a log line added and written at once leaves the view as it was).
    class Retenue {
    public:
        explicit Retenue(ListBoxState &l) : l_(l), videAvant_(l.items_.empty()) { ++l_.retenues_; }
        ~Retenue()
        {
            if (--l_.retenues_ > 0 || !l_.changee_)
                return;
            l_.changee_ = false;
            if (!(videAvant_ && l_.items_.empty()))
                l_.notify();
        }
        Retenue(const Retenue &) = delete;
        Retenue &operator=(const Retenue &) = delete;

    private:
        ListBoxState &l_;
        bool videAvant_;
    };

private:
    void notify()
    {
        if (retenues_ > 0)
            changee_ = true;
        else if (onChanged)
            onChanged();
    }
    int retenues_ = 0;
    bool changee_ = false;
    // A list emptied after a burst (the received datagrams) hands its room
    // back, so memory returns to its level once the burst is taken.
    void Rendre()
    {
        if (items_.empty() && items_.capacity() > 1024)
            std::vector<std::string>().swap(items_);
    }
    std::vector<std::string> items_;
};

// The hidden engine form.
struct FrmMainBisState {
    ListBoxState ListeLogTemp; // log lines before the options form is loaded
};

// Error a control raises when given a value it refuses.
namespace vbctl {
constexpr int32_t InvalidPropertyValue = 380;
}

// A drop-down list: its items, the selected one (-1: none) and its tooltip.
// Selecting another item runs Click, as the control's handler does.
class ComboBoxState {
public:
    std::vector<std::string> items;
    std::string ToolTipText;
    void Clear()
    {
        items.clear();
        ListIndex_ = -1;
    }
    void AddItem(std::string item) { items.push_back(std::move(item)); }
    int ListCount() const { return static_cast<int>(items.size()); }
    int ListIndex() const { return ListIndex_; }
    // Selects an item (-1: none); refuses (error 380) an index beyond the
    // list. Runs Click, then onChanged, only when the selection changes.
    void SetListIndex(int index);
    // The selected item's text, "" when none.
    std::string Text() const
    {
        return ListIndex_ >= 0 && ListIndex_ < ListCount() ? items[static_cast<size_t>(ListIndex_)] : std::string();
    }

    std::function<void()> Click;     // the form's change handler
    std::function<void()> onChanged; // a view's refresh
    bool Enabled = true;             // usable by the person

private:
    int ListIndex_ = -1;
};

// A check box: 0 unticked, 1 ticked, 2 greyed.
class CheckBoxState {
public:
    int Value() const { return Value_; }
    bool Ticked() const { return Value_ == 1; }
    // Refuses (error 380) a value other than 0, 1 or 2. Runs Click, then
    // onChanged, only when the value changes.
    void SetValue(int value);
    bool Enabled = true; // usable by the person
    std::string Caption;

    std::function<void()> Click;
    std::function<void()> onChanged;

private:
    int Value_ = 0;
};

// A text box (Windows-1252 text).
class TextBoxState {
public:
    TextBoxState() = default;
    explicit TextBoxState(std::string text) : Text_(std::move(text)) {}
    const std::string &Text() const { return Text_; }
    // Runs Change, then onChanged, only when the text changes.
    void SetText(std::string text);

    std::function<void()> Change;
    std::function<void()> onChanged;
    bool Enabled = true; // usable by the person
    bool Locked = false; // shown, not editable

private:
    std::string Text_;
};

// The options form: every setting of the options file and the peers' and
// listeners' controls. The options module installs the change handlers
// (Click/Change) and loads and saves the values; the dialog is a view.
struct FrmSetupState {
    static constexpr int NbTandrel = 16;   // send peers
    static constexpr int NbPaires = 6;     // station pairs of a peer
    static constexpr int NbEcoutes = 4;    // listeners of each kind
    static constexpr int NbOptions = 13;   // option boxes
    static constexpr int NbParametres = 11; // parameter boxes
    static constexpr int NbEmails = 7;     // mail notification boxes

    FrmSetupState();

    ListBoxState ListeLog; // log lines not yet written to the day file
    // 0: this computer's name, 1: its address.
    std::array<std::string, 2> TexteComputerNameAdresse;

    // General options.
    std::array<CheckBoxState, NbOptions> CheckSettings;
    // 0: link-test wait (ms); 1-9: delay (s) of the Library, Production,
    // Scheduler, Planner, Player, ToolsData, ToolsFTP, ToolsGIE and ToolsVT
    // changes; 10: pause between two datagrams sent (ms).
    std::array<TextBoxState, NbParametres> TexteParametre;
    ComboBoxState ComboVerificationConnexion; // link-check period

    // Mails.
    TextBoxState TexteEmailsAdresses; // notification recipients, ";"-separated
    CheckBoxState CheckSMTPS;
    // 0 start, 1 end of the program, 2 link lost and back; 3-6 unused.
    std::array<CheckBoxState, NbEmails> CheckEmail;

    // Send peers.
    std::array<CheckBoxState, NbTandrel> CheckReseauOut;          // peer active
    std::array<CheckBoxState, NbTandrel> CheckReseauOutConnected; // link state, display only
    std::array<TextBoxState, NbTandrel> TexteUDPIPOut;   // host name or dotted address
    std::array<TextBoxState, NbTandrel> TexteUDPPortOut;
    std::array<TextBoxState, NbTandrel> TexteUDPLibOut;  // label in mails and log lines
    // ComboStationSource00..05 and ComboStationCible00..05: [pair][peer];
    // the item index is the station number (0: none, -1: no selection).
    std::array<std::array<ComboBoxState, NbTandrel>, NbPaires> ComboStationSource;
    std::array<std::array<ComboBoxState, NbTandrel>, NbPaires> ComboStationCible;

    // Local and remote listeners.
    std::array<CheckBoxState, NbEcoutes> CheckReseauInLocal;
    std::array<CheckBoxState, NbEcoutes> CheckReseauInAdresseIPDuPosteLocal;
    std::array<TextBoxState, NbEcoutes> TexteUDPIPInLocal;
    std::array<TextBoxState, NbEcoutes> TexteUDPPortInLocal;
    std::array<CheckBoxState, NbEcoutes> CheckReseauInDistant;
    std::array<CheckBoxState, NbEcoutes> CheckReseauInAdresseIPDuPosteDistant;
    std::array<TextBoxState, NbEcoutes> TexteUDPIPInDistant;
    std::array<TextBoxState, NbEcoutes> TexteUDPPortInDistant;
    // Datagrams received, newest first: 0 on the local listeners, 1 on the
    // remote ones.
    std::array<ListBoxState, 2> ListeReception;
    // Who else may send to the listeners besides the send peers: names or
    // addresses separated by ";", "," or blanks.
    TextBoxState TexteSourcesAcceptees;
};

// A send peer's status label on the main window.
struct LabelStatusState {
    bool Visible = false;
    std::string ToolTipText;
    uint32_t BackColor = 1716210; // red, as at start
    bool Opaque = false;
    std::function<void()> onChanged; // a view's refresh
    void notify()
    {
        if (onChanged)
            onChanged();
    }
};

// A label: its caption and whether it shows.
struct LabelState {
    std::string Caption;
    bool Visible = false;
    std::function<void()> onChanged;
    void SetVisible(bool v)
    {
        Visible = v;
        if (onChanged)
            onChanged();
    }
};

// The main window.
struct FrmMainState {
    FrmMainState();

    std::string Caption; // also the title of the program's message boxes
    std::array<LabelStatusState, FrmSetupState::NbTandrel> LabelStatus;
    ListBoxState ListeIncidents;
    // 0: a worker of the engine runs; 1: the daily duration totals are updated.
    std::array<LabelState, 2> LabelTraitementEnCours;
    // "Exporter" (0) and "Importer" (1), disabled by the engine while it is busy.
    std::array<bool, 2> CommandActionEnabled{true, true};
    std::function<void()> onCommandActionChanged;
    void SetCommandActionEnabled(bool enabled)
    {
        CommandActionEnabled = {enabled, enabled};
        if (onCommandActionChanged)
            onCommandActionChanged();
    }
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
extern bool PbBQuitterParPersonne;    // a person said "Oui" to quitting; it is under way
extern bool PbBFermetureApplication;  // the main window is unloading
extern bool PbBAffichageInit;         // start-up steps shown and traced
extern bool PbBInitTerminee;          // initialisation finished
extern bool PbBDemarrageTermine;      // start-up finished, after the queue reset (link mails may go)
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

// Option flags and timings, set by the options form's change handlers and
// read by the codec, the engine and the contexts. All False or 0 at start.
extern bool PbBTracerVerificationsConnexions; // box 1: trace the link checks
extern bool PbBTracerQuestion;            // box 2: trace the link-test question
extern bool PbBTracerReponse;             // box 3: trace the link-test answer
extern bool PbBSchedulerSansHistoriques;  // box 4: histories are not sent
extern bool PbBPlayerSansDonnees;         // box 5: Player changes are not sent
extern bool PbBTracesSupplementaires;     // box 6: extra trace lines
extern bool PbBSchedulerDonneesMorceaux;  // box 7: the Scheduler sends the songs' data
extern bool PbBTracerTimers;              // box 8: trace each timer's entry and exit
extern bool PbBPlannerCampagnes;          // box 9: the Planner sends the campaigns
extern bool PbBTracerDonneesRecues;       // box 10: trace the rows received and applied
extern bool PbBTracerDonneesEnvoyees;     // box 11: trace the data sent
extern bool PbBRelanceNocturne;           // box 12: restart every night
// How long a link test waits for its answer, at least 2000 once set.
extern int32_t TempoVerificationConnexionMs;
// Pause between two datagrams sent, at least 32 once set.
extern int32_t TempoEnvoiMs;
// Period of the link tests in seconds; 0: no periodic test.
extern int16_t FrequenceVerificationConnexionSec;
// A setting changed since the last load or save.
extern bool PbBOptionsModifiees;
// The options form is loading.
extern bool PbBOptionsEnChargement;

// True while either closing flag is raised.
inline bool ApplicationFermeture() { return PbBQuitterApplication || PbBFermetureApplication; }
