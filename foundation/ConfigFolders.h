#pragma once
// Module Lib_Public: the global configuration file of the site
// ("Settings\VN3_Config.ini" under the program folder) and the
// configuration folder of each base.
#include <cstdint>
#include <string>

// The path of the global configuration file. On an older system (CodeOS not
// 6 to 11) it also makes the file's folder, converts the older settings
// layout the first time the file is missing, and gives once the advice on
// the plain window style.
std::string DetermineDossierConfig();

// The configuration folder of base noBase (1 to 5), with its trailing
// backslash; "" when both keys read are blank.
std::string DetermineDossierConfig_Bases_Dossier(const std::string &fichierConfig, int16_t noBase,
                                                 bool sectionBaseDAbord);

// The configuration folder of the current base, with its trailing backslash.
std::string DetermineDossierConfig_Fichier(const std::string &fichierConfig);

// The built-in folder a base section without its key names.
inline const std::string DossierConfigParDefaut = "C:\\Brennick\\Vorlane\\Config\\";
