/*
 * Runs the source's two timer workers and plugs them into the engine's hook table. The first
 * expands headers, then raises a launch flag: its own when headers are left waiting, otherwise
 * that of the second, which dispatches the detail rows. Each disables its timer for the pass and
 * arms a later one when the pass names a time. InstallerSource must have filled the hooks and
 * connections before the engine can call the workers through them.
 */
#include "engine/SourceWorkers.h"

#include "codec/LinkTest.h"
#include "engine/ContextDispatch.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/DetailDispatch.h"
#include "engine/Frm_MainBis.h"
#include "engine/HeaderExpansion.h"
#include "engine/SourceRaccords.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"


namespace engine {

void Timer_01_Source_TraiterGLIMx65_Timer()
{
    // Leaves before touching anything, so the timer stays enabled and the request is not lost.
    if (TickTravailleurRetenu())
        return;
    ErrorGuard g("Frm_MainBis:Timer_01_Source_TraiterGLIMx65_Timer");
    g.run([&] {
        // Disabled before events are processed, or the timer could fire again inside its own pass.
        Frm_MainBis().Timer_01_Source_TraiterGLIMx65.SetEnabled(false);
        PbBInProcessTimer_01_Source_DataGLIMx65 = true;
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_01: Start");
        if (Crochets().LegendeOccupation)
            Crochets().LegendeOccupation("Traitement 01 (S)");
        foundation::ProcessPendingEvents();
        TimingCheckGLIMA065 = foundation::Clock::current().now();

        const ResultatExpansion r = PasseExpansion();
        // A negative value means that there is no retry to arm.
        if (r.ProchaineReprise >= 0)
            ArmerReprise01(r.ProchaineReprise);
        // A flag already raised is left alone, so the same request is neither made nor logged
        // twice.
        if (r.EntetesEnAttente && !PbBLaunchTimer_01_Source_TraiterGLIMx65) {
            if (PbBTracesSupplementaires)
                TraceLog(-1, -1, -1, "Timer_01: PbBLaunchTimer_01_Source_TraiterGLIMx65 set to True");
            TraceLog(-1, -1, -1, r.LigneEnAttente);
            PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
        }
        // Only headers this pass left behind hold the sending back. A wake-up
        // read during the pass asks for another pass, after the sending: as
        // many as come, they never keep it from coming.
        if (!r.EntetesEnAttente && !PbBLaunchTimer_02_Source_TraiterGLIMx66) {
            if (PbBTracesSupplementaires)
                TraceLog(-1, -1, -1, "Timer_01: PbBLaunchTimer_02_Source_TraiterGLIMx66 set to True");
            PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
        }
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_01: End");
    });
    // Outside the guarded body, so that the mark is cleared even when the pass ends in an error.
    PbBInProcessTimer_01_Source_DataGLIMx65 = false;
}

void Timer_02_PosteSource_TraiterGLIMx66_Timer()
{
    if (TickTravailleurRetenu())
        return;
    ErrorGuard g("Frm_MainBis:Timer_02_PosteSource_TraiterGLIMx66");
    g.run([&] {
        // Same order as in the first worker: timer off and busy mark set before events get their
        // turn.
        Frm_MainBis().Timer_02_PosteSource_TraiterGLIMx66.SetEnabled(false);
        PbBInProcessTimer_02_Source_DataGLIMx66 = true;
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_02: Start");
        if (Crochets().LegendeOccupation)
            Crochets().LegendeOccupation("Traitement 02 (S)");
        foundation::ProcessPendingEvents();

        const ResultatDispatchPasse r = PasseDispatch();
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_02: End");
        // Armed last, from what the pass found; a negative value leaves the timer off until
        // something else enables it.
        if (r.ProchaineReprise >= 0)
            ArmerReprise02(r.ProchaineReprise);
    });
    PbBInProcessTimer_02_Source_DataGLIMx66 = false;
}

void InstallerSource()
{
    CrochetsMoteur &c = Crochets();
    c.Timer_01_Source_TraiterGLIMx65 = &Timer_01_Source_TraiterGLIMx65_Timer;
    c.Timer_02_PosteSource_TraiterGLIMx66 = &Timer_02_PosteSource_TraiterGLIMx66_Timer;
    c.ViderListeMorceaux = &ViderListeMorceauxTransferes;
    // Evaluated at each call, so the hook reports the sends under way at that moment.
    c.EnvoiUDPEnCours = [] { return PbIInProcessUDPSend > 0; };
    DefinirRaccordsEnvoi(RaccordsEnvoiSysteme());
    InstallerEnvoiDonnees();

    RaccordsSource &r = RaccordsSourceMoteur();
    // The link state is looked up at each call rather than copied here, so workers see the latest
    // answer.
    r.TickDerniereReponse = [](int16_t n) { return EtatLiaisonDe(n).TickDerniereReponse; };
    r.TesterLaConnexion = [](int16_t n, const std::string &appelant) { ::TesterLaConnexion(n, appelant); };
    r.AdresseReponse = [](std::string &adresse) { return DetermineAdresseDeReponsePosteSource(adresse); };
    // The mail hook is tested when an alert is raised, so it may be installed after this runs;
    // without one, the alert sends nothing.
    r.MailAlerte = [](const std::string &titre, const std::string &texte) {
        if (Crochets().EnvoiMail)
            Crochets().EnvoiMail(false, state::FrmSetup.TexteEmailsAdresses.Text(), texte, titre, false);
    };
}

} // namespace engine
