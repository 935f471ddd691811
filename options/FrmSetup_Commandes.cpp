/*
 * Runs what the options dialog's buttons ask for: saving, test mail, purges, resets and a test
 * datagram. The engine is reached through the functions held in options::Moteur(), so this code
 * links to none of its parts and copes with a member left unset. The commands that disturb the
 * engine's work first ask whether it is busy, then, where data would be lost, ask the person, and
 * act last. Work runs in numbered ErrorGuard steps: an error ends its own step and the following
 * ones still run. Saving depends on the shared flag PbBOptionsModifiees, which a successful save
 * clears.
 */
#include "options/FrmSetup_Commandes.h"

#include "options/FrmSetup_Settings.h"

#include "foundation/Blanks.h"
#include "foundation/Branchements.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Email.h"
#include "foundation/Lib_Public.h"
#include "foundation/WindowServices.h"
#include "foundation/WaitWithEvents.h"
#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <cstring>

namespace options {

CommandesMoteur &Moteur()
{
    // One instance, built at the first call and handed out by reference, so what start-up puts in
    // it is what the commands below call later.
    static CommandesMoteur m;
    return m;
}

std::vector<std::string> MoteurVides()
{
    const CommandesMoteur &m = Moteur();
    // The number must equal the count of members in CommandesMoteur; raise it and extend the list
    // together, otherwise an unfilled member would go unreported.
    static_assert(ToutesListees<CommandesMoteur>(7), "a new member is listed here");
    return EntreesVides("Moteur", {TANDREL_ENTREE(m, TraitementsEnCours), TANDREL_ENTREE(m, PurgeGrid),
                                   TANDREL_ENTREE(m, SuppressionHistoriqueGLIM066),
                                   TANDREL_ENTREE(m, SuppressionHistoriqueGLIM067),
                                   TANDREL_ENTREE(m, ViderListeMorceaux),
                                   TANDREL_ENTREE(m, SendDataUDPSocketWrenchOutTest), TANDREL_ENTREE(m, EnvoiMail)});
}

std::string RaisonEnFrancais(const std::string &raison)
{
    // The reason arrives as text, not as an error number, so each code is turned into the system's
    // wording and compared. Texts are Windows-1252; a literal is split after an escape such as
    // \xE9 when a hexadecimal letter follows, because the escape would swallow that letter.
    static const std::pair<int, const char *> parErreur[] = {
        {EISDIR, "c'est un dossier"},
        {ENOTDIR, "un nom du chemin n'est pas un dossier"},
        {ENOENT, "dossier introuvable"},
        {EACCES, "acc\xE8s refus\xE9"},
        {EPERM, "op\xE9ration non permise"},
        {EROFS, "disque en lecture seule"},
        {ENOSPC, "plus de place sur le disque"},
        {EDQUOT, "quota du disque d\xE9pass\xE9"},
        {EIO, "erreur d'entr\xE9" "e/sortie"},
        {ENAMETOOLONG, "nom de fichier trop long"},
    };
    for (const auto &[code, texte] : parErreur)
        if (raison == platform::text::fromSystemError(code))
            return texte;
    // The reasons the settings files give themselves.
    if (raison == "Read-only file")
        return "fichier en lecture seule";
    // Compared word for word: if the settings files reword this reason, it falls through to the
    // general answer below.
    if (raison == "File name refused")
        return "nom de fichier refus\xE9";
    // An unknown reason is kept in its own words behind a French prefix, so nothing is lost to the
    // person reading the box.
    return "erreur du syst\xE8me : " + raison;
}

} // namespace options

namespace {

namespace mb = platform::ui::mb;
using namespace frmsetup_textes;

// Every box of the dialog carries the main window's caption and answers the
// person who clicked.
int Boite(const std::string &texte, int boutons, OrigineBoite origine = OrigineBoite::Personne)
{
    return AfficherMessageBox(platform::text::toQString(texte), boutons,
                              platform::text::toQString(state::Frm_Main.Caption), origine);
}

void Trace(const std::string &texte) { TraceLog(-1, -1, -1, texte); }

bool MoteurOccupe()
{
    // Tested before the call, because calling an empty std::function throws; with no test
    // installed the engine counts as idle.
    const auto &occupe = options::Moteur().TraitementsEnCours;
    return occupe && occupe();
}

// Refuses a command while the engine works; answers whether it was refused.
bool RefuserSiOccupe()
{
    if (!MoteurOccupe())
        return false;
    Boite(OccupeRecommencer, mb::Information);
    return true;
}

// A port the test may send to: a whole number from 1 to 65535.
bool PortValable(const std::string &texte, int32_t &port)
{
    // At most five digits keeps std::stoi within range (99999 at worst). Signs and blanks are
    // refused, so the caller trims first.
    if (texte.empty() || texte.size() > 5 || texte.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(texte);
    // The port is written even when the answer is false: "70000" leaves 70000 in it, so use it
    // only after true. Unlike the settings file's check, 0 is refused here.
    return port >= 1 && port <= 65535;
}

// An emptying of a queue file: asked, refused while the engine works, and
// its outcome said.
void Vider(const char *nom, const std::string &question, const std::function<bool()> &suppression)
{
    ErrorGuard g(std::string("FrmSetup:") + nom);
    bool videe = false;
    g.step(1, [&] {
        if (RefuserSiOccupe())
            return;
        // Any answer but Yes, a closed box included, leaves the file alone.
        if (Boite(question, mb::YesNo + mb::Question, OrigineBoite::PersonneIrreversible) != mb::Yes)
            return;
        // A nested step: if the emptying raises an error, videe stays false and step 3 still
        // announces the failure. An empty function also gives false.
        g.step(2, [&] { videe = suppression && suppression(); });
        g.step(3, [&] { Boite(videe ? SuppressionTerminee : SuppressionEchouee,
                              videe ? mb::Information : mb::Exclamation); });
    });
}

} // namespace

void FrmSetup_Enregistrer(QWidget *fenetrePrincipale, const std::string &nom)
{
    ErrorGuard g("FrmSetup:" + nom);
    g.step(1, [&] {
        // Pending events are processed at once so that the hourglass can appear before the save
        // occupies the thread.
        SablierOn(fenetrePrincipale);
        foundation::ProcessPendingEvents();
    });
    g.step(2, [] {
        if (PbBOptionsModifiees)
            FrmSetup_EnregistrerOuDire();
    });
    // A step of its own, so the hourglass is removed even when the save raised an error.
    g.step(4, [&] { SablierOff(fenetrePrincipale); });
}

bool FrmSetup_EnregistrerOuDire()
{
    // Filled by FrmSetup_SaveSettings when it fails; success returns before it is read.
    std::string raison;
    if (FrmSetup_SaveSettings(&raison))
        return true;
    Boite("Les options n'ont pas pu \xEAtre enregistr\xE9" "es dans le fichier " +
              platform::paths::ToNativePath(FrmSetup_FichierOptions()) + " (" + options::RaisonEnFrancais(raison) + ").",
          mb::Exclamation);
    return false;
}

void FrmSetup_CommandEmailTest_Click()
{
    ErrorGuard g("FrmSetup:CommandEmailTest_Click");
    g.step(1, [] {
        const std::string &destinataires = state::FrmSetup.TexteEmailsAdresses.Text();
        // Trimming serves this test alone; the mail functions receive the recipients as typed.
        if (TrimBlanks(destinataires).empty()) {
            Boite("Veuillez renseigner un ou plusieurs emails (s\xe9par\xe9s pas des ;).", mb::Exclamation);
            return;
        }
        const auto &envoi = options::Moteur().EnvoiMail;
        if (envoi)
            envoi(true, destinataires, "Test d'envoi de mail.", "", true);
        else
            EnvoiMail(true, destinataires, "Test d'envoi de mail.", "", true);
    });
}

void FrmSetup_CommandPurgeGrid_Click()
{
    ErrorGuard g("FrmSetup:CommandPurgeGrid_Click");
    g.step(1, [] {
        // The busy test comes before the question, so nobody confirms a purge that would then be
        // refused.
        if (RefuserSiOccupe())
            return;
        if (Boite("Voulez-vous purger les grilles ?", mb::YesNo + mb::Question, OrigineBoite::PersonneIrreversible) !=
            mb::Yes)
            return;
        if (options::Moteur().PurgeGrid)
            options::Moteur().PurgeGrid();
    });
}

void FrmSetup_CommandPurgerListeReception_Click(int Index)
{
    ErrorGuard g("FrmSetup:CommandPurgerListeReception_Click");
    // at() checks the range: an Index without a list raises an error that the step traps, instead
    // of reaching other memory.
    g.step(1, [&] { state::FrmSetup.ListeReception.at(static_cast<size_t>(Index)).Clear(); });
}

void FrmSetup_CommandRAZTransfertMorceauxConducteur_Click()
{
    ErrorGuard g("FrmSetup:CommandRAZTransfertMorceauxConducteur_Click");
    // Unlike the purge and the two emptyings, this reset asks no question and announces no result.
    g.step(1, [] {
        if (RefuserSiOccupe())
            return;
        if (options::Moteur().ViderListeMorceaux)
            options::Moteur().ViderListeMorceaux();
    });
}

void FrmSetup_CommandSupprimerGLIMx66_Click()
{
    // The first argument becomes the handler name in error reports, so keep it equal to the
    // function's name without its prefix.
    Vider("CommandSupprimerGLIMx66_Click", "Voulez-vous vider les donn\xe9" "es \xe0 traiter du GLIM066 ?",
          options::Moteur().SuppressionHistoriqueGLIM066);
}

void FrmSetup_CommandSupprimerGLIMx67_Click()
{
    Vider("CommandSupprimerGLIMx67_Click", "Voulez-vous vider le fichier GLIM067 ?",
          options::Moteur().SuppressionHistoriqueGLIM067);
}

void FrmSetup_CommandUDPSendTest_Click(const std::string &adresse, const std::string &port,
                                       const std::string &donnees)
{
    ErrorGuard g("FrmSetup:CommandUDPSendTest_Click");
    g.step(1, [&] {
        // The trimmed address and message are what gets checked, traced and sent. The checks run
        // in the order address, port, message, and the first that fails shows its box and stops.
        const std::string ip = TrimBlanks(adresse);
        const std::string texte = TrimBlanks(donnees);
        int32_t noPort = 0;
        if (ip.empty()) {
            Boite("Vous devez saisir une adresse IP.", mb::Exclamation);
            return;
        }
        if (!PortValable(TrimBlanks(port), noPort)) {
            Boite("Vous devez saisir un n\xb0 de Port.", mb::Exclamation);
            return;
        }
        if (texte.empty()) {
            Boite("Vous devez saisir un message.", mb::Exclamation);
            return;
        }
        g.step(4, [&] { Trace("UDP: Test ChaineUDP: " + texte + ": Start"); });
        // Between the two trace steps, so "End" is traced even when the send raises an error; with
        // no sender installed both lines still appear and nothing is sent.
        g.step(5, [&] {
            if (options::Moteur().SendDataUDPSocketWrenchOutTest)
                options::Moteur().SendDataUDPSocketWrenchOutTest(ip, noPort, texte);
        });
        g.step(6, [&] { Trace("UDP: Test ChaineUDP: " + texte + ": End"); });
    });
}
