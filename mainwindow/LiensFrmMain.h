#pragma once
// What the start-up and the main window call of parts built on their own
// (the link test is the engine's entry engine::Crochets().TesterLaConnexion):
// each member is called exactly where the start-up or the window calls that
// part. A member left empty does nothing (or answers its default), so the
// program runs with the parts it has; each part fills its members when the
// program starts (BrancherLiensFrmMain).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class Frm_Main;

struct LiensFrmMain {
    // --- Options ---
    // Loads the options form hidden: reads the base's options file into its
    // store, binds the enabled listeners, becomes the log buffer.
    std::function<void()> ChargerFrmSetup;
    // The options dialog shown (true) or hidden; nullptr while it has no view.
    std::function<bool()> FrmSetupVisible;
    std::function<void(bool visible, QWidget *owner)> AfficherFrmSetup;
    // Unloads the options form: its log lines written, its dialog hidden,
    // its listeners closed.
    std::function<void()> DechargerFrmSetup;
    // A person's quit offers modified options for saving while it can still
    // stop; answers whether it goes on (empty: it does).
    std::function<bool()> EnregistrerOptionsAvantQuitter;

    // --- Program marker, version and queue reset ---
    // The application-active check; answers true when the start is to be
    // abandoned (the program runs on another computer).
    std::function<bool()> VerifierApplicationActive;
    // Ends an abandoned start: unload and end of this copy.
    std::function<void()> AbandonnerDemarrage;
    std::function<void()> EnregistrerVersion;
    std::function<void()> MarquerApplicationActive;
    std::function<void()> RazFilesAuDemarrage;

    // --- Shutdown ---
    // The quit request of the menu; empty: the event loop ends.
    std::function<void()> Quitter;
};

// The links in use.
LiensFrmMain &Liens();

// Fills the links from the parts the program is built with.
void BrancherLiensFrmMain();
// Fills the options links (part of the above): the options dialog.
void BrancherLiensFrmSetup();
// Reads the longest wait between two tries of a change from the options file.
void LireAttenteMaxRenvoi();
// Reads the nightly restart's time from the options file.
void LireHeureRelanceNocturne();

// The links and the engine's and options' hook tables left empty, by name.
std::vector<std::string> LiensVides();
// One "Err:" line per hook entry still empty once the program is wired
// (BrancherLiensFrmMain and BrancherFrmMain): an empty entry does nothing.
void VerifierBranchements();

// Fills the links that act on the program's main window: the marker, the
// version and the queue reset of the start-up, the quit request, the
// abandoned start, and the engine's unload of the window (nightly restart).
void BrancherFrmMain(Frm_Main &fenetre);
// Writes the lines this run still holds to the day file, making the log
// folder first (a start that ends before the site's folders are known).
void EcrireJournalAvantFin(const std::string &appelant);
// The window's unload becomes the handler of a noted stop; set once the
// start-up has ended, so that a stop noted during it waits for its end.
void BrancherArret(Frm_Main &fenetre);
