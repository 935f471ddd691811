/*
 * Keeps the shared settings file's record of which computer runs the program and which version was
 * last put in place. The check has to read the marker before MarquerApplicationActive overwrites
 * "Computer" with this computer's name; after that it would find itself and never ask. The unload
 * lowers the marker again. Each function rereads the file, so marks made meanwhile by other
 * computers count, and each works under its own ErrorGuard.
 */
#include "mainwindow/MarqueurApplication.h"

#include "engine/Frm_MainBis.h"
#include "foundation/Blanks.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/MailSeam.h"
#include "foundation/SettingsFiles.h"
#include "foundation/SystemInfo.h"
#include "foundation/TexteCasse.h"
#include "platform/paths/Paths.h"

std::function<std::string()> NomDuPosteMarqueur = [] { return ComputerName(); };

namespace {

const char *const SectionActive = "ApplicationActive";
const char *const SectionVersion = "Version";

std::string Fichier() { return NomFichierSettings("", ".Ini"); }

bool MemePoste(const std::string &a, const std::string &b)
{
    // The equal lengths turn a search into an equality test: "PC1" is found at 0 in "PC10", but
    // the lengths 3 and 4 differ.
    return a.size() == b.size() && foundation::ChercheSansCasse(a, b) == 0;
}

// Answers of the start-up question.
constexpr int32_t BoutonForcer = 101;
constexpr int32_t BoutonQuitter = 102;

} // namespace

bool VerifierApplicationActive(QWidget *proprietaire)
{
    ErrorGuard g("Frm_Main:Form_Load");
    return g.run(
        [&] {
            const std::string fichier = Fichier();
            if (LectureIni(fichier, SectionActive, "Actif", "0") != "1")
                return false;
            const std::string poste = LectureIni(fichier, SectionActive, "Computer", "");
            // The same computer restarting after a run that did not end normally.
            if (MemePoste(poste, NomDuPosteMarqueur()))
                return false;
            const int32_t choix = engine::QuestionApplicationDejaLancee(poste, proprietaire);
            // The day log keeps the question and its answer: the marker is
            // how the site's computers see each other.
            TraceLog(-1, -1, -1,
                     "Warning: Frm_Main:Form_Load: Application d\xE9j\xE0 lanc\xE9" "e sur le poste: " + poste + ": " +
                         (choix == BoutonQuitter  ? std::string("Quitter l'application")
                          : choix == BoutonForcer ? std::string("Forcer et lancer le Tools Tandrel")
                                                  : std::string("no answer: the start goes on")));
            // Only the quit button abandons the start. Forcing, or closing the question without an
            // answer, lets it go on, and the marker then passes to this computer.
            return choix == BoutonQuitter;
        },
        false);
}

void EnregistrerVersion()
{
    ErrorGuard g("Frm_Main:Form_Load");
    g.run([&] {
        const std::string fichier = Fichier();
        const std::string version = VersionApplication();
        const std::string clePoste = "Current_" + NomDuPosteMarqueur();
        std::string precedente = LectureIni(fichier, SectionVersion, "Current", "");
        if (precedente == version)
            return;
        // From here the variable holds this computer's own record, which the notice quotes. With
        // Current=2.1, this computer at 2.0 and 2.2 running, the mail gives 2.0 as the previous
        // version.
        precedente = LectureIni(fichier, SectionVersion, clePoste, "");
        if (precedente == version)
            return;
        // Both records are written before any return below, so a start that sends no notice still
        // counts as recorded and the next one stops at the first comparison.
        EcritureIni(fichier, SectionVersion, "Current", version);
        EcritureIni(fichier, SectionVersion, clePoste, version);
        // Text comparison follows date order because year, month and day come in that order at
        // fixed width: "20210531" sorts before "20210601".
        if (D2S(foundation::Clock::current().now()) < "20210601")
            return;
        // No address is built in: without technical recipients, no notice.
        if (foundation::EstVide(PbSEmailsTechniques))
            return;
        EnvoiDuMailArgs mail;
        mail.EmailsTo = PbSEmailsTechniques;
        mail.Message = std::string(NomProduit) + ": Version mise en place (" + NomExecutable +
                       ") Version: " + version;
        if (!TrimBlanks(precedente).empty())
            mail.Message += " |Version pr\xE9" "c\xE9" "dente: " + precedente;
        mail.VersionMAJ = true;
        EnvoiDuMailSeam(mail);
    });
}

void MarquerApplicationActive()
{
    ErrorGuard g("Frm_Main:Form_Load");
    g.run([&] {
        const std::string fichier = Fichier();
        const std::string poste = NomDuPosteMarqueur();
        std::string raison;
        // The name goes first, and a failed write stops the pair: "Actif" is never raised here
        // while "Computer" still names another computer.
        if (EcritureIni(fichier, SectionActive, "Computer", poste, &raison) &&
            EcritureIni(fichier, SectionActive, "Actif", "1", &raison))
            return;
        // The marker is how the site's other computers see this one: a start
        // there would not ask.
        TraceLog(-1, -1, -1,
                 "Warning: Frm_Main:Form_Load: marker not raised (Actif=1, Computer=" + poste + "): " +
                     platform::paths::NativeShellWord(fichier) + ": " + raison +
                     ": the site's other computers are not told that this copy runs");
    });
}

void MarquerApplicationInactive()
{
    ErrorGuard g("Frm_Main:Form_Unload");
    g.run([&] {
        const std::string fichier = Fichier();
        if (!MemePoste(LectureIni(fichier, SectionActive, "Computer", ""), NomDuPosteMarqueur()))
            return;
        // "Computer" keeps its name; with "Actif" at 0 the next start's check ends before reading
        // it.
        EcritureIni(fichier, SectionActive, "Actif", "0");
    });
}
