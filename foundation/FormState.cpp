#include "foundation/FormState.h"

namespace state {
FrmMainBisState Frm_MainBis;
FrmSetupState FrmSetup;
FrmMainState Frm_Main;
FrmMsgState FrmMsg;
} // namespace state

bool PbBQuitterApplication = false;
bool PbBFermetureApplication = false;
bool PbBAffichageInit = false;
bool PbBInitTerminee = false;
bool FrmSetupChargee = false;
bool FrmMsgChargee = false;
bool PbBTracerDonneesRecues = false;
bool PbBTracerVerificationsConnexions = false;
bool PbBTracesSupplementaires = false;
bool PbBTracerDonneesEnvoyees = false;
bool PbBTracerTimers = false;
int32_t TempoEnvoiMs = 32;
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
