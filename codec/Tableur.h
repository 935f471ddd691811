#pragma once
// Journal rows: what the contexts send and what target apply writes is
// entered in the main window's journal grids (foundation/JournalGrids.h).
#include <cstdint>
#include <string>

// Appends one row to sheet Sheet of grid Grid: the station, file and
// operation in decimal, the GUID without its surrounding blanks, the time
// stamp and the data as given. Emetteur, the sender's address on the target,
// is kept with the row (not shown) so that a sender's rows of a GUID can be
// told from another's. A grid or sheet that does not exist is reported and
// nothing is written. SubAppelant is not used.
void TableurAjoutLigne(int16_t Grid, int16_t Sheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                       const std::string &GUID, const std::string &Timing, const std::string &Data,
                       const std::string &SubAppelant, const std::string &Emetteur = {});

// Removes every row of sheet Sheet of grid Grid whose GUID column equals GUID
// exactly (no trimming: give the trimmed GUID). With Emetteur, only that
// sender's rows go; without, every row of the GUID, whoever sent it. The
// views repaint once. SubAppelant is not used.
void TableurSupprimerLignes(int16_t Grid, int16_t Sheet, const std::string &GUID, const std::string &SubAppelant,
                            const std::string &Emetteur = {});
