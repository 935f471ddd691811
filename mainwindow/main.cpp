// The program's entry: the main window is the start-up form. Creating it
// initialises the program, loading it runs the start-up; from then on the
// program runs on its timers and events until it is ended through the
// unload of the main window, whoever asks: the menu, the close box, the end
// of the desktop session, or the system (SIGTERM, SIGINT, the hang-up of
// its terminal).
#include "foundation/FichierPid.h"
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "foundation/ProprietaireDuSite.h"
#include "foundation/WaitWithEvents.h"
#include "mainwindow/ArretSysteme.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"
#include "platform/system/ModeSecurise.h"
#include "platform/ui/Plateforme.h"
#include "platform/ui/PlatformNotices.h"
#include "platform/ui/QtFrench.h"

#include <QApplication>
#include <QSessionManager>

#include <csignal>
#include <filesystem>

int main(int argc, char **argv)
{
    // In secure mode, what its starter chose goes before Qt reads it.
    platform::system::OublierLeMilieuNonSur(&argc, argv);
    // Root runs only a site of its own, judged before anything of it is opened.
    std::error_code ec;
    if (!RootPeutLancerLeSite(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path()))
        return 1;
    // A stop from the system is noted from the very first moment.
    PreparerArretParSignaux();
    platform::ui::TairePlateformeSansFenetrage();
    // Without a display it can open the program still runs, on Qt's
    // offscreen platform.
    platform::ui::ChoisirPlateforme();
    platform::system::NePrendreQueLesPluginsDuSysteme();
    QApplication app(argc, argv);
    const std::string sansAffichage = platform::ui::LigneSansAffichage("main", "the program");
    QApplication::setApplicationName("VN3_Tools_Tandrel");
    BrancherLiensFrmMain();

    auto *fenetre = new Frm_Main;
    BrancherFrmMain(*fenetre);
    // Every stop is only noted; its unload runs from the top-level event
    // loop once the start-up has ended (foundation/WaitWithEvents.h).
    InstallerArretParSignaux([](int signal) { foundation::NoteSignalStop(signal == SIGHUP); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, fenetre,
                     [](QSessionManager &) { foundation::NoteStop(foundation::StopOrigin::SessionEnd); });
    const bool francais = platform::ui::InstallQtFrench() != nullptr;
    // Until the site's folders are read, the lines wait in the buffer; the
    // log folder beside the program serves if the site names none.
    Log_Tech_Folder = DossierApplication + "Log\\Histo_VN3_Tools_Tandrel\\";
    TraceLog(-1, -1, -1, "----- D\xE9marrage de VN3_Tools_Tandrel -----");
    if (!sansAffichage.empty())
        TraceLog(-1, -1, -1, sansAffichage);
    if (!francais)
        TraceLog(-1, -1, -1, "Warning: main: Qt's French texts not found (package qt6-translations-l10n)");
    VerifierBranchements();
    // A newer copy (or another process of this user) asks this one to quit:
    // nobody is there to answer.
    SetDemandeArretInstance([](foundation::StopOrigin origine) { foundation::NoteStop(origine); });
    if (!fenetre->Form_Load()) {
        EcrireJournalAvantFin("Frm_Main:Form_Load");
        RetirerArretParSignaux();
        LibererInstance();
        // A copy kept out of its site, or without one, is a failed start; a stop or an
        // operator's "Quitter" before the start is not.
        return InstanceRefusee() || fenetre->EchecDemarrage() ? 1 : 0;
    }
    // The launcher of the nightly restart and the stop command find the copy
    // that holds the site by its pid file; where it cannot be written, its
    // line says why.
    EcrireFichierPid();
    int code = 0;
    BrancherArret(*fenetre);
    if (!fenetre->Decharge()) {
        fenetre->show();
        code = QApplication::exec();
    }
    // The event loop ended some other way: the unload still runs.
    if (!fenetre->Decharge())
        fenetre->Decharger(mode_dechargement::FormCode);
    TraceLog(-1, -1, -1, "----- Fin de VN3_Tools_Tandrel -----");
    TraceLogForce(FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp, "");
    RetirerArretParSignaux();
    SupprimerFichierPid();
    LibererInstance();
    delete fenetre;
    return code;
}
