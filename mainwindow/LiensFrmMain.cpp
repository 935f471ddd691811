#include "mainwindow/LiensFrmMain.h"

#include "codec/DataSender.h"
#include "codec/Tableur.h"
#include "contexts/Lib_Contexte.h"
#include "engine/Cible.h"
#include "engine/CommandesFrmSetup.h"
#include "engine/ContextDispatch.h"
#include "engine/CrochetsMoteur.h"
#include "engine/CrochetsReseau.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/Delivery.h"
#include "engine/PurgesQuotidiennes.h"
#include "engine/SourceRaccords.h"
#include "engine/SourceWorkers.h"
#include "foundation/Blanks.h"
#include "foundation/Branchements.h"
#include "foundation/Clock.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/TexteCasse.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/MarqueurApplication.h"
#include "mainwindow/RazFilesAttente.h"
#include "options/Ecoutes.h"
#include "options/FrmSetup.h"
#include "options/FrmSetup_Commandes.h"
#include "options/GestionnairesReseau.h"
#include "options/FrmSetup_Settings.h"
#include "options/PeersEmission.h"
#include "platform/system/Processes.h"
#include "platform/paths/Paths.h"
#include "sitedata/FrmSetup_InitGeneral.h"
#include "sitedata/Lib_Site.h"

#include <QCoreApplication>
#include <QDir>

#include <cctype>
#include <cstdlib>

LiensFrmMain &Liens()
{
    static LiensFrmMain l;
    return l;
}

// The longest wait between two tries of a change not acknowledged
// ([General] AttenteMaxRenvoiSec of the options file, 10 to 900 s; 900 when
// absent or out of range).
void LireAttenteMaxRenvoi()
{
    const std::string v = LectureIni(FrmSetup_FichierOptions(), "General", "AttenteMaxRenvoiSec", "");
    engine::ReglagesLivraison r = engine::LivraisonsMoteur().Reglages();
    r.ReprisePlafondMs = 15 * 60000;
    if (!v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos) {
        const int s = std::stoi(v);
        if (s >= 10 && s <= 900)
            r.ReprisePlafondMs = static_cast<int64_t>(s) * 1000;
    }
    if (!v.empty() && r.ReprisePlafondMs == 15 * 60000 && v != "900")
        TraceLog(-1, -1, -1, "Warning: InitSettings: [General] AttenteMaxRenvoiSec: \"" + v + "\" is not 10 to 900, 900 taken");
    engine::LivraisonsMoteur().DefinirReglages(r);
}

// The nightly restart's time ([General] HeureRelanceNocturne of the options
// file, "HH:MM" or "HH:MM:SS"; 03:00:00 when absent or malformed).
void LireHeureRelanceNocturne()
{
    const std::string fichier = FrmSetup_FichierOptions();
    const std::string v = TrimBlanks(LectureIni(fichier, "General", "HeureRelanceNocturne", ""));
    HeureRelanceNocturneSec = HeureRelanceNocturneParDefautSec;
    if (v.empty())
        return;
    const auto nombre = [&](size_t debut, int max) {
        if (!std::isdigit(static_cast<unsigned char>(v[debut])) || !std::isdigit(static_cast<unsigned char>(v[debut + 1])))
            return -1;
        const int n = (v[debut] - '0') * 10 + (v[debut + 1] - '0');
        return n <= max ? n : -1;
    };
    int h = -1, m = -1, s = 0;
    if ((v.size() == 5 || (v.size() == 8 && v[5] == ':')) && v[2] == ':') {
        h = nombre(0, 23);
        m = nombre(3, 59);
        if (v.size() == 8)
            s = nombre(6, 59);
    }
    if (h < 0 || m < 0 || s < 0) {
        TraceLog(-1, -1, -1, "Warning: InitSettings: " + fichier + ": [General] HeureRelanceNocturne: \"" + v +
                                 "\" is not HH:MM or HH:MM:SS, 03:00:00 taken");
        return;
    }
    HeureRelanceNocturneSec = h * 3600 + m * 60 + s;
}

void BrancherLiensFrmSetup()
{
    LiensFrmMain &l = Liens();
    l.ChargerFrmSetup = [] {
        FrmSetup_Charger();
        if (!options::EcouteLiee())
            TraceLog(-1, -1, -1, "Warning: Init: No listener bound: this computer receives nothing");
        LireAttenteMaxRenvoi();
        LireHeureRelanceNocturne();
    };
    l.FrmSetupVisible = FrmSetup_Visible;
    l.AfficherFrmSetup = FrmSetup_Afficher;
    l.DechargerFrmSetup = [] {
        TraceLogForce(state::FrmSetup.ListeLog, "");
        FrmSetup_Decharger();
        options::OublierSocketsEcoute();
    };
    l.EnregistrerOptionsAvantQuitter = FrmSetup_EnregistrerAvantQuitter;
}

void BrancherLiensFrmMain()
{
    // The network: the options' peer and listener boxes bind and activate,
    // the engine's link test and disconnection alerts.
    options::InstallerGestionnairesReseau();
    engine::InstallerCrochetsReseau();
    // The engine's daily jobs (purges and duration totals) and its source
    // side (header expansion, detail dispatch, the data sender).
    engine::InstallerTravauxQuotidiens();
    engine::InstallerSource();
    // The change contexts in the dispatch table, with the options' pause and
    // trace, the links' timings and the journal grids; the target side
    // (reception, apply, acknowledgements).
    contexts::InstallerContextes();
    engine::InstallerCible();
    // Ending at once still leaves the lines of this run in the day file.
    site_seams::DefinirFinImmediate([] {
        EcrireJournalAvantFin("Frm_Main:InitGeneral");
        std::exit(0);
    });
    // The options dialog, loaded hidden; its commands reach the engine. Its
    // unload offers modified options for saving.
    engine::InstallerCommandesFrmSetup();
    BrancherLiensFrmSetup();
    // The engine shows its busy state on the main window.
    engine::Crochets().MontrerOccupation = [](bool occupe) {
        state::Frm_Main.LabelTraitementEnCours[0].SetVisible(occupe);
        state::Frm_Main.SetCommandActionEnabled(!occupe);
    };
    // A starting worker names itself: the label shows while it runs (the
    // scheduler's next tick hides it once none runs).
    engine::Crochets().LegendeOccupation = [](const std::string &legende) {
        state::Frm_Main.LabelTraitementEnCours[0].Caption = legende;
        state::Frm_Main.SetCommandActionEnabled(false);
        state::Frm_Main.LabelTraitementEnCours[0].SetVisible(true);
    };
    // Until the main window is there, the nightly restart's unload ends
    // the event loop.
    engine::Crochets().DechargerFrmMain = [] { QCoreApplication::quit(); };
    // The engine's mails (the longest wait between tries among them) and
    // the launcher of the nightly restart.
    engine::Crochets().EnvoiMail = ::EnvoiMail;
    engine::Crochets().LancerProgramme = platform::system::StartProgramWithoutTerminal;
}

std::vector<std::string> LiensVides()
{
    const LiensFrmMain &l = Liens();
    static_assert(ToutesListees<LiensFrmMain>(11), "a new link is listed here");
    return EntreesVides("Liens", {TANDREL_ENTREE(l, ChargerFrmSetup), TANDREL_ENTREE(l, FrmSetupVisible),
                                  TANDREL_ENTREE(l, AfficherFrmSetup), TANDREL_ENTREE(l, DechargerFrmSetup),
                                  TANDREL_ENTREE(l, EnregistrerOptionsAvantQuitter),
                                  TANDREL_ENTREE(l, VerifierApplicationActive), TANDREL_ENTREE(l, AbandonnerDemarrage),
                                  TANDREL_ENTREE(l, EnregistrerVersion), TANDREL_ENTREE(l, MarquerApplicationActive),
                                  TANDREL_ENTREE(l, RazFilesAuDemarrage), TANDREL_ENTREE(l, Quitter)});
}

void VerifierBranchements()
{
    for (const auto &vides : {LiensVides(), engine::CrochetsVides(), engine::RaccordsSourceVides(),
                              engine::RaccordsEnvoiVides(), options::MoteurVides(), options::ReseauVides(),
                              codec::EnvoiDonneesVide(), codec::FermetureAcquitteeVide(),
                              options::LecturesEcoutesVides(), engine::ContextesVides()})
        for (const std::string &entree : vides)
            TraceLog(-1, -1, -1, "Err: VerifierBranchements: Hook not filled at start-up, it does nothing: " + entree);
}

void EcrireJournalAvantFin(const std::string &appelant)
{
    state::ListBoxState &tampon = FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp;
    const auto ecrire = [&] {
        // A fresh program folder has no log folder yet: it is made, or the
        // lines of this run would go nowhere.
        if (!foundation::EstVide(Log_Tech_Folder))
            QDir().mkpath(QString::fromStdString(platform::paths::ToNativePath(Log_Tech_Folder)));
        TraceLogForce(tampon, appelant);
    };
    ecrire();
    // Ended before its base was read, the start wrote beside the program:
    // the site's log, where the operator looks, says so.
    const std::string ici = Log_Tech_Folder;
    const std::string site = DossierLogUtilisable();
    if (foundation::EstVide(site) || foundation::EstVide(ici) ||
        (site.size() == ici.size() && foundation::ChercheSansCasse(site, ici) == 0))
        return;
    TraceLog(-1, -1, -1,
             "Warning: Init: the start ended before its base was read; its lines are in " +
                 platform::paths::ToNativePath(ici + D2S(foundation::Clock::current().now()) + ".Log"));
    Log_Tech_Folder = site;
    ecrire();
    Log_Tech_Folder = ici;
}

void BrancherFrmMain(Frm_Main &fenetre)
{
    LiensFrmMain &l = Liens();
    Frm_Main *f = &fenetre;
    l.VerifierApplicationActive = [f] { return VerifierApplicationActive(f); };
    l.AbandonnerDemarrage = [f] { f->AbandonnerDemarrage(); };
    l.EnregistrerVersion = EnregistrerVersion;
    l.MarquerApplicationActive = MarquerApplicationActive;
    l.RazFilesAuDemarrage = RazFilesAuDemarrage;
    l.Quitter = [f] { f->Quitter(); };
    // The nightly restart runs inside the scheduler's tick: it only notes the stop.
    engine::Crochets().DechargerFrmMain = [] { foundation::NoteStop(foundation::StopOrigin::NightlyRestart); };
}

void BrancherArret(Frm_Main &fenetre)
{
    Frm_Main *f = &fenetre;
    foundation::SetStopHandler([f](foundation::StopOrigin origine) { f->ArreterSurDemande(origine); });
}
