#pragma once
// The instance rule: one running copy per site on each computer, whoever
// starts it, whatever runtime folder each start has and whatever the
// computer's name becomes. The site's computers may start the program from
// one shared folder; they see each other through the application-active
// marker, never through this rule. The site's lock on a computer is an
// abstract local socket named after the site (its settings folder,
// wherever links lead): one name for every user of the computer, held by
// the copy that listens on it and gone with that process, so that it needs
// no folder and a pid proves nothing. A newcomer asks the holder to quit
// over it, with a request that names the site; the holder hears only its
// own user. Another user's copy is never asked: the newcomer stays out.
#include "foundation/WaitWithEvents.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// Answers whether the start-up goes on. "/Batch=" on the command line skips
// the rule (such a copy holds no lock). An older copy of this user is asked
// to quit and waited for (at most `attenteFin` ms, logged); one still there
// after that, another user's copy, or a lock that cannot be held answer
// False with an "Err:" line, so that two copies never run on the same data
// files. A stop noted meanwhile answers False with the framed line
// "Application closed by ..." and, noted before the older copy was asked,
// leaves it running.
constexpr int32_t AttenteFinAncienneMs = 30000;
bool TesterPrevInstance(int32_t attente, int32_t attenteFin = AttenteFinAncienneMs);
// Whether this copy holds the site's lock.
bool InstanceTenue();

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
// The same for this program's folder under /tmp (the answer names the folder).
std::string CauseDossierInstanceDeSecours();
bool PreparerDossierInstanceDeSecours();

// The local socket (abstract) on which the copy of the site of the program
// in `dossierProgramme` on this computer hears a request to quit, and that
// request, which names the site.
QString NomSocketInstance(const std::string &dossierProgramme);
QByteArray DemandeArretInstance(const std::string &dossierProgramme);

// Lets go of the lock (end of the run).
void LibererInstance();
