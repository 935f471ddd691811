/*
 * Holds the setters of the control states, the starting values of the forms and the definitions of
 * the program's shared flags and folders. A setter checks the value, leaves if nothing changes,
 * stores it, then runs the handler and the view's refresh. Values given while the forms are built
 * bypass this path, so no handler runs for them.
 */
#include "foundation/FormState.h"

#include "foundation/ErrorGuard.h"

namespace state {

namespace {
// The setters go on without a return after this call, so they count on RaiseError to leave by an
// exception before the bad value is stored.
void refuse() { RaiseError(vbctl::InvalidPropertyValue, "Invalid property value"); }

// The handler runs before the view, so the view shows what the handler has settled. Either may be
// unset.
template <class C>
void notify(C &control, const std::function<void()> &handler)
{
    if (handler)
        handler();
    if (control.onChanged)
        control.onChanged();
}
} // namespace

void ListBoxState::RemoveItem(int index)
{
    // Checked before the erase, which is undefined past the last line. With three lines, 0 to 2
    // pass.
    if (index < 0 || index >= ListCount())
        RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument");
    items_.erase(items_.begin() + index);
    // This is the list's own notify, which waits while a Retenue is alive.
    notify();
}

void ComboBoxState::SetListIndex(int index)
{
    if (index < -1 || index >= ListCount())
        refuse();
    // Also stops a handler that sets the same index again from calling itself without end.
    if (index == ListIndex_)
        return;
    ListIndex_ = index;
    notify(*this, Click);
}

void CheckBoxState::SetValue(int value)
{
    if (value < 0 || value > 2)
        refuse();
    if (value == Value_)
        return;
    Value_ = value;
    notify(*this, Click);
}

void TextBoxState::SetText(std::string text)
{
    if (text == Text_)
        return;
    Text_ = std::move(text);
    notify(*this, Change);
}

// Boxes are replaced whole, not set through SetText. Doing this after handlers are installed would
// wipe them out.
FrmSetupState::FrmSetupState()
{
    TexteParametre[0] = TextBoxState("5000");
    for (int i = 1; i <= 9; ++i)
        TexteParametre[static_cast<size_t>(i)] = TextBoxState("5");
    TexteParametre[10] = TextBoxState("32");
    for (auto &port : TexteUDPPortOut)
        port = TextBoxState("200");
    // Local listeners get 196 to 199 and remote ones 200 to 203. A larger NbEcoutes would make the
    // two ranges overlap.
    for (int i = 0; i < NbEcoutes; ++i) {
        TexteUDPPortInLocal[static_cast<size_t>(i)] = TextBoxState(std::to_string(196 + i));
        TexteUDPPortInDistant[static_cast<size_t>(i)] = TextBoxState(std::to_string(200 + i));
    }
}

// Built before main starts, in this order. Global objects of other source files must not use them
// while being built, as the order between files is not fixed.
FrmMainBisState Frm_MainBis;
FrmSetupState FrmSetup;
FrmMainState Frm_Main;
FrmMsgState FrmMsg;

FrmMainState::FrmMainState()
{
    LabelTraitementEnCours[0].Caption = "Traitement";
    // The literal is split because the "e" that follows is a hexadecimal digit and would be read
    // as part of the escape.
    LabelTraitementEnCours[1].Caption = "MAJ des dur\xE9" "es moyennes";
}
} // namespace state

bool PbBQuitterApplication = false;
bool PbBQuitterParPersonne = false;
bool PbBFermetureApplication = false;
bool PbBAffichageInit = false;
bool PbBInitTerminee = false;
bool PbBDemarrageTermine = false;
bool FrmSetupChargee = false;
bool FrmMsgChargee = false;
bool PbBTracerVerificationsConnexions = false;
bool PbBTracerQuestion = false;
bool PbBTracerReponse = false;
bool PbBSchedulerSansHistoriques = false;
bool PbBPlayerSansDonnees = false;
bool PbBTracesSupplementaires = false;
bool PbBSchedulerDonneesMorceaux = false;
bool PbBTracerTimers = false;
bool PbBPlannerCampagnes = false;
bool PbBTracerDonneesRecues = false;
bool PbBTracerDonneesEnvoyees = false;
bool PbBRelanceNocturne = false;
int32_t TempoVerificationConnexionMs = 0;
int32_t TempoEnvoiMs = 0;
int16_t FrequenceVerificationConnexionSec = 0;
bool PbBOptionsModifiees = false;
bool PbBOptionsEnChargement = false;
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

// Empty until start-up fills them; a file name joined to one before that would carry no folder.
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
