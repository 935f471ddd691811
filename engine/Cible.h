#pragma once
// The target side and the acknowledgements joined to the rest of the
// program at start-up: the listeners' read handlers, the send peers' sockets
// watched for what comes back on them, the workers of target apply and
// acknowledgement handling in the engine's table, and the closing of
// acknowledged rows behind TableurSupprimerTraitement.

namespace engine {

void InstallerCible();

} // namespace engine
