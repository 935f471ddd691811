#pragma once
// Qt's platforms without window management (offscreen, a bare X server)
// warn on stderr at every window feature they lack ("This plugin does not
// support raise()"). The program needs none of them, so those notices are
// no problem and would only read as failures; every other message goes on
// to the handler installed before.

namespace platform::ui {

// Installs the filter for the life of the process.
void TairePlateformeSansFenetrage();

} // namespace platform::ui
