#pragma once
// The options dialog's commands: save, test mail, the journal purge, the
// reception-list purge, the three resets and the test datagram. They work on
// the options store (state::FrmSetup) and ask and answer through the modal-box
// seam, titled with the main window's caption; the engine's side comes
// through options::CommandesMoteur. Each handler traps its own errors
// ("FrmSetup:<name>") and goes on with its next step.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace options {

// The system's reason for a refused write (its words, as the settings files
// give it), as a French box says it.
std::string RaisonEnFrancais(const std::string &raison);

// What the commands call of the engine, filled at start-up by the engine
// (engine::InstallerCommandesFrmSetup). An empty member does nothing; an
// empty emptying counts as failed, an empty busy test as idle.
struct CommandesMoteur {
    // A worker or the scheduler is processing.
    std::function<bool()> TraitementsEnCours;
    // Removes the journal rows twelve hours old or more.
    std::function<void()> PurgeGrid;
    // Empty the pending detail rows of GLIM066 / the history GLIM067; each
    // answers whether the file was emptied as asked.
    std::function<bool()> SuppressionHistoriqueGLIM066;
    std::function<bool()> SuppressionHistoriqueGLIM067;
    // Forgets the songs already sent today.
    std::function<void()> ViderListeMorceaux;
    // Sends one test datagram.
    std::function<void(const std::string &AdresseIP, int32_t NoPort, const std::string &Message)>
        SendDataUDPSocketWrenchOutTest;
    // The test mail; empty: the foundation's EnvoiMail (the start-up fills it).
    std::function<void(bool ModeTest, const std::string &EmailsTo, const std::string &ChaineMessage,
                       const std::string &Titre, bool EnvoiMailTechniqueVN)>
        EnvoiMail;
};
CommandesMoteur &Moteur();
// The members left empty ("Moteur.<member>"): the program fills them all.
std::vector<std::string> MoteurVides();

} // namespace options

// "Enregistrer" (menu item and button): the hourglass on the main window,
// the options saved when modified. `nom` is the handler's name for an error
// report.
void FrmSetup_Enregistrer(QWidget *fenetrePrincipale, const std::string &nom);
// Saves the options for the person who asked; a failure is said in a box
// too, and the options stay modified. Answers whether they were saved.
bool FrmSetup_EnregistrerOuDire();

// Test mail to the recipients; a warning when there are none.
void FrmSetup_CommandEmailTest_Click();
// "Purger Tableurs": refused while the engine is busy, else asked.
void FrmSetup_CommandPurgeGrid_Click();
// "Purger" of reception list Index (0 local, 1 remote).
void FrmSetup_CommandPurgerListeReception_Click(int Index);
// "RAZ Transfert", "RAZ GLIM066", "RAZ GLIM067": refused while the engine is
// busy; the two emptyings are asked and say whether they succeeded.
void FrmSetup_CommandRAZTransfertMorceauxConducteur_Click();
void FrmSetup_CommandSupprimerGLIMx66_Click();
void FrmSetup_CommandSupprimerGLIMx67_Click();
// "Envoyer" of the test frame, with the texts of its address, port and data boxes.
void FrmSetup_CommandUDPSendTest_Click(const std::string &adresse, const std::string &port,
                                       const std::string &donnees);

// The texts of the commands' boxes (Windows-1252).
namespace frmsetup_textes {
inline const std::string OccupeRecommencer = "Traitement en cours. Veuille recommencer plus tard.";
inline const std::string SuppressionTerminee = "Suppression termin\xe9" "e.";
inline const std::string SuppressionEchouee =
    "La suppression n'a pas pu se faire enti\xe8rement. Voir le Log.";
inline const std::string QuestionEnregistrer = "Voulez-vous enregistrer les options ?";
} // namespace frmsetup_textes
