#pragma once
// A site's files are written as their owner. Root, which every permission
// lets through, would otherwise write, through a link the owner planted,
// whatever file the owner names. So a process of root started on a site
// that another user owns goes on as that user before it opens any file of
// the site, or stays out.
//
// The site's owner is the owner of its settings folder
// ("Settings/VN3_Tools_Tandrel" in the program folder, wherever links
// lead), or of the nearest folder above it that exists.
#include <string>

// Answers whether the start goes on: the process is not root, the site is
// root's, or it now runs as the site's owner (its user, its group and the
// user's groups). In that last case the program file given by ARGV starts
// again under that identity with the same arguments, so that it gets what
// the owner's own start gets, and this call does not return; should that
// start fail, the process goes on as the owner. When the process cannot
// become the owner, one "Err:" line that names the owner and the command
// to start the program as that user goes to the standard error (the site's
// day log is the owner's) and the answer is false. DOSSIERPROGRAMME is
// native.
bool DevenirProprietaireDuSite(const std::string &dossierProgramme, char **argv);

// The line for the day log of a run that root started and that went on as
// the site's owner ("" for any other run). Read once: a program this run
// starts does not inherit it.
std::string LigneDemarreParRoot();
