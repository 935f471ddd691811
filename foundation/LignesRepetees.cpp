/*
 * Limits how often a repeating log line is written, per subject and key, and counts the meetings
 * left out. The TraceLog functions go through one shared table: Rencontre decides from the current
 * tick whether a line is due, and ADire turns its answer into the line's suffix. Ending a subject
 * or forgetting all lines empties that table, so the next meeting is written at once.
 */
#include "foundation/LignesRepetees.h"

#include "foundation/Clock.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"

namespace foundation {

// With a period of 60000 and one line per period, meetings at ticks 1000000, 1010000, 1020000 and
// 1060000 answer 1, 0, 0 and 3.
int64_t LignesRepetees::Rencontre(const std::string &sujet, const std::string &cle, int64_t tick, int64_t parPeriode)
{
    // Pruning comes before the lookup, so it cannot erase the entry that l refers to below.
    Elaguer(tick);
    auto [it, nouvelle] = sujets_[sujet].try_emplace(cle);
    Ligne &l = it->second;
    l.vue = tick;
    // A tick that went back (a clock set anew) counts as a period gone.
    if (nouvelle || tick - l.ecrite >= periodeMs_ || tick < l.ecrite) {
        const int64_t fois = l.tues + 1;
        l.ecrite = tick;
        l.ecrites = 1;
        l.tues = 0;
        return fois;
    }
    if (l.ecrites < parPeriode) {
        ++l.ecrites;
        return 1;
    }
    ++l.tues;
    return 0;
}

void LignesRepetees::Fin(const std::string &sujet) { sujets_.erase(sujet); }

// Runs at most once a period unless the tick goes back. A dropped line loses its unwritten count,
// and a subject left without lines goes too.
void LignesRepetees::Elaguer(int64_t tick)
{
    if (tick - elagage_ < periodeMs_ && tick >= elagage_)
        return;
    elagage_ = tick;
    for (auto s = sujets_.begin(); s != sujets_.end();) {
        std::erase_if(s->second, [&](const auto &l) { return tick - l.second.vue >= periodeMs_ || tick < l.second.vue; });
        s = s->second.empty() ? sujets_.erase(s) : std::next(s);
    }
}

} // namespace foundation

namespace {
foundation::LignesRepetees &Repetees()
{
    static foundation::LignesRepetees r(TraceLogRepeteePeriodeMs);
    return r;
}
} // namespace

namespace {
bool ADire(const std::string &sujet, const std::string &cle, int64_t parPeriode, std::string &suffixe)
{
    // The present meeting is taken off the count: an answer of 3 gives " |Repeats: 2".
    const int64_t fois = Repetees().Rencontre(sujet, cle, TickCountMilliSec(), parPeriode);
    suffixe = fois > 1 ? " |Repeats: " + std::to_string(fois - 1) : std::string();
    return fois > 0;
}
} // namespace

bool TraceLogRepeteeADire(const std::string &sujet, const std::string &cle, std::string &suffixe)
{
    return ADire(sujet, cle, 1, suffixe);
}

bool TraceLogRepetee(int16_t col1, int16_t col2, int16_t col3, const std::string &texte, const std::string &sujet,
                     const std::string &cle)
{
    std::string suffixe;
    if (!TraceLogRepeteeADire(sujet, cle.empty() ? texte : cle, suffixe))
        return false;
    TraceLog(col1, col2, col3, texte + suffixe);
    return true;
}

void TraceLogRepeteeFin(const std::string &sujet) { Repetees().Fin(sujet); }

void TraceLogRepeteesOublier() { Repetees().Oublier(); }

std::string SujetDuLien(int16_t n) { return "NoTandrel: " + std::to_string(n); }

bool TraceLogDatagrammeRejete(const std::string &texte, const std::string &expediteur, const std::string &sorte)
{
    return TraceLogRepetee(-1, -1, -1, texte, "From: " + expediteur, sorte);
}

bool TraceLogDatagrammeNomme(const std::string &texte, const std::string &expediteur, const std::string &sorte)
{
    std::string suffixe;
    if (!ADire("From: " + expediteur, sorte, TraceLogNommeesParPeriode, suffixe))
        return false;
    TraceLog(-1, -1, -1, texte + suffixe);
    return true;
}
