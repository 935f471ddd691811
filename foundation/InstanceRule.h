#pragma once
// The instance rule: one running copy per site on each computer. The site's
// computers may start the program from one shared folder; they see each
// other through the application-active marker, never through this rule.
// A copy holds the site's lock for its computer, a lock of the system
// (flock) that ends with its holder, so a pid written in a lock proves
// nothing: whoever holds it is that site's copy. It is kept in the site's
// settings folder, whatever runtime folder each start has, and always also
// in a private folder of this user under /tmp named after the site and the
// computer, so that the rule holds where the settings folder cannot hold a
// lock. A newcomer asks the holder to quit over a local socket named after
// the site and the computer (abstract, answering this user only), with a
// request that names the site.
#include "foundation/WaitWithEvents.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// Answers whether the start-up goes on. "/Batch=" on the command line skips
// the rule. An older copy is asked to quit and waited for (at most
// `attenteFin` ms, logged); one still there after that answers False with an
// "Err:" line, so that two copies never run on the same data files. A stop
// noted meanwhile answers False with the framed line "Application closed by
// ..." and, noted before the older copy was asked, leaves it running.
constexpr int32_t AttenteFinAncienneMs = 30000;
bool TesterPrevInstance(int32_t attente, int32_t attenteFin = AttenteFinAncienneMs);

// What this copy does when asked to quit: the main window registers its
// quit request here, told whether a newer copy of the program asked
// (StopOrigin::InstanceRule) or another process of this user
// (StopOrigin::QuitRequest). Without one, the event loop ends.
void SetDemandeArretInstance(std::function<void(foundation::StopOrigin)> arret);

// The site's instance folder in the program folder `dossierProgramme` (a
// program path), native: "Settings\VN3_Tools_Tandrel\Instance".
std::string DossierInstanceDuSite(const std::string &dossierProgramme);
// This computer's folder in it (its host name), where the lock and the pid
// file are.
std::string DossierInstance(const std::string &dossierProgramme);
// This program's: in DossierApplication, or in the executable's folder
// before that is known.
std::string DossierInstance();
// This computer's private folder of the site under /tmp, used as well.
std::string DossierInstanceDeSecours(const std::string &dossierProgramme);
std::string DossierInstanceDeSecours();
// Creates this program's folder in the site (mode 0700) and answers whether
// it belongs to this user and nobody else may enter it.
bool PreparerDossierInstance();
// The same for this program's folder under /tmp.
bool PreparerDossierInstanceDeSecours();

// The local socket (abstract) on which the copy of the site of the program
// in `dossierProgramme` on this computer hears a request to quit, and that
// request, which names the site.
QString NomSocketInstance(const std::string &dossierProgramme);
QByteArray DemandeArretInstance(const std::string &dossierProgramme);

// Lets go of the lock and the socket (end of the run).
void LibererInstance();
