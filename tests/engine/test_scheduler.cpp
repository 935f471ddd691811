// The one-second tick: worker choice, busy state, link tests, daily jobs,
// disconnection mail and nightly restart, under the manual clock.
#include "EngineFixture.h"

#include "foundation/Folders.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "tests/common/GroupeDeTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <memory>

using namespace engine;

namespace {

// Index k in this table, in Travailleur and in the strings below means the same worker: entry 0
// goes with "01", entry 3 with "04". The two tables have to keep the same order, or a flag would
// be checked against another worker's timer.
bool *const kLancements[] = {&PbBLaunchTimer_01_Source_TraiterGLIMx65, &PbBLaunchTimer_02_Source_TraiterGLIMx66,
                             &PbBLaunchTimer_03_Cible_DataArrival, &PbBLaunchTimer_04_Source_SupprimerTraitement};

// k runs from 0 to 3 and is not checked. The addresses are taken again from Frm_MainBis() at each
// call, so none is kept across a DechargerFrm_MainBis(), which some tests use to begin a new run.
TimerControl &Travailleur(int k)
{
    FrmMainBis &f = Frm_MainBis();
    TimerControl *t[] = {&f.Timer_01_Source_TraiterGLIMx65, &f.Timer_02_PosteSource_TraiterGLIMx66,
                         &f.Timer_03_Cible_DataArrival, &f.Timer_04_Source_SupprimerTraitement};
    return *t[k];
}

// The worker timers enabled, as "01" .. "04" joined.
std::string Actives()
{
    // The first name found gets no leading space and later ones do: timers 0 and 3 enabled give
    // "01 04", none gives "". Names come in ascending order, so the literals compared with the
    // result must list them that way.
    std::string s;
    for (int k = 0; k < 4; ++k)
        if (Travailleur(k).Enabled())
            s += (s.empty() ? "0" : " 0") + std::to_string(k + 1);
    return s;
}

// The launch flags in the same format as Actives, so that what a tick started and what it left
// waiting can be compared with literals of one form.
std::string Leves()
{
    std::string s;
    for (int k = 0; k < 4; ++k)
        if (*kLancements[k])
            s += (s.empty() ? "0" : " 0") + std::to_string(k + 1);
    return s;
}

// Sets the four flags at once: those not named are lowered, and "" lowers them all. With "02 04",
// the search finds "02" and "04", so flags 0 and 2 become false.
void Lever(const std::string &drapeaux)
{
    for (int k = 0; k < 4; ++k)
        *kLancements[k] = drapeaux.find("0" + std::to_string(k + 1)) != std::string::npos;
}

// Stands in for workers that have finished, so that the next tick finds no timer still enabled.
// The launch flags are left as they are.
void Arreter()
{
    for (int k = 0; k < 4; ++k)
        Travailleur(k).SetEnabled(false);
}

} // namespace

TEST_F(EngineTest, WorkerChoicePrecedence)
{
    // Two limits differ at equality. The not-before tick of 03 must be passed: with pasAvant 0 the
    // tick starts 04 and leaves 03 raised. An armed dispatch is due on its very tick: with reprise
    // 0, timer 02 starts and the arming is cleared, with no flag raised. A dispatch that is due
    // also goes ahead of a raised 03.
    const struct {
        const char *nom;
        const char *leves;
        const char *dejaActif;  // a worker timer enabled before the tick
        int64_t pasAvant;       // target apply's not-before tick, from now
        int64_t reprise;        // detail dispatch armed for now + this (-1: not armed)
        const char *actif;      // timers enabled after the tick
        const char *restent;    // flags still raised
        int64_t repriseApres;   // the armed tick after, from now (-1: not armed)
    } cas[] = {
        {"nothing raised", "", "", 0, -1, "", "", -1},
        {"01 before 02", "01 02", "", 0, -1, "01", "02", -1},
        {"02 before 04", "02 04", "", 0, -1, "02", "04", -1},
        {"target apply past its tick", "03 04", "", -1, -1, "03", "04", -1},
        {"target apply at its tick waits, not the acknowledgements", "03 04", "", 0, -1, "04", "03", -1},
        {"target apply before its tick alone", "03", "", 500, -1, "", "03", -1},
        {"a flag raised while its timer runs is lowered", "02", "02", 0, -1, "02", "", -1},
        {"dispatch armed for later while an acknowledgement waits", "04", "", 0, 5000, "04", "", 5000},
        {"dispatch armed for now", "", "", 0, 0, "02", "", -1},
        {"dispatch armed and target apply raised", "03", "", -1, 0, "02", "03", -1},
    };
    for (const auto &c : cas) {
        // Each row needs a fresh state, since flags, timers and arming would otherwise carry over.
        // PbBInitTerminee has to be set after Reset, because a tick that finds it false starts no
        // worker.
        Reset();
        PbBInitTerminee = true;
        Lever(c.leves);
        // The test for an empty string also protects std::stoi, which throws on "". For "02" it
        // gives 2, hence index 1.
        if (*c.dejaActif)
            Travailleur(std::stoi(c.dejaActif) - 1).SetEnabled(true);
        // Counted from the present tick: -1 puts the limit one millisecond in the past, 500 half a
        // second ahead.
        PcyTimer03PasAvant = clock_.tickMs() + c.pasAvant;
        // 0 is a real value here, armed for now, so the unarmed case needs the negative one.
        if (c.reprise >= 0)
            ArmerReprise02(clock_.tickMs() + c.reprise);
        Tick();
        EXPECT_EQ(Actives(), c.actif) << c.nom;
        EXPECT_EQ(Leves(), c.restent) << c.nom;
        // Zero is the unarmed value of PcyTimer02Reprise. The clock has not moved since the
        // arming, so the same tickMs() serves as the base for the expected value.
        EXPECT_EQ(PcyTimer02Reprise, c.repriseApres < 0 ? 0 : clock_.tickMs() + c.repriseApres) << c.nom;
        // The in-process mark has to be lowered on the way out whichever worker was chosen, or the
        // following tick would be turned away as nested.
        EXPECT_FALSE(PbBInProcessTimer01s) << c.nom;
    }
}

TEST_F(EngineTest, TargetApplyStartsOnlyStrictlyAfterItsNotBeforeTick)
{
    // The limit lies 2000 ms ahead. The steps 1000, 999 and 1 bring the clock to 1000 ms before
    // it, 1 ms before it and exactly on it, and 03 must still wait at the last of these.
    PcyTimer03PasAvant = clock_.tickMs() + 2000;
    PbBLaunchTimer_03_Cible_DataArrival = true;
    for (int64_t pas : {1000, 999, 1}) {
        clock_.advance(pas);
        Tick();
        // The message gives the signed distance to the limit, so a failure tells which side of it
        // the tick was on.
        EXPECT_FALSE(Travailleur(2).Enabled()) << clock_.tickMs() - PcyTimer03PasAvant;
    }
    // One millisecond past the limit is enough. The flag, kept raised through the refused ticks,
    // is lowered by the tick that enables the timer.
    clock_.advance(1);
    Tick();
    EXPECT_TRUE(Travailleur(2).Enabled());
    EXPECT_FALSE(PbBLaunchTimer_03_Cible_DataArrival);
}

TEST_F(EngineTest, ANotYetDueRowKeepsDispatchArmedWhileTheOthersRun)
{
    // Detail dispatch found rows due in 5 s and an acknowledgement arrived.
    ArmerReprise02(clock_.tickMs() + 5000);
    ArmerReprise02(clock_.tickMs() + 8000); // a later due time keeps the earlier
    // Timer 04 may start although a dispatch is armed: an arming that is not yet due holds nobody
    // back.
    PbBLaunchTimer_04_Source_SupprimerTraitement = true;
    Tick();
    EXPECT_EQ(Actives(), "04");
    Arreter();
    // These ticks fall 1000 to 4000 ms after the arming and start nothing. The one after the loop
    // falls at 5000 and starts 02. Had the second call replaced the due time with 8000, that last
    // tick would have started nothing either.
    for (int s = 1; s < 5; ++s) {
        clock_.advance(1000);
        Tick();
        EXPECT_EQ(Actives(), "") << s;
    }
    clock_.advance(1000);
    Tick();
    EXPECT_EQ(Actives(), "02");
    EXPECT_EQ(PcyTimer02Reprise, 0);
}

// Header expansion armed for later (its writes were refused) runs at that
// tick by itself, without a wake-up.
TEST_F(EngineTest, AnExpansionArmedForLaterRunsAtItsTick)
{
    ArmerReprise01(clock_.tickMs() + 3000);
    ArmerReprise01(clock_.tickMs() + 6000); // a later tick keeps the earlier
    // The tick comes before the advance, so the checks fall at 0, 1000 and 2000 ms and the clock
    // stands at 3000 when the loop ends, the earlier of the two armed ticks.
    for (int s = 0; s < 3; ++s) {
        Tick();
        EXPECT_EQ(Actives(), "") << s;
        clock_.advance(1000);
    }
    Tick();
    EXPECT_EQ(Actives(), "01");
    EXPECT_EQ(PcyTimer01Reprise, 0);
}

TEST_F(EngineTest, AWorkerThatRaisesItselfAgainDoesNotHoldTheOthersBack)
{
    // Detail dispatch raises its flag again at every pass.
    Crochets().Timer_02_PosteSource_TraiterGLIMx66 = [] {
        // The hook does what a worker does when it finds more work: it stops its own timer, then
        // raises its flag, so 02 asks for a turn again after its pass.
        Travailleur(1).SetEnabled(false);
        PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
    };
    int quotidiens = 0;
    Crochets().SuppressionHistoriqueGLIM065 = [&] { ++quotidiens; };
    Lever("02 03 04");
    // One millisecond in the past makes 03 eligible from the first tick, so that its place in the
    // order comes from the turn taking and not from its limit.
    PcyTimer03PasAvant = clock_.tickMs() - 1;
    std::vector<std::string> ordre;
    for (int s = 0; s < 5; ++s) {
        Tick();
        ordre.push_back(Actives());
        // Runs the hook by hand, since no real timer fires under the manual clock. Arreter then
        // ends the pass for whichever worker was started.
        Travailleur(1).Tick();
        Arreter();
        clock_.advance(1000);
    }
    // After its first turn 02 is raised again, yet 03 and 04 go before it. With those two served,
    // 02 is alone and may run twice in succession. A strict precedence by number would give 02
    // five times.
    EXPECT_EQ(ordre, (std::vector<std::string>{"02", "03", "04", "02", "02"}));

    // A new day: the daily jobs get their turn too.
    At(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    ordre.clear();
    // The first tick of the new day starts no worker: the daily job takes that turn, and 02, still
    // raised, gets the next one.
    for (int s = 0; s < 3; ++s) {
        Tick();
        ordre.push_back(Actives());
        Travailleur(1).Tick();
        Arreter();
        clock_.advance(1000);
    }
    EXPECT_EQ(quotidiens, 1);
    EXPECT_EQ(ordre, (std::vector<std::string>{"", "02", "02"}));
}

TEST_F(EngineTest, HeaderExpansionTraceTellsAnOldLastRun)
{
    PbBTracesSupplementaires = true;
    // The two rows sit on either side of the limit: a last run 301 seconds old gets the " A" line
    // and the longer text, one exactly 300 seconds old gets " B" and the short text. The worker
    // starts in both cases; only the traces differ.
    for (const auto &[secondes, suffixe, active] :
         {std::tuple{301, " A", ".Enabled set to True and TimingCheckGLIMA065 - Now > 300"},
          std::tuple{300, " B", ".Enabled set to True"}}) {
        // Starts the second row from an empty log, since the counts below expect exactly one line
        // of each.
        Reset();
        PbBInitTerminee = true;
        PbBTracesSupplementaires = true;
        TimingCheckGLIMA065 = clock_.now().addSecs(-secondes);
        PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
        Tick();
        EXPECT_EQ(Lignes(std::string("Timer01s: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to False") + suffixe), 1);
        EXPECT_EQ(Lignes(std::string("Timer01s: Timer_01_Source_TraiterGLIMx65") + active), 1);
        EXPECT_EQ(Actives(), "01");
    }
}

TEST_F(EngineTest, BusyStateHoldsTheWorkersAndShowsOnTheMainWindow)
{
    // Collects each call of the hook, not just the changes: three ticks give true, true, false, so
    // the display is told again even when the state stays the same.
    std::vector<bool> montre;
    Crochets().MontrerOccupation = [&](bool b) { montre.push_back(b); };
    // A processing flag alone makes the program busy, with no timer enabled. The tick derives
    // PbBTraitementsEnCours from it.
    PbBInProcessTimer_03_Cible_DataArrival = true;
    Lever("01 04");
    Tick();
    Tick();
    EXPECT_EQ(Actives(), "");
    EXPECT_EQ(Leves(), "01 04");
    EXPECT_TRUE(PbBTraitementsEnCours);
    // A held flag is reported once per tick, so two busy ticks with two raised flags give two
    // lines for each.
    EXPECT_EQ(Lignes("Timer01s: PbBLaunchTimer_01_Source_TraiterGLIMx65 = True And PbBTraitementsEnCours = True"), 2);
    EXPECT_EQ(Lignes("Timer01s: PbBLaunchTimer_04_Source_SupprimerTraitement = True And PbBTraitementsEnCours = True"), 2);
    EXPECT_EQ(Lignes("Timer01s: TraitementsEnCours changed to True"), 0); // without the option

    PbBInProcessTimer_03_Cible_DataArrival = false;
    // The tick that finds the work ended already starts a worker: it recomputes the busy state
    // before choosing, so 01 does not wait another second.
    Tick();
    EXPECT_FALSE(PbBTraitementsEnCours);
    EXPECT_EQ(Actives(), "01");
    EXPECT_EQ(montre, (std::vector<bool>{true, true, false}));
}

TEST_F(EngineTest, BusyStateChangeTracesEveryFlagWithTheOption)
{
    PbBTracesSupplementaires = true;
    PbBInProcessTimer_04_Source_SupprimerTraitement = true;
    PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
    Tick();
    EXPECT_EQ(Lignes("Timer01s: TraitementsEnCours changed to True"), 1);
    // The texts carry the padding that lines up the equals signs, so a change of spacing in the
    // trace has to be made here too.
    for (const char *l : {"Timer01s: PbBInProcessTimer_01_Source_DataGLIMx65         = False",
                          "Timer01s: PbBInProcessTimer_02_Source_DataGLIMx66         = False",
                          "Timer01s: PbBInProcessTimer_03_Cible_DataArrival          = False",
                          "Timer01s: PbBInProcessTimer_04_Source_SupprimerTraitement = True",
                          "Timer01s: PbBLaunchTimer_01_Source_TraiterGLIMx65         = True",
                          "Timer01s: PbBLaunchTimer_02_Source_TraiterGLIMx66         = False",
                          "Timer01s: PbBLaunchTimer_03_Cible_DataArrival             = False",
                          "Timer01s: PbBLaunchTimer_04_Source_SupprimerTraitement    = False"})
        EXPECT_EQ(Lignes(l), 1) << l;
    // Counting the total shows that the list of flags is written on the change and not at each
    // busy tick. The one extra line is for flag 01, which is still waiting.
    const int avant = NbLignes();
    Tick(); // unchanged: only the busy line of the raised flag
    EXPECT_EQ(NbLignes(), avant + 1);
}

TEST_F(EngineTest, GuardsAtTheStartOfTheTick)
{
    // The hook reads this variable at each call, so the test can begin and end a sending between
    // two ticks.
    bool envoi = false;
    Crochets().EnvoiUDPEnCours = [&] { return envoi; };
    int vides = 0;
    Crochets().ViderListeMorceaux = [&] { ++vides; };
    PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;

    // The guards are taken in the order in which the tick meets them: quitting and a UDP sending,
    // then the initialisation, then the nested tick. The flag of 01 stays raised throughout, so
    // any guard that let the tick through would show as an enabled timer.
    PbBQuitterApplication = true;
    Tick();
    PbBQuitterApplication = false;
    envoi = true;
    Tick();
    EXPECT_EQ(Frm_MainBis().PsJourRelance, ""); // neither reached the day markers
    envoi = false;

    // Without the initialisation the tick still sets the day markers, which is why PsJourRelance
    // now holds the day, but goes no further towards the workers.
    PbBInitTerminee = false;
    Tick();
    EXPECT_EQ(Frm_MainBis().PsJourRelance, "20261214");
    EXPECT_EQ(Actives(), "");
    At(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    Tick(); // the new day's song list is emptied before the initialisation guard
    // One call and not two: the earlier tick on the 14th recorded the starting day without
    // emptying the list.
    EXPECT_EQ(vides, 1);

    PbBInitTerminee = true;
    // Plays an outer tick still in progress. The refused tick must leave the mark up, as checked
    // at the end, because it belongs to the outer one; lowering it would let a further nested tick
    // in.
    PbBInProcessTimer01s = true;
    Tick();
    EXPECT_EQ(Lignes("Timer01s: Already In Process"), 1);
    EXPECT_EQ(Actives(), "");
    EXPECT_TRUE(PbBInProcessTimer01s);
}

// The program finishes its failed transactions on its own tick, with no
// change to wait for; a tick nested in another's wait leaves it to that one.
TEST_F(EngineTest, EachTickFinishesTheFailedTransactions)
{
    // Being static, the counter can be used by a lambda without a capture, and it keeps its value
    // after the test, hence the reset on the next line.
    static int finitions;
    finitions = 0;
    // The comma expression counts the call and then returns 0.
    btrseam::FinirEnAttente = [] { return ++finitions, 0; };
    Tick();
    Tick();
    EXPECT_EQ(finitions, 2);
    PbBInProcessTimer01s = true;
    Tick();
    PbBInProcessTimer01s = false;
    EXPECT_EQ(finitions, 2);
    btrseam::Defaut();
}

TEST_F(EngineTest, TracerTimersWritesStartAndEnd)
{
    PbBTracerTimers = true;
    Tick();
    EXPECT_EQ(Lignes("Timer01s: Start"), 1);
    EXPECT_EQ(Lignes("Timer01s: End"), 1);
}

TEST_F(EngineTest, LinkTestsEveryPeriodOfTicksThatPassTheGuard)
{
    FrequenceVerificationConnexionSec = 15;
    // Just outputs 0 and 5 are ticked, so the other indexes must be absent from the recorded
    // tests.
    state::FrmSetup.CheckReseauOut[0].SetValue(1);
    state::FrmSetup.CheckReseauOut[5].SetValue(1);
    std::vector<std::pair<int, int16_t>> tests;
    // The test's own count of full ticks, read by both hooks through a reference. It is the loop
    // variable below, so the pairs recorded tell at which pass a hook was called.
    int tick = 0;
    Crochets().TesterLaConnexion = [&](int16_t i, const std::string &appelant) {
        EXPECT_EQ(appelant, "Frm_MainBis:Timer01s_Timer");
        tests.push_back({tick, i});
        // The nested tick meets the in-process mark, writes one line and returns. Six link tests
        // therefore give the six "Already In Process" lines, and the nested ticks do not add to
        // the period count.
        Tick(); // a tick nested in the wait for the answer
    };
    // Data files whose open failed are tried again at the same rhythm.
    std::vector<int> reouvertures;
    Crochets().RouvrirFichiersEnEchec = [&] { reouvertures.push_back(tick); };
    bool envoi = false;
    Crochets().EnvoiUDPEnCours = [&] { return envoi; };
    // With a period of 15, the tests fall on passes 1, 16 and 31, the first tick included. Each
    // pass also makes a tick stopped by the UDP guard; if those counted, the period would be used
    // up in about half the passes.
    for (tick = 1; tick <= 31; ++tick) {
        envoi = true; // a tick that returns early does not count
        Tick();
        envoi = false;
        Tick();
    }
    EXPECT_EQ(tests, (std::vector<std::pair<int, int16_t>>{{1, 0}, {1, 5}, {16, 0}, {16, 5}, {31, 0}, {31, 5}}));
    EXPECT_EQ(reouvertures, (std::vector<int>{1, 16, 31}));
    EXPECT_EQ(Lignes("Timer01s: Already In Process"), 6);

    // The period is not set again after Reset, while output 0 is ticked again. With no period the
    // hook must not be called, even on the first tick, where the test above began.
    Reset();
    PbBInitTerminee = true;
    state::FrmSetup.CheckReseauOut[0].SetValue(1);
    Crochets().TesterLaConnexion = [&](int16_t, const std::string &) { FAIL() << "no period, no test"; };
    Tick();
}

TEST_F(EngineTest, DailyJobsRunOnceADayFromTheDayAfterTheStart)
{
    std::vector<std::string> appels;
    // Makes a hook that adds its label to appels. The list is captured by reference and outlives
    // the hooks' use here; the label is a pointer to a literal, so copying it is enough.
    auto note = [&](const char *n) { return [&appels, n] { appels.push_back(n); }; };
    Crochets().SuppressionHistoriqueGLIM065 = note("065");
    Crochets().MAJDureesMoyennes = note("durees");
    Crochets().SuppressionHistoriqueGLIM067 = note("067");
    Crochets().PurgeGrid = note("grid");
    Crochets().ViderListeMorceaux = note("songs");

    // The rows form one run without Reset, so the day markers pass from one to the next and the
    // order matters. The 14th, the starting day, has no job. On the 16th the first tick comes at
    // 03:00, with everything already due: it does all but "067", which runs one second later.
    const struct {
        QDate jour;
        QTime heure;
        std::vector<std::string> attendus;
    } pas[] = {
        {QDate(2026, 12, 14), QTime(1, 30), {}}, // started at 01:30: nothing that day
        {QDate(2026, 12, 14), QTime(2, 30), {}},
        {QDate(2026, 12, 14), QTime(23, 59, 59), {}},
        {QDate(2026, 12, 15), QTime(0, 0, 1), {"songs", "065", "durees"}},
        {QDate(2026, 12, 15), QTime(0, 0, 2), {}},
        {QDate(2026, 12, 15), QTime(1, 59, 59), {}},
        {QDate(2026, 12, 15), QTime(2, 0, 0), {"067", "grid"}},
        {QDate(2026, 12, 15), QTime(2, 0, 1), {}},
        {QDate(2026, 12, 16), QTime(3, 0, 0), {"songs", "065", "durees", "grid"}},
        {QDate(2026, 12, 16), QTime(3, 0, 1), {"067"}},
    };
    clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(1, 30)));
    for (const auto &p : pas) {
        // Emptied before each row, so the expected list tells what that one tick did, in order.
        appels.clear();
        At(QDateTime(p.jour, p.heure));
        Tick();
        EXPECT_EQ(appels, p.attendus) << p.jour.toString().toStdString() << " " << p.heure.toString().toStdString();
    }
}

TEST_F(EngineTest, DailyJobsWaitForAnIdleTick)
{
    int purges = 0, grilles = 0;
    Crochets().SuppressionHistoriqueGLIM065 = [&] { ++purges; };
    Crochets().PurgeGrid = [&] { ++grilles; };
    // Records the 14th as the starting day. Without this tick the 15th would be the first day
    // seen, and no job would be due.
    Tick();
    At(QDateTime(QDate(2026, 12, 15), QTime(2, 0)));
    // At 02:00 both jobs are due, but a worker is busy. The due jobs are put off and not dropped:
    // the next idle tick does them both.
    PbBInProcessTimer_02_Source_DataGLIMx66 = true;
    Tick();
    EXPECT_EQ(purges + grilles, 0);
    PbBInProcessTimer_02_Source_DataGLIMx66 = false;
    Tick();
    EXPECT_EQ(purges, 1);
    EXPECT_EQ(grilles, 1);
}

TEST_F(EngineTest, DisconnectionMailAtTheFirstTickOfItsDueTime)
{
    state::FrmSetup.TexteUDPLibOut[3].SetText("Cible 04");
    state::FrmSetup.TexteEmailsAdresses.SetText("a@example.org;b@example.org");
    state::Frm_Main.Caption = "Tools Tandrel - Radio";
    // The link state's pending alert of peer 3, cleared at 10:00:00.
    bool enAttente = true;
    const QDateTime echeance = clock_.now().addSecs(60);
    // Plays the link state: an alert is handed over once, at or after its due time, then
    // forgotten. That is what keeps the last tick of the test from sending a second mail.
    Crochets().AlertesDeconnexionDues = [&](const QDateTime &now) {
        std::vector<int16_t> dues;
        if (enAttente && now >= echeance) {
            enAttente = false;
            dues.push_back(3);
        }
        return dues;
    };
    struct Mail {
        bool test;
        std::string to, message, titre;
        bool technique;
    };
    std::vector<Mail> mails;
    Crochets().EnvoiMail = [&](bool t, const std::string &to, const std::string &m, const std::string &ti, bool te) {
        mails.push_back({t, to, m, ti, te});
    };
    PbBInProcessTimer_01_Source_DataGLIMx65 = true; // busy or not
    // Steps of 999 ms keep the sixty ticks short of the due time: the last one falls at 59 x 999 =
    // 58941 ms, and the clock then stands at 59940.
    for (int s = 0; s < 60; ++s) {
        Tick();
        clock_.advance(999);
    }
    EXPECT_TRUE(mails.empty());
    At(echeance);
    Tick();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_FALSE(mails[0].test);
    EXPECT_FALSE(mails[0].technique);
    // The address field goes out as one string, separator included: one mail is sent, not one for
    // each address.
    EXPECT_EQ(mails[0].to, "a@example.org;b@example.org");
    EXPECT_EQ(mails[0].message, "Tools Tandrel - Radio");
    // The literal is cut after \xE9 because the c that follows is a hexadecimal digit and would be
    // read as part of the escape. The name in the title is the label at index 3, the number the
    // hook returned.
    EXPECT_EQ(mails[0].titre, "Tools Tandrel: Cible 04: D\xE9" "connect\xE9");
    Tick();
    EXPECT_EQ(mails.size(), 1u);
}

namespace {

// Builds a temporary program folder holding the program file but no launcher, which a test adds
// with PoserLanceur. The two hooks record starts and closings instead of doing them. The first
// tick, late on the 14th, marks that day, so the 15th is a night on which a restart can be due.
class NightlyRestart : public EngineTest {
protected:
    NightlyRestart()
    {
        PbBRelanceNocturne = true;
        dossier = tmp.path() + "/prog";
        QDir().mkpath(dossier);
        // Set explicitly, because the mode left by mkpath depends on the umask, and a folder that
        // the group or others may write to makes the restart be refused.
        QFile::setPermissions(dossier, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The program's form of the folder ends in a backslash, while the paths kept by the
        // fixture use slashes. The traces are expected in the second form.
        DossierApplication = dossier.toStdString() + "\\";
        lanceur = dossier + "/" + QString::fromStdString(NomLanceur);
        programme = dossier + "/VN3_Tools_Tandrel";
        PoserFichier(programme, kProprietaire);
        // The result is read from the member at the time of the call, so a test can make the start
        // fail by changing lancementReussi after the construction.
        Crochets().LancerProgramme = [this](const QString &p, const QStringList &a, const QString &d) {
            lancements.push_back(p);
            EXPECT_TRUE(a.isEmpty());
            EXPECT_EQ(QDir(d).absolutePath(), QDir(dossier).absolutePath());
            return lancementReussi;
        };
        Crochets().DechargerFrmMain = [this] { ++dechargements; };
        clock_.setNow(QDateTime(QDate(2026, 12, 14), QTime(23, 0)));
        Tick(); // the program runs since the evening before
    }
    // A failed ASSERT leaves this function and not the calling test. The permissions are set after
    // the file is closed, so they do not depend on the umask applied when it was created.
    static void PoserFichier(const QString &chemin, QFileDevice::Permissions perms)
    {
        QFile f(chemin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QFile::setPermissions(chemin, perms);
    }
    void PoserLanceur(QFileDevice::Permissions perms) { PoserFichier(lanceur, perms); }
    // The accepted mode: the owner may write, the group and others may read and execute. The
    // refusal tests add a single write right to it.
    static constexpr QFileDevice::Permissions kProprietaire =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

    QTemporaryDir tmp;
    QString dossier, lanceur, programme;
    std::vector<QString> lancements;
    int dechargements = 0;
    bool lancementReussi = true;
};

} // namespace

TEST_F(NightlyRestart, StartsTheLauncherInHour3AndCloses)
{
    PoserLanceur(kProprietaire);
    // One second before the hour nothing starts, and at 03:00:00 exactly the launcher does: the
    // start of the hour is included.
    At(QDateTime(QDate(2026, 12, 15), QTime(2, 59, 59)));
    Tick();
    EXPECT_TRUE(lancements.empty());
    At(QDateTime(QDate(2026, 12, 15), QTime(3, 0, 0)));
    Tick();
    ASSERT_EQ(lancements.size(), 1u);
    // Canonical paths are compared so that a different spelling of the same file passes. They
    // would hide a relative path, hence the separate check below.
    EXPECT_EQ(QFileInfo(lancements[0]).canonicalFilePath(), QFileInfo(lanceur).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(lancements[0]).isAbsolute());
    EXPECT_TRUE(PbBQuitterApplication);
    EXPECT_TRUE(ModeRelance);
    EXPECT_EQ(dechargements, 1);
    // The launcher as the operator types it, not the program's own form of the path.
    const std::string chemin = lanceur.toStdString();
    EXPECT_EQ(Lignes("Restart needed: Launch: " + chemin), 1);
    // The launch line is framed by two rows of equals signs of its own length, so the expected row
    // is built from the size of the text.
    EXPECT_EQ(Lignes(std::string(std::string("Restart needed: Launch: " + chemin).size(), '=')), 2);
    EXPECT_EQ(Lignes("Restart needed: Close Application. Launch again Application"), 1);
}

// Neither the launcher nor the program it would start may be changed by
// others: what the launcher would refuse is found before the program closes.
TEST_F(NightlyRestart, NoRestartWhenTheLauncherCannotBeTrusted)
{
    const auto groupe = kProprietaire | QFileDevice::WriteGroup;
    const auto autres = kProprietaire | QFileDevice::WriteOther;
    const auto dossierPrive = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Each row departs from an accepted setting in one point. The refusals expect one error and no
    // start tried; the last row passes the checks, so it expects one start tried and one error
    // from its failure.
    const struct {
        const char *nom;
        bool present;
        QFileDevice::Permissions fichier;
        QFileDevice::Permissions dossier;
        QFileDevice::Permissions programme;
        bool reussi;  // the start itself succeeds
        int erreurs;  // "Err:" lines
        size_t essais; // starts tried
    } cas[] = {
        {"missing", false, kProprietaire, dossierPrive, kProprietaire, true, 1, 0},
        {"writable by the group", true, groupe, dossierPrive, kProprietaire, true, 1, 0},
        {"writable by others", true, autres, dossierPrive, kProprietaire, true, 1, 0},
        {"folder writable by others", true, kProprietaire, dossierPrive | QFileDevice::WriteOther, kProprietaire, true,
         1, 0},
        {"folder writable by the group", true, kProprietaire, dossierPrive | QFileDevice::WriteGroup, kProprietaire,
         true, 1, 0},
        {"program file writable by the group", true, kProprietaire, dossierPrive, groupe, true, 1, 0},
        {"program file writable by others", true, kProprietaire, dossierPrive, autres, true, 1, 0},
        {"the start fails", true, kProprietaire, dossierPrive, kProprietaire, false, 1, 1},
    };
    // A group whose only member is the owner changes nothing: the files'
    // group has another member.
    std::unique_ptr<tests::GroupeDeTest> partage;
    // Creating a group needs root. Otherwise partage stays empty and the files keep the user's own
    // group.
    if (::geteuid() == 0) {
        partage = std::make_unique<tests::GroupeDeTest>(
            std::vector<std::string>{tests::GroupeDeTest::Moi(), "nobody"});
        ASSERT_TRUE(partage->Cree());
    }
    // Does nothing without the made group. A uid of -1 tells chown to leave the owner alone and
    // change just the group.
    const auto auGroupe = [&](const QString &chemin) {
        if (partage)
            ASSERT_EQ(::chown(QFile::encodeName(chemin).constData(), static_cast<uid_t>(-1), partage->gid()), 0);
    };
    int jour = 15;
    for (const auto &c : cas) {
        // The three modes are joined, so a group write right on the launcher, the folder or the
        // program is found by one test. Such a row is passed over when the user's group has no
        // other member, since that right would then give nobody else access.
        const bool parLeGroupe = ((c.fichier | c.dossier | c.programme) & QFileDevice::WriteGroup) != 0;
        if (parLeGroupe && !partage && tests::GroupeDeTest::AMoiSeul(::getegid())) {
            std::printf("[  SKIPPED ] %s: making a group with another member needs root\n", c.nom);
            continue;
        }
        // The launcher of the row before must go, or the "missing" row would find one.
        QFile::remove(lanceur);
        if (c.present) {
            PoserLanceur(c.fichier);
            auGroupe(lanceur);
        }
        QFile::setPermissions(programme, c.programme);
        QFile::setPermissions(dossier, c.dossier);
        auGroupe(programme);
        auGroupe(dossier);
        lancementReussi = c.reussi;
        lancements.clear();
        state::Frm_MainBis.ListeLogTemp.Clear();
        // A new day for each row: a refusal marks its night as done, so a second row on the same
        // date would do nothing at all.
        At(QDateTime(QDate(2026, 12, jour++), QTime(3, 0, 5)));
        Tick();
        // The second tick, still in hour 3, must add neither an error nor a start: the counts
        // below hold for both ticks together.
        Tick();
        EXPECT_EQ(lancements.size(), c.essais) << c.nom;
        EXPECT_FALSE(PbBQuitterApplication) << c.nom;
        EXPECT_FALSE(ModeRelance) << c.nom;
        EXPECT_EQ(dechargements, 0) << c.nom;
        EXPECT_EQ(LignesContenant("Err: "), c.erreurs) << c.nom;
        EXPECT_EQ(LignesContenant("Restart needed: Close"), 0) << c.nom;
        if (!c.present)
            EXPECT_EQ(LignesContenant("Restart cancelled: no launcher beside the program: "), 1) << c.nom;
        // The marker takes the day even when the restart was refused, which is what stops it from
        // being tried at each second of the hour.
        EXPECT_EQ(Frm_MainBis().PsJourRelance, D2S(clock_.now())) << c.nom;
    }
    QFile::setPermissions(dossier, dossierPrive);
}

// A launcher and a program file both refused are told in the one line, so
// that one night's mend does it all; a folder they share is told once.
TEST_F(NightlyRestart, OneLineTellsEveryPathToMend)
{
    const auto ouvert = kProprietaire | QFileDevice::WriteOther;
    PoserLanceur(ouvert);
    QFile::setPermissions(programme, ouvert);
    QFile::setPermissions(dossier, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::WriteOther | QFileDevice::ExeOther);
    At(QDateTime(QDate(2026, 12, 15), QTime(3, 0, 5)));
    Tick();
    const std::string l = lanceur.toStdString(), d = dossier.toStdString(), p = programme.toStdString();
    // The parts come in a fixed order: the launcher file, its folder, then the program file,
    // joined by semicolons. The folder is open to others as well but is not repeated after the
    // program.
    EXPECT_EQ(Lignes("Err: Frm_MainBis:Timer01s_Timer: Restart cancelled: the launcher " + l +
                     " would not be started: fichier modifiable par le groupe ou les autres: " + l +
                     "; dossier modifiable par le groupe ou les autres: " + d + "; the program file " + p +
                     " would not be started: fichier modifiable par le groupe ou les autres: " + p),
              1);
    EXPECT_EQ(LignesContenant("Err: "), 1);
    EXPECT_TRUE(lancements.empty());
    QFile::setPermissions(dossier, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(NightlyRestart, BusyThroughHour3WaitsForTheNextNight)
{
    PoserLanceur(kProprietaire);
    PbBInProcessTimer_02_Source_DataGLIMx66 = true;
    // Ticks every ten minutes from 03:00 to 03:50; the next step gives 04:00 and ends the loop.
    // The tick at 03:59:59 is added by hand to reach the last second of the hour.
    for (QTime t = QTime(3, 0); t.hour() == 3; t = t.addSecs(600)) {
        At(QDateTime(QDate(2026, 12, 15), t));
        Tick();
    }
    At(QDateTime(QDate(2026, 12, 15), QTime(3, 59, 59)));
    Tick();
    PbBInProcessTimer_02_Source_DataGLIMx66 = false;
    At(QDateTime(QDate(2026, 12, 15), QTime(4, 0)));
    Tick();
    EXPECT_TRUE(lancements.empty());
    // A night missed because of work is not marked as done, unlike a refused one. The marker still
    // holds the 14th, and what prevents the restart at 04:00 is the end of the hour.
    EXPECT_EQ(Frm_MainBis().PsJourRelance, "20261214");
    At(QDateTime(QDate(2026, 12, 16), QTime(3, 0, 1)));
    Tick();
    EXPECT_EQ(lancements.size(), 1u);
}

TEST_F(NightlyRestart, AProgramStartedInHour3DoesNotRestartThatDay)
{
    PoserLanceur(kProprietaire);
    DechargerFrm_MainBis(); // a new run, started by the launcher
    At(QDateTime(QDate(2026, 12, 15), QTime(3, 0, 25)));
    Tick();
    // The first tick, already within the hour, counts the day as done. The second shows that the
    // restart was given up for that day and not just put off by one tick.
    clock_.advance(1000);
    Tick();
    EXPECT_TRUE(lancements.empty());
}

// The restart time moved: due at an idle tick within the hour from it, on a
// day not yet done. A run that starts before that day's time restarts that
// day; one that starts at or after it (the run the launcher started) waits
// for the next day. The hour ends at midnight.
TEST_F(NightlyRestart, DueWithinTheHourAfterTheRestartTime)
{
    PoserLanceur(kProprietaire);
    // The times are in seconds: 14:30 is 52200, so its hour runs up to 55800. A tick at 15:29:59,
    // or 55799, restarts, and one at 15:30 does not. For 23:30, or 84600, a full hour would reach
    // 88200, past the 86400 of a day, so it stops at midnight.
    constexpr int k0300 = HeureRelanceNocturneParDefautSec, k1430 = 14 * 3600 + 30 * 60, k2330 = 23 * 3600 + 30 * 60;
    const struct {
        const char *nom;
        int heure;      // restart time, seconds from midnight
        QTime debut;    // the new run's first tick
        int lendemain;  // 1: the later tick is on the next day
        QTime ensuite;  // the later tick
        bool relance;
    } cas[] = {
        {"started at 1 a.m., 3 a.m. by default", k0300, QTime(1, 0), 0, QTime(3, 0), true},
        {"started before, a tick before the time", k1430, QTime(14, 0), 0, QTime(14, 29, 59), false},
        {"started before, a tick at the time", k1430, QTime(14, 0), 0, QTime(14, 30), true},
        {"started before, a tick within the hour", k1430, QTime(14, 0), 0, QTime(15, 29, 59), true},
        {"started before, a tick after the hour", k1430, QTime(14, 0), 0, QTime(15, 30), false},
        {"started just after midnight", k1430, QTime(0, 0, 5), 0, QTime(14, 30, 5), true},
        {"started at the time", k1430, QTime(14, 30), 0, QTime(14, 30, 1), false},
        {"started within the hour", k1430, QTime(14, 45), 0, QTime(14, 46), false},
        {"started after the hour", k1430, QTime(16, 0), 0, QTime(16, 1), false},
        {"started the day before, the next day at the time", k1430, QTime(16, 0), 1, QTime(14, 30), true},
        {"the hour cut at midnight, a tick before it", k2330, QTime(23, 0), 0, QTime(23, 59, 59), true},
        {"the hour cut at midnight, a tick after it", k2330, QTime(23, 0), 1, QTime(0, 10), false},
    };
    QDate jour(2026, 12, 15);
    for (const auto &c : cas) {
        HeureRelanceNocturneSec = c.heure;
        DechargerFrm_MainBis(); // a new run
        // A row that restarted leaves PbBQuitterApplication set, and a tick that finds it set
        // returns at once. Without this line the rows after it would start nothing.
        PbBQuitterApplication = ModeRelance = false;
        lancements.clear();
        At(QDateTime(jour, c.debut));
        Tick();
        At(QDateTime(jour.addDays(c.lendemain), c.ensuite));
        Tick();
        EXPECT_EQ(lancements.size(), c.relance ? 1u : 0u) << c.nom;
        // Two days on, because a row may make its later tick on the following day, and the next
        // row needs a date no tick has used.
        jour = jour.addDays(2);
    }
}

TEST_F(NightlyRestart, NotWithoutTheOption)
{
    PoserLanceur(kProprietaire);
    PbBRelanceNocturne = false;
    // The moment at which the launcher is started in the first test of this group, with the
    // launcher in place: the option alone makes the difference. It is turned off after the
    // fixture's first tick, so it is read when the restart falls due.
    At(QDateTime(QDate(2026, 12, 15), QTime(3, 0, 0)));
    Tick();
    EXPECT_TRUE(lancements.empty());
}
