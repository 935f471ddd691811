#include "engine/CommandesFrmSetup.h"

#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "engine/PurgesQuotidiennes.h"
#include "options/FrmSetup_Commandes.h"

namespace engine {

void InstallerCommandesFrmSetup()
{
    options::CommandesMoteur &m = options::Moteur();
    // The scheduler's busy state is taken on its tick; a worker that is
    // already in process counts too.
    m.TraitementsEnCours = [] {
        return PbBTraitementsEnCours || PbBInProcessTimer01s || PbBInProcessTimer_01_Source_DataGLIMx65 ||
               PbBInProcessTimer_02_Source_DataGLIMx66 || PbBInProcessTimer_03_Cible_DataArrival ||
               PbBInProcessTimer_04_Source_SupprimerTraitement;
    };
    m.PurgeGrid = ::PurgeGrid;
    m.SuppressionHistoriqueGLIM066 = ::SuppressionHistoriqueGLIM066;
    m.SuppressionHistoriqueGLIM067 = ::SuppressionHistoriqueGLIM067;
    m.ViderListeMorceaux = [] {
        if (Crochets().ViderListeMorceaux)
            Crochets().ViderListeMorceaux();
    };
}

} // namespace engine
