/*
 * Lays out the journal grids at start-up, called from InitGeneral. For each grid the look function
 * resets it and builds empty sheets, then the caller adds columns, the GUID index and the sheet
 * names. The look must come first, because its reset starts the grid afresh. Both functions select
 * a sheet and then work on the current one, so a setting goes to whichever sheet was selected
 * last. Sheets and columns count from 1, the tables here from 0.
 */
#include "mainwindow/Frm_Main_Tableur.h"

#include "foundation/ErrorGuard.h"
#include "foundation/JournalGrids.h"

#include <array>
#include <string>

using platform::ui::Align;
using platform::ui::Rgb;
using platform::ui::Spread;

namespace {

// In sheet order: entry 0 names sheet 1. A name too many does not compile, but one too few leaves
// a null pointer at the end.
const std::array<const char *, journal::NbFeuillesMusique> NomsFeuillesMusique = {
    "Conducteur", "Morceau", "Artiste", "Cat\xe9gorie", "Sujet", "Horloge", "Squelette", "Semaine", "Divers"};
const std::array<const char *, journal::NbFeuillesPublicite> NomsFeuillesPublicite = {
    "Planification", "Campagne", "Message", "Spot", "Client",
    "Produit",       "Commercial", "Secteur", "Promotion", "Canevas"};

struct Colonne {
    const char *titre;
    double largeur; // character units
    Align alignement;
};
// In column order: the entry at col - 1 describes column col. The GUID entry must stay at the
// position journal::ColGUID gives, since rows are looked up there.
const std::array<Colonne, journal::NbColonnes> Colonnes = {{
    {"Sta.", 3, Align::Centre},
    {"Fic", 3, Align::Centre},
    {"OP", 3, Align::Centre},
    {"GUID", 28, Align::Left},
    {"Timing", 11, Align::Left},
    {"Data", 100, Align::Left},
}};

// Any index other than these two is treated as an advertising grid, which decides both the number
// of sheets and their names.
bool GrilleMusique(size_t index)
{
    return index == journal::GrilleEnvoiMusique || index == journal::GrilleRecuMusique;
}

} // namespace

void InitGeneral_01_Tableur()
{
    ErrorGuard guard("Frm_Main:InitGeneral_01_Tableur");
    for (size_t index = 0; index < state::fpSpreadMain.size(); ++index) {
        Spread &grille = state::fpSpreadMain[index];
        const bool musique = GrilleMusique(index);
        guard.step(1, [&] {
            InitGeneral_01_Tableur_Look(grille, musique ? journal::NbFeuillesMusique : journal::NbFeuillesPublicite,
                                        false, 0);
        });
        for (int feuille = 1; feuille <= grille.sheetCount(); ++feuille) {
            guard.step(2, [&] {
                // The steps below act on current(), so the sheet has to be selected before them.
                grille.setCurrentSheet(feuille);
                grille.current().setColumnCount(journal::NbColonnes);
            });
            guard.step(3, [&] {
                for (int col = 1; col <= journal::NbColonnes; ++col) {
                    grille.current().setTitle(col, Colonnes[static_cast<size_t>(col - 1)].titre);
                    grille.current().setColumnWidth(col, Colonnes[static_cast<size_t>(col - 1)].largeur);
                }
            });
            guard.step(4, [&] {
                for (int col = 1; col <= journal::NbColonnes; ++col)
                    grille.current().setAlignment(col, Colonnes[static_cast<size_t>(col - 1)].alignement);
            });
            // Rows are found and removed by their GUID.
            guard.step(5, [&] { grille.current().setIndexColumn(journal::ColGUID); });
            guard.step(6, [&] {
                // Advertising sheet 10 gives n = 9, "Canevas". A sheet beyond its table keeps the
                // name it has.
                const auto n = static_cast<size_t>(feuille - 1);
                if (musique && n < NomsFeuillesMusique.size())
                    grille.current().setName(NomsFeuillesMusique[n]);
                else if (!musique && n < NomsFeuillesPublicite.size())
                    grille.current().setName(NomsFeuillesPublicite[n]);
            });
        }
    }
}

void InitGeneral_01_Tableur_Look(Spread &Grid, int16_t NbSheet, bool UserOddEvent, float FontSize)
{
    ErrorGuard guard("Frm_Main:InitGeneral_01_Tableur_Look");
    guard.step(1, [&] { Grid.reset(); });
    guard.step(2, [&] { Grid.setSheetCount(NbSheet); });
    for (int feuille = 1; feuille <= Grid.sheetCount(); ++feuille) {
        guard.step(3, [&] {
            Grid.setCurrentSheet(feuille);
            platform::ui::SheetLook look;
            look.fontName = "Arial";
            look.fontSize = FontSize == 0 ? 8 : FontSize;
            // This colour remains only with UserOddEvent; otherwise the else branch replaces it
            // with white.
            look.cellBackground = Rgb(255, 204, 128);
            look.gridColour = Rgb(197, 206, 217);
            if (UserOddEvent) {
                look.oddEven = true;
                look.oddBackground = Rgb(255, 255, 255);
                look.oddText = Rgb(0, 0, 0);
                look.evenBackground = Rgb(203, 229, 254);
                look.evenText = Rgb(0, 0, 0);
            } else {
                look.cellBackground = Rgb(255, 255, 255);
            }
            look.borderStyle = 1;
            Grid.current().setLook(look);
        });
        guard.step(4, [&] { Grid.current().setRowCount(0); });
    }
    // The loop leaves the last sheet current. InitGeneral_01_Tableur then runs its own loop and
    // ends on the last sheet again.
    guard.step(5, [&] { Grid.setCurrentSheet(1); });
}
