#pragma once
// The journal grids fpSpreadMain as the daily purge reaches them: grids
// counted from 0, sheets, rows and columns from 1. The journal's own store
// fills this at start-up; until then the engine sees no grid.
#include <string>

namespace engine {

class GrillesJournal {
public:
    virtual ~GrillesJournal() = default;
    virtual int NombreGrilles() = 0;
    virtual int NombreFeuilles(int grille) = 0;
    virtual int NombreLignes(int grille, int feuille) = 0;
    // "" for a cell outside the sheet.
    virtual std::string Cellule(int grille, int feuille, int ligne, int colonne) = 0;
    // Removes one row; the rows below move up and the count drops by one.
    virtual void SupprimerLigne(int grille, int feuille, int ligne) = 0;
};

// The grids in use; null while none is installed.
GrillesJournal *Grilles();
void DefinirGrilles(GrillesJournal *grilles);

} // namespace engine
