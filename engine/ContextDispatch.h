#pragma once
// The change-context dispatch table: which sender carries a detail row, with
// which key and extra argument, chosen by the row's "<Context:" and
// "<SubContext:" (both upper-cased, not trimmed). The id check runs before
// the link test, the dispatch once the row is in progress.
#include "engine/ContextCall.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// How the sender is called.
enum class FormeAppel {
    Standard,  // the ten common arguments, key = the identifier (with the type code, if any)
    Scheduler, // date and hours instead of the key
    Planner,   // as Scheduler, sent only when the mask flags the source station
    Aucun      // a component that sends nothing here (ToolsData, ToolsVT)
};

enum class ArgumentSupplementaire { Aucun, ListeSongs, CleDL };

struct LigneContexte {
    const char *Contexte;      // upper-cased; "LIBRARY" also serves "PRODUCTION"
    const char *SousContexte;  // upper-cased; nullptr: not tested
    const char *BaliseId;      // identifier tag ("<SongId:"), nullptr for none
    const char *CodeType;      // five characters put before the identifier, or nullptr
    const char *Envoi;         // sender name, nullptr for none
    bool RegleIdVide;          // an identifier of blanks deletes the row
    ArgumentSupplementaire Extra;
    bool EtapeListeSongs;      // the song-list step follows the call
    FormeAppel Forme;
};

// The whole table, in the order it is searched.
const std::vector<LigneContexte> &TableContextes();

// The senders the table names that are not registered ("Contextes.name"),
// each once; checked at start-up.
std::vector<std::string> ContextesVides();

// The row of a Context and SubContext; nullptr when none matches.
const LigneContexte *TrouverLigneContexte(const std::string &Context, const std::string &SubContext);

// The id check: the identifier read from the row's data (untrimmed) and
// whether it is empty under the row's empty-id rule.
struct ResultatControleId {
    std::string Identifiant;
    bool Vide = false;
};
ResultatControleId ControleIdentifiant(const std::string &Context, const std::string &SubContext,
                                       const std::string &Data);

// The values detail dispatch reads from one row for both steps.
struct ValeursLigne {
    int16_t NoTandrel = 0;
    int16_t Operation = 0;
    std::string Context, SubContext;
    std::string Data;       // trimmed
    std::string ListeSongs; // "<SongsId:"
    std::string CleDL;      // "<DLsId:"
    std::string GUID;
    int16_t NoStationSource = 0;
    int16_t NoStationCible = 0;
    std::string AdresseReponse;
    std::string AdresseCible;
    int32_t PortCible = 0;
};

enum class IssueDispatch {
    Envoye,          // a sender ran; read Abandon and the references
    RienAEnvoyer,    // no sender by design: the row is done
    ContexteAbsent   // the sender is not built in this program: the row stays pending
};

struct ResultatDispatch {
    IssueDispatch Issue = IssueDispatch::RienAEnvoyer;
    bool Abandon = false;
    std::vector<std::string> RefsEnvoyees;  // the "<Ref:" of each end message sent
    std::vector<std::string> MorceauxEnvoyes; // songs that count as sent once acknowledged
};

// Calls the sender of the row (at most one call). RefBase makes the row's
// end-message references unique per try. Logs one "Warning:" line for a
// pair that matches no sender and for a sender not built yet. An error
// raised meanwhile is reported and answers a sender that gave up.
ResultatDispatch DispatchContexte(const ValeursLigne &v, const std::string &RefBase);

// False (with one "Warning:" line for the row) when the row's sender is
// not built in this program: the row then stays pending.
bool ContexteDisponible(const ValeursLigne &v);

// The object a row changes, for the order of one object's changes:
// Context, SubContext and identifier (or day and hours), upper-cased; the
// identifier as the context reads it, trailing blanks aside.
std::string ObjetDeLigne(const ValeursLigne &v);

// The songs sent today, per link and target station. A song counts once the
// change that sent it is acknowledged.
bool MorceauTransfere(int16_t NoTandrel, int16_t NoStationCible, const std::string &SongId);
void AjouterMorceauTransfere(int16_t NoTandrel, int16_t NoStationCible, const std::string &SongId);
// Emptied at each new day and by the options' "RAZ Transfert".
void ViderListeMorceauxTransferes();

} // namespace engine
