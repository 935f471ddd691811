#pragma once
// Header expansion: the pending change headers of GLIM065 become detail rows
// of GLIM066, one per target (link, source station, target station), due at
// the later of the header's time and now, plus the component's delay, less
// one second.
#include <string>

namespace engine {

struct ResultatExpansion {
    bool EnteteVue = false;          // the pass took at least one header
    bool EnteteAbandonnee = false;   // a header taken was abandoned: it waits for the next request
    bool EntetesEnAttente = false;   // a pending header is left (only looked for after a header taken,
                                     // when no write was refused)
    std::string LigneEnAttente;      // the trace line of that pending header
    // A write of the pass was refused (a header abandoned, or a lot not
    // committed): the headers it left wait for this tick, not for a new
    // change or a wake-up (-1: none).
    int64_t ProchaineReprise = -1;
};

// One pass over the statuses "00" to "39" (the worker's steps 3 to 12.1).
ResultatExpansion PasseExpansion();

// Key 0 of the last detail row the worker inserted or tried to insert.
extern std::string StaticCle066;
// Passes in a row whose writes were refused: the wait before the next grows
// as a change's tries do, so that a full disk is not asked every second.
extern int PassesExpansionRefusees;

} // namespace engine
