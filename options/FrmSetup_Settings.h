#pragma once
// The options file ("VN3_Tools_Tandrel.Ini" in the base's configuration
// folder) and the options form's loading and saving of it. Loading sets every
// control through its change handler, so the flags and timings take their
// values, the peers are activated and the listeners bound, in the order of
// the file's keys. Errors are reported as "FrmSetup:InitSettings" or
// "FrmSetup:SaveSettings" and only the failing key is lost; a malformed peer,
// listener or option record loads what it can and gives one "Warning:" line
// naming its key.
#include <string>
#include <vector>

// DossierConfig + "VN3_Tools_Tandrel.Ini".
std::string FrmSetup_FichierOptions();

// Loads every setting (after FrmSetup_InitGeneral), then the mail server
// settings and the technical recipients; clears the modified flag.
void FrmSetup_InitSettings();

// Writes every setting of the form, every key every time; clears the
// modified flag. The mail server settings are only read, never written.
// When the file refuses a key, the options stay modified, one "Err:" line
// names the file and why, and `raisonEchec` gets the system's reason.
bool FrmSetup_SaveSettings(std::string *raisonEchec = nullptr);
// The values of the options file that the form holds otherwise, named
// "[Section] Key".
std::vector<std::string> FrmSetup_OptionsNonEnregistrees();
