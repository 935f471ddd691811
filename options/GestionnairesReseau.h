#pragma once
// The network's handlers of the options form's peer and listener boxes. The
// options run them as the boxes' change handlers, so that loading the options
// activates the send peers and binds the listeners; the network module
// installs its own at start-up (until then, and for any member left empty,
// nothing happens). Each takes the box's index (peer 0-15, listener 0-3) and
// runs after the box holds its new value. Marking the options modified is
// done by the options after the handler, never by the handler.
#include <functional>
#include <string>
#include <vector>

namespace options {

struct GestionnairesReseau {
    // CheckReseauOut(i): activates or deactivates send peer i.
    std::function<void(int)> CheckReseauOut_Click;
    // CheckReseauOutConnected(i): the link state changed (status label, mails).
    std::function<void(int)> CheckReseauOutConnected_Click;
    // CheckReseauInLocal(i) / CheckReseauInDistant(i): binds or closes the
    // listener on the address and port now in its boxes.
    std::function<void(int)> CheckReseauInLocal_Click;
    std::function<void(int)> CheckReseauInDistant_Click;
    // CheckReseauInAdresseIPDuPosteLocal(i) / ...Distant(i): when ticked,
    // copies this computer's address into the listener's address box.
    std::function<void(int)> CheckReseauInAdresseIPDuPosteLocal_Click;
    std::function<void(int)> CheckReseauInAdresseIPDuPosteDistant_Click;
};

// The installed handlers; assign a whole set or single members.
GestionnairesReseau &Reseau();
// The handlers left empty ("Reseau.<handler>"): the network installs them all.
std::vector<std::string> ReseauVides();

} // namespace options
