// The scheduler: the one-second tick of the engine form. It is the only
// code that starts the workers, one per idle tick, by enabling their timer.
//
// The nightly restart is due at the first idle tick at or after the restart
// time (HeureRelanceNocturneSec) and within the hour after it, cut at
// midnight, on a day not yet done. The first tick marks today as done only
// when the program starts at or after today's restart time: the copy the
// launcher started does not restart again, and a copy started earlier in the
// day restarts that night.
#include "engine/CrochetsMoteur.h"
#include "engine/DetailDispatch.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FileOps.h"
#include "foundation/Folders.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"
#include "platform/system/Processes.h"
#include "platform/text/Cp1252.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace engine {

namespace {

const std::string kAppelant = "Frm_MainBis:Timer01s_Timer";

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }
void TraceSi(bool option, const std::string &texte)
{
    if (option)
        Trace(texte);
}

std::string Aujourdhui() { return D2S(foundation::Clock::current().now()); }
int Heure() { return foundation::Clock::current().now().time().hour(); }
int SecondesDuJour() { return foundation::Clock::current().now().time().msecsSinceStartOfDay() / 1000; }
std::string Booleen(bool b) { return b ? "True" : "False"; }
// A flag's name padded so that its line is 60 characters up to the value.
std::string LigneDrapeau(const std::string &nom, bool valeur)
{
    return Calibre("Timer01s: " + nom, " ", 58) + "= " + Booleen(valeur);
}

struct Travailleur {
    bool *lancement;
    const char *nomLancement;
    bool *enCours;
    const char *nomEnCours;
    TimerControl FrmMainBis::*timer;
    const char *nomTimer;
};

const Travailleur kTravailleurs[] = {
    {&PbBLaunchTimer_01_Source_TraiterGLIMx65, "PbBLaunchTimer_01_Source_TraiterGLIMx65",
     &PbBInProcessTimer_01_Source_DataGLIMx65, "PbBInProcessTimer_01_Source_DataGLIMx65",
     &FrmMainBis::Timer_01_Source_TraiterGLIMx65, "Timer_01_Source_TraiterGLIMx65"},
    {&PbBLaunchTimer_02_Source_TraiterGLIMx66, "PbBLaunchTimer_02_Source_TraiterGLIMx66",
     &PbBInProcessTimer_02_Source_DataGLIMx66, "PbBInProcessTimer_02_Source_DataGLIMx66",
     &FrmMainBis::Timer_02_PosteSource_TraiterGLIMx66, "Timer_02_PosteSource_TraiterGLIMx66"},
    {&PbBLaunchTimer_03_Cible_DataArrival, "PbBLaunchTimer_03_Cible_DataArrival",
     &PbBInProcessTimer_03_Cible_DataArrival, "PbBInProcessTimer_03_Cible_DataArrival",
     &FrmMainBis::Timer_03_Cible_DataArrival, "Timer_03_Cible_DataArrival"},
    {&PbBLaunchTimer_04_Source_SupprimerTraitement, "PbBLaunchTimer_04_Source_SupprimerTraitement",
     &PbBInProcessTimer_04_Source_SupprimerTraitement, "PbBInProcessTimer_04_Source_SupprimerTraitement",
     &FrmMainBis::Timer_04_Source_SupprimerTraitement, "Timer_04_Source_SupprimerTraitement"},
};
constexpr int kServiceQuotidien = 4; // the daily jobs' turn after the four workers

template <class F, class... A>
void Appeler(const F &f, A &&...a)
{
    if (f)
        f(std::forward<A>(a)...);
}

} // namespace

void FrmMainBis::Timer01s_Timer()
{
    ErrorGuard guard(kAppelant);
    // Step 1-2: quitting, or a datagram is being sent (nested sends counted).
    if (PbBQuitterApplication || foundation::StopNoted())
        return;
    if (Crochets().EnvoiUDPEnCours && Crochets().EnvoiUDPEnCours())
        return;

    // Step 3-4: the first tick sets the day markers; a new day forgets the songs sent.
    guard.step(3, [&] {
        if (!JoursInitialises) {
            JoursInitialises = true;
            const std::string j = Aujourdhui();
            PsJourTraitementsQuotidiens = PsJourPurgeGLIM067 = PsJourRAZListeMorceaux = PsJourPurgeGrid = j;
            if (SecondesDuJour() >= HeureRelanceNocturneSec)
                PsJourRelance = j;
        }
    });
    guard.step(4, [&] {
        if (Aujourdhui() != PsJourRAZListeMorceaux) {
            PsJourRAZListeMorceaux = Aujourdhui();
            Appeler(Crochets().ViderListeMorceaux);
        }
    });
    if (!PbBInitTerminee)
        return;

    // Step 6: one tick at a time.
    if (PbBInProcessTimer01s) {
        Trace("Timer01s: Already In Process");
        return;
    }
    PbBInProcessTimer01s = true;
    TraceSi(PbBTracerTimers, "Timer01s: Start");

    // A failed transaction whose undo met a full disk ends once the disk
    // takes writes, not when the next change arrives.
    guard.step(6, [] { FinirTransactionsEnAttenteBTR(); });

    // A worker asked to run again at a tick now reached; changes that wait
    // on a link found down go as soon as it answers again.
    guard.step(6, [] {
        if (RetrouverLiens())
            ArmerReprise02(TickCountMilliSec());
        if (PcyTimer01Reprise != 0 && TickCountMilliSec() >= PcyTimer01Reprise) {
            PcyTimer01Reprise = 0;
            PbBLaunchTimer_01_Source_TraiterGLIMx65 = true;
        }
        if (PcyTimer02Reprise != 0 && TickCountMilliSec() >= PcyTimer02Reprise) {
            PcyTimer02Reprise = 0;
            PbBLaunchTimer_02_Source_TraiterGLIMx66 = true;
        }
        if (PcyTimer03Reprise != 0 && TickCountMilliSec() >= PcyTimer03Reprise) {
            PcyTimer03Reprise = 0;
            PbBLaunchTimer_03_Cible_DataArrival = true;
        }
    });

    // Step 7-10: the busy state and what shows it.
    bool occupe = false;
    guard.step(7, [&] {
        const bool avant = PbBTraitementsEnCours;
        PbBTraitementsEnCours = false;
        for (const Travailleur &t : kTravailleurs)
            PbBTraitementsEnCours = PbBTraitementsEnCours || *t.enCours;
        occupe = PbBTraitementsEnCours;

        if (occupe)
            for (const Travailleur &t : kTravailleurs)
                if (*t.lancement)
                    Trace(std::string("Timer01s: ") + t.nomLancement + " = True And PbBTraitementsEnCours = True");
        Appeler(Crochets().MontrerOccupation, occupe);
        if (avant != occupe && PbBTracesSupplementaires) {
            Trace("Timer01s: TraitementsEnCours changed to " + Booleen(occupe));
            for (const Travailleur &t : kTravailleurs)
                Trace(LigneDrapeau(t.nomEnCours, *t.enCours));
            for (const Travailleur &t : kTravailleurs)
                Trace(LigneDrapeau(t.nomLancement, *t.lancement));
        }
    });

    // Step 11: link tests of the active send peers, every period-th tick;
    // data files whose open failed (a full disk) are tried again with them.
    guard.step(11, [&] {
        if (FrequenceVerificationConnexionSec <= 0)
            return;
        if (CompteurSecondes % FrequenceVerificationConnexionSec == 0) {
            CompteurSecondes = 1;
            Appeler(Crochets().RouvrirFichiersEnEchec);
            for (int16_t i = 0; i < state::FrmSetupState::NbTandrel; ++i)
                if (state::FrmSetup.CheckReseauOut[static_cast<size_t>(i)].Value() == 1)
                    Appeler(Crochets().TesterLaConnexion, i, kAppelant);
        } else {
            ++CompteurSecondes;
        }
    });

    // Step 12-13: at most one worker or daily job; the grid purge.
    if (!occupe) {
        guard.step(12, [&] { ChoisirTravail(); });
        guard.step(13, [&] {
            if (Aujourdhui() != PsJourPurgeGrid && Heure() >= 2) {
                PsJourPurgeGrid = Aujourdhui();
                Appeler(Crochets().PurgeGrid);
            }
        });
    }

    // Step 14: a disconnection alert fallen due.
    guard.step(14, [&] {
        if (!Crochets().AlertesDeconnexionDues)
            return;
        for (int16_t i : Crochets().AlertesDeconnexionDues(foundation::Clock::current().now())) {
            if (i < 0 || i >= state::FrmSetupState::NbTandrel)
                continue;
            const std::string titre = "Tools Tandrel: " + state::FrmSetup.TexteUDPLibOut[static_cast<size_t>(i)].Text() + ": D\xE9" "connect\xE9";
            if (Crochets().EnvoiMail)
                Crochets().EnvoiMail(false, state::FrmSetup.TexteEmailsAdresses.Text(), state::Frm_Main.Caption, titre, false);
            else
                EnvoiMail(false, state::FrmSetup.TexteEmailsAdresses.Text(), state::Frm_Main.Caption, titre, false);
        }
    });

    // Step 15: the nightly restart, within the hour from its time on a day
    // not yet done, when idle.
    guard.step(15, [&] {
        const int s = SecondesDuJour();
        // A person's quit under way (its save question open) is not undone
        // by a restart that would start the program again.
        if (PbBRelanceNocturne && Aujourdhui() != PsJourRelance && s >= HeureRelanceNocturneSec &&
            s < HeureRelanceNocturneSec + 3600 && !occupe && !PbBQuitterParPersonne)
            RelanceNocturne(kAppelant);
    });

    // Step 16.
    TraceSi(PbBTracerTimers, "Timer01s: End");
    PbBInProcessTimer01s = false;
    foundation::ProcessPendingEvents();
}

bool FrmMainBis::TraitementQuotidienDu() const
{
    return Aujourdhui() != PsJourTraitementsQuotidiens || (Aujourdhui() != PsJourPurgeGLIM067 && Heure() >= 2);
}

void FrmMainBis::ChoisirTravail()
{
    const bool tracer = PbBTracesSupplementaires;
    // Each raised flag, and the daily jobs when due, get their turn: the
    // search starts after the last one served, so a worker that raises its
    // own flag again cannot hold the others back. Target apply is ready only
    // once its not-before tick has passed; meanwhile the others go on.
    auto pret = [&](int k) {
        if (k == kServiceQuotidien)
            return TraitementQuotidienDu();
        if (!*kTravailleurs[k].lancement)
            return false;
        return k != 2 || TickCountMilliSec() > PcyTimer03PasAvant;
    };
    int choisi = -1;
    for (int n = 0; n <= kServiceQuotidien && choisi < 0; ++n)
        if (pret((ProchainService + n) % (kServiceQuotidien + 1)))
            choisi = (ProchainService + n) % (kServiceQuotidien + 1);
    if (choisi < 0)
        return;
    ProchainService = (choisi + 1) % (kServiceQuotidien + 1);

    if (choisi == kServiceQuotidien) {
        TraitementsQuotidiens();
        return;
    }
    const Travailleur &t = kTravailleurs[choisi];
    TimerControl &timer = this->*t.timer;
    const std::string lance = std::string("Timer01s: ") + t.nomLancement + " set to False";
    const std::string active = std::string("Timer01s: ") + t.nomTimer + ".Enabled set to True";
    if (choisi == 0) {
        const bool ancien = TimingCheckGLIMA065.isValid() &&
                            TimingCheckGLIMA065.secsTo(foundation::Clock::current().now()) > 300;
        TraceSi(tracer, lance + (ancien ? " A" : " B"));
        *t.lancement = false;
        if (!timer.Enabled()) {
            TraceSi(tracer, ancien ? active + " and TimingCheckGLIMA065 - Now > 300" : active);
            timer.SetEnabled(true);
        }
        return;
    }
    TraceSi(tracer, lance);
    *t.lancement = false;
    if (!timer.Enabled()) {
        TraceSi(tracer, active);
        timer.SetEnabled(true);
    }
}

void FrmMainBis::TraitementsQuotidiens()
{
    if (Aujourdhui() != PsJourTraitementsQuotidiens) {
        PsJourTraitementsQuotidiens = Aujourdhui();
        TraceSi(PbBTracesSupplementaires, "Timer01s: SuppressionHistoriqueGLIM065");
        Appeler(Crochets().SuppressionHistoriqueGLIM065);
        Appeler(Crochets().MAJDureesMoyennes);
    } else if (Aujourdhui() != PsJourPurgeGLIM067 && Heure() >= 2) {
        PsJourPurgeGLIM067 = Aujourdhui();
        TraceSi(PbBTracesSupplementaires, "Timer01s: SuppressionHistoriqueGLIM067");
        Appeler(Crochets().SuppressionHistoriqueGLIM067);
    }
}

void FrmMainBis::RelanceNocturne(const std::string &caller)
{
    PsJourRelance = Aujourdhui(); // no second try today
    // A cancelled restart reaches the terminal of the running copy too.
    const auto annule = [&](const std::string &pourquoi) {
        const std::string ligne = "Err: " + caller + ": Restart cancelled: " + pourquoi;
        Trace(ligne);
        std::fprintf(stderr, "%s\n", platform::text::toUtf8(ligne).c_str());
    };
    const std::string chemin = CheckRep(DossierApplication) + NomLanceur;
    // The lines name the files as the operator types them in a terminal.
    const std::string natif = platform::paths::ToNativePath(chemin);
    const std::string mot = platform::paths::NativeShellWord(chemin);
    if (!File_Exist(chemin, caller, true))
        return annule("no launcher beside the program: " + mot);
    // What the launcher would refuse is found now, while the program still
    // runs: the launcher itself, and the program file it would start, both
    // in one line, a path they share told once.
    const std::string programme = CheckRep(DossierApplication) + NomProgramme;
    std::vector<platform::system::RaisonDeRefus> dites;
    std::string refus;
    for (const auto &[fichier, quoi] : {std::pair{chemin, "the launcher"}, std::pair{programme, "the program file"}}) {
        auto raisons = platform::system::RaisonsDeRefus(platform::paths::ToNativePath(fichier));
        std::erase_if(raisons, [&](const auto &r) { return std::find(dites.begin(), dites.end(), r) != dites.end(); });
        if (raisons.empty())
            continue;
        dites.insert(dites.end(), raisons.begin(), raisons.end());
        refus += (refus.empty() ? "" : "; ") + std::string(quoi) + " " + platform::paths::NativeShellWord(fichier) +
                 " would not be started: " + platform::text::fromQString(platform::system::TexteDuRefus(raisons));
    }
    if (!refus.empty())
        return annule(refus);
    TraceLogEncadre(-1, -1, -1, "Restart needed: Launch: " + mot, "=");
    const QString programmeLance = QString::fromStdString(natif);
    const QString dossier = QString::fromStdString(natif.substr(0, natif.find_last_of('/') + 1));
    const bool lance = Crochets().LancerProgramme ? Crochets().LancerProgramme(programmeLance, {}, dossier)
                                                  : platform::system::StartProgramWithoutTerminal(programmeLance, {}, dossier);
    if (!lance)
        return annule("the launcher could not be started: " + mot);
    TraceLogEncadre(-1, -1, -1, "Restart needed: Close Application. Launch again Application", "*");
    TraceLogForce(state::FrmSetup.ListeLog, caller);
    PbBQuitterApplication = true;
    ModeRelance = true;
    Appeler(Crochets().DechargerFrmMain);
}

} // namespace engine
