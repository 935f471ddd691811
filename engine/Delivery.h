#pragma once
// Delivery of the detail rows, kept in memory: a row is done only when its
// target has applied it. Each try of a row gets its own reference base; the
// context's end messages carry "<Ref:" base "-" n ">", and the row stays
// open until every reference of its current try is acknowledged. Rows whose
// context sent no end message close at once. An expired try, or one whose
// context gave up, goes back to pending after a wait that grows with each
// try up to a cap. After a restart every open row is sent again anyway, so
// nothing here is written to disk.
//
// The book holds only rows that are open in the queue and that this program
// sends: whoever removes, replaces or skips a row tells the book, and each
// dispatch pass forgets the rows that are no longer open, so that a row that
// will not go never holds another. A row whose status could not be written
// (back to pending, or closed) keeps a deadline, so that it is never left in
// progress with nothing to bring it back while it holds its object.
//
// One object's rows keep the order in which their changes entered the queue:
// a row's place is the record manager's number of the header it was expanded
// from (headers are numbered as they are inserted, a rewrite keeps the
// number), read when expansion makes the row or, after a restart, when
// dispatch first sees it; never a clock, and a header expanded again keeps
// its place before newer changes. A row whose header is gone ranks by its own
// number before every row whose header is there.
//
// The acknowledgement deadline follows the target: a target applies what it
// received in order, so an acknowledgement from a peer pushes the deadline of
// every row sent to that peer after the acknowledged one to at least the
// shortest wait from now. Only a target silent for the shortest wait lets a
// row expire.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace engine {

// A detail row by its key 1: GUID, link, source and target station.
struct CleLigne {
    std::string GUID; // trimmed
    int16_t NoTandrel = 0;
    int16_t NoStationSource = 0;
    int16_t NoStationCible = 0;
    auto operator<=>(const CleLigne &) const = default;
};

// What a try came to once its context returned.
enum class IssueEssai {
    Fermee,    // nothing to wait for: close the row
    EnAttente, // in progress until its references come back or its deadline passes
    Reprise    // the context gave up: back to pending, sent again after the wait
};

struct ReglagesLivraison {
    int64_t DelaiMinMs = 6000;            // shortest wait for the acknowledgements
    int64_t RepriseInitialeMs = 10000;    // wait before the second try
    int64_t ReprisePlafondMs = 15 * 60000; // the wait grows up to this
};

class Livraisons {
public:
    explicit Livraisons(ReglagesLivraison r = {}) : reglages_(r) {}

    const ReglagesLivraison &Reglages() const { return reglages_; }
    void DefinirReglages(const ReglagesLivraison &r) { reglages_ = r; }

    // Whether the row may be taken now: not while its retry wait runs, nor
    // while it waits for its acknowledgements.
    bool PeutPartir(const CleLigne &l, int64_t maintenant) const;

    // The place of a row from the number of its header, or without one (0)
    // from the row's own number.
    static uint64_t Rang(uint32_t numeroEntete, uint32_t numeroLigne);

    // Expansion made the row (again, for a GUID used again): an earlier row
    // of that key goes with its tries, references and deadlines, and the row
    // takes its place in the order of entry.
    void Entree(const CleLigne &l, uint64_t rang = 0);

    // Whether the row is known (it has its place).
    bool Connait(const CleLigne &l) const { return lignes_.count(l) != 0; }

    // Makes a pending row known with its object and, when not yet known, its
    // place, so that the order of one object's changes holds from the first
    // pass on.
    void Inscrire(const CleLigne &l, const std::string &objet, uint64_t rang = 0);

    // A try begins: answers the reference base of this row and try.
    std::string DebutEssai(const CleLigne &l, const std::string &objet);

    // The try's context returned, and the pass that sent it ends at
    // `maintenant`; `dureeEnvoiMs` is how long the sending took.
    IssueEssai FinEssai(const CleLigne &l, const std::vector<std::string> &refs, bool abandon,
                        const std::vector<std::string> &morceaux, int64_t maintenant, int64_t dureeEnvoiMs);

    // The deadlines of the rows sent in a pass start when the pass ends.
    void DemarrerEcheances(int64_t finPasse);

    // An acknowledgement from the peer of a link. With a reference: answers
    // the row whose last outstanding reference it was (duplicates and answers
    // to older tries are ignored). Without one: the oldest open row of that
    // GUID and link. With `TousLesLiens` (an address admitted for no peer in
    // particular): the reference names the row whatever its link; without a
    // reference it answers only when the GUID's open rows are all one link's.
    static constexpr int16_t TousLesLiens = -1;
    std::optional<CleLigne> Acquitter(const std::string &GUID, int16_t NoTandrel, const std::string &Ref,
                                      int64_t maintenant = 0);

    // Rows whose deadline has passed: each goes back to pending with its wait.
    std::vector<CleLigne> Expirees(int64_t maintenant);

    // The row's status could not be written: it waits for nothing but a
    // deadline (the shortest wait), at which it goes back to pending.
    void StatutNonEcrit(const CleLigne &l, int64_t maintenant);
    // Whether the row's deadline is that of a status not written.
    bool StatutAReecrire(const CleLigne &l) const;

    // The link answers again: its waiting rows may go at once.
    void RelancerLien(int16_t NoTandrel);

    // An object (context, sub-context, identifier) to a target: a newer row
    // waits while an older one is open.
    bool ObjetOccupe(const std::string &objet, int16_t NoTandrel, int16_t NoStationCible,
                     const CleLigne &pourLigne) const;

    // Songs the row's last try sent; they count as sent once it is closed.
    std::vector<std::string> MorceauxDe(const CleLigne &l) const;

    // The earliest deadline, or retry time still ahead of `maintenant` (-1:
    // none): a row whose wait is over is a pending row like any other, and
    // waits on what they wait on (its link down).
    int64_t ProchaineEcheance(int64_t maintenant) const;

    // The wait before the next try, and whether this try is the one where
    // it reached the cap (one "Err:" line and mail mark it).
    int64_t AttenteApres(int essais) const;
    bool PlafondAtteintA(int essais) const;

    // Forgets a row (closed, or deleted from the queue), or every row of a GUID.
    void Oublier(const CleLigne &l);
    void OublierGUID(const std::string &GUID);
    // Forgets every row not in `ouvertes` (the rows open in the queue that
    // this program sends), except one whose context is running.
    void GarderSeulement(const std::set<CleLigne> &ouvertes);
    void ToutOublier()
    {
        lignes_.clear();
        rangs_ = 0;
    }

    int EssaisDe(const CleLigne &l) const;

private:
    struct Suivi {
        std::string objet;
        int essais = 0;
        uint64_t rang = 0;           // place in the order of entry: the oldest-first rule
        uint64_t ordreEnvoi = 0;     // when its last try was sent, among all tries
        bool envoiEnCours = false;   // between DebutEssai and FinEssai
        std::set<std::string> attendues; // references of the current try not yet back
        std::set<std::string> recues;    // references back before the try ended
        int64_t echeance = -1;       // acknowledgement deadline (-1: none)
        int64_t delai = 0;           // its length, counted again from the end of the pass
        bool provisoire = false;     // the pass that sent it has not ended yet
        int64_t repriseApres = -1;   // not before this tick (-1: free)
        bool statutNonEcrit = false; // its deadline is that of a status write that failed
        std::vector<std::string> morceaux;
    };
    void Reprendre(Suivi &s, int64_t maintenant);
    // The row's follow-up; one not yet known takes `rang`, or without one a
    // place after every row whose place was read.
    Suivi &Connue(const CleLigne &l, uint64_t rang = 0);
    // An acknowledgement of the row sent at `ordre` to a link: the target is
    // working through what it received, the rows sent after it wait on.
    void Repousser(int16_t NoTandrel, uint64_t ordre, int64_t maintenant);

    ReglagesLivraison reglages_;
    std::map<CleLigne, Suivi> lignes_;
    std::string session_; // makes references unique across runs
    uint64_t compteur_ = 0;
    uint64_t rangs_ = 0;
    uint64_t envois_ = 0;
};

// The one delivery book of the engine.
Livraisons &LivraisonsMoteur();

} // namespace engine
