#pragma once
// The program's pid file: the launcher of the nightly restart finds the
// running program through it, never by a process name. It lives in this
// computer's folder of the instance rule in the site (mode 0700), or, when
// that folder cannot be used, in the rule's private folder under /tmp, so
// that the launcher finds it whatever runtime folder either has; mode 0600;
// the pid in decimal followed by a line end.
#include <cstdint>
#include <string>

// Its native path in the site of the program in `dossierProgramme` (a
// program path): DossierInstance(dossierProgramme) followed by
// "/VN3_Tools_Tandrel.pid".
std::string FichierPid(const std::string &dossierProgramme);
// This program's: in DossierInstance(), or in DossierInstanceDeSecours()
// when the former cannot be used.
std::string FichierPid();

// Writes this process's pid, replacing the file whole (start of the run).
// False when the folder is not private to this user or the write failed.
bool EcrireFichierPid();

// Removes the file when it still holds this process's pid (end of the run);
// a newer instance's file is left alone.
void SupprimerFichierPid();

// The pid the file of the program in `dossierProgramme` holds (in the site,
// else under /tmp); 0 when it is absent or malformed, or is not a regular
// file of this user that only this user may write.
int64_t LireFichierPid(const std::string &dossierProgramme);
