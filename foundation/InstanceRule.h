#pragma once
// The instance rule: one running copy per site on each computer, whoever
// starts it, whatever runtime folder each start has and whatever the
// computer's name becomes. The site's computers may start the program from
// one shared folder; they see each other through the application-active
// marker, never through this rule. The site's lock on a computer is a
// write lock (fcntl) on this computer's lock file of the site
// (Instance/MACHINE-ID/VN3_Tools_Tandrel.lock), a private file of this user
// in a private folder, opened for writing: only a process that may write
// the site can take it, so no reader of the site can keep it out, whatever
// it locks or kept open. It follows that file whatever path, mount or
// network a copy starts from, and it is gone with its holder. /proc/locks
// names the holder to every user, also one that runs with a capability
// (such as the right to bind the site's ports), whose descriptors and
// program file its own user may not see. On a read-only site the file is
// opened for reading and locked (flock); one where that folder was never
// made has only its settings folder to lock. A copy of an earlier version,
// which locked (flock) the lock file and the folders alone, is found on
// them among this user's copies. A newcomer asks the holder to quit with
// the signal SignalDemandeArret, once it has checked that a copy of this
// user holds the lock; the holder hears only its own user. Another user's
// copy is never asked, and a user who may not write the site stays out.
#include "foundation/WaitWithEvents.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

// Answers whether the start-up goes on. "/Batch=" on the command line skips
// the rule (such a copy holds no lock). An older copy of this user is asked
// to quit and waited for (at most `attenteFin` ms, logged); one still there
// after that, another user's copy, a holder that is not (or cannot be
// checked to be) a copy of the program (each live holder named), a user who
// may not write the site (at once), or a lock that cannot be held answer
// False with an "Err:" line, so that two copies never run on the same data
// files. A stop noted meanwhile answers False with the framed line
// "Application closed by ..." and, noted before the older copy was asked,
// leaves it running.
constexpr int32_t AttenteFinAncienneMs = 30000;
bool TesterPrevInstance(int32_t attente, int32_t attenteFin = AttenteFinAncienneMs);
// Whether this copy holds the site's lock.
bool InstanceTenue();
// Whether process PID holds the site's lock on this computer for the
// program folder `dossierProgramme`: the lock that only a writer of the
// site takes, or, on a read-only site, the lock of this user's lock file.
// Read from /proc/locks, which a process that runs with a capability does
// not hide.
bool TientLeSite(int64_t pid, const std::string &dossierProgramme);
// Whether the rule kept this copy out with an "Err:" line (not a stop noted
// while it waited): the program then ends with a non-zero status.
bool InstanceRefusee();

// What this copy does when asked to quit: the main window registers its
// quit request here, told whether a newer copy of the program asked
// (StopOrigin::InstanceRule) or another process of this user
// (StopOrigin::QuitRequest). Without one, the event loop ends.
void SetDemandeArretInstance(std::function<void(foundation::StopOrigin)> arret);

// The site's instance folder in the program folder `dossierProgramme` (a
// program path), native: "Settings\VN3_Tools_Tandrel\Instance".
std::string DossierInstanceDuSite(const std::string &dossierProgramme);
// This computer's folder in it, named by its machine identity
// (/etc/machine-id), where the pid file is.
std::string DossierInstance(const std::string &dossierProgramme);
// This program's: in DossierApplication, or in the executable's folder
// before that is known.
std::string DossierInstance();
// This user's private folder of the site under /tmp, for the pid file when
// the site's cannot hold it.
std::string DossierInstanceDeSecours(const std::string &dossierProgramme);
std::string DossierInstanceDeSecours();
// Makes this program's folder in the site (mode 0700; `Instance/` itself is
// left open to the site's other computers) and answers why it cannot be a
// private folder of this user ("" when it is). Root makes nothing in a
// settings folder of another user.
std::string CauseDossierInstance();
bool PreparerDossierInstance();
// The same for this program's folder under /tmp: "FOLDER (CAUSE)", FOLDER
// the one at fault, as a shell word.
std::string CauseDossierInstanceDeSecours();
bool PreparerDossierInstanceDeSecours();

// The signal that asks the site's copy to quit (sent by a newer copy, or by
// another process of its user): the copy tells them apart by the sender.
constexpr int SignalDemandeArret = SIGUSR1;

// Lets go of the lock (end of the run).
void LibererInstance();
