#pragma once
// Path texts (Lib_Public) and folders on disk, shares and the folder picker
// (Lib_Systeme). Folder paths end with a backslash.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

struct TEclateRepFicExt {
    std::string Rep; // folder, with its trailing backslash
    std::string Fic; // file name without extension
    std::string Ext; // extension with its dot
};
// The result of the last EclateRepFicExt, read by its caller right after.
extern TEclateRepFicExt PbTEclateRepFicExt;

std::string CheckRep(const std::string &path);
void EclateRepFicExt(const std::string &path);
std::string NettoieNomDeDossier(const std::string &dossier);
bool NomFichierCorrect(const std::string &nom);

// True when the folder exists, after an attempt to make it when missing.
// Answers are remembered for the whole run.
bool FolderFound(const std::string &dossier, bool inutilise = false);
// Makes every missing level of the folder.
void VerificationEtCreationRepertoire(const std::string &dossier, bool afficherErreur);

// A share of a computer.
struct TPartage {
    std::string NetName;
    int32_t Type = 0; // 0: ordinary disk share
    std::string Remark;
    int32_t Permissions = 0;
    int32_t MaxUses = 0;
    int32_t CurrentUses = 0;
    std::string Path; // local path
    std::string Password;
};
// The shares of this computer (empty server name); the count, 0 when none.
int32_t ListePartagesReseau(std::vector<TPartage> &partages, const std::string &serveur);
int32_t ListePartagesReseau_NT(std::vector<TPartage> &partages, const std::string &serveur);
// The local path of a UNC path that names one of this computer's shares.
std::string ChangeUNCFolder2LocalFolder(int16_t inutilise, const std::string &path,
                                        const std::string &nomOrdinateur);

// The folder the person picks, with its trailing backslash, or "*".
std::string FolderSelect(QWidget *owner, const std::string &initial, const std::string &titre);

// The run's kept folder lists (tests look at them; nothing else changes them).
struct FolderCache {
    std::string ListeDossiersTrouves;
    std::string ListeDossiersAbsents;
    std::string ListeDossiersVerifies;
    std::string ListeDossiersEnEchec;
    std::string DernierDossierVerifie;
    std::string FolderSelect_DossierInitial;
    int disqueRecherches = 0; // directory searches made by FolderFound
};
FolderCache &FolderCacheState();
void ResetFolderCacheForTests();
