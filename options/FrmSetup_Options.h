#pragma once
// The change handlers of the options form's general and mail controls, which
// turn them into the run-time flags and timings (foundation/FormState.h,
// PbBSMTPS), and the modified flag that tells the save commands there is
// something to save. Every handler traps its own errors ("FrmSetup:<name>")
// and goes on with its next step.

// Connects every control of state::FrmSetup to its handler (general and mail
// controls here, peers and listeners through options::Reseau()) and installs
// the codec's station-pair provider over the peers' station lists. Running it
// again changes nothing. FrmSetup_InitSettings runs it first; the form's load
// may run it earlier, so that its general initialisation's period choice
// runs the period handler too.
void FrmSetup_InstallerGestionnaires();

// Sets PbBOptionsModifiees.
void FrmSetup_MarquerOptionsModifiees();

// Box Index 1-12 sets its flag (a greyed box counts as unticked); box 0 has
// none. Marks the options modified.
void FrmSetup_CheckSettings_Click(int Index);
// PbBSMTPS from the box; marks the options modified unless they are loading.
void FrmSetup_CheckSMTPS_Click();
// The link-test period: 15 s times (selected item + 1), 0 with no selection.
// Marks the options modified.
void FrmSetup_ComboVerificationConnexion_Click();
// Box 0 sets the link-test wait (at least 2000 ms), box 10 the pause between
// datagrams (at least 32 ms), from the number the text begins with; a number
// beyond 32 bits is reported and keeps the previous value. Marks the options
// modified. The box keeps its text as typed.
void FrmSetup_TexteParametre_Change(int Index);
