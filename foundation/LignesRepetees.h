#pragma once
// A fault that lasts (a link down, a queue row that cannot go) is met again
// at every pass. Its line is written when the fault starts, then at most
// once a period while it keeps coming, with how many times it came
// meanwhile: the log tells what is new and never becomes what fills the
// disk. A line is known by its subject (what it names: "NoTandrel: 0", a
// row) and its text; a text holding a figure that moves from pass to pass (a
// count) gives a fixed key instead. The end of the fault is told by its
// subject, so that the next time it starts is said at once.
#include <cstdint>
#include <map>
#include <string>

namespace foundation {

class LignesRepetees {
public:
    explicit LignesRepetees(int64_t periodeMs) : periodeMs_(periodeMs) {}
    // A meeting at TICK of the line (SUJET, CLE): answers 0 when it is not
    // to be written now, else the meetings it stands for (1, or this one
    // and those not written since its last writing). PAR_PERIODE lines are
    // written in a period before the others are only counted.
    int64_t Rencontre(const std::string &sujet, const std::string &cle, int64_t tick, int64_t parPeriode = 1);
    // The faults of SUJET are over: their next meeting is written.
    void Fin(const std::string &sujet);
    void Oublier() { sujets_.clear(); }

private:
    struct Ligne {
        int64_t ecrite = 0; // tick of its first writing in the period
        int64_t ecrites = 0; // its writings in the period
        int64_t vue = 0;    // tick of its last meeting
        int64_t tues = 0;   // meetings not written since
    };
    // Lines not met for a period are forgotten: their next meeting is
    // written anyway.
    void Elaguer(int64_t tick);

    int64_t periodeMs_;
    int64_t elagage_ = 0;
    std::map<std::string, std::map<std::string, Ligne>> sujets_;
};

} // namespace foundation

// The log's own: a line repeated without news is written once a minute at
// most, then ending with " |Repeats: N" (the times it came, not written,
// since it was last written). CLE empty: the text is the key. Answers
// whether the line was written.
constexpr int64_t TraceLogRepeteePeriodeMs = 60000;
bool TraceLogRepetee(int16_t col1, int16_t col2, int16_t col3, const std::string &texte, const std::string &sujet,
                     const std::string &cle = {});
// The same meeting for a caller that writes other lines before it: answers
// whether the line is to be written now, and in SUFFIXE what it ends with.
bool TraceLogRepeteeADire(const std::string &sujet, const std::string &cle, std::string &suffixe);
// The faults SUJET's lines told of are over.
void TraceLogRepeteeFin(const std::string &sujet);
// Forgets every line, as at the start of a run (TraceLogResetRunState).
void TraceLogRepeteesOublier();
// The subject of a send peer's lines: "NoTandrel: n".
std::string SujetDuLien(int16_t n);
// A datagram dropped or refused for what it holds is told by a line of
// TEXTE once a minute at most for its sender and KIND (a fixed word, never
// what the datagram holds): a peer that sends junk, or whose datagrams come
// again and again, costs a few lines a minute, not one a datagram. Only
// admitted senders come this far, and they are few.
bool TraceLogDatagrammeRejete(const std::string &texte, const std::string &expediteur, const std::string &sorte);
// A line that is an operator's one trace of what came (a change refused,
// sent again, or applied without a row) is written each time, up to
// TraceLogNommeesParPeriode a minute for its sender and KIND; beyond them it
// is counted as above, so that a flood of such changes stays a few kB of log
// a minute.
constexpr int64_t TraceLogNommeesParPeriode = 100;
bool TraceLogDatagrammeNomme(const std::string &texte, const std::string &expediteur, const std::string &sorte);
