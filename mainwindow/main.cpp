// The program's entry: the main window is the start-up form. Creating it
// initialises the program, loading it runs the start-up; from then on the
// program runs on its timers and events until it is ended.
#include "foundation/FormState.h"
#include "foundation/InstanceRule.h"
#include "foundation/Lib_Public.h"
#include "mainwindow/Frm_Main.h"
#include "mainwindow/LiensFrmMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Without a display the program still runs, on Qt's offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("VN3_Tools_Tandrel");
    BrancherLiensFrmMain();

    auto *fenetre = new Frm_Main;
    // Until the site's folders are read, the lines wait in the buffer; the
    // log folder beside the program serves if the site names none.
    Log_Tech_Folder = DossierApplication + "Log\\Histo_VN3_Tools_Tandrel\\";
    TraceLog(-1, -1, -1, "----- D\xE9marrage de VN3_Tools_Tandrel -----");
    // A newer copy asks this one to quit as the menu does.
    SetDemandeArretInstance([fenetre] { fenetre->MnuQuitter_Click(); });
    if (!fenetre->Form_Load()) {
        TraceLogForce(state::Frm_MainBis.ListeLogTemp, "Frm_Main:Form_Load");
        LibererInstance();
        return 0;
    }
    fenetre->show();
    const int code = QApplication::exec();
    TraceLog(-1, -1, -1, "----- Fin de VN3_Tools_Tandrel -----");
    TraceLogForce(FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp, "");
    LibererInstance();
    delete fenetre;
    return code;
}
