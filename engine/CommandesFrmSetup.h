#pragma once
// Hands the options dialog's commands the engine's side: its busy state, the
// journal purge, the two emptyings, the songs already sent, the test datagram.

namespace engine {
// Called once at start-up.
void InstallerCommandesFrmSetup();
} // namespace engine
