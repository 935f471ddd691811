#pragma once
// The program's own settings file (NomFichierSettings("", ".Ini")), which
// every computer starting the program from this folder shares: the
// application-active marker ("ApplicationActive": "Actif", "Computer") and
// the version record ("Version": "Current", "Current_<computer>").
// Computer names are compared without regard to case, as the system does.
#include <functional>
#include <string>

class QWidget;

// The start-up's check: answers true when the start is to be abandoned
// (marked active on another computer and "Quitter l'application" chosen).
bool VerifierApplicationActive(QWidget *proprietaire);

// Records a version neither the folder nor this computer has recorded, and
// mails the notice to the technical recipients of the settings (none
// configured: no mail; clock before 2021-06-01: no mail).
void EnregistrerVersion();

// This computer runs the program from this folder.
void MarquerApplicationActive();

// The unload's step: "Actif" 0, only when "Computer" names this computer (a
// copy that another computer marked since keeps its mark).
void MarquerApplicationInactive();

// This computer's name as the marker records it (tests put another).
extern std::function<std::string()> NomDuPosteMarqueur;

// Names the notice gives the program.
inline const char *const NomProduit = "Vorlane Tools Tandrel";
inline const char *const NomExecutable = "VN3_Tools_Tandrel";
