// The program's shutdown: the quit request, the first closing steps, the
// unload request with the end mail, and the unload that releases what the
// start-up acquired in the reverse order and leaves the event loop. The
// program never ends other processes: another copy of it keeps running.
// Every way into the shutdown only notes the stop; the unload runs from the
// top-level event loop (foundation/WaitWithEvents.h), where no worker is
// inside a step, so nothing it frees is still in use.
#include "mainwindow/Frm_Main.h"

#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FichierPid.h"
#include "foundation/FormState.h"
#include "foundation/JournalGrids.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/SettingsFiles.h"
#include "foundation/WindowServices.h"
#include "mainwindow/FrmAbout.h"
#include "mainwindow/LiensFrmMain.h"
#include "mainwindow/MarqueurApplication.h"
#include "platform/text/Cp1252.h"
#include "sitedata/Lib_Site.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <QCloseEvent>
#include <QCoreApplication>

std::function<void()> QuitterBoucleEvenements = [] { QCoreApplication::quit(); };

namespace {

QString q(const std::string &cp1252) { return platform::text::toQString(cp1252); }

void Evenements() { foundation::ProcessPendingEvents(); }

// The unload mode of a noted stop.
int16_t ModeDe(foundation::StopOrigin origine)
{
    switch (origine) {
    case foundation::StopOrigin::Signal:
        return mode_dechargement::AppTaskManager;
    case foundation::StopOrigin::SessionEnd:
        return mode_dechargement::AppWindows;
    default:
        return mode_dechargement::FormCode;
    }
}

void LogUnload(const std::string &etape) { TraceLog(-1, -1, -1, "---------- Frm_Main: Form_Unload: " + etape); }

state::ListBoxState &TamponLog()
{
    return FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp;
}

} // namespace

void Frm_Main::Quitter(foundation::StopOrigin origine)
{
    ErrorGuard g("Frm_Main:Quitter");
    g.run([&] {
        if (dechargee_ || foundation::StopNoted())
            return;
        const QString titre = q(state::Frm_Main.Caption);
        g.at(1);
        if (ModeRelance) {
            foundation::NoteStop(foundation::StopOrigin::NightlyRestart);
            return;
        }
        g.at(2);
        if (PbBTraitementsEnCours) {
            AfficherMessageBox(q("Traitement en cours. Veuillez patienter."), platform::ui::mb::Critical, titre,
                               OrigineBoite::Personne);
            return;
        }
        g.at(3);
        if (PbBInProcessTimer01s) {
            AfficherMessageBox(q("Traitement tim\xE9 en cours. Veuillez patienter."), platform::ui::mb::Critical,
                               titre, OrigineBoite::Personne);
            return;
        }
        g.at(4);
        PbBQuitterApplication = false;
        raise();
        activateWindow();
        if (AfficherMessageBox(q("Voulez-vous quitter le programme ?"),
                               platform::ui::mb::YesNo | platform::ui::mb::Question, titre,
                               OrigineBoite::PersonneIrreversible) != platform::ui::mb::Yes)
            return;
        g.at(5);
        // A stop noted while a question was open has its own unload; a save
        // that failed keeps the program.
        if (foundation::StopNoted())
            return;
        PbBQuitterParPersonne = true;
        const auto &enregistrer = Liens().EnregistrerOptionsAvantQuitter;
        const bool enregistre = !enregistrer || enregistrer();
        PbBQuitterParPersonne = enregistre;
        if (!enregistre || foundation::StopNoted())
            return;
        TraceLogEncadre(-1, -1, -1, "Application closed by human action (Menu action)", "*");
        foundation::NoteStop(origine);
    });
}

void Frm_Main::ArreterSurDemande(foundation::StopOrigin origine)
{
    if (dechargee_)
        return;
    ErrorGuard g("Frm_Main:ArreterSurDemande");
    g.step(1, [&] {
        if (origine == foundation::StopOrigin::NightlyRestart)
            TraceLogEncadre(-1, -1, -1, "Application closed because of ModeRelance = True", "*");
        else if (foundation::StopIsUnattended())
            TraceLogEncadre(-1, -1, -1, "Application closed by " + foundation::StopOriginName(origine), "*");
    });
    g.step(2, [this] { UnloadInit(); });
    g.step(3, [&] { ArreterTimersEtQuitter(ModeDe(origine)); });
}

void Frm_Main::UnloadInit()
{
    ErrorGuard g("Frm_Main:UnloadInit");
    g.step(1, [this] {
        const LiensFrmMain &l = Liens();
        if (l.FrmSetupVisible && l.AfficherFrmSetup && l.FrmSetupVisible())
            l.AfficherFrmSetup(false, this);
    });
    g.step(2, [] {
        // The closing splash: no picture, a black ground.
        FrmMsgRef().ImageDeFond = false;
        state::FrmMsg.SetLabelMsgInit("Fermeture en cours");
        AfficherFrmMsg(true, "Frm_Main:UnloadInit");
        Evenements();
    });
    g.step(3, [] { LogUnload("Start"); });
    g.step(4, [] { TraceLogForce(TamponLog(), ""); });
}

void Frm_Main::ArreterTimersEtQuitter(int16_t UnloadMode)
{
    ErrorGuard g("Frm_Main:ArreterTimersEtQuitter", ErrorGuard::Mode::Silent);
    g.step(1, [] {
        if (!engine::Frm_MainBisCharge())
            return;
        engine::FrmMainBis &m = engine::Frm_MainBis();
        for (engine::TimerControl *t : {&m.Timer01s, &m.Timer_01_Source_TraiterGLIMx65,
                                        &m.Timer_02_PosteSource_TraiterGLIMx66, &m.Timer_03_Cible_DataArrival,
                                        &m.Timer_04_Source_SupprimerTraitement})
            t->SetEnabled(false);
    });
    // Step 2 waited for the workers to end their steps: the unload now runs
    // only where none is inside one.
    g.step(3, [] { PbBQuitterApplication = true; });
    g.step(4, [&] { Decharger(UnloadMode); });
}

void Frm_Main::Decharger(int16_t UnloadMode)
{
    if (dechargee_)
        return;
    int16_t cancel = 0;
    Form_QueryUnload(cancel, UnloadMode);
    if (cancel != 0 || dechargee_)
        return;
    Form_Unload();
}

void Frm_Main::closeEvent(QCloseEvent *e)
{
    // The close box asks as the menu does; a yes notes the stop, whose
    // unload closes the window from the top-level event loop.
    if (!dechargee_) {
        int16_t cancel = 0;
        Form_QueryUnload(cancel, mode_dechargement::FormControlMenu);
        e->ignore();
        return;
    }
    e->accept();
}

void Frm_Main::Form_QueryUnload(int16_t &Cancel, int16_t UnloadMode)
{
    ErrorGuard g("Frm_Main:Form_QueryUnload");
    g.step(1, [&] {
        if (UnloadMode != mode_dechargement::FormControlMenu)
            return;
        Quitter(foundation::StopOrigin::CloseBox);
        Cancel = 1;
    });
    // Quitter has unloaded the window already: its request sent the mail.
    if (Cancel != 0 || dechargee_)
        return;
    g.step(2, [&] {
        if (mailFinEnvoye_ || !PbBDemarrageTermine)
            return;
        const std::string &destinataires = state::FrmSetup.TexteEmailsAdresses.Text();
        if (TrimBlanks(destinataires).empty() || state::FrmSetup.CheckEmail[1].Value() != 1)
            return;
        mailFinEnvoye_ = true;
        const std::string titre = "Tools Tandrel: Application ferm\xE9" "e";
        if (engine::Crochets().EnvoiMail)
            engine::Crochets().EnvoiMail(false, destinataires, state::Frm_Main.Caption, titre, false);
        else
            EnvoiMail(false, destinataires, state::Frm_Main.Caption, titre, false);
    });
}

void Frm_Main::AbandonnerDemarrage()
{
    demarrageAbandonne_ = true;
    Decharger(mode_dechargement::FormCode);
}

void Frm_Main::Form_Unload()
{
    if (dechargee_)
        return;
    dechargee_ = true;
    // Every step on its own: the sequence always reaches its end.
    ErrorGuard g("Frm_Main:Form_Unload", ErrorGuard::Mode::Silent);
    g.step(1, [this] {
        // The other computer's copy still runs after an abandoned start.
        if (!demarrageAbandonne_)
            MarquerApplicationInactive();
    });
    // Lines still waiting are written before the closing flag sends the
    // next ones straight to the day file.
    g.step(2, [] {
        TraceLogForce(TamponLog(), "");
        PbBFermetureApplication = true;
    });
    g.step(3, [] { LogUnload("A"); });
    // Step 4 waited for the workers to end their steps: none is inside one.
    g.step(5, [] { LogUnload("B"); });
    g.step(6, [this] { PositionFeuilleSauvegarde(this, ""); });
    g.step(7, [] {
        LogUnload("C");
        LogUnload("D");
        Evenements();
    });
    g.step(8, [] {
        if (!FrmSetupChargee)
            return;
        if (Liens().DechargerFrmSetup)
            Liens().DechargerFrmSetup();
        FrmSetupChargee = false;
        Evenements();
    });
    g.step(9, [] {
        Evenements();
        LogUnload("E");
    });
    g.step(10, [] {
        if (IndexBaseCourante < 0 || static_cast<size_t>(IndexBaseCourante) >= PbTSite.Bases.size())
            return;
        PervasiveFermetureFichiers(1, PbTSite.Bases[static_cast<size_t>(IndexBaseCourante)].NbStation, -1);
    });
    g.step(11, [] {
        LogUnload("F");
        Evenements();
    });
    g.step(12, [] {
        engine::DechargerFrm_MainBis();
        Evenements();
    });
    g.step(13, [] { LogUnload("G"); });
    g.step(14, [] {
        DechargerFrmAbout();
        Evenements();
        AfficherFrmMsg(false, "Frm_Main:Form_Unload");
        Evenements();
    });
    g.step(15, [] { LogUnload("H"); });
    g.step(16, [] {
        // Rows still in the journal are changes not yet closed: say how many
        // before the grids go, as sent music, sent advertising, received
        // music, received advertising.
        std::string restes;
        for (platform::ui::Spread &grille : state::fpSpreadMain) {
            int lignes = 0;
            for (int f = 1; f <= grille.sheetCount(); ++f)
                lignes += grille.sheet(f).rowCount();
            restes += " " + std::to_string(lignes);
            grille.reset();
        }
        LogUnload("Journal rows left:" + restes);
    });
    g.step(17, [] {
        Evenements();
        LogUnload("End");
    });
    // Step 18: the log opens and closes its day file for every line, so no
    // file of the program's own is left open.
    g.step(19, [] {
        Evenements();
        PbBInitTerminee = false;
    });
    g.step(20, [] {
        SupprimerFichierPid();
        if (QuitterBoucleEvenements)
            QuitterBoucleEvenements();
    });
}
