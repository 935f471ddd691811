#pragma once
// Frm_Main: the journal grids' sheets, columns and look. The grids
// themselves are state::fpSpreadMain (foundation/JournalGrids.h).
#include "platform/ui/Spread.h"

#include <cstdint>

// Gives every journal grid its look, its sheets (9 music, 10 advertising),
// the six titled columns and no row. Run once at start-up.
void InitGeneral_01_Tableur();

// Resets one grid to NbSheet sheets in "Arial" of FontSize points (8 for 0),
// white cells or, with UserOddEvent, alternating row colours, single borders
// and no row; sheet 1 is addressed again at the end.
void InitGeneral_01_Tableur_Look(platform::ui::Spread &Grid, int16_t NbSheet, bool UserOddEvent, float FontSize);
