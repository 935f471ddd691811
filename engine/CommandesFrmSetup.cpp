/*
 * Fills the command entries that the options dialog calls, with direct function pointers or with
 * lambdas that capture nothing. The dialog thus reaches the engine only through these entries,
 * which have to be filled before a command is used.
 */
#include "engine/CommandesFrmSetup.h"

#include "engine/ContextDispatch.h"
#include "engine/DataSenders.h"
#include "engine/Frm_MainBis.h"
#include "engine/PurgesQuotidiennes.h"
#include "foundation/Lib_Email.h"
#include "options/FrmSetup_Commandes.h"

namespace engine {

void InstallerCommandesFrmSetup()
{
    options::CommandesMoteur &m = options::Moteur();
    // The scheduler's busy state is taken on its tick; a worker that is
    // already in process counts too.
    m.TraitementsEnCours = [] {
        // The flags are read at each call, so the answer is the state of that moment and not of
        // start-up.
        return PbBTraitementsEnCours || PbBInProcessTimer01s || PbBInProcessTimer_01_Source_DataGLIMx65 ||
               PbBInProcessTimer_02_Source_DataGLIMx66 || PbBInProcessTimer_03_Cible_DataArrival ||
               PbBInProcessTimer_04_Source_SupprimerTraitement;
    };
    m.PurgeGrid = ::PurgeGrid;
    m.SuppressionHistoriqueGLIM066 = ::SuppressionHistoriqueGLIM066;
    m.SuppressionHistoriqueGLIM067 = ::SuppressionHistoriqueGLIM067;
    // The entry takes three arguments and the engine function six; the last three are fixed here,
    // with locals made anew so that no test inherits values from the one before.
    m.SendDataUDPSocketWrenchOutTest = [](const std::string &AdresseIP, int32_t NoPort, const std::string &Message) {
        int32_t sansPause = -1;
        bool inutilise = false;
        SendDataUDPSocketWrenchOutTest(AdresseIP, NoPort, Message, 1, sansPause, inutilise);
    };
    m.ViderListeMorceaux = ViderListeMorceauxTransferes;
    m.EnvoiMail = ::EnvoiMail;
}

} // namespace engine
