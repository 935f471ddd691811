#pragma once
// Journal rows: what the contexts send and what target apply writes is
// entered in the main window's journal grids (foundation/JournalGrids.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Closes the change that a "Traitement terminé" acknowledgement names
// ("<CleGUID:", "<NoTab:", "<NoSheet:", and "<Ref:" from peers that send it),
// received from AdresseExpediteur. It counts only when the GUID is a full
// 36-character one and the sender is the address of a send peer or an
// accepted source: the source half then closes the detail row of that peer
// the acknowledgement answers (from an accepted source, any peer's, with
// TousLesLiens; the header and the history go with the change's last open
// row). When a
// row closed, the change's rows leave the sending journal (grid 2 read as
// 0, 3 as 1). Anything else changes nothing, with a log line; so does an
// acknowledgement whose "<NoTab:" or "<NoSheet:" names no grid or sheet.
void TableurSupprimerTraitement(const std::string &Message, const std::string &AdresseExpediteur);

namespace codec {
// The link of an acknowledgement from an address admitted for every peer.
inline constexpr int16_t TousLesLiens = -1;
// The source half: closes the detail row of a GUID and link that the
// acknowledgement answers (by its "<Ref:" value, or the oldest open one
// when Ref is empty); answers whether a row closed. Filled by the engine.
using FermetureAcquittee = std::function<bool(const std::string &GUID, int16_t NoTandrel, const std::string &Ref)>;
void DefinirFermetureAcquittee(FermetureAcquittee fermeture);
// "Codec.FermetureAcquittee" while none is installed (checked at start-up).
std::vector<std::string> FermetureAcquitteeVide();
} // namespace codec
