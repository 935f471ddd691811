#pragma once
// Fills the engine's entries that the network serves: the link test of a
// send peer and the disconnection alerts fallen due. Run once at start-up.
namespace engine {
void InstallerCrochetsReseau();
} // namespace engine
