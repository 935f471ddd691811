#pragma once
// The options store, its flags and timings, the mail settings and the
// network's handlers as at the program's start (no test framework here: the
// fuzz target of the options file uses it too).
#include "options/GestionnairesReseau.h"

#include "codec/StationPairs.h"
#include "foundation/FormState.h"
#include "foundation/MailSeam.h"
#include "foundation/MailSettings.h"

inline void RemettreOptions()
{
    state::FrmSetup = state::FrmSetupState{};
    state::Frm_MainBis.ListeLogTemp.Clear();
    FrmSetupChargee = false;
    for (bool *b : {&PbBTracerVerificationsConnexions, &PbBTracerQuestion, &PbBTracerReponse,
                    &PbBSchedulerSansHistoriques, &PbBPlayerSansDonnees, &PbBTracesSupplementaires,
                    &PbBSchedulerDonneesMorceaux, &PbBTracerTimers, &PbBPlannerCampagnes, &PbBTracerDonneesRecues,
                    &PbBTracerDonneesEnvoyees, &PbBRelanceNocturne, &PbBSMTPS, &PbBOptionsModifiees,
                    &PbBOptionsEnChargement})
        *b = false;
    TempoVerificationConnexionMs = 0;
    TempoEnvoiMs = 0;
    // The form's load sets it before its general initialisation.
    FrequenceVerificationConnexionSec = 15;
    PbTMailSettings = MailSettings{};
    PbSEmailsTechniques.clear();
    DossierConfig.clear();
    options::Reseau() = {};
    codec::DefinirFournisseurPaires(nullptr);
}
