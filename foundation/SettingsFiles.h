#pragma once
// The settings files: the two primitives through which every INI file of the
// suite is read and written, the program's own settings folder and files,
// and the saved window positions. Texts are Windows-1252; file names are
// program paths (see platform/paths).
#include <string>

class QWidget;

// The value of the key, at most 254 characters, or the default (cut the same
// way) when the file, section or key is missing or the file name is refused.
// A key present with an empty value gives "".
std::string LectureIni(const std::string &fichier, const std::string &section, const std::string &cle,
                       const std::string &defaut);

// True when the value was written. A failed write creates the file's folder,
// then clears the file's read-only attribute, and retries after each;
// `raison`, when given, then says why the last try failed.
bool EcritureIni(const std::string &fichier, const std::string &section, const std::string &cle,
                 const std::string &valeur, std::string *raison = nullptr);

// Sets DossierSettings (program folder + "Settings\VN3_Tools_Tandrel\"),
// creates it and moves an older settings file of the Windows folder into it.
void NomDossierSettings();

// DossierSettings + "VN3_Tools_Tandrel" + suffix + extension.
std::string NomFichierSettings(const std::string &suffixe, const std::string &extension);

// Places a window at its saved position (objectName() is the form's name).
void PositionFeuille(QWidget *feuille, const std::string &qualificatif);
// Saves a window's position unless it is minimised or maximised.
void PositionFeuilleSauvegarde(QWidget *feuille, const std::string &qualificatif);

// The position a saved one is corrected to, in twips: kept on screen
// vertically, far-left values brought back.
struct PositionTwips {
    long long left = 0;
    long long top = 0;
};
PositionTwips CorrigePositionFeuille(PositionTwips saved, long long hauteurFeuille, long long hauteurEcran);

// Start-up step display: while PbBAffichageInit is set, shows the text on the
// waiting splash, lets pending events run and traces "----- text -----".
void AfficherEtapeInit(const std::string &texte);
