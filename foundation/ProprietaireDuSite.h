#pragma once
// A site's files are written as their owner. Root, which every permission
// lets through, would otherwise act on whatever another user controls: a
// link it planted, a folder it may write, settings that name a folder of
// its choosing. So a process of root judges the site's folders before it
// opens any file of the site, links not followed, from "/" down:
//   - all of them root's, and nobody else able to change what they hold
//     (writable by root alone, or sticky as /tmp is, with root's entries),
//     no link of another user on the way: it goes on as root;
//   - all of them one ordinary user's in the same way (the folders above
//     them root's or that user's): it goes on as that user, started again
//     with only what a login of that user would have;
//   - anything else: it stays out with one "Err:" line on the standard
//     error (the site's day log is not root's to write) naming what is not
//     whose, and the command that starts it as the right user.
// The site's folders are the program folder and its settings folder
// ("Settings/VN3_Tools_Tandrel"); once those are settled, the drives, shares
// and mounts its settings name are judged the same way by whoever the run
// now is, before anything else of the site is read.
#include <string>
#include <vector>

// Answers whether the start of the program or the launcher goes on (see
// above). When it goes on as the site's owner, the program file given by
// ARGV starts again under that identity with the same arguments and this
// call does not return; should that start fail, the process goes on as the
// owner. DOSSIERPROGRAMME is native.
bool DevenirProprietaireDuSite(const std::string &dossierProgramme, char **argv);

// The same for a run that opens the files of DOSSIERS (native), such as
// the record manager's maintenance command.
bool DevenirProprietaireDesDossiers(const std::vector<std::string> &dossiers, char **argv);

// The line for the day log of a run that root started and that went on as
// the site's owner ("" for any other run). Read once: a program this run
// starts does not inherit it.
std::string LigneDemarreParRoot();
