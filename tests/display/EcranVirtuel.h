#pragma once
// The virtual X display of these tests (see EcranVirtuel.cpp).
#include <string>

// Whether Xvfb is installed at all: without it the tests are skipped.
bool XvfbInstalle();
// The display the tests run on (":N"), empty when Xvfb could not start.
const std::string &EcranVirtuel();

// A window manager (openbox) on the virtual display for as long as it
// lives, as the windows of a desktop have one; nothing when openbox is
// missing (Demarre()).
class GestionnaireFenetres {
public:
    GestionnaireFenetres();
    ~GestionnaireFenetres();
    GestionnaireFenetres(const GestionnaireFenetres &) = delete;
    GestionnaireFenetres &operator=(const GestionnaireFenetres &) = delete;
    bool Demarre() const { return pid_ > 0; }

private:
    int pid_ = 0;
};
