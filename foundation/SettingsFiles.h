#pragma once
// The settings files: the two primitives through which every INI file of the
// suite is read and written, the program's own settings folder and files,
// and the saved window positions. Texts are Windows-1252; file names are
// program paths (see platform/paths).
#include <QList>
#include <QPoint>
#include <QRect>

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

// Places a window's frame at its saved position, on a screen (objectName()
// is the form's name).
void PositionFeuille(QWidget *feuille, const std::string &qualificatif);
// Saves a window's position unless it is minimised or maximised.
void PositionFeuilleSauvegarde(QWidget *feuille, const std::string &qualificatif);

// Where a window whose frame would be `cadre` is placed, `ecrans` being the
// screens' available areas: where it is when its title bar shows on one of
// them, else the nearest place wholly on the screen nearest to it.
QPoint PlaceSurUnEcran(const QRect &cadre, const QList<QRect> &ecrans);

// Start-up step display: while PbBAffichageInit is set, shows the text on the
// waiting splash, lets pending events run and traces "----- text -----".
void AfficherEtapeInit(const std::string &texte);
