/*
 * Keeps the source's writes to the queue files inside shared transactions, called lots, and closes
 * detail rows with their headers once they are acknowledged. An acknowledgement enters at
 * AcquittementSource, which finds the row and hands it to FermerDetail; that rewrites the status,
 * then lets FermerEnteteSiTermine close the header if no row of the GUID is left open. Whatever
 * must follow a durable write goes through ApresValidation and waits in the lot until ValiderLot
 * commits. The lot is one static state shared by nested LotEcritures objects, and rows travel
 * through the record buffer, so a row is copied out of it before the next read.
 */
#include "engine/SourceQueue.h"

#include "codec/Lib_Tandrel.h"
#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "codec/Tableur.h"
#include "engine/ContextDispatch.h"
#include "engine/Delivery.h"
#include "engine/FermetureEntete.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"

#include <cstring>
#include <utility>

namespace engine {

using namespace codec;

// The build stops if the two constants ever differ, so a value of one can stand for the other.
static_assert(Livraisons::TousLesLiens == codec::TousLesLiens);

namespace {

// Text that does not start with a number gives 0, as atoi does.
int16_t Entier(const std::string &t) { return static_cast<int16_t>(std::atoi(t.c_str())); }

// Takes the link and stations from the key 0 fields; the row holds them a second time in the Cle1
// fields, which AcquittementSource fills to search by key 1.
CleLigne CleDe(const GLIM066Record &r)
{
    return {Lu(r.GUID), Entier(Lu(r.NoTandrel)), Entier(Lu(r.NoStationSource)), Entier(Lu(r.NoStationCible))};
}

bool Lettre(char c) { return c >= 'A' && c <= 'Z'; }

// Reads the detail row of key 0 into the buffer.
bool LireDetail(const std::string &cle0, const std::string &appelant)
{
    // The call works on a copy, so that the error line still names the key that was asked for.
    std::string cle = cle0;
    const int16_t st = Store().Call(btrop::LireEgal, cle, 0, NoFicDetails, StationFilesAttente, appelant);
    if (st != status::Ok) {
        Store().Erreur(NoFicDetails, cle0, appelant);
        return false;
    }
    return true;
}

struct EtatLot {
    // Number of LotEcritures objects alive; 0 means that writes stand outside any lot.
    int profondeur = 0;
    bool transaction = false; // the record manager's transaction is the lot's
    bool fermeture = false;   // a close is in it
    std::string appelant;
    // In each pair, the first function runs after a commit and the second after a failed one;
    // either may be empty.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> apres;
};
EtatLot &Lot()
{
    static EtatLot e;
    return e;
}

uint64_t &NonValides()
{
    static uint64_t n = 0;
    return n;
}

// Begin and end both go through the detail file, even when the lot also wrote headers or history.
// The caller named is the one that opened the outermost lot.
int16_t Transaction(int16_t op)
{
    std::string cle;
    return Store().Call(op, cle, 0, NoFicDetails, StationFilesAttente, Lot().appelant);
}

// Within another transaction (none should be open) the writes join it.
void OuvrirLot() { Lot().transaction = Transaction(btrop::DebutTransaction) == status::Ok; }

// Commits, then runs what waited for it.
void ValiderLot()
{
    EtatLot &l = Lot();
    // Stays true when the lot owns no transaction, and the functions for a successful commit then
    // run.
    bool valide = true;
    if (l.transaction) {
        // Cleared before the end is tried, so that a failed end is not repeated on a transaction
        // the lot no longer counts as its own.
        l.transaction = false;
        if (const int16_t st = Transaction(btrop::FinTransaction); st != status::Ok) {
            valide = false;
            ++NonValides();
            // A file held by another program rolls the lot back at every
            // try while it lasts: the wrapper names it once it lasts.
            if (st != status::FileInUse)
                TraceLog(-1, -1, -1,
                         "Err: Queue writes not committed, tried again by themselves once the disk takes writes, "
                         "the changes they closed go again: Status " +
                             std::to_string(st) + " |Sub: " + l.appelant);
        }
    }
    l.fermeture = false;
    // The list is emptied before the loop: a function that registers another one adds to the new
    // list, not to the one being walked.
    const auto apres = std::exchange(l.apres, {});
    for (const auto &suites : apres) {
        const auto &suite = valide ? suites.first : suites.second;
        // One guard per function, so that an error in one does not keep the next from running.
        ErrorGuard g(l.appelant, "Frm_MainBis:ValiderLot");
        g.run([&] {
            if (suite)
                suite();
        });
    }
}

} // namespace

uint64_t LotsNonValides() { return NonValides(); }

LotEcritures::LotEcritures(const std::string &appelant)
{
    // Only the step from 0 to 1 opens a transaction. A nested lot just raises the count and keeps
    // the outer caller's name.
    if (Lot().profondeur++ > 0)
        return;
    Lot().appelant = appelant;
    OuvrirLot();
}

LotEcritures::~LotEcritures()
{
    // Commits at every level, not just the outermost. With two lots alive, the inner one's end
    // commits both lots' writes, the count goes from 2 to 1, and a new transaction opens for the
    // outer one; from 1 to 0 none opens.
    ValiderLot();
    if (--Lot().profondeur > 0)
        OuvrirLot();
}

void LotEcritures::Valider()
{
    ValiderLot();
    OuvrirLot();
}

void ApresValidation(std::function<void()> apres, std::function<void()> siEchec)
{
    // No commit is pending outside a lot, so siEchec is dropped unused.
    if (Lot().profondeur == 0) {
        if (apres)
            apres();
        return;
    }
    // This is the one place that sets the mark, and it makes the next ValiderFermetures commit
    // instead of leaving the lot open.
    Lot().fermeture = true;
    Lot().apres.emplace_back(std::move(apres), std::move(siEchec));
}

void ValiderFermetures()
{
    // A lot without a close stays open here, so plain status rewrites do not cost a commit at each
    // call.
    if (Lot().profondeur == 0 || !Lot().fermeture)
        return;
    ValiderLot();
    OuvrirLot();
}

std::string NNSuivant(const std::string &nn, bool versLettres)
{
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
    if (nn.size() == 2 && std::isdigit(static_cast<unsigned char>(nn[0])) &&
        std::isdigit(static_cast<unsigned char>(nn[1]))) {
        const int v = std::atoi(nn.c_str());
        // "41" gives "42", or "AA" when versLettres; "99" gives "AA" either way.
        if (versLettres || v >= 99)
            return "AA";
        return N2S(v + 1, 2, 0, "0");
    }
    // Anything that is neither two digits nor a pair starting with a capital restarts at "AA".
    if (nn.size() != 2 || !Lettre(nn[0]))
        return "AA";
    // "AB" gives "AC". A second character outside A to Y falls through to the carry below.
    if (nn[1] >= 'A' && nn[1] <= 'Y')
        return {nn[0], static_cast<char>(nn[1] + 1)};
    if (nn[0] == 'Z')
        return "";
    // Carry into the first letter: "AZ" gives "BA".
    return {static_cast<char>(nn[0] + 1), 'A'};
}

std::string ChampsDetail(const GLIM066Record &r)
{
    std::string s;
    // Key 0 fields come first, then those of key 1, then the rest; readers of the trace depend on
    // this order.
    for (const std::string &champ :
         {r.Status.texte(), r.YYYYMMDD.texte(), r.HH.texte(), r.MM.texte(), r.SS.texte(), r.NN.texte(),
          r.NoTandrel.texte(), r.NoStationSource.texte(), r.NoStationCible.texte(), r.GUID.texte(),
          r.NoTandrelCle1.texte(), r.NoStationSourceCle1.texte(), r.NoStationCibleCle1.texte(), r.Reserve.texte(),
          r.Data.texte()})
        s += ":" + champ;
    return s;
}

// Key 0 begins with the status, which is why a mere status rewrite can run into another row's key.
std::vector<std::string> LignesClesDoublon(const GLIM066Record &r)
{
    return {"     Duplicate Key0: |Status: " + r.Status.texte() + " |YYYYMMDD:" + r.YYYYMMDD.texte() +
                " |HH:MM:SS:NN:" + r.HH.texte() + ":" + r.MM.texte() + ":" + r.SS.texte() + ":" + r.NN.texte() + ":" +
                r.NoTandrel.texte() + ": |NoStationSource: " + r.NoStationSource.texte() +
                ": |NoStationCible: " + r.NoStationCible.texte(),
            "     Duplicate Key1: |GUID  : " + r.GUID.texte() + " |NoTandrel: " + r.NoTandrelCle1.texte() +
                " |NoStationSource:" + r.NoStationSourceCle1.texte() +
                ": |NoStationCible: " + r.NoStationCibleCle1.texte()};
}

// On failure cle0 keeps the value passed in; it changes only once the row is written under its new
// key.
bool ReecrireStatutDetail(std::string &cle0, const std::string &statut, const std::string &appelant)
{
    ErrorGuard g(appelant, "Frm_MainBis:ReecrireStatutDetail");
    return g.run(
        [&] {
            g.at(10);
            if (!LireDetail(cle0, appelant))
                return false;
            GLIM066Record r = LireBuffer066();
            Poser(r.Status, statut);
            // Ends by itself, since NN only moves forward: from "07" the tries are "07", then "AA"
            // to "ZZ", 677 at most, before NNSuivant answers "".
            for (;;) {
                g.at(20);
                // The buffer is filled again at each try because r may have a new NN since the
                // last one.
                EcrireBuffer066(r);
                std::string cle = Cle0(r);
                const int16_t st =
                    Store().Call(btrop::MettreAJour, cle, 0, NoFicDetails, StationFilesAttente, appelant);
                if (st == status::Ok) {
                    cle0 = Cle0(r);
                    return true;
                }
                if (st != status::DuplicateKey) {
                    Store().Erreur(NoFicDetails, cle, appelant);
                    return false;
                }
                g.at(30);
                // Another row holds the new key: the row moves on to a free NN.
                const std::string avant = Lu(r.NN);
                const std::string apres = NNSuivant(avant, true);
                if (apres.empty()) {
                    TraceLog(Entier(Lu(r.NoTandrel)), -1, -1,
                             "Err: Duplicate GLIMx66: no free NN for: " + Cle0(r) + " |Sub: " + appelant);
                    return false;
                }
                TraceLog(Entier(Lu(r.NoTandrel)), -1, -1,
                         "Wng: Duplicate GLIMx66: " + Cle0(r) + " |NN changed from " + avant + " to " + apres +
                             " |Sub: " + appelant);
                for (const std::string &ligne : LignesClesDoublon(r))
                    TraceLog(Entier(Lu(r.NoTandrel)), -1, -1, ligne);
                Poser(r.NN, apres);
            }
        },
        false);
}

bool LigneOuverteDuGUID(const std::string &GUID, const std::string &appelant)
{
    bool ouverte = false;
    int16_t st = status::Ok;
    ParcourirPlage(
        NoFicDetails, 1, PlageDetailsDuGUID(GUID), appelant,
        [&](const std::string &) {
            // The walk stops at the first open row, as one is enough to answer.
            ouverte = Bande(Lu(LireBuffer066().Status)) != BandeStatut::Termine;
            return !ouverte;
        },
        &st);
    // Only Ok and EndOfFile count as a complete walk; any other status answers true, which keeps
    // the header open.
    return ouverte || (st != status::Ok && st != status::EndOfFile);
}

void FermerEnteteSiTermine(const std::string &GUID, const std::string &appelant)
{
    ErrorGuard g(appelant, "Frm_MainBis:FermerEnteteSiTermine");
    g.run([&] {
        g.at(10);
        // Rows that could not be read may be open: the header and its history stay.
        if (LigneOuverteDuGUID(GUID, appelant))
            return;
        g.at(20);
        // Every header of the GUID: one whose rows a newer header of the GUID
        // replaced ends with the change that replaced them.
        ParcourirPlage(NoFicEntetes, 1, PlageEnteteDuGUID(GUID), appelant, [&](const std::string &lue) {
            GLIM065Record e = LireBuffer065();
            // A header already finished is left as it is, and the walk goes on to the next.
            if (Bande(Lu(e.Status)) == BandeStatut::Termine)
                return true;
            Poser(e.Status, StatutTermine);
            EcrireBuffer065(e);
            // The update names the key of the read that placed it (the GUID's).
            std::string cle = lue;
            if (Store().Call(btrop::MettreAJour, cle, 1, NoFicEntetes, StationFilesAttente, appelant) != status::Ok)
                Store().Erreur(NoFicEntetes, lue, appelant);
            return true;
        });
        g.at(30);
        SupprimerHistoriqueDuChangement(GUID, appelant);
        g.at(40);
        // The GUID is captured by copy, since the callback may run long after this function has
        // returned.
        ApresValidation([GUID] { SignalerFermetureEntete(GUID); });
    });
}

void SupprimerHistoriqueDuChangement(const std::string &GUID, const std::string &appelant)
{
    // The same GUID is lower and upper bound, so the range covers exactly the rows of that change.
    const std::string g36 = GUIDDeCle(GUID);
    GLIMxxxDelete(StationFilesAttente, g36, g36, static_cast<int32_t>(LngCle067_0), 0, NoFicHistoriques, appelant);
}

bool FermerDetail(std::string &cle0, const std::string &appelant)
{
    ErrorGuard g(appelant, "Frm_MainBis:FermerDetail");
    return g.run(
        [&] {
            g.at(10);
            if (!LireDetail(cle0, appelant))
                return false;
            // Taken before the rewrite and captured by value below, as the callbacks may run after
            // the buffer holds another row.
            const CleLigne l = CleDe(LireBuffer066());
            g.at(20);
            if (!ReecrireStatutDetail(cle0, StatutTermine, appelant))
                return false;
            g.at(30);
            // Rows whose close was not committed expire and go again.
            ApresValidation(
                [l] {
                    // The songs are read from the delivery before Oublier drops it.
                    for (const std::string &song : LivraisonsMoteur().MorceauxDe(l))
                        AjouterMorceauTransfere(l.NoTandrel, l.NoStationCible, song);
                    LivraisonsMoteur().Oublier(l);
                },
                [l] { LivraisonsMoteur().StatutNonEcrit(l, TickCountMilliSec()); });
            g.at(40);
            // Must follow the rewrite: before it, this very row would still count as open and hold
            // the header back.
            FermerEnteteSiTermine(l.GUID, appelant);
            return true;
        },
        false);
}

bool AcquittementSource(const std::string &GUID, int16_t NoTandrel, const std::string &Ref)
{
    const std::string appelant = "Frm_MainBis:AcquittementSource";
    ErrorGuard g(appelant);
    return g.run(
        [&] {
            g.at(10);
            // An empty answer means that no row is to be closed by this acknowledgement.
            const std::optional<CleLigne> l = LivraisonsMoteur().Acquitter(TrimBlanks(GUID), NoTandrel, Ref, TickCountMilliSec());
            if (!l)
                return false;
            g.at(20);
            // The row by its key 1, for the key 0 it stands under now.
            GLIM066Record cle1;
            // Blanks first, so that fields not set below hold spaces rather than stray bytes.
            std::memset(&cle1, ' ', sizeof cle1);
            Poser(cle1.GUID, l->GUID);
            Poser(cle1.NoTandrelCle1, N2S(l->NoTandrel, 2, 0, "0"));
            Poser(cle1.NoStationSourceCle1, N2S(l->NoStationSource, 2, 0, "0"));
            Poser(cle1.NoStationCibleCle1, N2S(l->NoStationCible, 2, 0, "0"));
            std::string cle = Cle1(cle1);
            if (Store().Call(btrop::LireEgal, cle, 1, NoFicDetails, StationFilesAttente, appelant) != status::Ok) {
                // The row is gone from the queue: nothing more to close.
                LivraisonsMoteur().Oublier(*l);
                return false;
            }
            // Key 0 is rebuilt from the row just read, because status rewrites and NN changes may
            // have moved it since it was sent.
            std::string cle0 = Cle0(LireBuffer066());
            return FermerDetail(cle0, appelant);
        },
        false);
}

} // namespace engine
