#pragma once
// Module Lib_Systeme: opening a file, program or web address the way the
// desktop would, with the failure codes of the original's shell call.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// Shell results of a failure (0 to 32); a success gives 33 or more.
namespace shellres {
constexpr int32_t FileNotFound = 2;
constexpr int32_t PathNotFound = 3;
constexpr int32_t AccessDenied = 5;
constexpr int32_t NoAssociation = 31;
constexpr int32_t Ok = 42;
} // namespace shellres

// Opens `fichier` (texts in Windows-1252) and returns the shell result.
// Programs start with their parameters as an argument list, never through a
// shell; documents and web addresses go to the desktop's handler.
int32_t ExecuterProgrammeExterne(QWidget *owner, const std::string &verbe, const std::string &fichier,
                                 const std::string &parametres = {}, const std::string &dossier = {},
                                 int32_t modeAffichage = 1);

// The error number and text of a failure code.
struct ErreurShell {
    int32_t numero;
    const char *texte; // UTF-8
};
ErreurShell ErreurShellPourResultat(int32_t resultat);

// Stands in for the opening itself (tests); nullptr restores it.
using OuvertureHandler = std::function<int32_t(const QString &fichier, const QStringList &arguments,
                                               const QString &dossier)>;
void SetOuvertureHandler(OuvertureHandler handler);
