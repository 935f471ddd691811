#pragma once
// The hidden engine form Frm_MainBis: its five timers, its queue lists, the
// task dialog of the start-up question, and the engine's shared flags. It
// is never shown; it lives from its first use to the main window's unload.
//
// The timers only run handlers: the scheduler (Timer01s, once a second)
// raises nothing itself but enables at most one worker's 100 ms timer per
// tick; everything else in the program raises a worker's launch flag.
#include "foundation/FormState.h"
#include "platform/ui/TaskDialog.h"

#include <QDateTime>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

// A timer control: enabled or not, its interval, and the handler of its
// ticks. Ticks come from a QTimer while enabled; tests call Tick.
class TimerControl {
public:
    explicit TimerControl(int intervalMs);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    // Runs the handler once, as a tick of the enabled timer does.
    void Tick();
    std::function<void()> OnTimer;

private:
    QTimer timer_;
    int interval_;
    bool enabled_ = false;
};

class FrmMainBis {
public:
    FrmMainBis();

    static constexpr int NbListesArrivee = 25;

    TimerControl Timer01s{1000};
    TimerControl Timer_01_Source_TraiterGLIMx65{100};
    TimerControl Timer_02_PosteSource_TraiterGLIMx66{100};
    TimerControl Timer_03_Cible_DataArrival{100};
    TimerControl Timer_04_Source_SupprimerTraitement{100};

    // Data datagrams waiting for target apply, and acknowledgements waiting
    // for their handling.
    std::array<state::ListBoxState, NbListesArrivee> ListeDataArrivalPosteCible;
    state::ListBoxState ListeSupprimerTraitementPosteSource;
    // The sender's address of each entry of those queues: one line per
    // datagram of remote listener i, one per acknowledgement.
    std::array<state::ListBoxState, 4> ListeExpediteursArrivee;
    state::ListBoxState ListeExpediteursSupprimerTraitement;

    platform::ui::TaskDialog TaskDialog;

    // Event handlers.
    void Form_Load();
    void Form_Unload();
    void Timer01s_Timer();
    void TaskDialog_Timer(int32_t elapsed);
    void TaskDialog_ButtonClicked(int32_t id, bool &close);
    void TaskDialog_RadioButtonClicked(int32_t id);

    // Day markers ("YYYYMMDD") of the daily actions, set on the first tick.
    std::string PsJourTraitementsQuotidiens;
    std::string PsJourPurgeGLIM067;
    std::string PsJourRAZListeMorceaux;
    std::string PsJourPurgeGrid;
    std::string PsJourRelance;
    // Day on which detail dispatch last said, per send peer, that its rows
    // wait for a reply address.
    std::array<std::string, 16> PsJourSansAdresseReponse;
    // The same for its rows to station 00.
    std::array<std::string, 16> PsJourStationCible00;

private:
    void ChoisirTravail();
    bool TraitementQuotidienDu() const;
    void TraitementsQuotidiens();
    void RelanceNocturne(const std::string &caller);

    // Kept from tick to tick for the life of the form.
    bool JoursInitialises = false;
    int16_t CompteurSecondes = 0;
    // Where the worker choice starts looking at its next idle tick (0 to 3
    // the launch flags 01 to 04, 4 the daily jobs), so that each gets its turn.
    int ProchainService = 0;
};

// The engine form, loaded on first use (its load runs then).
FrmMainBis &Frm_MainBis();
// Unloads it (its unload runs); the next use loads it again.
void DechargerFrm_MainBis();
bool Frm_MainBisCharge();

// Fills the start-up question (the application is marked active on
// autrePoste) and shows it modally over its owner; answers ChoixTaskDialog.
int32_t QuestionApplicationDejaLancee(const std::string &autrePoste, QWidget *proprietaire = nullptr);

} // namespace engine

// Shared flags of the engine (all False at start).
extern bool PbBInProcessTimer01s;
extern bool PbBInProcessTimer_01_Source_DataGLIMx65;
extern bool PbBInProcessTimer_02_Source_DataGLIMx66;
extern bool PbBInProcessTimer_03_Cible_DataArrival;
extern bool PbBInProcessTimer_04_Source_SupprimerTraitement;
extern bool PbBLaunchTimer_01_Source_TraiterGLIMx65;
extern bool PbBLaunchTimer_02_Source_TraiterGLIMx66;
extern bool PbBLaunchTimer_03_Cible_DataArrival;
extern bool PbBLaunchTimer_04_Source_SupprimerTraitement;
// A worker is in process (the scheduler's busy state).
extern bool PbBTraitementsEnCours;
// Last run of header expansion.
extern QDateTime TimingCheckGLIMA065;
// Target apply does not start before the tick has passed this one: the
// quiet time after the last datagram it will take, but never later than
// PcyTimer03AuPlusTard.
extern int64_t PcyTimer03PasAvant;
// The latest tick target apply waits for: a few seconds after the oldest
// datagram waiting (0: none waits), so that a trickle cannot hold it back.
extern int64_t PcyTimer03AuPlusTard;
constexpr int64_t SilenceAvantCibleMs = 2000;
constexpr int64_t AttenteMaxCibleMs = 5000;
// Header expansion asks to run again at this tick (0: not armed): a pass
// whose writes were refused left headers pending.
extern int64_t PcyTimer01Reprise;
// Detail dispatch asks to run again at this tick (0: not armed): its next
// due row, or the earliest acknowledgement deadline of a row in progress.
// The scheduler raises its launch flag once the tick reaches it.
extern int64_t PcyTimer02Reprise;
// Target apply asks the same for the tick at which what it keeps of a
// change next falls silent for too long.
extern int64_t PcyTimer03Reprise;
// A worker's tick returns at once, its timer left on, while the program
// quits or the scheduler or any worker is in process.
bool TickTravailleurRetenu();
// Arm header expansion or detail dispatch for a tick, keeping an earlier
// one already armed.
void ArmerReprise01(int64_t tick);
void ArmerReprise02(int64_t tick);
// The nightly restart closes the program.
extern bool ModeRelance;
// The nightly restart's time of day, in seconds from midnight
// ([General] HeureRelanceNocturne of the options file).
constexpr int32_t HeureRelanceNocturneParDefautSec = 3 * 3600;
extern int32_t HeureRelanceNocturneSec;
// Answer of the start-up question (id of the button that closed it) and the
// radio button last chosen.
extern int32_t ChoixTaskDialog;
extern int32_t PiRadioTaskDialog;

// The launcher of the nightly restart, in the program's folder.
inline const std::string NomLanceur = "VN3_Tools_Tandrel_Launcher";
// The program file the launcher starts, beside it.
inline const std::string NomProgramme = "VN3_Tools_Tandrel";
