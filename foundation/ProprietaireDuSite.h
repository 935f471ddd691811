#pragma once
// A process of root never becomes another user by itself: a copy that
// shared root's terminal, folder or limits could reach into root's session.
// Root, which every permission lets through, would also act on whatever
// another user controls: a link it planted, a folder or settings file it
// may write, settings that name a folder of its choosing. So a process of
// root judges the site before it opens any file of it, links not followed,
// from "/" down:
//   - its folders root's, nobody else able to change what they hold
//     (writable by root alone, or sticky as /tmp is, with root's entries),
//     its settings files root's alone and no links: it goes on as root, and
//     from then on reads no settings file and opens nothing in a folder
//     that another user can change, whatever its settings name;
//   - anything else: it stays out with one "Err:" line on the standard
//     error (the site's day log is not root's to write) naming what is not
//     root's and, for a user's site, whose it is, for that user to start it
//     from a login of its own. It gives no command that runs anything as
//     that user: from root, each shares root's terminal, session or keys
//     with that user's processes.
// The site's folders are the program folder and its settings folder
// ("Settings/VN3_Tools_Tandrel"), then the drives, shares and mounts that
// its settings name.
#include <functional>
#include <string>
#include <vector>

// Whether the start of the program or the launcher goes on (see above);
// true for any process but root's. DOSSIERPROGRAMME is native.
bool RootPeutLancerLeSite(const std::string &dossierProgramme);

// The same for a run that opens the files of the folders that DOSSIERS
// names (native), such as the record manager's maintenance command.
bool RootPeutOuvrirLesDossiers(const std::function<std::vector<std::string>()> &dossiers);
