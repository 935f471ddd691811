#include "sitedata/Lib_Data_BTRieve.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/WaitWithEvents.h"
#include "platform/btrieve/btrcall.h"
#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve_2.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

int16_t PbIBtrOp = 0;
std::string PbSBtrCle;
int16_t PbIBtrNoCle = 0;
int16_t PbIBtrNoFic = 0;
int16_t PbIBtrS = 0;
std::array<std::string, 6> TraceAppelsBTR;
bool PbBBtrTransaction = false;

namespace btrseam {
namespace {
// Processes no events (the caller is inside a record-manager call), but a
// stop on its way from a signal cuts it short.
void AttenteSysteme(int32_t ms)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!foundation::StopPending()) {
        const auto reste = fin - std::chrono::steady_clock::now();
        if (reste <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(reste, std::chrono::milliseconds(50)));
    }
}
bool ConversionDuGestionnaire() { return BTRHeldForCarryOver() != 0; }
bool MoitieDuGestionnaire() { return BTRHeldForHalf() != 0; }
bool AbimeDuGestionnaire() { return BTRDamaged() != 0; }
} // namespace
FonctionAppel Appel = &BTRCALL;
FonctionAttente Attente = &AttenteSysteme;
FonctionConversion EnAttenteDeConversion = &ConversionDuGestionnaire;
FonctionConversion RetenuPourMoitie = &MoitieDuGestionnaire;
FonctionFinir FinirEnAttente = &BTRFinishPending;
FonctionConversion Abime = &AbimeDuGestionnaire;
void Defaut()
{
    Appel = &BTRCALL;
    Attente = &AttenteSysteme;
    EnAttenteDeConversion = &ConversionDuGestionnaire;
    RetenuPourMoitie = &MoitieDuGestionnaire;
    FinirEnAttente = &BTRFinishPending;
    Abime = &AbimeDuGestionnaire;
}
} // namespace btrseam

namespace {

const char *const ContexteBTRieve = "Lib_Data_BTRieve:BTRieve";

std::string Deux(int32_t n) { return N2S(n, 2, 0, "0"); }

bool EstEcriture(int16_t op) { return op == btrop::Inserer || op == btrop::MettreAJour; }

bool EstTransaction(int16_t op)
{
    return op == btrop::DebutTransaction || op == btrop::FinTransaction || op == btrop::AnnulerTransaction ||
           op == btrop::DebutTransactionConcurrente;
}

// Lock and busy statuses, waited out one second at a time.
bool EstVerrou(int16_t s)
{
    return (s >= 36 && s <= 39) || s == 81 || s == 83 || s == 84 || s == 85 || s == 92;
}

constexpr int EssaisAvantRapport = 10;

// A file held by another program inside a transaction is not waited for
// (the transaction holds other files, which that program may wait for):
// the transaction rolls back and its work is tried again later. A hold
// that lasts is told once, by file.
constexpr int64_t VerrouSignaleApresMs = 60000;
struct Retenue {
    int64_t depuis = -1;
    bool signalee = false;
};
// By file and station.
using CleFichier = std::pair<int16_t, int32_t>;
std::map<CleFichier, Retenue> &RetenuesEnTransaction()
{
    static std::map<CleFichier, Retenue> r;
    return r;
}
// One data file, whichever station's slot a call came through: a file kept
// once per base is one file for every station, and told once.
CleFichier Cle(int16_t noFic, int32_t station)
{
    const bool parStation =
        noFic >= 0 && noFic < NbFichiersBTR && CatalogueIntegreBTR[static_cast<size_t>(noFic)].ParStation == 'O';
    return {noFic, parStation ? station : 1};
}

// Files waiting for their format carry-over, told once until they answer.
std::set<CleFichier> &AttentesDeConversion()
{
    static std::set<CleFichier> a;
    return a;
}

// The data file's own name, as the operator finds it in the data folder.
std::string NomDuFichier(int16_t noFic, int32_t station)
{
    const std::string nom = NomFichierBTR(noFic, static_cast<int16_t>(station - 1));
    return nom.empty() ? "File " + std::to_string(noFic) : nom;
}

void LigneFichier(const std::string &prefixe, int16_t noFic, int32_t station, const std::string &texte)
{
    TraceLog(-1, -1, -1, prefixe + NomDuFichier(noFic, station) + texte + " |NoFic: " + std::to_string(noFic));
}

// A file that holds part of an unfinished transaction over several files,
// or that met a full disk: told once when it starts, once when the file
// answers again, and quiet in between (the callers' reports included).
enum class Etat { Moitie, Plein };
struct Condition {
    Etat etat = Etat::Moitie;
    // A full disk met by reads, by writes: each ends only with a call of its
    // kind, so that reads going on beside refused writes do not end it.
    bool lectures = false;
    bool ecritures = false;
};
std::map<CleFichier, Condition> g_conditions;
// Written in the open transaction: a commit that meets a full disk is theirs.
std::set<CleFichier> g_ecritsEnTransaction;
// The last call's status is one of these conditions, already told.
bool g_statutDit = false;
// This call told one of them as news: a caller's own line goes with it.
bool g_ditACetAppel = false;

// Another program may be about to finish the transaction: the first time,
// outside a transaction, a few one-second tries before the call fails.
constexpr int EssaisMoitie = 3;

// A half already told for some file: the record manager waited for it once
// already, and another of its files is not worth the program's thread again.
bool MoitieDejaDite()
{
    for (const auto &[cle, condition] : g_conditions)
        if (condition.etat == Etat::Moitie)
            return true;
    return false;
}

void DireMoitie(int16_t noFic, int32_t station)
{
    auto [it, nouvelle] = g_conditions.try_emplace(Cle(noFic, station));
    if (!nouvelle && it->second.etat == Etat::Moitie)
        return;
    it->second = Condition{};
    g_ditACetAppel = true;
    LigneFichier("Err: BTRieve: ", noFic, station,
                 " holds part of a transaction over several files that is not finished yet: what needs it fails "
                 "until that transaction is whole or undone");
}

// Answers whether the full disk is news for the file (the caller tells it).
bool NoterPlein(int16_t noFic, int32_t station, bool ecriture)
{
    auto [it, nouvelle] = g_conditions.try_emplace(Cle(noFic, station));
    Condition &c = it->second;
    const bool dejaDit = !nouvelle && c.etat == Etat::Plein;
    if (!dejaDit) {
        c = Condition{Etat::Plein};
        g_ditACetAppel = true;
    }
    (ecriture ? c.ecritures : c.lectures) = true;
    return !dejaDit;
}

// The file answered a call of this kind; a write counts once it is kept.
void FinDeCondition(int16_t noFic, int32_t station, bool lecture, bool ecriture)
{
    const auto it = g_conditions.find(Cle(noFic, station));
    if (it == g_conditions.end())
        return;
    Condition &c = it->second;
    if (c.etat == Etat::Moitie) {
        LigneFichier("BTRieve: ", noFic, station,
                     " answers again: the transaction over several files it held part of is finished");
        g_conditions.erase(it);
        return;
    }
    if (lecture)
        c.lectures = false;
    if (ecriture)
        c.lectures = c.ecritures = false;
    if (c.lectures || c.ecritures)
        return;
    LigneFichier("BTRieve: ", noFic, station, " answers again after a full disk");
    g_conditions.erase(it);
}

void RetenuEnTransaction(int16_t noFic, int32_t station)
{
    Retenue &r = RetenuesEnTransaction()[Cle(noFic, station)];
    const int64_t maintenant = TickCountMilliSec();
    if (r.depuis < 0)
        r.depuis = maintenant;
    if (r.signalee || maintenant - r.depuis < VerrouSignaleApresMs)
        return;
    r.signalee = true;
    LigneFichier("Err: BTRieve: ", noFic, station,
                 " held by another program for more than " + std::to_string(VerrouSignaleApresMs / 1000) +
                     " s: the writes that need it are rolled back and tried again");
}

void EnAttenteDeConversion(int16_t noFic, int32_t station)
{
    if (!AttentesDeConversion().insert(Cle(noFic, station)).second)
        return;
    LigneFichier("Err: BTRieve: ", noFic, station,
                 " waits for its format carry-over: a program of an older version still has it open; what needs "
                 "it goes again once that program lets it go");
}

// A file answered: a write ends its hold (reads go on beside a writer).
void Repondu(int16_t noFic, int32_t station, int16_t op)
{
    if (!RetenuesEnTransaction().empty() && (EstEcriture(op) || op == btrop::Supprimer))
        RetenuesEnTransaction().erase(Cle(noFic, station));
    if (!AttentesDeConversion().empty())
        AttentesDeConversion().erase(Cle(noFic, station));
}

// What the record manager could not finish (a failed transaction's undo,
// one a program that died left half committed) is said once, as it comes.
void DireAvis()
{
    std::string avis;
    while (BTRTakeNotice(avis)) {
        // The end of failed transactions set aside is good news.
        const bool fin = std::string_view(avis).starts_with("the failed transactions over ");
        TraceLog(-1, -1, -1, std::string(fin ? "BTRieve: " : "Err: BTRieve: ") + avis);
    }
}

} // namespace

std::string PrefixeStatutBTR(int16_t statut) { return "S:" + N2S(statut, 5, 0, "0") + " "; }

void MarquerTraceAppelBTR(int16_t statut)
{
    if (TraceAppelsBTR[0].rfind("S:", 0) != 0)
        TraceAppelsBTR[0].insert(0, PrefixeStatutBTR(statut));
}

void TraceAppelBTR(const std::string &entree)
{
    // The oldest entry's buffer is used again for the newest.
    std::rotate(TraceAppelsBTR.rbegin(), TraceAppelsBTR.rbegin() + 1, TraceAppelsBTR.rend());
    TraceAppelsBTR[0] = entree;
}

int16_t AppelBTR(int16_t op, BlocPosition &bloc, std::span<uint8_t> image, int32_t &lng, std::string &cle,
                 int16_t noCle)
{
    if (image.empty())
        return 12;
    // The record manager takes a one-byte key number: a larger one (it may
    // come from a datagram) would wrap round onto another key.
    if (noCle < INT8_MIN || noCle > INT8_MAX)
        return 6;
    // The record manager may write a whole key buffer's worth (255 bytes);
    // a key that fits takes a buffer on the stack.
    std::array<char, BTR_KEY_BUFFER_SIZE + 1> pile{};
    std::vector<char> tas;
    char *tampon = pile.data();
    if (cle.size() > BTR_KEY_BUFFER_SIZE) {
        tas.assign(cle.size() + 1, '\0');
        tampon = tas.data();
    }
    std::memcpy(tampon, cle.data(), cle.size());
    uint32_t longueur = static_cast<uint32_t>(std::clamp<int32_t>(lng, 0, static_cast<int32_t>(image.size())));
    g_statutDit = false;
    const int16_t statut = btrseam::Appel(static_cast<uint16_t>(op), bloc.data(), image.data(), &longueur, tampon,
                                          BTR_KEY_BUFFER_SIZE, static_cast<int8_t>(noCle));
    DireAvis();
    lng = static_cast<int32_t>(longueur);
    cle.assign(tampon, cle.size());
    return statut;
}

bool StatutDejaDitBTR() { return g_statutDit; }

bool StatutDitAvantBTR() { return g_statutDit && !g_ditACetAppel; }

int FinirTransactionsEnAttenteBTR()
{
    // An open transaction of the program finishes them at its own calls.
    if (PbBBtrTransaction)
        return -1;
    const int restent = btrseam::FinirEnAttente();
    DireAvis();
    return restent;
}

int64_t VersionAutresBTR(int16_t noFic, int16_t station)
{
    station = std::max<int16_t>(station, 1);
    if (noFic < 0 || noFic >= NbFichiersBTR || station > NbStationsBTR)
        return -1;
    return BTRDataVersion(BlocPositionBTR[static_cast<size_t>(station - 1)][static_cast<size_t>(noFic)].data());
}

int16_t BTRieve_Reel(int16_t noFic, int16_t op, BlocPosition &bloc, int32_t &lng, std::string &cle, int16_t noCle)
{
    return AppelBTR(op, bloc, BufferBTR(noFic), lng, cle, noCle);
}

void BTrieveTestCle(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, const std::string &appelant)
{
    ErrorGuard guard("Lib_Data_BTRieve:BTrieveTestCle");
    guard.run([&] {
        if (EstTransaction(op))
            return;
        if (noFic < 0 || noFic >= NbFichiersBTR)
            RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
        const int32_t lng = LongueurCleBTR(PbTBtrFichiers[static_cast<size_t>(noFic)], noCle);
        if (lng >= 0 && static_cast<int32_t>(cle.size()) >= lng)
            return;
        const std::string ligne = std::string(lng < 0 ? "Err: Key not checked: NoFile: " : "Err: Key too short: NoFile: ") +
                                  std::to_string(noFic) + " Key: " + std::to_string(noCle) +
                                  " Lng: " + std::to_string(cle.size()) + " OP: " + std::to_string(op) + "\n" +
                                  " Key:" + cle + " Sub: " + appelant;
        TraceLog(-1, -1, -1, ligne);
        TraceLogForce(state::FrmSetup.ListeLog, "Lib_Data_BTRieve:BTrieveTestCle");
        if (lng >= 0)
            cle = Calibre(cle, " ", lng);
    });
}

namespace {

// What follows a status other than 0.
enum class Suite { Fin, Repasser };

// Get equal with the key as the failed call left it, on copies of the
// pass's position block and data length.
int16_t RelireEgal(std::span<uint8_t> image, const BlocPosition &bloc, int32_t lng,
                   const std::string &cle, int16_t noCle)
{
    BlocPosition b = bloc;
    std::string k = cle;
    return AppelBTR(btrop::LireEgal, b, image, lng, k, noCle);
}

Suite ApresStatut(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, int32_t station,
                  const BlocPosition &bloc, int32_t lng, int &essais)
{
    const int16_t s = PbIBtrS;
    auto rapport = [&] { ErreurBTrieve(noFic, cle, ContexteBTRieve); };
    // A stop on its way ends the retries: the call fails, reported, and the
    // change goes again after the restart.
    const auto attendre = [](int32_t ms) {
        if (!foundation::StopPending())
            btrseam::Attente(ms);
        return !foundation::StopPending();
    };
    if (s == 46 || s == 80) {
        // A write that did not happen is never handed back as done.
        if (++essais > EssaisAvantRapport || !attendre(500)) {
            rapport();
            return Suite::Fin;
        }
        if (s == 46) {
            TraceLog(-1, -1, -1,
                     "Err: BTRieve: Access Denied |NoFic: " + std::to_string(noFic) + " |NoCle: " +
                         std::to_string(noCle) + " |Cle: " + cle);
            TraceLogForce(state::FrmSetup.ListeLog, ContexteBTRieve);
        }
        if (op == btrop::MettreAJour || op == btrop::Supprimer) {
            // Read again into a copy: the repeated write keeps the caller's record.
            std::vector<uint8_t> copie(BufferBTR(noFic).begin(), BufferBTR(noFic).end());
            RelireEgal(copie, bloc, lng, cle, noCle);
        }
        return Suite::Repasser;
    }
    if (s == 85 && btrseam::RetenuPourMoitie()) {
        if (!PbBBtrTransaction && !MoitieDejaDite() && ++essais <= EssaisMoitie && attendre(1000))
            return Suite::Repasser;
        DireMoitie(noFic, station);
        return Suite::Fin;
    }
    if (s == 18) {
        if (NoterPlein(noFic, station, EstEcriture(op) || op == btrop::Supprimer))
            rapport();
        return Suite::Fin;
    }
    if (s == 85 && btrseam::EnAttenteDeConversion()) {
        EnAttenteDeConversion(noFic, station);
        return Suite::Fin;
    }
    if (EstVerrou(s) && PbBBtrTransaction) {
        RetenuEnTransaction(noFic, station);
        return Suite::Fin;
    }
    if (EstVerrou(s)) {
        const bool rapporte = ++essais > EssaisAvantRapport;
        if (rapporte)
            rapport();
        if (!attendre(1000)) {
            if (!rapporte)
                rapport();
            return Suite::Fin;
        }
        return Suite::Repasser;
    }
    if (s == 7) {
        if (op == btrop::MettreAJour && noFic == 35)
            return Suite::Fin;
        if (op == btrop::LireSuivant || op == btrop::LirePrecedent) {
            // Re-positioned: the caller sees 7 and the record at its key. A
            // failed re-positioning would fail again on every pass, so the
            // call ends after its report.
            if (RelireEgal(BufferBTR(noFic), bloc, lng, cle, noCle) != 0)
                rapport();
            return Suite::Fin;
        }
        rapport();
        return Suite::Fin;
    }
    if (s == 54) {
        if (op == btrop::MettreAJour && noFic == 35)
            PbIBtrS = 0;
        else
            rapport();
        return Suite::Fin;
    }
    if (s == 5 && EstEcriture(op))
        return Suite::Fin;
    if ((s == 4 || s == 5 || s == 9) && !EstEcriture(op))
        return Suite::Fin;
    rapport();
    return Suite::Fin;
}

} // namespace

void BTRieve(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, int32_t station,
             const std::string &appelant, int16_t)
{
    ErrorGuard guard(ContexteBTRieve);
    bool repondu = false; // the record manager answered this call
    g_ditACetAppel = false;
    guard.run([&] {
        if ((op == btrop::FinTransaction || op == btrop::AnnulerTransaction) && !PbBBtrTransaction)
            return;
        if (station < 1)
            station = 1;
        if (appelant.find_first_not_of(' ') != std::string::npos) {
            // Only the trace's copy is cleaned: the key itself may hold accented
            // letters and the 0x00 / 0xFF bounds of a range.
            std::string copie = cle;
            std::string entree;
            entree.reserve(48 + cle.size() + appelant.size());
            entree.append("File:").append(Deux(noFic)).append(" Station:").append(std::to_string(station));
            entree.append(" OP:").append(Deux(op)).append(" K:").append(Deux(noCle));
            entree.append(" [").append(ClearChaine(copie)).append("] [").append(appelant).append("]");
            TraceAppelBTR(entree);
        }
        if (EstTransaction(op)) {
            // A transaction belongs to the process, not to one file: no block,
            // and no retry (a begin inside a transaction answers 37 for ever).
            BlocPosition bloc = BlocPositionVide();
            std::vector<uint8_t> sansDonnees(1);
            int32_t lng = 0;
            std::string k = cle.empty() ? std::string(100, ' ') : cle;
            PbIBtrS = AppelBTR(op, bloc, sansDonnees, lng, k, 0);
            repondu = true;
            if (op == btrop::FinTransaction || op == btrop::AnnulerTransaction)
                PbBBtrTransaction = false; // over, committed or not
            else if (PbIBtrS == 0)
                PbBBtrTransaction = true;
            MarquerTraceAppelBTR(PbIBtrS);
            const std::set<CleFichier> ecrits =
                PbBBtrTransaction ? std::set<CleFichier>{} : std::exchange(g_ecritsEnTransaction, {});
            if (op == btrop::FinTransaction && PbIBtrS == 0)
                for (const auto &[fic, sta] : ecrits)
                    FinDeCondition(fic, sta, false, true);
            if (op == btrop::FinTransaction && PbIBtrS == 18 && !ecrits.empty()) {
                bool nouveau = false;
                for (const auto &[fic, sta] : ecrits)
                    nouveau = NoterPlein(fic, sta, true) || nouveau;
                if (nouveau)
                    ErreurBTrieve(noFic, cle, ContexteBTRieve);
                g_statutDit = true;
                return;
            }
            // A transaction that met a held file was told by that file's line.
            if (PbIBtrS != 0 && !(op == btrop::FinTransaction && PbIBtrS == 85))
                ErreurBTrieve(noFic, cle, ContexteBTRieve);
            return;
        }
        // A number that may come from a datagram is checked before any table.
        if (noFic < 0 || noFic >= NbFichiersBTR) {
            PbIBtrS = 20;
            ErreurBTrieve(noFic, cle, ContexteBTRieve);
            return;
        }
        BTrieveTestCle(op, cle, noCle, noFic, appelant);
        if (station > NbStationsBTR) {
            PbIBtrS = op == btrop::LireEgal ? 4 : 9;
            return;
        }
        const size_t iStation = static_cast<size_t>(station - 1);
        const size_t iFic = static_cast<size_t>(noFic);
        if (!PbBBtrOuvert[iStation][iFic]) {
            // Every tick would report it again: once is enough.
            PbIBtrS = 20;
            if (!PbBBtrSignale[iStation][iFic]) {
                PbBBtrSignale[iStation][iFic] = true;
                ErreurBTrieve(noFic, cle, ContexteBTRieve);
            }
            return;
        }
        PbBBtrSignale[iStation][iFic] = false;
        int essais = 0;
        for (;;) {
            int32_t lng = PbIBtrLongueur[iFic];
            BlocPosition bloc = BlocPositionBTR[iStation][iFic];
            if (cle.empty())
                cle = std::string(100, ' ');
            PbIBtrS = BTRieve_Reel(noFic, op, bloc, lng, cle, noCle);
            repondu = true;
            if (op != btrop::LirePosition)
                PbIBtrLongueur[iFic] = static_cast<int16_t>(lng);
            BlocPositionBTR[iStation][iFic] = bloc;
            if (PbIBtrS == 0) {
                Repondu(noFic, station, op);
                if (op == btrop::DebutTransaction || op == btrop::DebutTransactionConcurrente)
                    PbBBtrTransaction = true;
                else if (op == btrop::FinTransaction || op == btrop::AnnulerTransaction)
                    PbBBtrTransaction = false;
                break;
            }
            if (ApresStatut(op, cle, noCle, noFic, station, bloc, lng, essais) == Suite::Fin)
                break;
        }
        const bool ecriture = EstEcriture(op) || op == btrop::Supprimer;
        g_statutDit = PbIBtrS == 18 || (PbIBtrS == 85 && btrseam::RetenuPourMoitie());
        // A lock is no answer: the file may still hold the half.
        if (!g_statutDit && !EstVerrou(PbIBtrS) && !g_conditions.empty())
            FinDeCondition(noFic, station, !ecriture, ecriture && PbIBtrS == 0 && !PbBBtrTransaction);
        if (ecriture && PbIBtrS == 0 && PbBBtrTransaction)
            g_ecritsEnTransaction.insert(Cle(noFic, station));
        MarquerTraceAppelBTR(PbIBtrS);
    });
    // A call cut short before the record manager answered must not leave the
    // status of the previous call (0 would pass for a write that was done).
    if (guard.failed() && !repondu)
        PbIBtrS = 20;
}
