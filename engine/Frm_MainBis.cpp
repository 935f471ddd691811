/*
 * Holds the engine's shared flags, the table of run-time calls and the single form instance, which
 * is made on first use and destroyed on unload. The form's constructor ties its timers and task
 * dialog to their handlers. A worker timer's tick looks its entry up in the table each time, so an
 * entry filled later takes effect at the next tick and an empty one makes the tick do nothing. The
 * start-up question goes through the form's dialog, whose handlers leave the answer in
 * ChoixTaskDialog, where the question's function reads it once the dialog is done.
 */
#include "engine/Frm_MainBis.h"

#include "engine/CrochetsMoteur.h"
#include "foundation/Branchements.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "platform/text/Cp1252.h"


bool PbBInProcessTimer01s = false;
bool PbBInProcessTimer_01_Source_DataGLIMx65 = false;
bool PbBInProcessTimer_02_Source_DataGLIMx66 = false;
bool PbBInProcessTimer_03_Cible_DataArrival = false;
bool PbBInProcessTimer_04_Source_SupprimerTraitement = false;
bool PbBLaunchTimer_01_Source_TraiterGLIMx65 = false;
bool PbBLaunchTimer_02_Source_TraiterGLIMx66 = false;
bool PbBLaunchTimer_03_Cible_DataArrival = false;
bool PbBLaunchTimer_04_Source_SupprimerTraitement = false;
bool PbBTraitementsEnCours = false;
QDateTime TimingCheckGLIMA065;
int64_t PcyTimer03PasAvant = 0;
int64_t PcyTimer03AuPlusTard = 0;
int64_t PcyTimer01Reprise = 0;
int64_t PcyTimer02Reprise = 0;
int64_t PcyTimer03Reprise = 0;
bool ModeRelance = false;
int32_t HeureRelanceNocturneSec = HeureRelanceNocturneParDefautSec;
int32_t ChoixTaskDialog = 0;
int32_t PiRadioTaskDialog = 0;

// The caller's own flag counts too, so a worker has to ask this before it raises that flag; asked
// afterwards, the answer would always be to hold back.
bool TickTravailleurRetenu()
{
    return PbBQuitterApplication || foundation::StopNoted() || PbBInProcessTimer01s || PbBInProcessTimer_01_Source_DataGLIMx65 ||
           PbBInProcessTimer_02_Source_DataGLIMx66 || PbBInProcessTimer_03_Cible_DataArrival ||
           PbBInProcessTimer_04_Source_SupprimerTraitement;
}

namespace {
void Armer(int64_t &reprise, int64_t tick)
{
    // Zero means not armed and gives way to any positive tick; otherwise the smaller one wins.
    // With 5000 armed, 7000 changes nothing and 3000 replaces it. A tick of 0 or -1 is ignored, so
    // a "none" result can be passed on untested.
    if (tick > 0 && (reprise == 0 || tick < reprise))
        reprise = tick;
}
} // namespace

void ArmerReprise01(int64_t tick) { Armer(PcyTimer01Reprise, tick); }
void ArmerReprise02(int64_t tick) { Armer(PcyTimer02Reprise, tick); }

namespace engine {

namespace {
using platform::text::toQString;

std::unique_ptr<FrmMainBis> &Instance()
{
    // Null whenever the form is not loaded; Frm_MainBisCharge relies on this.
    static std::unique_ptr<FrmMainBis> form;
    return form;
}

// The run-time call of an entry of the table, when it is filled.
template <class F, class... A>
void Appeler(const F &f, A &&...a)
{
    if (f)
        f(std::forward<A>(a)...);
}
} // namespace

CrochetsMoteur &Crochets()
{
    static CrochetsMoteur c;
    return c;
}

// Assigns over the existing table, so references already taken from Crochets() stay valid and see
// the empty entries.
void ViderCrochets() { Crochets() = CrochetsMoteur{}; }

std::vector<std::string> CrochetsVides()
{
    const CrochetsMoteur &c = Crochets();
    // 18 is the number of entries listed below; the number and the list change together.
    static_assert(ToutesListees<CrochetsMoteur>(18), "a new entry is listed here");
    return EntreesVides("Crochets", {TANDREL_ENTREE(c, Timer_01_Source_TraiterGLIMx65),
                                     TANDREL_ENTREE(c, Timer_02_PosteSource_TraiterGLIMx66),
                                     TANDREL_ENTREE(c, Timer_03_Cible_DataArrival),
                                     TANDREL_ENTREE(c, Timer_04_Source_SupprimerTraitement),
                                     TANDREL_ENTREE(c, SuppressionHistoriqueGLIM065),
                                     TANDREL_ENTREE(c, SuppressionHistoriqueGLIM067),
                                     TANDREL_ENTREE(c, PurgeGrid),
                                     TANDREL_ENTREE(c, MAJDureesMoyennes),
                                     TANDREL_ENTREE(c, TesterLaConnexion),
                                     TANDREL_ENTREE(c, RouvrirFichiersEnEchec),
                                     TANDREL_ENTREE(c, ViderListeMorceaux),
                                     TANDREL_ENTREE(c, EnvoiUDPEnCours),
                                     TANDREL_ENTREE(c, AlertesDeconnexionDues),
                                     TANDREL_ENTREE(c, MontrerOccupation),
                                     TANDREL_ENTREE(c, LegendeOccupation),
                                     TANDREL_ENTREE(c, DechargerFrmMain),
                                     TANDREL_ENTREE(c, LancerProgramme),
                                     TANDREL_ENTREE(c, EnvoiMail)});
}


TimerControl::TimerControl(int intervalMs) : interval_(intervalMs)
{
    timer_.setInterval(intervalMs);
    // The lambda keeps this, which is sound because timer_ is a member: the connection ends with
    // the object.
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

// QTimer::start on a running timer begins its interval again, so enabling one twice within 100 ms
// puts its tick off.
void TimerControl::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

void TimerControl::Tick()
{
    // Tick can also be called directly, without the QTimer, so the enabled state is tested here as
    // well.
    if (enabled_ && OnTimer)
        OnTimer();
}

FrmMainBis::FrmMainBis()
{
    Timer01s.OnTimer = [this] { Timer01s_Timer(); };
    Timer_01_Source_TraiterGLIMx65.OnTimer = [] { Appeler(Crochets().Timer_01_Source_TraiterGLIMx65); };
    Timer_02_PosteSource_TraiterGLIMx66.OnTimer = [] { Appeler(Crochets().Timer_02_PosteSource_TraiterGLIMx66); };
    Timer_03_Cible_DataArrival.OnTimer = [] { Appeler(Crochets().Timer_03_Cible_DataArrival); };
    Timer_04_Source_SupprimerTraitement.OnTimer = [] { Appeler(Crochets().Timer_04_Source_SupprimerTraitement); };
    TaskDialog.OnTimer = [this](int32_t elapsed) { TaskDialog_Timer(elapsed); };
    TaskDialog.OnButtonClicked = [this](int32_t id, bool &close) { TaskDialog_ButtonClicked(id, close); };
    TaskDialog.OnRadioButtonClicked = [this](int32_t id) { TaskDialog_RadioButtonClicked(id); };
    TaskDialog.TickMs = [] { return foundation::Clock::current().tickMs(); };
}

void FrmMainBis::Form_Load()
{
    ErrorGuard guard("Frm_MainBis:Form_Load");
    // Such a late creation is only traced; the form is still made and usable.
    guard.run([] {
        // Created again by a late use while the program closes.
        if (PbBFermetureApplication || PbBQuitterApplication)
            TraceLog(-1, -1, -1, "Form_Load: Frm_MainBis:Form_Load |PbBFermetureApplication = True");
    });
}

void FrmMainBis::Form_Unload()
{
    ErrorGuard guard("Frm_MainBis:Form_Unload");
    int n = 0;
    // The steps are numbered 1 to 5 in the order of this list.
    for (TimerControl *t : {&Timer01s, &Timer_01_Source_TraiterGLIMx65, &Timer_02_PosteSource_TraiterGLIMx66,
                            &Timer_03_Cible_DataArrival, &Timer_04_Source_SupprimerTraitement})
        guard.step(++n, [t] { t->SetEnabled(false); });
}

void FrmMainBis::TaskDialog_Timer(int32_t elapsed)
{
    ErrorGuard guard("Frm_MainBis:TaskDialog_Timer");
    guard.run([&] {
        // Strictly more than ten seconds: at 10000 exactly the question still waits.
        if (elapsed > 10000 || foundation::StopNoted()) {
            // Nobody answered, or the program stops: the default button
            // answers, as a click would.
            const int32_t defaut = TaskDialog.DefaultButton;
            TaskDialog.ClickDefaultButton();
            // Written after the click, so the default id is the final answer even if the click's
            // handler stored nothing or another id.
            ChoixTaskDialog = defaut;
            return;
        }
        TaskDialog.SetProgressPosition(elapsed);
        // Events handled here may include a click, so the other handlers can run before this one
        // goes on.
        foundation::ProcessPendingEvents();
        // The state alternates each second: 0-1000 error, 1001-2000 normal, ...
        const int32_t seconde = elapsed <= 1000 ? 0 : (elapsed - 1) / 1000;
        TaskDialog.SetProgressState(seconde % 2 == 0 ? platform::ui::progress::Error
                                                     : platform::ui::progress::Normal);
    });
}

void FrmMainBis::TaskDialog_ButtonClicked(int32_t id, bool &close)
{
    ErrorGuard guard("Frm_MainBis:TaskDialog_ButtonClicked");
    guard.run([&] {
        ChoixTaskDialog = id;
        // Whichever button is clicked, the dialog may close; a radio button only has its id kept.
        close = true;
    });
}

void FrmMainBis::TaskDialog_RadioButtonClicked(int32_t id)
{
    ErrorGuard guard("Frm_MainBis:TaskDialog_RadioButtonClicked");
    guard.run([&] { PiRadioTaskDialog = id; });
}

// The form's QTimers belong to the thread that makes the first call, and tick only while that
// thread runs an event loop.
FrmMainBis &Frm_MainBis()
{
    std::unique_ptr<FrmMainBis> &form = Instance();
    if (!form) {
        form = std::make_unique<FrmMainBis>();
        // The instance is stored before its load runs, so a call to Frm_MainBis() from within the
        // load would find it instead of creating another.
        form->Form_Load();
    }
    return *form;
}

void DechargerFrm_MainBis()
{
    std::unique_ptr<FrmMainBis> &form = Instance();
    if (!form)
        return;
    // The timers are stopped while the form still exists. After the reset, references taken
    // earlier from Frm_MainBis() are dangling and must be asked for again.
    form->Form_Unload();
    form.reset();
}

bool Frm_MainBisCharge() { return Instance() != nullptr; }

int32_t QuestionApplicationDejaLancee(const std::string &autrePoste, QWidget *proprietaire)
{
    ErrorGuard guard("Frm_MainBis:QuestionApplicationDejaLancee");
    return guard.run(
        [&] {
            platform::ui::TaskDialog &d = Frm_MainBis().TaskDialog;
            d.WindowTitle = toQString(state::Frm_Main.Caption);
            // The literal is split after \xE9 because a hex escape takes in every hex digit that
            // follows, and the next letter, e, is one. The same goes for the c further down; j and
            // t end the escape by themselves.
            d.MainInstruction = toQString("Application d\xE9j\xE0 lanc\xE9""e sur le poste: " + autrePoste);
            d.Content = toQString("Le programme a peut \xEAtre \xE9t\xE9 quitt\xE9 anormalement");
            d.Footer = toQString("Veuillez v\xE9rifier si le programme est lanc\xE9 sur le poste en question avant "
                                 "de prendre une d\xE9""cision.");
            d.Buttons = {{101, toQString("Forcer et lancer le Tools Tandrel")},
                         {102, toQString("Quitter l'application")}};
            // Neither 101 nor 102: a question left unanswered comes back as 8, so the caller has
            // to expect a third value.
            d.DefaultButton = 8;
            d.Owner = proprietaire;
            d.SetProgressState(platform::ui::progress::Error);
            d.Show();
            return ChoixTaskDialog;
        },
        ChoixTaskDialog);
}

} // namespace engine
