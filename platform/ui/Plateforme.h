#pragma once
// The Qt platform of a program that may be started with no display it can
// open (none set, another user's, a closed session): a platform the user
// chose (QT_QPA_PLATFORM) is kept; otherwise the displays the session names
// (DISPLAY, then WAYLAND_DISPLAY) are tried in turn, then Qt's offscreen
// platform, on which the program runs without windows rather than abort.
#include <string>

namespace platform::ui {

// Before the application is made. Qt's own lines about a display it could
// not open are then silenced: the program says it once, its own way.
void ChoisirPlateforme();

// Once the application is made: the line that says it runs offscreen, and
// why, for place LIEU and program QUI ("" when it runs on a display or on
// the user's choice); a "Warning:" when a display was set but could not be
// opened. Puts QT_QPA_PLATFORM back as the user left it, so that a program
// this one starts makes its own choice.
std::string LigneSansAffichage(const std::string &lieu, const std::string &qui);

} // namespace platform::ui
