#pragma once
// The program's pid file: the launcher of the nightly restart finds the
// running program through it, never by a process name (the handbook's stop
// command looks for the holder of the site's lock instead). It lives in this computer's folder of the site
// (Settings/VN3_Tools_Tandrel/Instance/MACHINE-ID, mode 0700), or, when
// that folder cannot take it, in this user's private folder of the site
// under /tmp, so that the launcher finds it whatever runtime folder either
// has; mode 0600; the pid in decimal followed by a line end. Its writer
// keeps it locked (flock) while it runs: a file nobody holds was left by a
// copy that ended, whatever process has its pid now.
#include <cstdint>
#include <string>

// Its native path in the site of the program in `dossierProgramme` (a
// program path): DossierInstance(dossierProgramme) followed by
// "/VN3_Tools_Tandrel.pid".
std::string FichierPid(const std::string &dossierProgramme);
// This program's: the one it wrote, else in DossierInstance(), or in
// DossierInstanceDeSecours() when the former cannot be used.
std::string FichierPid();

// Writes this process's pid, replacing the file whole, and keeps it locked
// (start of the run); where the site cannot take it, under /tmp with a
// "Warning:" line that names it. A copy that does not hold the site's lock
// ("/Batch=") leaves a file held by another copy alone. False when it could
// be written nowhere.
bool EcrireFichierPid();

// Removes the file this process wrote when it still holds this process's
// pid (end of the run); a newer instance's file is left alone.
void SupprimerFichierPid();

// The pid the file of the program in `dossierProgramme` holds (in the site,
// else under /tmp; a held one first); 0 when it is absent or malformed, or
// is not a regular file of this user that only this user may write.
int64_t LireFichierPid(const std::string &dossierProgramme);
