#pragma once
// The instance rule: one running instance per site. A newcomer finds an
// older instance through a lock kept in the site's own settings folder,
// whatever runtime folder each start has, and asks it over a local socket
// (abstract, named after its pid, answering this user only) to quit through
// its normal shutdown.
#include <cstdint>
#include <functional>
#include <string>

// Answers whether the start-up goes on. "/Batch=" on the command line skips
// the rule. An older instance is asked to quit and waited for (at most
// `attenteFin` ms, logged); one still there after that answers False with an
// "Err:" line, so that two copies never run on the same data files. A stop
// noted meanwhile answers False with the framed line "Application closed by
// ..." and, noted before the older instance was asked, leaves it running.
constexpr int32_t AttenteFinAncienneMs = 30000;
bool TesterPrevInstance(int32_t attente, int32_t attenteFin = AttenteFinAncienneMs);

// What this instance does when a newer one asks it to quit: the main window
// registers its quit request here. Without one, the event loop ends.
void SetDemandeArretInstance(std::function<void()> arret);

// The site's folder of the lock and of the pid file, native:
// "Settings\VN3_Tools_Tandrel\Instance" in the program folder
// `dossierProgramme` (a program path), where the site's settings are.
std::string DossierInstance(const std::string &dossierProgramme);
// This program's: in DossierApplication, or in the executable's folder
// before that is known.
std::string DossierInstance();
// Creates that folder (mode 0700) and answers whether it belongs to this
// user and nobody else may enter it.
bool PreparerDossierInstance();

// Lets go of the lock and the socket (end of the run).
void LibererInstance();
