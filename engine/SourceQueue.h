#pragma once
// The source's writes to the queue files that more than one worker makes:
// the one status rewrite of a detail row, the closing of a row with its
// header, and the entry point of the acknowledgements.
#include "codec/layouts/GLIM066.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// The queue writes of one pass in one record-manager transaction, committed
// (synced) once, where a crash only means a retry: rows expanded with their
// header's status, status rewrites around a send, the closes of a batch of
// acknowledgements. A close is durable before anything it sets off beyond
// the queue files (its songs counted as sent, the delivery book, the
// header-closed callbacks), which runs once it is committed. A lot opened
// inside another commits the outer one's writes with its own when it ends,
// so the writes of a scope are durable when the scope ends. No wait with
// events runs a worker meanwhile, and no other program writes GLIM066, so
// a lot may stay open across a send; one that writes GLIM065 or GLIM067,
// which other programs write too, is closed before the next wait.
constexpr int64_t DureeMaxLotMs = 200; // a lot that writes the headers is committed at least this often

class LotEcritures {
public:
    explicit LotEcritures(const std::string &appelant);
    ~LotEcritures();
    LotEcritures(const LotEcritures &) = delete;
    LotEcritures &operator=(const LotEcritures &) = delete;
    // Commits what the lot holds now, then goes on with a new transaction.
    void Valider();
};

// How many lots' commits have failed since the start: a pass compares the
// count before and after it to know whether its writes were kept.
uint64_t LotsNonValides();

// Runs `apres` once the writes of the open lot are committed (at once
// without a lot); when the commit fails, `siEchec` instead.
void ApresValidation(std::function<void()> apres, std::function<void()> siEchec = {});
// Commits the open lot when it holds a close (a write to GLIM065 or GLIM067,
// or something that waits for the commit), and goes on with a new one: a
// pass calls it before it processes events.
void ValiderFermetures();

// The next NN of a detail row whose key 0 is taken: a number below 99 moves
// on by one (or, when `versLettres`, goes straight to "AA"), "99" becomes
// "AA", a letter pair the next pair; "" after "ZZ".
std::string NNSuivant(const std::string &nn, bool versLettres);

// Every field of a detail row as stored, each preceded by ":" (the
// "GLIMx66: New Record:" trace lines).
std::string ChampsDetail(const GLIM066Record &r);
// The two lines that show a colliding row's key 0 and key 1 field by field.
std::vector<std::string> LignesClesDoublon(const GLIM066Record &r);

// Rewrites the status of the GLIM066 row of key 0 `cle0`. On a key
// collision it moves NN on and tries again; it never deletes a row. Answers
// whether the row was written, and its key 0 as it now stands in `cle0`.
bool ReecrireStatutDetail(std::string &cle0, const std::string &statut, const std::string &appelant);

// Closes a detail row ("80"): its songs count as sent, its delivery is
// forgotten, and when no other detail row of its GUID is open, the header
// is closed and the change's history deleted.
bool FermerDetail(std::string &cle0, const std::string &appelant);

// Whether a detail row of the GUID is open, or could not be read (it may be).
bool LigneOuverteDuGUID(const std::string &GUID, const std::string &appelant);

// Closes the header of a GUID ("80" in GLIM065) with its GLIM067 history,
// unless a detail row of the GUID is still open; then calls the callbacks
// of engine/FermetureEntete.h.
void FermerEnteteSiTermine(const std::string &GUID, const std::string &appelant);

// Deletes the GLIM067 history of a GUID: its header has closed, whatever
// closed it (an acknowledgement, expansion with no row to make, the
// start-up reset).
void SupprimerHistoriqueDuChangement(const std::string &GUID, const std::string &appelant);

// A "Traitement terminé" from the peer of link NoTandrel for a GUID, with
// its "<Ref:" value ("" when the peer sends none): closes the row whose
// last outstanding reference it was, or, without a reference, the oldest
// open row of that GUID and link. Duplicates and late answers change
// nothing. Answers whether a row closed.
bool AcquittementSource(const std::string &GUID, int16_t NoTandrel, const std::string &Ref);

} // namespace engine
