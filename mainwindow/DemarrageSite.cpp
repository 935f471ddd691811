#include "mainwindow/DemarrageSite.h"

#include "codec/SoundFolders.h"
#include "foundation/ConfigFolders.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/LogUpkeep.h"
#include "foundation/Lib_Public.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "mainwindow/FrmSelectBase.h"
#include "sitedata/FrmSetup_InitGeneral.h"
#include "sitedata/Lib_Site.h"

#include <cstdlib>

void DemarrageSite()
{
    ErrorGuard g("Frm_Main:InitGeneral");
    InstallerChoixBase(nullptr);
    // Ending at once still leaves the lines of this run in the day file.
    site_seams::DefinirFinImmediate([] {
        TraceLogForce(state::Frm_MainBis.ListeLogTemp, "Frm_Main:InitGeneral");
        std::exit(0);
    });
    PbBAffichageInit = true;
    IndexBaseCourante = 0;
    g.step(8, [] { NomDossierSettings(); });
    g.step(9, [] {
        AfficherEtapeInit("Init: InitGeneralSite");
        InitGeneralSite();
    });
    g.step(10, [] {
        const std::string radio = LectureIni(DetermineDossierConfig(), "Site", "Lib", "");
        state::Frm_Main.Caption = "Vorlane: Tools Tandrel - " + VersionApplication() + " - " + radio;
        TraceLogEncadre(-1, -1, -1, "Id Radio: " + radio, "=");
        // The log's day header and the mails name the radio.
        SourceRadioEntete = [radio] { return RadioEntete{0, radio}; };
    });
    g.step(12, [] {
        AfficherEtapeInit("Init: InitGeneralPath");
        InitGeneralPath(-1);
    });
    g.step(14, [] {
        FrmSetup_InitGeneral();
        // Sound files deleted on a peer's order are looked for in the suite's folders.
        codec::DefinirFournisseurDossierSon(DetermineDossierSon);
    });
    g.step(15, [] {
        const BaseSite &b = PbTSite.Bases[static_cast<size_t>(IndexBaseCourante)];
        TraceLog(-1, -1, -1, "Base: " + b.Lib + " |Stations: " + std::to_string(b.NbStation) +
                                 " |Dossier_Config: " + DossiersConfigBases[0]);
    });
    PbBAffichageInit = false;
}
