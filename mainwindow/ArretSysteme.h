#pragma once
// A stop asked by the system (SIGTERM from the launcher or the service
// manager, SIGINT from a terminal, SIGHUP when its terminal closes) takes the program's normal unload: the
// signal handler only notes the signal, and the event loop hands it to
// `arret` on the user-interface thread.
#include <functional>

void InstallerArretParSignaux(std::function<void(int signal)> arret);
// Takes the signals from the very first moment, before the application
// object exists: what arrives is kept for InstallerArretParSignaux.
bool PreparerArretParSignaux();
// Puts back the handling the program started with.
void RetirerArretParSignaux();
