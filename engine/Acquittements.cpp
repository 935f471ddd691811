#include "engine/Acquittements.h"

#include "codec/Tableur.h"
#include "engine/CrochetsMoteur.h"
#include "engine/Frm_MainBis.h"
#include "engine/Reception.h"
#include "engine/SourceQueue.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/WaitWithEvents.h"


namespace engine {

namespace {

const std::string kAppelant = "Frm_MainBis:Timer_04_Source_SupprimerTraitement_Timer";


} // namespace

void TraiterAcquittementsEnAttente()
{
    if (!AcquittementEnAttente())
        return;
    ErrorGuard g(kAppelant);
    // The closes go in one commit, made durable before what they set off;
    // a long batch is committed in parts, so that the other programs that
    // write the headers never wait long.
    LotEcritures lot(kAppelant);
    int64_t debutLot = TickCountMilliSec();
    std::string texte, expediteur;
    // Each entry leaves the queue before it is handed over, so none goes twice.
    while (PrendreAcquittement(texte, expediteur)) {
        g.step(6, [&] {
            if (PbBTracesSupplementaires)
                TraceLog(-1, -1, -1, "Timer_04: " + foundation::EchappeControles(texte));
            TableurSupprimerTraitement(texte, expediteur);
        });
        if (TickCountMilliSec() - debutLot >= DureeMaxLotMs) {
            lot.Valider();
            debutLot = TickCountMilliSec();
        }
    }
}

void Timer_04_Source_SupprimerTraitement_Timer()
{
    if (TickTravailleurRetenu())
        return;
    ErrorGuard g(kAppelant);
    g.step(2, [] {
        Frm_MainBis().Timer_04_Source_SupprimerTraitement.SetEnabled(false);
        PbBInProcessTimer_04_Source_SupprimerTraitement = true;
    });
    g.step(3, [] {
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_04: Start");
    });
    g.step(4, [] {
        if (Crochets().LegendeOccupation)
            Crochets().LegendeOccupation("Traitement 04 (S)");
    });
    g.step(5, [] { foundation::ProcessPendingEvents(); });
    TraiterAcquittementsEnAttente();
    g.step(7, [] {
        if (Frm_MainBis().ListeSupprimerTraitementPosteSource.ListCount() > 0 &&
            !PbBLaunchTimer_04_Source_SupprimerTraitement) {
            TraceLog(-1, -1, -1,
                     "Timer_04: PbBLaunchTimer_04_Source_SupprimerTraitement set to True |Sub: " + kAppelant);
            PbBLaunchTimer_04_Source_SupprimerTraitement = true;
        }
    });
    g.step(8, [] {
        if (PbBTracerTimers)
            TraceLog(-1, -1, -1, "Timer_04: End");
    });
    PbBInProcessTimer_04_Source_SupprimerTraitement = false;
}

} // namespace engine
