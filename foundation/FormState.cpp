#include "foundation/FormState.h"

namespace state {
FrmMainBisState Frm_MainBis;
FrmSetupState FrmSetup;
FrmMainState Frm_Main;
FrmMsgState FrmMsg;

FrmMainState::FrmMainState()
{
    for (int n = 0; n < NbLabelStatus; ++n)
        LabelStatus[static_cast<size_t>(n)].Caption = std::to_string(n + 1);
    for (LabelState &l : LabelStatus)
        l.BackColor = QColor(242, 47, 26);
    LabelTraitementEnCours[0].Caption = "Traitement";
    LabelTraitementEnCours[1].Caption = "MAJ des dur\xE9" "es moyennes";
}
} // namespace state

bool PbBQuitterApplication = false;
bool PbBFermetureApplication = false;
bool PbBAffichageInit = false;
bool PbBInitTerminee = false;
bool PbBDemarrageTermine = false;
bool FrmSetupChargee = false;
bool FrmMsgChargee = false;
bool PbBTracerDonneesRecues = false;
bool ModeIDE = false;
std::string PbSFormatDate = "dd/MM/yyyy";
std::string PbSFormatHeure = "HH:MM:SS";
std::string DossierApplication;
std::string LigneDeCommande;
QDateTime DateDemarrageApplication;
int16_t IndexBaseCourante = 0;
int16_t PbIDefaultNoBase = -1;
int16_t PbIChoixBase = -1;
bool PbBFeuilleModaleAffichee = false;
std::string PbSFeuilleModaleOrigine;

std::string DossierSettings;
std::string DossierConfig;
std::string Local_Folder;
std::string Local_INI_Folder;
std::string Data_Folder;
std::string Log_Tech_Folder;
std::string Log_Prog_Folder;
std::string Folder_Notes;
std::string Folder_Shared;

std::array<std::array<std::string, 10>, 12> TableDossiersSons;
std::string ListeDossiersSonsVerifies;
