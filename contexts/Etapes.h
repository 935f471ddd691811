#pragma once
// The frame of every change context, as a small step engine.
//
// A context is a table (DefinitionContexte): its name, its journal placement
// (grid 0 music or 1 advertising, the receiving grid being grid + 2, and the
// sheet), the width of its identifier, and two lists of steps: Envoi runs for
// operations 2 and 3 (send the object), Suppression for operation 4 (delete
// it); any other operation sends only the bracket. Executer then:
//   1. refuses a link outside the per-link tables (an "Err:" line, Abandon);
//   2. when the table names an identifier width, for operations 2 to 4:
//      refuses a key that is blank or longer than it (an "Err:" line, nothing
//      sent, no failure: the change can never be sent), and pads a shorter
//      one with blanks to it, as the record manager stores it, so the key
//      names its one object and never acts as a prefix of others;
//   3. opens the bracket (TransactionBegin), runs the steps in order;
//   4. closes it: TransactionEnd with "<NbMessages:n><Ref:" RefBase "-" k ">"
//      when nothing failed (n: this bracket's distinct data and delete
//      messages; k:
//      the brackets of the call so far, nested ones included, the reference
//      being appended to AppelContexte::RefsEnvoyees); otherwise
//      TransactionAbort when the table asks for it, then the line
//      "<Nom>: Abandon = True";
//   5. empties TransactionEnCours(link) and hands the failure back in
//      AppelContexte::Abandon.
//
// Failure is sticky: the OR of every send's Abandon, nested contexts and the
// abort included. A later successful send never clears it. An error raised
// inside a step is reported and fails the change as a failed send does.
//
// One copy per bracket: a message text (file, operation and text) that the
// bracket already sent is not sent, journalled or counted again. The target
// takes a text once per transaction (a copy on the network), so a second
// copy would make the count never match; applying it twice gives the same
// rows anyway.
//
// Step kinds. Every step reads the source station's files through the
// codec's record store and sends a row with its file's serialiser (given the
// link and the two stations), in a header with the call's operation (or the
// step's Operation); a delete order goes with operation 4.
//   Lire             get equal on each key of Cles; status 0 sends the row;
//                    status 4 is what SiAbsent says; any other status is
//                    reported (ErreurBTrieve) and, for the object's main row
//                    (Abandonner, FermerVide), gives up. A list of keys stops
//                    once the change has failed. SansRapport: no status is
//                    reported. SiAbsente::Sauter: any status but 0 skips,
//                    without a word, the rest of the piece (in a group) or
//                    of the context.
//   Parcourir        a key range: get greater or equal from the lower bound,
//                    then get next, to end of file or the first key past the
//                    upper bound (compared without case on the segments of a
//                    case-insensitive key); a status other than 0 and 9 is
//                    reported and fails the change, since the target would
//                    otherwise apply part of the object. Bounds: Bornes, else
//                    the step's
//                    key taken as a prefix (padded with code 0 and code 255
//                    to the key's length, cut to it); an empty key walks the
//                    whole file.
//   ParcourirSons    get equal on the key, then get next, while the row's
//                    characters Filtre (default: the first ones, as many as
//                    the key has) equal the key; status 4 or 9 ends it, any
//                    other fails the change as in Parcourir.
//                    Each row is handled as ParLigne says (below).
//   ParcourirArriere the range walked backwards: get less or equal from the
//                    upper bound, then get previous, to the lower bound.
//   Ordre            a delete order per key of Cles, lower = upper = the key
//                    as it is, key number NoCle, then Suffixe; with Bornes,
//                    one order from its lower to its upper bound as given;
//                    a bound longer than the key goes cut to it (a target
//                    refuses a longer one); a
//                    blank key or bound is refused with an "Err:" line; a
//                    bound holding "<" or ">" (the target would end the tag
//                    there and widen the range) is never sent: an "Err:"
//                    line naming the file and the bound, and the change
//                    fails, to be tried again once the row is mended.
//   Groupe           the steps Sous once per SongId of the call's ListeSongs
//                    (split at ","; the piece after the last comma is not
//                    read, with a "Warning:" when it is not blank; each piece
//                    logged "<Nom>: i/n |SongId: piece"; blank pieces skipped,
//                    pieces longer than LargeurPiece skipped with an "Err:"
//                    line, shorter ones padded with blanks to it), the SongId
//                    standing for the object key; a failure ends the list;
//                    a missing main row ends only its piece.
//   Imbrique         the context Sous_contexte with the same call (link, GUID,
//                    stations, addresses), the key, and Operation when set.
//                    It sends its own bracket; its failure is this one's.
//   Code             hand-written code (Code), for what fits no kind.
// In the other walks: Filtre keeps only the rows whose characters equal the
// object key (the running SongId in a group);
// ParLigne sends the row, or a delete order of the row's own key NoCleOrdre,
// or one bounded by the step's key (OrdreDeLaCle, key NoCleOrdre), or calls
// Sous_contexte (Imbriquer) with the row's characters Extrait as its key and
// Operation when set; after such a call a Parcourir walk goes on with get
// greater from the row's key, since the nested context may have moved the
// file's position, so the walked key must be unique;
// ApresEnvoi runs after each row a walk sent (the row still in the record
// buffer), for a context that collects from the rows it sends;
// PremiereSeulement ends the walk after the first row it handles;
// StopSurAbandon ends it when one of its own sends failed (else it goes on to
// the next row, as the sound rows do, and the change still fails).
//
// When a step runs (Lance): SansEchec, only while nothing failed and the
// object's main row was found; ApresOrdre, whenever the step before it ran
// (a walk that follows its delete order whatever that order gave); Toujours,
// even after a failure (a log line of the context's progress). Si, when set,
// must also answer true.
//
// Call sites: "Lib_Contexte:" Nom ":" Site on every send, journal row and
// record-manager call; without Site, the step's place in its list gives a
// letter code ("A", "B", ..., group steps after their group's code).
//
// The song context (Library_01_SongId.cpp, with PaquetMorceau.h) is the model
// table; a new context is a DefinitionContexte, its step lists and a
// one-line procedure calling Executer, registered in InstallerContextes.
#include "contexts/Transactions.h"
#include "engine/ContextCall.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace contexts {

struct Contexte;
struct Etape;

enum class Genre { Lire, Parcourir, ParcourirSons, ParcourirArriere, Ordre, Groupe, Imbrique, Code };
enum class Lancement { SansEchec, ApresOrdre, Toujours };
enum class SiAbsente {
    Silencieuse, // nothing
    Signalee,    // a "Warning:" line naming the file and the key
    Abandonner,  // "Err: <Nom>: Abandon Set to True :A" and the change fails
    FermerVide,  // a "Warning:" line; no further step; the bracket closes as usual
    Sauter       // any status but 0: nothing said, no further step of the piece or context
};
enum class ParLigne { Envoyer, OrdreDeSaCle, OrdreDeLaCle, Imbriquer };

// The keys of a step, from the running context (object key, record buffers).
using ClesEtape = std::vector<std::string> (*)(const Contexte &);
// Lower and upper bound of a walk.
using BornesEtape = std::pair<std::string, std::string> (*)(const Contexte &);
using ConditionEtape = bool (*)(const Contexte &);
using CodeEtape = void (*)(Contexte &);

// Characters of a row (1-based) compared with the step's key.
struct Champ {
    int16_t Position = 0; // 0: no filter
    int16_t Longueur = 0;
};

struct Etape {
    Genre Type = Genre::Lire;
    int16_t NoFic = -1;
    int16_t NoCle = 0;
    ClesEtape Cles = nullptr; // null: the object key
    BornesEtape Bornes = nullptr;
    ConditionEtape Si = nullptr;
    Lancement Lance = Lancement::SansEchec;
    SiAbsente Absente = SiAbsente::Silencieuse;
    Champ Filtre = {};
    ParLigne Action = ParLigne::Envoyer;
    Champ Extrait = {};       // Imbriquer: the row's characters given as the key
    int16_t NoCleOrdre = 0;
    bool PremiereSeulement = false;
    bool StopSurAbandon = true;
    const char *Suffixe = ""; // after a delete order's text
    int16_t Operation = 0;    // 0: the call's operation
    std::span<const Etape> Sous = {};
    engine::ContexteEnvoi Sous_contexte = nullptr;
    CodeEtape Code = nullptr;
    const char *Site = nullptr;
    size_t LargeurPiece = 0;  // Groupe: a SongId's width (0: pieces taken as they are)
    bool SansRapport = false; // Lire: statuses other than 0 and 4 are not reported
    CodeEtape ApresEnvoi = nullptr; // walks: after each row sent
};

struct DefinitionContexte {
    const char *Nom = "";     // the procedure's name, "Library_01_SongId"
    int16_t Grille = 0;       // 0 music, 1 advertising
    int16_t Feuille = 0;
    size_t LargeurCle = 0;    // the identifier's width; 0: not checked
    size_t LargeurCleMax = 0; // a longer key the context also takes (0: none)
    std::span<const Etape> Envoi = {};
    std::span<const Etape> Suppression = {};
    bool AbortSurAbandon = false;
};

// One running bracket.
struct Contexte {
    Contexte(const DefinitionContexte &def, engine::AppelContexte &appel, std::string cle, std::string appelant)
        : Def(def), Appel(appel), Cle(std::move(cle)), Appelant(std::move(appelant))
    {
    }

    const DefinitionContexte &Def;
    engine::AppelContexte &Appel;
    std::string Cle;       // the object key, or the SongId of the running group
    std::string Appelant;  // "Lib_Contexte:" Nom
    bool Echec = false;    // sticky: some send of this bracket (or a nested one) failed
    bool Clos = false;     // the main row is missing: the remaining steps are skipped
    int NbMessages = 0;    // distinct data and delete messages sent in this bracket
    std::map<std::string, bool> Envoyes; // each distinct message of the bracket: whether it left

    Destination Vers() const;
    // The call's operation for data rows, or the step's.
    int16_t OperationDonnees(int16_t operationEtape) const;
};

// Runs a context's table for one call.
void Executer(const DefinitionContexte &def, engine::AppelContexte &appel);

// Building blocks for hand-written steps.
// Sends a record or order text (counted, journalled); the failure is sticky.
// A text the bracket already sent is skipped. Answers whether the datagram
// left (for a skipped copy, whether its first copy left).
bool Envoyer(Contexte &ctx, int16_t NoFic, int16_t OP, const std::string &texte, const std::string &site);
// Sends the file's record buffer with its serialiser.
bool EnvoyerLaLigne(Contexte &ctx, int16_t NoFic, int16_t OP, const std::string &site);
// A delete order; a bound longer than the key is cut to it; a blank bound
// gives an "Err:" line and nothing is sent; a bound holding "<" or ">" gives
// an "Err:" line, nothing sent, and the change fails.
bool EnvoyerOrdre(Contexte &ctx, int16_t NoFic, const std::string &CleInf, const std::string &CleSup, int16_t NoCle,
                  const std::string &suffixe, const std::string &site);
// The context gives up by itself: "Err: <Nom>: Abandon Set to True :A" unless it already failed.
void Abandonner(Contexte &ctx);
// Runs steps as Executer does (site codes after `prefixeSite`).
void ExecuterEtapes(Contexte &ctx, std::span<const Etape> etapes, const std::string &prefixeSite = {});

// An identifier at its key's width: blanks beyond the width dropped, a shorter
// one padded with blanks; one longer than the width but not than largeurMax
// (a second identifier the context takes) is padded to largeurMax. Answers
// false, leaving it as it was, when it names no one object: blank, or longer
// than both widths.
bool CleALaLargeur(std::string &cle, size_t largeur, size_t largeurMax = 0);

// The key at the table's identifier width (CleALaLargeur; any key when the
// table names none). Answers false, with an "Err:" line, when it names no one
// object: the change can never be sent.
bool CleRecevable(const DefinitionContexte &def, std::string &cle);

// The pieces of a song list that are read: every piece before the last ",".
std::vector<std::string> MorceauxDeLaListe(const std::string &liste);
// Letter code of the i-th call site: "A" .. "Z", "AA", ...
std::string CodeSite(size_t rang);

} // namespace contexts
