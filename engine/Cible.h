#pragma once
#include "engine/DataSenders.h"

#include <memory>

// The target side and the acknowledgements joined to the rest of the
// program at start-up: the listeners' read handlers, the workers of target
// apply and acknowledgement handling in the engine's table, the closing of
// acknowledged rows behind TableurSupprimerTraitement, and the senders on
// the system's sockets.

namespace engine {

// Installs the handlers and workers of reception, target apply and
// acknowledgement handling.
void InstallerCible();
// A send socket of the UDP layer for the senders.
std::unique_ptr<PriseEnvoi> NouvellePriseSysteme();
// The datagram senders on sockets of the UDP layer, leaving from this
// computer's first active remote listener.
void InstallerPrisesSysteme();

} // namespace engine
