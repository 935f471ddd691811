/*
 * Adds and removes rows in the journal grids, and handles a peer's acknowledgement of a sent
 * change. An acknowledgement passes through a fixed sequence: its tags are read, the GUID is
 * checked, the grid and sheet are resolved, the sender's links are found, and the installed
 * closing function is tried on those links. The grid rows are removed only after one closing has
 * succeeded; each earlier exit leaves them in place. The closing function has to be installed
 * through DefinirFermetureAcquittee first, since without it no acknowledgement removes a row.
 */
#include "codec/Tableur.h"

#include "codec/ExpediteursAdmis.h"
#include "foundation/Branchements.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/JournalGrids.h"
#include "foundation/LignesRepetees.h"
#include "foundation/Lib_Public.h"

#include <string>
#include <vector>

namespace {

// The static is built at the first call, so a closing function can be installed even while other
// files' statics are still being initialised.
codec::FermetureAcquittee &fermetureInstallee()
{
    static codec::FermetureAcquittee f;
    return f;
}

constexpr size_t LongueurGUID = 36;

std::string SansBlancsAutour(const std::string &s)
{
    const size_t debut = s.find_first_not_of(' ');
    // Text made only of spaces has to leave here, because substr would throw on a start of npos.
    if (debut == std::string::npos)
        return {};
    return s.substr(debut, s.find_last_not_of(' ') - debut + 1);
}

// The sheet, or nullptr once the failure is reported.
platform::ui::SpreadSheet *Feuille(ErrorGuard &guard, int16_t Grid, int16_t Sheet)
{
    // Stays null when at() throws on a grid number out of range, or when a later call in the step
    // throws; callers test for that.
    platform::ui::SpreadSheet *feuille = nullptr;
    guard.step(1, [&] {
        platform::ui::Spread &grille = state::fpSpreadMain.at(static_cast<size_t>(Grid));
        grille.setCurrentSheet(Sheet);
        feuille = &grille.current();
    });
    return feuille;
}

} // namespace

void TableurAjoutLigne(int16_t Grid, int16_t Sheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                       const std::string &GUID, const std::string &Timing, const std::string &Data,
                       const std::string & /*SubAppelant*/, const std::string &Emetteur)
{
    ErrorGuard guard("Lib_Tandrel:TableurAjoutLigne");
    platform::ui::SpreadSheet *feuille = Feuille(guard, Grid, Sheet);
    if (!feuille)
        return;
    // The GUID is stored without its outer spaces, so that the exact GUID of an acknowledgement
    // can match the row.
    guard.step(2, [&] {
        feuille->appendRow({std::to_string(NoStation), std::to_string(NoFic), std::to_string(OP),
                            SansBlancsAutour(GUID), Timing, Data},
                           Emetteur);
    });
}

void TableurSupprimerLignes(int16_t Grid, int16_t Sheet, const std::string &GUID, const std::string & /*SubAppelant*/,
                            const std::string &Emetteur)
{
    ErrorGuard guard("Lib_Tandrel:TableurSupprimerLignes");
    platform::ui::SpreadSheet *feuille = Feuille(guard, Grid, Sheet);
    if (!feuille || feuille->rowCount() == 0)
        return;
    // The plain index relies on Feuille having already passed the same grid number through at().
    platform::ui::Spread &grille = state::fpSpreadMain[static_cast<size_t>(Grid)];
    guard.step(3, [&] { grille.setRedraw(false); });
    // With no sender given, the GUID alone picks the rows; otherwise the sender is matched as
    // well.
    guard.step(4, [&] {
        if (Emetteur.empty())
            feuille->removeRows(GUID);
        else
            feuille->removeRows(Emetteur, GUID);
    });
    // Redraw comes back on in a step of its own, so that a failure reported by the removal step
    // does not leave the grid frozen.
    guard.step(5, [&] { grille.setRedraw(true); });
}

void TableurSupprimerTraitement(const std::string &Message, const std::string &AdresseExpediteur)
{
    const std::string contexte = "Lib_Tandrel:TableurSupprimerTraitement";
    ErrorGuard guard(contexte);
    std::string GUID, Ref, texteGrille, texteFeuille;
    guard.step(1, [&] {
        GUID = ExtraireBalise(Message, "<CleGUID:", "");
        Ref = ExtraireBalise(Message, "<Ref:", "");
        texteGrille = ExtraireBalise(Message, "<NoTab:", "");
        texteFeuille = ExtraireBalise(Message, "<NoSheet:", "");
    });
    const std::string de = " |From: " + foundation::EchappeControles(AdresseExpediteur) + " |Sub: " + contexte;
    // A short or blank GUID would widen the closing to other changes.
    if (GUID.size() != LongueurGUID || GUID.find(' ') != std::string::npos) {
        TraceLogDatagrammeRejete("Err: TableurSupprimerTraitement: Acknowledgement without a full GUID ignored: " +
                                     foundation::Citation(Message) + de,
                                 AdresseExpediteur, "acknowledgement");
        return;
    }
    // The receiving journal grid names the sending one (2 is 0, 3 is 1); a
    // grid or sheet that does not exist refuses the acknowledgement whole.
    int16_t grille = -1, feuille = -1;
    // The result is not tested here: a number left at -1 fails the range check below.
    LireEntier16(texteGrille, grille);
    if (grille == journal::GrilleRecuMusique)
        grille = journal::GrilleEnvoiMusique;
    else if (grille == journal::GrilleRecuPublicite)
        grille = journal::GrilleEnvoiPublicite;
    // The grid is checked first because the sheet test uses it as an index. Sheets count from 1,
    // so 0 is refused and the sheet count itself is accepted.
    std::string refus;
    if (grille < 0 || grille >= journal::NbGrilles)
        refus = "Tag <NoTab: " + foundation::Citation(texteGrille) + " is no journal grid";
    else if (!LireEntier16(texteFeuille, feuille) || feuille < 1 ||
             feuille > state::fpSpreadMain[static_cast<size_t>(grille)].sheetCount())
        refus = "Tag <NoSheet: " + foundation::Citation(texteFeuille) + " is no sheet of its grid";
    if (!refus.empty()) {
        TraceLogDatagrammeRejete("Err: TableurSupprimerTraitement: Acknowledgement refused: " + refus + ": " + GUID + de,
                                 AdresseExpediteur, "acknowledgement refused");
        return;
    }
    std::vector<int16_t> liens;
    // The order of the list matters, since the closing loop stops at the first link that succeeds:
    // the sender's own links come before TousLesLiens.
    guard.step(2, [&] {
        liens = codec::LiensDeLExpediteur(AdresseExpediteur);
        // An accepted source answers for any peer (a peer's other address, a
        // relay), also when it is some peer's own address: after that peer's
        // rows, its reference names the row.
        if (codec::SourceAcceptee(AdresseExpediteur))
            liens.push_back(codec::TousLesLiens);
    });
    if (liens.empty()) {
        TraceLogDatagrammeRejete(
            "Warning: TableurSupprimerTraitement: Acknowledgement from an address of no send peer ignored: " + GUID + de,
            AdresseExpediteur, "acknowledgement of no peer");
        return;
    }
    bool fermee = false;
    // An empty closing function is skipped for each link, which leaves fermee false just as when
    // no open row matches.
    guard.step(3, [&] {
        const codec::FermetureAcquittee &fermer = fermetureInstallee();
        for (int16_t n : liens)
            if (fermer && fermer(GUID, n, Ref)) {
                fermee = true;
                break;
            }
    });
    if (!fermee) {
        if (PbBTracesSupplementaires)
            TraceLog(-1, -1, -1, "TableurSupprimerTraitement: No open row answered by: " + GUID + " |Ref: " +
                                     foundation::EchappeControles(Ref) + de);
        return;
    }
    // No sender is passed, so the removal goes by GUID within the resolved grid and sheet.
    guard.step(4, [&] { TableurSupprimerLignes(grille, feuille, GUID, contexte + ":A"); });
}

namespace codec {
void DefinirFermetureAcquittee(FermetureAcquittee fermeture) { fermetureInstallee() = std::move(fermeture); }

std::vector<std::string> FermetureAcquitteeVide()
{
    return EntreesVides("Codec", {EntreeBranchement{"FermetureAcquittee", static_cast<bool>(fermetureInstallee())}});
}
} // namespace codec
