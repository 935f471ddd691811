#include "engine/TargetApply.h"

#include "codec/ExpediteursAdmis.h"
#include "codec/Layouts.h"
#include "codec/Lib_Tandrel.h"
#include "codec/LinkTest.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DataSenders.h"
#include "engine/Delivery.h"
#include "engine/Frm_MainBis.h"
#include "engine/Reception.h"
#include "foundation/Blanks.h"
#include "foundation/Clock.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/JournalGrids.h"
#include "foundation/LignesRepetees.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"
#include "sitedata/Lib_Site.h"

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <set>
#include <vector>

namespace engine {

namespace {

using foundation::Citation;
using foundation::EchappeControles;

const std::string kAppelant = "Frm_MainBis:Timer_03_Cible_DataArrival_Timer";
constexpr size_t LongueurEntete = 47;
constexpr int16_t OpInserer = 2, OpMettreAJour = 3, OpSupprimer = 4;
constexpr int16_t OpDebut = 19, OpFin = 20, OpAnnuler = 21;
constexpr int16_t SansFichier = -1;

// The longest silence of a change kept (see the header): the longest wait
// between two tries of a source.
int64_t SilenceMaxMs() { return LivraisonsMoteur().Reglages().ReprisePlafondMs; }

struct CleTransaction {
    std::string Emetteur;
    std::string GUID; // trimmed
    int16_t NoTab = 0;
    int16_t NoSheet = 0;
    auto operator<=>(const CleTransaction &) const = default;
};

struct Message {
    std::string Fichier; // characters 7-9 as they stand
    int16_t NoTab = 0, NoSheet = 0, NoStation = 0, NoFic = 0, OP = 0;
    std::string GUID;    // trimmed
    std::string Data;
    bool EnteteComplete = false;
};

struct Transaction {
    std::string Debut;   // "yyyyMMddhhmmss" of its begin, the rows' "Timing"
    int64_t TickDernier = 0; // the last message of its change (any bracket)
    int32_t Arrivees = 0; // data and delete messages that arrived
    int32_t Journalisees = 0; // those of them in the journal, waiting
    std::set<std::string> Vus; // their texts: a datagram that came twice counts once
    size_t EmpreinteDebut = 0; // of its begin's text
    // A begin that repeats the last ended transaction's waits out of the
    // journal until another message of it comes: a copy of a datagram on
    // the way leaves no row behind, a retry is journalled as usual.
    std::optional<Message> DebutDiffere;
    int64_t Poids = 0;     // what it holds, in its sender's count
    bool Refusee = false;  // it would have held too much: nothing of it is kept
};

using TableTransactions = std::map<CleTransaction, Transaction>;
TableTransactions &Transactions()
{
    static TableTransactions t;
    return t;
}

// What each sender's open transactions hold (PoidsOuvertParExpediteurMax).
std::map<std::string, int64_t> &PoidsOuverts()
{
    static std::map<std::string, int64_t> p;
    return p;
}

// A row's text in the journal, its copy among the texts seen, its cells and index.
int64_t PoidsDe(const std::string &texte) { return static_cast<int64_t>(texte.size()) + 512; }

void Alleger(const CleTransaction &cle, Transaction &t)
{
    if (const auto it = PoidsOuverts().find(cle.Emetteur); it != PoidsOuverts().end() && (it->second -= t.Poids) <= 0)
        PoidsOuverts().erase(it);
    t.Poids = 0;
}

TableTransactions::iterator EffacerTransaction(TableTransactions::iterator it)
{
    Alleger(it->first, it->second);
    return Transactions().erase(it);
}

// Adds a text to what the transaction holds; answers false when its sender's
// open transactions would then hold more than the bound.
bool Alourdir(const CleTransaction &cle, Transaction &t, const std::string &texte)
{
    const int64_t poids = PoidsDe(texte);
    int64_t &total = PoidsOuverts()[cle.Emetteur];
    if (total + poids > PoidsOuvertParExpediteurMax) {
        if (total == 0)
            PoidsOuverts().erase(cle.Emetteur);
        return false;
    }
    total += poids;
    t.Poids += poids;
    return true;
}

// The change of KEY would hold too much: told, named, and not applied, so
// that its source sends it again.
void DireRefusTropLourde(const CleTransaction &cle)
{
    TraceLogDatagrammeNomme("Err: Timer_03: Change refused: the open changes of its sender would hold more than " +
                                std::to_string(PoidsOuvertParExpediteurMax / (1024 * 1024)) +
                                " MB |Nothing applied, no answer |GUID: " + cle.GUID + " |From: " + cle.Emetteur,
                            cle.Emetteur, "too much");
}

// What the last ended transaction of a key took in, by hash of each text:
// a copy arriving after its end is dropped instead of lying in the journal
// (a false match can only drop a row that would never be applied).
struct Terminee {
    int64_t TickFin = 0;
    uint64_t Ordre = 0;             // of its end among the others
    std::vector<size_t> Empreintes; // sorted
};
uint64_t OrdreTerminees = 0;
size_t EmpreintesGardees = 0;
// The texts of ended transactions kept in all, by their hash.
constexpr size_t EmpreintesGardeesMax = 1000000;

// The entries of a table, the one met longest ago first.
template <typename Table>
std::vector<typename Table::iterator> DuPlusAncien(Table &table)
{
    std::vector<typename Table::iterator> v;
    v.reserve(table.size());
    for (auto it = table.begin(); it != table.end(); ++it)
        v.push_back(it);
    std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a->second.Ordre < b->second.Ordre; });
    return v;
}

std::map<CleTransaction, Terminee> &Terminees()
{
    static std::map<CleTransaction, Terminee> t;
    return t;
}

size_t Empreinte(const std::string &texte) { return std::hash<std::string>{}(texte); }

void OublierTerminee(std::map<CleTransaction, Terminee>::iterator it)
{
    EmpreintesGardees -= it->second.Empreintes.size();
    Terminees().erase(it);
}

bool CopieDUneTerminee(const CleTransaction &cle, const std::string &texte)
{
    const auto it = Terminees().find(cle);
    return it != Terminees().end() &&
           std::binary_search(it->second.Empreintes.begin(), it->second.Empreintes.end(), Empreinte(texte));
}

void RetenirTerminee(const CleTransaction &cle, const Transaction &t, const std::string &fin)
{
    Terminee &r = Terminees()[cle];
    r.TickFin = TickCountMilliSec();
    r.Ordre = ++OrdreTerminees;
    EmpreintesGardees -= r.Empreintes.size();
    r.Empreintes.clear();
    r.Empreintes.reserve(t.Vus.size() + 2);
    for (const std::string &v : t.Vus)
        r.Empreintes.push_back(Empreinte(v));
    r.Empreintes.push_back(t.EmpreinteDebut);
    r.Empreintes.push_back(Empreinte(fin));
    std::sort(r.Empreintes.begin(), r.Empreintes.end());
    EmpreintesGardees += r.Empreintes.size();
    // Beyond the bound the oldest give way, a tenth at once: a late copy of
    // theirs is then journalled as stray, never applied.
    if (Terminees().size() > TermineesGardeesMax || EmpreintesGardees > EmpreintesGardeesMax)
        for (auto it : DuPlusAncien(Terminees())) {
            if (Terminees().size() <= TermineesGardeesMax - TermineesGardeesMax / 10 &&
                EmpreintesGardees <= EmpreintesGardeesMax - EmpreintesGardeesMax / 10)
                break;
            OublierTerminee(it);
        }
}

// Rows that belong to no open transaction are journalled under another key,
// so that no transaction ever picks them up.
std::string CleHorsTransaction(const std::string &emetteur) { return "~" + emetteur; }

// Journal rows of no open transaction (strays, ends, aborts) by their
// journal key (the sender, or its stray key): when the last came, and how
// many they are (LignesEgareesGardeesMax in all).
struct Egaree {
    int64_t Tick = 0;
    uint64_t Ordre = 0; // of its last row among all
    int Lignes = 0;
};
using TableEgarees = std::map<CleTransaction, Egaree>;
TableEgarees &Egarees()
{
    static TableEgarees e;
    return e;
}
int LignesEgarees = 0;
uint64_t OrdreEgarees = 0;

// Forgets the rows of a key; answers how many left the journal.
int OublierEgaree(TableEgarees::iterator it, bool deJournal);


int16_t Champ(const std::string &texte)
{
    return texte == "---" ? SansFichier : ValEntier16(texte);
}

Message Lire(const std::string &texte)
{
    Message m;
    m.EnteteComplete = texte.size() >= LongueurEntete;
    const auto milieu = [&](size_t debut, size_t n) { return debut < texte.size() ? texte.substr(debut, n) : ""; };
    m.NoTab = Champ(milieu(0, 2));
    m.NoSheet = Champ(milieu(2, 2));
    m.NoStation = Champ(milieu(4, 2));
    m.Fichier = milieu(6, 3);
    m.NoFic = Champ(m.Fichier);
    m.OP = Champ(milieu(9, 2));
    m.GUID = TrimBlanks(milieu(11, 36));
    m.Data = milieu(LongueurEntete, std::string::npos);
    return m;
}

bool EstTransaction(int16_t op) { return op == OpDebut || op == OpFin || op == OpAnnuler; }

int16_t NbStationsBase()
{
    return PbTSite.Bases.at(static_cast<size_t>(IndexBaseCourante)).NbStation;
}

// The key number a data row is written or deleted by; false when its
// "<NoCle:" lies beyond 16 bits.
bool NumeroCle(const Message &m, int16_t &noCle)
{
    noCle = m.NoFic == 36 ? 1 : 0;
    return m.OP != OpSupprimer || LireEntier16(ExtraireBalise(m.Data, "<NoCle:", ""), noCle);
}

// Position (from 1) and length of a key in the record: its segments follow
// one another from the first one's position.
bool PlaceCle(int16_t noFic, int16_t noCle, int32_t &position, int32_t &longueur)
{
    const std::vector<codec::KeySegment> segments = codec::Store().KeySegments(noFic, noCle);
    if (segments.empty())
        return false;
    position = segments.front().Position;
    longueur = 0;
    for (const codec::KeySegment &s : segments)
        longueur += s.Length;
    return longueur > 0;
}

// A bound is read up to the first ">": one that held ">" arrives cut and
// names a wider range (and one holding "<" may carry the next tag). Each
// bound must reach its closing ">" right before the next tag and be no
// longer than the key it is cut to.
bool BornesEntieres(const std::string &data, size_t longueur)
{
    const std::string inf = ExtraireBalise(data, "<CleInf:", ""), sup = ExtraireBalise(data, "<CleSup:", "");
    const auto entiere = [&](const std::string &b) { return b.size() <= longueur && b.find('<') == std::string::npos; };
    return entiere(inf) && entiere(sup) &&
           foundation::ChercheSansCasse(data, "<CleInf:" + inf + "><CleSup:" + sup + "><NoCle:") != std::string::npos;
}

// Why the header cannot be taken; "" when it can.
std::string Refus(const Message &m)
{
    if (!m.EnteteComplete)
        return "Header too short";
    if (m.NoTab != journal::GrilleRecuMusique && m.NoTab != journal::GrilleRecuPublicite)
        return "Grid " + std::to_string(m.NoTab);
    if (m.NoSheet < 1 || m.NoSheet > state::fpSpreadMain[static_cast<size_t>(m.NoTab)].sheetCount())
        return "Sheet " + std::to_string(m.NoSheet);
    if (m.NoStation < 1 || m.NoStation > NbStationsBase())
        return "Station " + std::to_string(m.NoStation);
    if (m.Fichier == "---") {
        if (!EstTransaction(m.OP))
            return "Operation " + std::to_string(m.OP) + " without a file";
        // A begin or an end that could not be answered would be applied and sent again for ever.
        if (const std::string reponse = ExtraireBalise(m.Data, "<Response:", "");
            m.OP != OpAnnuler && PortDeReponseHorsLimites(reponse))
            return "Tag <Response: " + Citation(reponse) + " out of range";
        return "";
    }
    const codec::Layout *layout = codec::TrouverLayout(m.NoFic);
    if (layout == nullptr || layout->Applier == nullptr || m.NoFic < 0)
        return "File " + m.Fichier;
    if (m.OP != OpInserer && m.OP != OpMettreAJour && m.OP != OpSupprimer)
        return "Operation " + std::to_string(m.OP) + " on a file";
    int16_t noCle = 0;
    if (!NumeroCle(m, noCle))
        return "Tag <NoCle: " + Citation(ExtraireBalise(m.Data, "<NoCle:", "")) + " out of range";
    int32_t position = 0, longueur = 0;
    if (!PlaceCle(m.NoFic, noCle, position, longueur))
        return "Key number " + std::to_string(noCle);
    // An empty bound would widen the range to the start or the end of the file.
    if (m.OP == OpSupprimer &&
        (ExtraireBalise(m.Data, "<CleInf:", "").empty() || ExtraireBalise(m.Data, "<CleSup:", "").empty()))
        return "Delete order with an empty bound";
    if (m.OP == OpSupprimer && !BornesEntieres(m.Data, static_cast<size_t>(longueur)))
        return "Delete order whose bounds are not whole keys";
    return {};
}

// The event loop's turn, when the last one is 100 ms old. Answers false once
// the program is stopping: the pass then ends, what waits is sent again.
int64_t DernierTour = 0;
bool TourDeBoucle()
{
    if (ApplicationFermeture() || foundation::StopNoted())
        return false;
    if (TickCountMilliSec() - DernierTour >= IntervalleEvenementsCibleMs) {
        foundation::ProcessPendingEvents();
        DernierTour = TickCountMilliSec();
    }
    return !ApplicationFermeture() && !foundation::StopNoted();
}

std::string Timing() { return Date2StringEx(foundation::Clock::current().now(), "yyyyMMddhhmmss"); }

void Journaliser(const Message &m, const std::string &timing, const std::string &cle)
{
    TableurAjoutLigne(m.NoTab, m.NoSheet, m.NoStation, m.NoFic, m.OP, m.GUID, timing, m.Data, kAppelant + ":A", cle);
}

int LignesFeuille(int16_t tab, int16_t feuille);

int OublierEgaree(TableEgarees::iterator it, bool deJournal)
{
    int parties = 0;
    if (deJournal) {
        const CleTransaction &cle = it->first;
        const int avant = LignesFeuille(cle.NoTab, cle.NoSheet);
        TableurSupprimerLignes(cle.NoTab, cle.NoSheet, cle.GUID, kAppelant, cle.Emetteur);
        parties = avant - LignesFeuille(cle.NoTab, cle.NoSheet);
    }
    LignesEgarees -= it->second.Lignes;
    Egarees().erase(it);
    return parties;
}

// The rows of a key that its begin took out of the journal.
void OublierEgaree(const CleTransaction &cle)
{
    if (const auto it = Egarees().find(cle); it != Egarees().end())
        OublierEgaree(it, false);
}

// A row journalled under a key with no open transaction. Such rows are never
// applied: beyond their bound the oldest give way, a tenth at once.
void JournaliserEgaree(const Message &m, const std::string &timing, const std::string &cle)
{
    if (LignesEgarees >= LignesEgareesGardeesMax)
        for (auto it : DuPlusAncien(Egarees())) {
            if (LignesEgarees <= LignesEgareesGardeesMax - LignesEgareesGardeesMax / 10)
                break;
            OublierEgaree(it, true);
        }
    Journaliser(m, timing, cle);
    Egaree &e = Egarees()[{cle, m.GUID, m.NoTab, m.NoSheet}];
    e.Tick = TickCountMilliSec();
    e.Ordre = ++OrdreEgarees;
    ++e.Lignes;
    ++LignesEgarees;
}

// A message of a sender and GUID: every open bracket of that change heard it.
void Entendu(const std::string &emetteur, const std::string &guid)
{
    auto &transactions = Transactions();
    for (auto it = transactions.lower_bound({emetteur, guid, INT16_MIN, INT16_MIN});
         it != transactions.end() && it->first.Emetteur == emetteur && it->first.GUID == guid; ++it)
        it->second.TickDernier = TickCountMilliSec();
}

int LignesFeuille(int16_t tab, int16_t feuille)
{
    const platform::ui::Spread &grille = state::fpSpreadMain[static_cast<size_t>(tab)];
    return feuille >= 1 && feuille <= grille.sheetCount() ? grille.sheet(feuille).rowCount() : 0;
}

// Forgets what has heard nothing for longer than SilenceMaxMs(), with one
// "Warning:" line per sender; answers the tick at which the next would be
// due (0: nothing left).
int64_t OublierSilencieuses()
{
    const int64_t maintenant = TickCountMilliSec(), silence = SilenceMaxMs();
    int64_t prochaine = 0;
    // Whether a thing last heard at `tick` goes now; if not, when it will.
    const auto muette = [&](int64_t tick) {
        if (maintenant - tick > silence)
            return true;
        if (prochaine == 0 || tick + silence + 1 < prochaine)
            prochaine = tick + silence + 1;
        return false;
    };
    struct Oubli {
        int transactions = 0, lignes = 0;
    };
    std::map<std::string, Oubli> parEmetteur;
    // The journal rows of a key, dropped; answers how many went.
    const auto supprimer = [](const CleTransaction &cle) {
        const int avant = LignesFeuille(cle.NoTab, cle.NoSheet);
        TableurSupprimerLignes(cle.NoTab, cle.NoSheet, cle.GUID, kAppelant, cle.Emetteur);
        return avant - LignesFeuille(cle.NoTab, cle.NoSheet);
    };
    for (auto it = Transactions().begin(); it != Transactions().end();) {
        if (!muette(it->second.TickDernier)) {
            ++it;
            continue;
        }
        Oubli &o = parEmetteur[it->first.Emetteur];
        ++o.transactions;
        o.lignes += supprimer(it->first);
        it = EffacerTransaction(it);
    }
    for (auto it = Egarees().begin(); it != Egarees().end();) {
        if (!muette(it->second.Tick)) {
            ++it;
            continue;
        }
        const std::string &cle = it->first.Emetteur;
        Oubli &o = parEmetteur[cle.starts_with("~") ? cle.substr(1) : cle];
        const auto suivante = std::next(it);
        o.lignes += OublierEgaree(it, true);
        it = suivante;
    }
    for (auto it = Terminees().begin(); it != Terminees().end();) {
        const auto suivante = std::next(it);
        if (muette(it->second.TickFin))
            OublierTerminee(it);
        it = suivante;
    }
    for (const auto &[emetteur, o] : parEmetteur)
        TraceLog(-1, -1, -1,
                 "Warning: Timer_03: Silent for more than " + std::to_string(silence / 1000) +
                     " s, forgotten: Transactions: " + std::to_string(o.transactions) + " |Journal rows: " +
                     std::to_string(o.lignes) + " |From: " + emetteur);
    // A burst leaves the heap's freed pages with the process until they are
    // handed back; after a forgetting the memory returns to its level.
    if (!parEmetteur.empty())
        malloc_trim(0);
    return prochaine;
}

// A row of the transaction as the journal holds it.
struct Ligne {
    int16_t NoStation = 0, NoFic = 0, OP = 0;
    std::string GUID, Data;
};

// Sends an acknowledgement to the "<Response:" of a transaction row, or logs
// why it cannot.
void Repondre(const std::string &texte, const Ligne &l, const CleTransaction &cle, const std::string &etiquette,
              const std::string &ligneEnvoi)
{
    const std::string reponse = ExtraireBalise(l.Data, "<Response:", "");
    std::string hote;
    int32_t port = 0;
    if (!DecomposeAdressedDeReponse(reponse, hote, port)) {
        TraceLogDatagrammeNomme("Err: Timer_03: " + etiquette + ": Response Address not found: " + Citation(reponse),
                                cle.Emetteur, "no answer address");
        return;
    }
    TraceLog(-1, -1, -1, ligneEnvoi + Citation(texte));
    bool abandon = false;
    UDPTraitementTermine(0, codec::HoteDeReponse(hote, cle.Emetteur), port, texte, abandon, kAppelant);
}

std::string Acquittement(const std::string &statut, const CleTransaction &cle, const std::string &ref)
{
    return statut + "<CleGUID:" + cle.GUID + "><NoTab:" + N2S(cle.NoTab, 2, 0, "0") + "><NoSheet:" +
           N2S(cle.NoSheet, 2, 0, "0") + ">" + (ref.empty() ? "" : "<Ref:" + ref + ">");
}

// Writes one data row; answers whether it was written. The sound files a
// song delete names are added to `sons`, for after the commit.
bool Ecrire(const Ligne &l, std::vector<FichiersSon> &sons)
{
    if (PbBTracerDonneesRecues)
        TraceLog(-1, -1, -1,
                 "Data to process: GUID: " + l.GUID + " |OP: " + std::to_string(l.OP) + " |NoFic: " +
                     std::to_string(l.NoFic) + " |NoStation: " + std::to_string(l.NoStation) + " |Data: " +
                     EchappeControles(l.Data));
    const codec::Layout *layout = codec::TrouverLayout(l.NoFic);
    if (layout == nullptr || layout->Applier == nullptr)
        return false;
    Message m;
    m.NoFic = l.NoFic;
    m.OP = l.OP;
    m.Data = l.Data;
    int16_t noCle = 0;
    int32_t position = 0, longueur = 0;
    if (!NumeroCle(m, noCle) || !PlaceCle(l.NoFic, noCle, position, longueur))
        return false;
    if (l.OP == OpInserer || l.OP == OpMettreAJour)
        return codec::Appliquer(*layout, l.NoStation, l.Data, position, longueur);
    const std::string inf = ExtraireBalise(l.Data, "<CleInf:", "");
    if (l.NoFic == 26 && ExtraireBalise(l.Data, "<DeleteSoundFiles:", "") == "1")
        if (std::optional<FichiersSon> f; NommerFichiersSon(l.NoStation, inf, f) && f)
            sons.push_back(std::move(*f));
    return GLIMxxxDelete(l.NoStation, inf, ExtraireBalise(l.Data, "<CleSup:", ""), longueur, noCle, l.NoFic,
                         kAppelant);
}

// Begins, ends or aborts the record manager's transaction; the row names a
// file the wrapper may call it through. Answers the status.
int16_t TransactionBTR(int16_t op, const Ligne &l)
{
    std::string cle;
    return codec::Store().Call(op, cle, 0, l.NoFic, l.NoStation, kAppelant);
}

// The record manager's transaction around one transaction's rows: begun at
// its first row and ended with them, or rolled back if the apply leaves
// early, so that no later transaction finds one still open.
class TransactionFichiers {
public:
    TransactionFichiers() = default;
    TransactionFichiers(const TransactionFichiers &) = delete;
    TransactionFichiers &operator=(const TransactionFichiers &) = delete;
    ~TransactionFichiers() { Finir(false); }
    bool Ouverte() const { return ligne_.has_value(); }
    int16_t Commencer(const Ligne &l)
    {
        const int16_t statut = TransactionBTR(btrop::DebutTransaction, l);
        if (statut == 0)
            ligne_ = l;
        return statut;
    }
    // Commits (or rolls back) what the rows wrote; answers the status.
    int16_t Finir(bool valider)
    {
        if (!ligne_)
            return 0;
        const Ligne l = *std::exchange(ligne_, std::nullopt);
        return TransactionBTR(valider ? btrop::FinTransaction : btrop::AnnulerTransaction, l);
    }

private:
    std::optional<Ligne> ligne_;
};

// The rows of a key, in order of arrival, taken out of the journal.
std::vector<Ligne> SortirLignes(const CleTransaction &cle)
{
    std::vector<Ligne> lignes;
    platform::ui::SpreadSheet &feuille = state::fpSpreadMain[static_cast<size_t>(cle.NoTab)].sheet(cle.NoSheet);
    for (int r : feuille.findRows(cle.Emetteur, cle.GUID))
        lignes.push_back({ValEntier16(feuille.text(r, journal::ColStation)),
                          ValEntier16(feuille.text(r, journal::ColFichier)), ValEntier16(feuille.text(r, journal::ColOP)),
                          feuille.text(r, journal::ColGUID), feuille.text(r, journal::ColData)});
    TableurSupprimerLignes(cle.NoTab, cle.NoSheet, cle.GUID, kAppelant, cle.Emetteur);
    return lignes;
}

// The end message of an open key: the whole transaction, or nothing.
void Terminer(const CleTransaction &cle, const Transaction &t, const Message &fin)
{
    const std::string annonce = ExtraireBalise(fin.Data, "<NbMessages:", "");
    const std::string sub = " |GUID: " + cle.GUID + " |From: " + cle.Emetteur + " |Sub: " + kAppelant;
    if (!annonce.empty() && ValNombre(annonce) != t.Arrivees) {
        TableurSupprimerLignes(cle.NoTab, cle.NoSheet, cle.GUID, kAppelant, cle.Emetteur);
        TraceLogDatagrammeNomme("Err: Timer_03: BTR_ENDTRANSACTION: NbMessages: " + Citation(annonce) +
                                    " |Arrived: " + std::to_string(t.Arrivees) + " |Nothing applied, no answer" + sub,
                                cle.Emetteur, "count");
        return;
    }
    const std::vector<Ligne> lignes = SortirLignes(cle);
    const auto donnees = std::count_if(lignes.begin(), lignes.end(), [](const Ligne &l) { return l.NoFic != SansFichier; });
    // Rows purged from the journal meanwhile would leave the change half applied.
    if (donnees != t.Journalisees) {
        TraceLogDatagrammeNomme("Err: Timer_03: BTR_ENDTRANSACTION: Rows in the journal: " + std::to_string(donnees) +
                                    " |Expected: " + std::to_string(t.Journalisees) + " |Nothing applied, no answer" +
                                    sub,
                                cle.Emetteur, "rows gone");
        return;
    }
    // The sender sends a delete order before the rows of its range; datagrams
    // overtaken on the way must not let an order delete rows of the same change.
    std::vector<Ligne> ordonnees = lignes;
    const auto rang = [](const Ligne &l) {
        return l.NoFic == SansFichier ? (l.OP == OpDebut ? 0 : 3) : (l.OP == OpSupprimer ? 1 : 2);
    };
    std::stable_sort(ordonnees.begin(), ordonnees.end(),
                     [&](const Ligne &a, const Ligne &b) { return rang(a) < rang(b); });
    bool tousEcrits = true;
    // The rows go into one record-manager transaction, committed (synced)
    // before the end is answered; a row not written rolls them all back.
    // Sound files go only with a committed change: a rolled-back one leaves
    // the disk as it found it.
    TransactionFichiers transaction;
    std::vector<FichiersSon> sons;
    // Answers whether the rows are committed; a failed commit is logged.
    const auto valider = [&] {
        const bool ecrits = tousEcrits;
        if (const int16_t statut = transaction.Finir(ecrits); ecrits && statut != 0) {
            // A full disk fails every change while it lasts: told with its start.
            if (!codec::Store().StatusToldBefore())
                TraceLog(-1, -1, -1,
                         "Err: Timer_03: BTR_ENDTRANSACTION: Commit failed: Status " + std::to_string(statut) +
                             " |No answer" + sub);
            return false;
        }
        if (!ecrits)
            TraceLogDatagrammeNomme("Err: Timer_03: BTR_ENDTRANSACTION: A row was not written, no answer" + sub,
                                    cle.Emetteur, "not written");
        else
            for (const FichiersSon &f : std::exchange(sons, {}))
                SupprimerFichiersSon(f);
        return ecrits;
    };
    for (const Ligne &l : ordonnees) {
        if (l.NoFic == SansFichier) {
            if (PbBTracerDonneesRecues)
                TraceLog(-1, -1, -1,
                         "Data to process: GUID: " + l.GUID +
                             (l.OP == OpDebut ? " |OP: Begin Transaction" : " |OP: End Transaction"));
            if (l.OP == OpDebut)
                Repondre(Acquittement("Traitement commenc\xE9", cle, ""), l, cle, "BTR_BEGINTRANSACTION",
                         "UDP: Data sent: ");
            else if (l.OP == OpFin && valider())
                Repondre(Acquittement("Traitement termin\xE9", cle, ExtraireBalise(l.Data, "<Ref:", "")), l, cle,
                         "BTR_ENDTRANSACTION", "UDP: Data Sent: ");
            continue;
        }
        if (!tousEcrits)
            continue; // rolled back at the end: the rest would go with it
        if (!transaction.Ouverte())
            if (const int16_t statut = transaction.Commencer(l); statut != 0) {
                tousEcrits = false;
                TraceLogDatagrammeNomme("Err: Timer_03: BTR_BEGINTRANSACTION: Status " + std::to_string(statut) + sub,
                                        cle.Emetteur, "no begin");
                continue;
            }
        TourDeBoucle();
        if (!Ecrire(l, sons)) {
            tousEcrits = false;
            TraceLogDatagrammeNomme("Err: Timer_03: Row not written: NoFic: " + std::to_string(l.NoFic) + " |OP: " +
                                        std::to_string(l.OP) + " |NoStation: " + std::to_string(l.NoStation) + sub,
                                    cle.Emetteur, "row not written");
        }
    }
}

// The open transaction a refused message belongs to: its own key, or, when
// its grid or sheet is wrong, the only one of its sender and GUID.
TableTransactions::iterator TransactionDuRefus(const CleTransaction &cle)
{
    auto &transactions = Transactions();
    if (auto it = transactions.find(cle); it != transactions.end())
        return it;
    auto seule = transactions.end();
    for (auto it = transactions.lower_bound({cle.Emetteur, cle.GUID, INT16_MIN, INT16_MIN});
         it != transactions.end() && it->first.Emetteur == cle.Emetteur && it->first.GUID == cle.GUID; ++it) {
        if (seule != transactions.end())
            return transactions.end();
        seule = it;
    }
    return seule;
}

// A message of an open transaction is counted among its texts seen; answers
// false when it was seen before, or when the transaction was refused
// (REFUSEE). A transaction that it would make hold too much is refused
// whole now, its rows dropped: answers true, REFUSEE set.
bool Garder(TableTransactions::iterator it, const std::string &texte, bool &refusee)
{
    Transaction &t = it->second;
    refusee = t.Refusee;
    if (t.Refusee || t.Vus.contains(texte))
        return false;
    if (!Alourdir(it->first, t, texte)) {
        const CleTransaction &cle = it->first;
        TableurSupprimerLignes(cle.NoTab, cle.NoSheet, cle.GUID, kAppelant, cle.Emetteur);
        Alleger(cle, t);
        t.Refusee = refusee = true;
        t.Vus.clear();
        t.Journalisees = 0;
        t.DebutDiffere.reset();
        DireRefusTropLourde(cle);
        return true;
    }
    t.Vus.insert(texte);
    return true;
}

void JournaliserDebutDiffere(Transaction &t, const std::string &emetteur)
{
    if (!t.DebutDiffere)
        return;
    Journaliser(*t.DebutDiffere, t.Debut, emetteur);
    t.DebutDiffere.reset();
}

void DoublonTardif(const Message &m, const std::string &emetteur)
{
    TraceLogDatagrammeRejete("Warning: Timer_03: Message arrived again after its transaction ended, dropped: GUID: " +
                                 m.GUID + " |NoFic: " + m.Fichier + " |OP: " + std::to_string(m.OP) +
                                 " |From: " + emetteur,
                             emetteur, "again");
}

// One message of head list NoListe, with its sender.
void Traiter(const std::string &texte, const std::string &emetteur)
{
    const std::optional<std::string> message = Decadrer(texte);
    if (!message) {
        TraceLogDatagrammeRejete("Err: Timer_03: Message without its end mark dropped |Header: " +
                                     Citation(texte.substr(0, LongueurEntete)) + " |From: " + emetteur,
                                 emetteur, "no end mark");
        return;
    }
    if (PbBTracerDonneesRecues)
        TraceLog(-1, -1, -1, "Timer_03: Chaine: " + EchappeControles(TrimBlanks(*message)));
    const Message m = Lire(*message);
    const CleTransaction cle{emetteur, m.GUID, m.NoTab, m.NoSheet};
    Entendu(emetteur, m.GUID);
    auto &transactions = Transactions();
    auto ouverte = transactions.find(cle);

    const std::string refus = Refus(m);
    if (!refus.empty()) {
        const auto t = m.Fichier == "---" && EstTransaction(m.OP) ? transactions.end() : TransactionDuRefus(cle);
        bool refusee = false;
        const bool compte = t != transactions.end() && Garder(t, *message, refusee) && !refusee;
        if (compte)
            ++t->second.Arrivees;
        const std::string ligne = "Err: Timer_03: Message refused: " + refus + " |Header: " +
                                  Citation(message->substr(0, LongueurEntete)) + " |From: " + emetteur;
        // A row refused within a change leaves that change without it: its
        // line, which names the change, is the operator's one trace of it.
        if (compte)
            TraceLogDatagrammeNomme(ligne, emetteur, "refused in a change");
        else
            TraceLogDatagrammeRejete(ligne, emetteur, "refused");
        return;
    }

    switch (m.OP) {
    case OpDebut: {
        const bool repetee = ouverte == transactions.end() && CopieDUneTerminee(cle, *message);
        if (ouverte != transactions.end()) {
            TraceLogDatagrammeNomme("===== OP: Begin Transaction |Sub: " + kAppelant, emetteur, "begin again");
            EffacerTransaction(ouverte);
        }
        // Rows of an earlier try of this key (an abort row among them) go,
        // with those that came without their begin: the new try sends them all.
        TableurSupprimerLignes(m.NoTab, m.NoSheet, m.GUID, kAppelant + ":A", emetteur);
        TableurSupprimerLignes(m.NoTab, m.NoSheet, m.GUID, kAppelant + ":A", CleHorsTransaction(emetteur));
        OublierEgaree(cle);
        OublierEgaree({CleHorsTransaction(emetteur), m.GUID, m.NoTab, m.NoSheet});
        Transaction nouvelle{Timing(), TickCountMilliSec(), 0, 0, {}, Empreinte(*message), std::nullopt};
        if (!Alourdir(cle, nouvelle, *message)) {
            DireRefusTropLourde(cle);
            break;
        }
        Transaction &t = transactions[cle] = std::move(nouvelle);
        if (repetee)
            t.DebutDiffere = m;
        else
            Journaliser(m, t.Debut, emetteur);
        break;
    }
    case OpAnnuler: {
        TraceLogDatagrammeNomme("===== OP: Abort Transaction |Sub: " + kAppelant, emetteur, "abort");
        TableurSupprimerLignes(m.NoTab, m.NoSheet, m.GUID, kAppelant + ":B", emetteur);
        OublierEgaree(cle);
        const std::string debut = ouverte != transactions.end() ? ouverte->second.Debut : Timing();
        if (ouverte != transactions.end())
            EffacerTransaction(ouverte);
        JournaliserEgaree(m, debut, emetteur);
        break;
    }
    case OpFin:
        if (ouverte == transactions.end()) {
            if (CopieDUneTerminee(cle, *message))
                DoublonTardif(m, emetteur);
            else
                JournaliserEgaree(m, Timing(), CleHorsTransaction(emetteur));
            break;
        }
        if (ouverte->second.Refusee) {
            // Told when it was refused: nothing of it is left to apply.
            EffacerTransaction(ouverte);
            break;
        }
        JournaliserDebutDiffere(ouverte->second, emetteur);
        Journaliser(m, ouverte->second.Debut, emetteur);
        {
            const Transaction t = ouverte->second;
            EffacerTransaction(ouverte);
            RetenirTerminee(cle, t, *message);
            Terminer(cle, t, m);
        }
        break;
    default:
        if (ouverte == transactions.end()) {
            if (CopieDUneTerminee(cle, *message)) {
                DoublonTardif(m, emetteur);
                break;
            }
            TraceLogDatagrammeRejete("Warning: Timer_03: Row outside any transaction journalled, not applied: GUID: " +
                                         m.GUID + " |NoFic: " + m.Fichier + " |OP: " + std::to_string(m.OP) +
                                         " |From: " + emetteur,
                                     emetteur, "outside");
            JournaliserEgaree(m, Timing(), CleHorsTransaction(emetteur));
            break;
        }
        if (bool refusee = false; !Garder(ouverte, *message, refusee) || refusee) {
            if (!refusee)
                TraceLogDatagrammeRejete("Warning: Timer_03: Message arrived twice, taken once: GUID: " + m.GUID +
                                             " |NoFic: " + m.Fichier + " |OP: " + std::to_string(m.OP) +
                                             " |From: " + emetteur,
                                         emetteur, "twice");
            break;
        }
        ++ouverte->second.Arrivees;
        ++ouverte->second.Journalisees;
        JournaliserDebutDiffere(ouverte->second, emetteur);
        Journaliser(m, ouverte->second.Debut, emetteur);
        break;
    }
}

// Takes every entry of a head list at once (one by one would move the rest
// of a long queue each time): the five slices of each joined, with its sender.
std::vector<std::pair<std::string, std::string>> PrendreTout(ErrorGuard &g, int NoListe)
{
    FrmMainBis &f = Frm_MainBis();
    const auto liste = [&](int s) -> state::ListBoxState & {
        return f.ListeDataArrivalPosteCible[static_cast<size_t>(NoListe + 4 * s)];
    };
    const int n = liste(0).ListCount();
    std::vector<std::pair<std::string, std::string>> entrees(static_cast<size_t>(n));
    for (int s = 0; s < NbTranches; ++s) {
        state::ListBoxState &l = liste(s);
        if (l.ListCount() < n)
            g.step(50, [&] {
                std::string comptes;
                for (int k = 0; k < NbTranches; ++k)
                    comptes += " |ListeCount " + std::to_string(k) + ": " + std::to_string(liste(k).ListCount());
                RaiseError(vberr::InvalidProcedureCall, "Invalid procedure call or argument (NoLigListe: " +
                                                            std::to_string(l.ListCount()) + " |NoListe: " +
                                                            std::to_string(NoListe) + comptes + ")");
            });
        std::vector<std::string> tranches = l.TakeFirst(static_cast<size_t>(n));
        for (size_t i = 0; i < tranches.size(); ++i)
            if (s == 0)
                entrees[i].first = std::move(tranches[i]);
            else
                entrees[i].first += tranches[i];
    }
    state::ListBoxState &expediteurs = f.ListeExpediteursArrivee[static_cast<size_t>(NoListe)];
    for (int i = 0; i < std::min(n, expediteurs.ListCount()); ++i)
        entrees[static_cast<size_t>(i)].second = expediteurs.List(i);
    expediteurs.RemoveFirst(static_cast<size_t>(n));
    return entrees;
}

int NbEntrees(int NoListe)
{
    return Frm_MainBis().ListeDataArrivalPosteCible[static_cast<size_t>(NoListe)].ListCount();
}

} // namespace

std::string RefusEntete(const std::string &texte)
{
    // A number that does not read is a refusal, recorded here; target apply
    // reports it when it takes the message.
    ErrorGuard g("Frm_MainBis:RefusEntete", ErrorGuard::Mode::RecordOnly);
    std::string refus = "Header not read";
    g.run([&] { refus = Refus(Lire(texte)); });
    return refus;
}

void Timer_03_Cible_DataArrival_Timer()
{
    if (TickTravailleurRetenu())
        return;
    ErrorGuard g(kAppelant);
    g.step(2, [] {
        Frm_MainBis().Timer_03_Cible_DataArrival.SetEnabled(false);
        PbBInProcessTimer_03_Cible_DataArrival = true;
        TraceLog(-1, -1, -1, "Timer_03: Start");
        if (Crochets().LegendeOccupation)
            Crochets().LegendeOccupation("Traitement 03 (C)");
        foundation::ProcessPendingEvents();
    });
    g.step(3, [] {
        TraceLog(-1, -1, -1,
                 "Timer_03: Nb Row: Liste 0: " + std::to_string(NbEntrees(0)) + " |Liste 1: " +
                     std::to_string(NbEntrees(1)) + " |Liste 2: " + std::to_string(NbEntrees(2)) + " |Liste 3: " +
                     std::to_string(NbEntrees(3)));
    });
    // What waits now is taken by this pass; what comes during it sets the
    // bound again.
    PcyTimer03AuPlusTard = 0;
    DernierTour = TickCountMilliSec();
    bool arret = false;
    for (int NoListe = 0; NoListe < 4 && !arret; ++NoListe)
        while (!arret && NbEntrees(NoListe) > 0)
            for (const auto &entree : PrendreTout(g, NoListe)) {
                g.step(9, [&] { Traiter(entree.first, entree.second); });
                if ((arret = !TourDeBoucle()))
                    break;
            }
    if (NbEntrees(0) + NbEntrees(1) + NbEntrees(2) + NbEntrees(3) == 0)
        PcyTimer03AuPlusTard = 0;
    // Once every waiting message is taken, so that none counts as silent.
    if (!arret)
        g.step(12, [] { PcyTimer03Reprise = OublierSilencieuses(); });
    g.step(13, [] {
        if (PbBLaunchTimer_03_Cible_DataArrival)
            return;
        for (int NoListe = 0; NoListe < 4; ++NoListe)
            if (NbEntrees(NoListe) > 0) {
                if (PbBTracesSupplementaires)
                    TraceLog(-1, -1, -1, "Timer_03: PbBLaunchTimer_03_Cible_DataArrival set to True in 2000 ms");
                TraceLog(-1, -1, -1, "Timer_03: PbBLaunchTimer_03_Cible_DataArrival set to True");
                if (PbBTracesSupplementaires)
                    PcyTimer03PasAvant = TickCountMilliSec() + 2000;
                PbBLaunchTimer_03_Cible_DataArrival = true;
                return;
            }
    });
    TraceLog(-1, -1, -1, "Timer_03: End");
    PbBInProcessTimer_03_Cible_DataArrival = false;
}

void OublierTransactionsCible()
{
    Transactions().clear();
    PoidsOuverts().clear();
    Terminees().clear();
    EmpreintesGardees = 0;
    Egarees().clear();
    LignesEgarees = 0;
}
size_t NbTransactionsOuvertes() { return Transactions().size(); }
size_t NbTermineesGardees() { return Terminees().size(); }

} // namespace engine
