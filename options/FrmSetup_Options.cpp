/*
 * Turns changes in the option controls into run-time effects. FrmSetup_InstallerGestionnaires
 * hangs a function on the controls of state::FrmSetup; when a control changes, its function
 * updates a global flag or timing, or calls the network's handler held in options::Reseau(), and
 * in nearly all cases sets PbBOptionsModifiees. The handlers read the new value from the store
 * rather than receiving it, so the store must be updated before they run. The codec also gets a
 * provider here that reads the station lists on demand.
 */
#include "options/FrmSetup_Options.h"

#include "options/GestionnairesReseau.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/StationPairs.h"
#include "foundation/Branchements.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace options {
GestionnairesReseau &Reseau()
{
    // Built at the first use and shared: the network fills it, and lancerReseau reads it at the
    // moment of a click.
    static GestionnairesReseau r;
    return r;
}

std::vector<std::string> ReseauVides()
{
    const GestionnairesReseau &r = Reseau();
    // The number must match the members of GestionnairesReseau; change it together with the list
    // below, so that a handler left empty is still reported.
    static_assert(ToutesListees<GestionnairesReseau>(6), "a new handler is listed here");
    return EntreesVides("Reseau", {TANDREL_ENTREE(r, CheckReseauOut_Click), TANDREL_ENTREE(r, CheckReseauOutConnected_Click),
                                   TANDREL_ENTREE(r, CheckReseauInLocal_Click),
                                   TANDREL_ENTREE(r, CheckReseauInDistant_Click),
                                   TANDREL_ENTREE(r, CheckReseauInAdresseIPDuPosteLocal_Click),
                                   TANDREL_ENTREE(r, CheckReseauInAdresseIPDuPosteDistant_Click)});
}
} // namespace options

namespace {

using state::FrmSetupState;

size_t at(int i) { return static_cast<size_t>(i); }

// The flag of each option box; box 0 has none.
bool *drapeauOption(int index)
{
    // The position is the box index, so the order must follow the boxes: entry 1 is
    // PbBTracerVerificationsConnexions and entry 12 is PbBRelanceNocturne. Inserting a flag in the
    // middle would shift all the later ones.
    static bool *const drapeaux[FrmSetupState::NbOptions] = {
        nullptr,
        &PbBTracerVerificationsConnexions,
        &PbBTracerQuestion,
        &PbBTracerReponse,
        &PbBSchedulerSansHistoriques,
        &PbBPlayerSansDonnees,
        &PbBTracesSupplementaires,
        &PbBSchedulerDonneesMorceaux,
        &PbBTracerTimers,
        &PbBPlannerCampagnes,
        &PbBTracerDonneesRecues,
        &PbBTracerDonneesEnvoyees,
        &PbBRelanceNocturne,
    };
    return index >= 0 && index < FrmSetupState::NbOptions ? drapeaux[index] : nullptr;
}

// The number a parameter text begins with, to the nearest whole number (a
// half to the even neighbour); error 6 beyond 32 bits.
int32_t nombreParametre(const std::string &texte)
{
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double v = std::nearbyint(ValNombre(texte));
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // test must precede the cast, which is undefined for a value that does not fit.
    if (!(v >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          v <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        RaiseError(vberr::Overflow, "Overflow");
    return static_cast<int32_t>(v);
}

// Runs the network's handler of box i (if installed), then marks the options
// modified where the box is a setting.
void lancerReseau(std::function<void(int)> options::GestionnairesReseau::*membre, int i, const char *nom,
                  bool marquer)
{
    ErrorGuard g(std::string("FrmSetup:") + nom);
    g.step(1, [&] {
        // Looked up through the member pointer at each click, so a handler installed after the
        // controls were connected is still found, and an empty one is skipped.
        const auto &f = options::Reseau().*membre;
        if (f)
            f(i);
    });
    // Outside the trapped step, so the change counts as something to save even when the network's
    // handler failed.
    if (marquer)
        FrmSetup_MarquerOptionsModifiees();
}

std::optional<codec::PairesStations> pairesDuPair(int16_t noTandrel)
{
    // A peer number outside the lists gives no pairs rather than an error, since the codec, not
    // the dialog, supplies the number.
    if (noTandrel < 0 || noTandrel >= FrmSetupState::NbTandrel)
        return std::nullopt;
    const FrmSetupState &f = state::FrmSetup;
    codec::PairesStations p{};
    for (int k = 0; k < FrmSetupState::NbPaires; ++k) {
        // The lists are indexed by pair first and by peer second. A list without a selection
        // passes on its index of -1.
        p[at(k)].Source = static_cast<int16_t>(f.ComboStationSource[at(k)][at(noTandrel)].ListIndex());
        p[at(k)].Cible = static_cast<int16_t>(f.ComboStationCible[at(k)][at(noTandrel)].ListIndex());
    }
    return p;
}

} // namespace

void FrmSetup_MarquerOptionsModifiees() { PbBOptionsModifiees = true; }

void FrmSetup_CheckSettings_Click(int Index)
{
    ErrorGuard g("FrmSetup:CheckSettings_Click");
    g.step(1, [&] {
        // Checked before the store is indexed below. Box 0 passes this test, has no flag to set,
        // and still marks the options modified.
        if (Index < 0 || Index >= FrmSetupState::NbOptions)
            RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
        if (bool *drapeau = drapeauOption(Index))
            *drapeau = state::FrmSetup.CheckSettings[at(Index)].Ticked();
    });
    g.step(2, [] { FrmSetup_MarquerOptionsModifiees(); });
}

void FrmSetup_CheckSMTPS_Click()
{
    ErrorGuard g("FrmSetup:CheckSMTPS_Click");
    g.step(1, [] { PbBSMTPS = state::FrmSetup.CheckSMTPS.Ticked(); });
    // The loading flag is tested in a later step, after PbBSMTPS is set, so a load still updates
    // the mail setting without making the options look modified.
    g.step(2, [] {
        if (!PbBOptionsEnChargement)
            FrmSetup_MarquerOptionsModifiees();
    });
}

void FrmSetup_ComboVerificationConnexion_Click()
{
    ErrorGuard g("FrmSetup:ComboVerificationConnexion_Click");
    g.step(1, [] {
        const int index = state::FrmSetup.ComboVerificationConnexion.ListIndex();
        // Item 0 gives 15 s, item 3 gives 60 s, and an index of -1 gives 0.
        FrequenceVerificationConnexionSec = static_cast<int16_t>((index + 1) * 15);
    });
    // Unlike the original, a new period is something to save too.
    g.step(2, [] { FrmSetup_MarquerOptionsModifiees(); });
}

void FrmSetup_TexteParametre_Change(int Index)
{
    ErrorGuard g("FrmSetup:TexteParametre_Change");
    g.step(1, [&] {
        // "1500" gives 2000 and "7000" gives 7000. A number beyond 32 bits raises its error before
        // the assignment, so the old wait stays in force.
        if (Index == 0)
            TempoVerificationConnexionMs = std::max<int32_t>(nombreParametre(state::FrmSetup.TexteParametre[0].Text()), 2000);
    });
    g.step(2, [&] {
        if (Index == 10)
            TempoEnvoiMs = std::max<int32_t>(nombreParametre(state::FrmSetup.TexteParametre[10].Text()), 32);
    });
    // Runs for any box, including those with no timing of their own, and after an error in the
    // steps above.
    g.step(4, [] { FrmSetup_MarquerOptionsModifiees(); });
}

void FrmSetup_InstallerGestionnaires()
{
    using R = options::GestionnairesReseau;
    // The store outlives this function, so the lambdas need no more than their index. Assigning
    // the same functions again replaces them, which makes a second run harmless.
    FrmSetupState &f = state::FrmSetup;
    const auto marquer = [] { FrmSetup_MarquerOptionsModifiees(); };
    // A name among the hosts is looked up now, ahead of the datagrams it admits.
    const auto hotes = [] {
        // Shared by the peers' addresses and the accepted senders, the two places where a host
        // name decides which datagrams are admitted.
        FrmSetup_MarquerOptionsModifiees();
        codec::ResoudreNomsDesReglages();
    };

    // The index is captured by value; a reference to the loop variable would dangle once the loop
    // ends.
    for (int i = 0; i < FrmSetupState::NbOptions; ++i)
        f.CheckSettings[at(i)].Click = [i] { FrmSetup_CheckSettings_Click(i); };
    for (int i = 0; i < FrmSetupState::NbParametres; ++i)
        f.TexteParametre[at(i)].Change = [i] { FrmSetup_TexteParametre_Change(i); };
    f.ComboVerificationConnexion.Click = [] { FrmSetup_ComboVerificationConnexion_Click(); };
    f.CheckSMTPS.Click = [] { FrmSetup_CheckSMTPS_Click(); };
    f.TexteEmailsAdresses.Change = marquer;
    f.TexteSourcesAcceptees.Change = hotes;
    for (auto &c : f.CheckEmail)
        c.Click = marquer;

    for (int i = 0; i < FrmSetupState::NbTandrel; ++i) {
        f.CheckReseauOut[at(i)].Click = [i] { lancerReseau(&R::CheckReseauOut_Click, i, "CheckReseauOut_Click", true); };
        // The one network box that passes false: it is absent from the saved record and disabled
        // at load, so a change in it leaves nothing to save.
        f.CheckReseauOutConnected[at(i)].Click = [i] {
            lancerReseau(&R::CheckReseauOutConnected_Click, i, "CheckReseauOutConnected_Click", false);
        };
        f.TexteUDPIPOut[at(i)].Change = hotes;
        f.TexteUDPPortOut[at(i)].Change = marquer;
        f.TexteUDPLibOut[at(i)].Change = marquer;
        for (int k = 0; k < FrmSetupState::NbPaires; ++k) {
            f.ComboStationSource[at(k)][at(i)].Click = marquer;
            f.ComboStationCible[at(k)][at(i)].Click = marquer;
        }
    }
    for (int i = 0; i < FrmSetupState::NbEcoutes; ++i) {
        f.CheckReseauInLocal[at(i)].Click = [i] {
            lancerReseau(&R::CheckReseauInLocal_Click, i, "CheckReseauInLocal_Click", true);
        };
        f.CheckReseauInDistant[at(i)].Click = [i] {
            lancerReseau(&R::CheckReseauInDistant_Click, i, "CheckReseauInDistant_Click", true);
        };
        f.CheckReseauInAdresseIPDuPosteLocal[at(i)].Click = [i] {
            lancerReseau(&R::CheckReseauInAdresseIPDuPosteLocal_Click, i, "CheckReseauInAdresseIPDuPosteLocal_Click", true);
        };
        f.CheckReseauInAdresseIPDuPosteDistant[at(i)].Click = [i] {
            lancerReseau(&R::CheckReseauInAdresseIPDuPosteDistant_Click, i,
                         "CheckReseauInAdresseIPDuPosteDistant_Click", true);
        };
        // Listener addresses and ports just mark the options: no name lookup is run for them.
        for (auto *t : {&f.TexteUDPIPInLocal[at(i)], &f.TexteUDPPortInLocal[at(i)], &f.TexteUDPIPInDistant[at(i)],
                        &f.TexteUDPPortInDistant[at(i)]})
            t->Change = marquer;
    }
    // The codec calls the provider when it needs the pairs, so a station chosen in the dialog
    // counts at the next call, without a save or a reload.
    codec::DefinirFournisseurPaires(pairesDuPair);
}
