#include "mainwindow/LiensFrmMain.h"

#include "foundation/FormState.h"
#include "options/FrmSetup_Settings.h"
#include "sitedata/FrmSetup_InitGeneral.h"

namespace {

// Until the engine is part of the program, its flags are these.
struct DrapeauxLocaux {
    bool traitements = false, inProcess01 = false, launch01 = false, inProcess03 = false, launch03 = false;
};
DrapeauxLocaux g_locaux;

DrapeauxMoteur drapeauxLocaux()
{
    return {&g_locaux.traitements, &g_locaux.inProcess01, &g_locaux.launch01, &g_locaux.inProcess03,
            &g_locaux.launch03};
}

} // namespace

LiensFrmMain &Liens()
{
    static LiensFrmMain l;
    return l;
}

DrapeauxMoteur &Drapeaux()
{
    static DrapeauxMoteur d = drapeauxLocaux();
    return d;
}

void BrancherLiensFrmMain()
{
    LiensFrmMain &l = Liens();
    l.ChargerFrmSetup = [] {
        FrmSetup_InitGeneral();
        FrmSetup_InitSettings();
        FrmSetupChargee = true;
    };
}
