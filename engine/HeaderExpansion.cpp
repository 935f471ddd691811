#include "engine/HeaderExpansion.h"

#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "codec/StationPairs.h"
#include "engine/Delivery.h"
#include "engine/SourceQueue.h"
#include "foundation/FormState.h"
#include "foundation/Blanks.h"
#include "foundation/Clock.h"
#include "foundation/EchappeControles.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"

#include <cstring>
#include <optional>
#include <set>

namespace engine {

std::string StaticCle066;
int PassesExpansionRefusees = 0;

namespace {

using namespace codec;

const std::string kAppelant = "Frm_MainBis:Timer_01_Source_TraiterGLIMx65_Timer";

void TraiterEvenements() { foundation::ProcessPendingEvents(); }

// The pass's writes go in lots of at most DureeMaxLotMs, each committed
// before events run: a crash means the headers not committed are expanded
// again, and the other programs that write headers wait little.
class LotExpansion {
public:
    // Between two headers: commits the lot and runs the events once it is full.
    void Pause()
    {
        if (TickCountMilliSec() - debut_ < DureeMaxLotMs)
            return;
        lot_->Valider();
        debut_ = TickCountMilliSec();
        TraiterEvenements();
    }
    // Commits the last lot.
    void Fin() { lot_.reset(); }

private:
    std::optional<LotEcritures> lot_{std::in_place, kAppelant};
    int64_t debut_ = TickCountMilliSec();
};

std::string Deux(int v) { return N2S(v, 2, 0, "0"); }

// The component's delay setting (TexteParametre 1 to 9), 0 for any other
// and for a number beyond the int range.
int64_t DelaiComposant(const std::string &context)
{
    static const char *composants[] = {"Library",  "Production", "Scheduler", "Planner", "Player",
                                       "ToolsData", "ToolsFTP",  "ToolsGIE",  "ToolsVT"};
    int32_t delai = 0;
    for (int i = 0; i < 9; ++i)
        if (context.size() == std::strlen(composants[i]) &&
            foundation::ChercheSansCasse(context, composants[i]) == 0) {
            LireEntier32(state::FrmSetup.TexteParametre[static_cast<size_t>(i + 1)].Text(), delai);
            break;
        }
    return delai;
}

QDateTime HeureEntete(const GLIM065Record &e, const QDateTime &maintenant)
{
    const std::string d = Lu(e.YYYYMMDD);
    const QDate date(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.size() >= 6 ? d.substr(4, 2).c_str() : "0"),
                     std::atoi(d.size() >= 8 ? d.substr(6, 2).c_str() : "0"));
    const QTime heure(std::atoi(Lu(e.HH).c_str()), std::atoi(Lu(e.MM).c_str()), std::atoi(Lu(e.SS).c_str()));
    const QDateTime t(date, heure);
    return !t.isValid() || t < maintenant ? maintenant : t;
}

// Deletes every row of a key range of a queue file; answers the count. A
// delete that answered 0 and left its row (a wrapper that gave up) ends it:
// reading the row again would loop for ever.
int SupprimerPlage(int16_t noFic, int16_t noCle, const PlageCles &plage, const std::string &suffixe)
{
    int n = 0;
    std::string derniere;
    for (;;) {
        std::string cle = plage.Inf;
        const int16_t st = Store().Call(btrop::LireSupOuEgal, cle, noCle, noFic, StationFilesAttente,
                                        kAppelant + suffixe);
        if (st != status::Ok || plage.Depasse(cle))
            return n;
        if (n > 0 && cle == derniere) {
            TraceLog(-1, -1, -1,
                     "Err: " + kAppelant + suffixe + ": GLIM" + N2S(noFic, 3, 0, "0") +
                         ": the row is still there after its delete |Cle: " + foundation::EchappeControles(cle));
            return n - 1;
        }
        derniere = cle;
        if (Store().Call(btrop::Supprimer, cle, noCle, noFic, StationFilesAttente, kAppelant + suffixe) !=
            status::Ok) {
            Store().Erreur(noFic, cle, kAppelant + suffixe);
            return n;
        }
        ++n;
    }
}

struct Entete {
    std::string WCle065;
    GLIM065Record r;
    std::string Status, GUID, Reserve, Data, Context;
    std::string NN; // the working NN
    uint32_t numero = 0; // the header's number in the queue: its rows' place in the order of entry
    QDateTime echeance;
    bool cleChoisie = false; // NN and due second of the rows chosen
    bool ligneFaite = false;
    bool abandon = false;
    bool supprime = false;
};

std::string LigneDate(const Entete &h)
{
    return "Timer_01: Date: " + D2S(h.echeance) + " " + Deux(h.echeance.time().hour()) + ":" +
           Deux(h.echeance.time().minute()) + ":" + Deux(h.echeance.time().second()) + ":" + h.NN +
           " GUID: " + h.GUID + " Chaine: " + h.Data;
}

// The highest NN of the detail rows of a status and due second (16
// characters of key 0), "" when there is none or it cannot be read.
std::string DernierNN(const std::string &statutEtSeconde)
{
    const PlageCles plage = Plage(statutEtSeconde, statutEtSeconde, LngCle066_0);
    std::string cle = plage.Sup;
    const int16_t st =
        Store().Call(btrop::LireInfOuEgal, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":AC");
    if (st == status::Ok && plage.Contient(cle))
        return cle.substr(statutEtSeconde.size(), 2);
    if (st != status::Ok && st != status::EndOfFile)
        Store().Erreur(NoFicDetails, cle, kAppelant + ":AC");
    return {};
}

// A header's rows take one NN past every row of their due second that has
// the status they start with, in progress or done: headers of earlier
// seconds that a queue kept waiting all fall due in the same second and
// would otherwise meet on the NN of their own second, and no later rewrite
// of a row's status meets another row's key. A second whose last NN is
// taken gives way to the next.
void ChoisirCle(Entete &h)
{
    h.cleChoisie = true;
    for (int s = 0; s < 60; ++s) {
        const std::string seconde = D2S(h.echeance) + Deux(h.echeance.time().hour()) +
                                    Deux(h.echeance.time().minute()) + Deux(h.echeance.time().second());
        std::string dernier;
        for (const std::string &statut : {h.Status, StatutEnCours(h.Status), StatutTermine})
            dernier = std::max(dernier, DernierNN(statut + seconde));
        if (dernier.empty() || h.NN > dernier)
            return;
        const std::string nn = NNSuivant(dernier, false);
        if (!nn.empty()) {
            h.NN = nn;
            return;
        }
        h.echeance = h.echeance.addSecs(1);
    }
}

// One detail row for a link and a station pair; only the row of the same
// target (key 1) is replaced.
void FaireLigne(Entete &h, int16_t n, int16_t source, int16_t cible)
{
    // The keys the record buffer held before this row, for the duplicate dump.
    const GLIM066Record avant = LireBuffer066();
    if (!h.cleChoisie)
        ChoisirCle(h);
    GLIM066Record d;
    std::memset(&d, ' ', sizeof d);
    Poser(d.GUID, h.GUID);
    Poser(d.NoTandrelCle1, Deux(n));
    Poser(d.NoStationSourceCle1, Deux(source));
    Poser(d.NoStationCibleCle1, Deux(cible));

    std::string cle1 = Cle1(d);
    int doublons = 0;
    if (Store().Call(btrop::LireEgal, cle1, 1, NoFicDetails, StationFilesAttente, kAppelant + ":AA") ==
        status::Ok) {
        if (Store().Call(btrop::Supprimer, cle1, 1, NoFicDetails, StationFilesAttente, kAppelant + ":AB") ==
            status::Ok)
            ++doublons;
        else {
            // The new row could only collide with it (key 1): no NN can help.
            Store().Erreur(NoFicDetails, cle1, kAppelant + ":AB");
            TraceLog(n, -1, -1, "     Timer_01: Abandon Set to True :AB");
            h.abandon = true;
            return;
        }
    }
    if (doublons > 0) {
        LivraisonsMoteur().Oublier({h.GUID, n, source, cible});
        TraceLog(n, -1, -1,
                 "Timer_01: SuppressionHistoriqueGLIM066 because of doubloon: CleGUID: " + h.GUID +
                     " |NbRecord: " + std::to_string(doublons));
    }

    Poser(d.Status, h.Status);
    Poser(d.YYYYMMDD, D2S(h.echeance));
    Poser(d.HH, Deux(h.echeance.time().hour()));
    Poser(d.MM, Deux(h.echeance.time().minute()));
    Poser(d.SS, Deux(h.echeance.time().second()));
    Poser(d.NN, h.NN);
    Poser(d.NoTandrel, Deux(n));
    Poser(d.NoStationSource, Deux(source));
    Poser(d.NoStationCible, Deux(cible));
    Poser(d.Reserve, h.Reserve);
    Poser(d.Data, h.Data);

    if (Cle0(d) == StaticCle066) {
        TraceLog(n, -1, -1, "StaticCle066 = NewCle066 (" + Cle0(d) + ")");
        const std::string nn = NNSuivant(h.NN, false);
        if (nn.empty()) {
            h.abandon = true;
            return;
        }
        TraceLog(n, -1, -1, "NN changed from " + h.NN + " to " + nn);
        h.NN = nn;
        Poser(d.NN, nn);
    }
    const std::string nouvelleCle0 = Cle0(d), nouvelleCle1 = Cle1(d);
    if (PbBTracerDonneesEnvoyees)
        TraceLog(n, -1, -1,
                 "Timer_01: CreateRecord GLIMx66: CleGUID: " + h.GUID + " |NoStationSource: " + Deux(source) +
                     " |NoStationCible: " + Deux(cible) + " |ChaineLib: " + h.Data);

    int duplicates = 0;
    for (;;) {
        EcrireBuffer066(d);
        std::string cle(LngCle066_0, ' ');
        const int16_t st = Store().Call(btrop::Inserer, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":B");
        StaticCle066 = Cle0(d);
        if (st != status::Ok)
            TraceLog(n, -1, -1, "Timer_01: PbIBtrS: " + std::to_string(st));
        if (st == status::Ok) {
            if (PbBTracerDonneesEnvoyees)
                TraceLog(n, -1, -1, "GLIMx66: New Record: " + ChampsDetail(d) + " (Timer01)");
            // A replaced row's tries and references go with it; the new row takes its place in order.
            LivraisonsMoteur().Entree(
                {h.GUID, n, source, cible},
                Livraisons::Rang(h.numero, h.numero != 0 ? 0 : NumeroLigne(NoFicDetails, kAppelant + ":B")));
            h.ligneFaite = true;
            return;
        }
        if (st != status::DuplicateKey) {
            Store().Erreur(NoFicDetails, cle, kAppelant + ":B");
            TraceLog(n, -1, -1, "     Timer_01: Abandon Set to True :A");
            h.abandon = true;
            return;
        }
        ++duplicates;
        TraceLog(n, -1, -1,
                 std::string(duplicates == 1 ? "Wng" : "Err") + ": Duplicate GLIMx66: Timer01: Record: " +
                     ChampsDetail(d).substr(1));
        TraceLog(n, -1, -1,
                 "     Duplicate Glimx66 |NoStation: " + std::to_string(StationFilesAttente) + " |Sub: " + kAppelant +
                     ":C");
        for (const std::string &ligne : LignesClesDoublon(d))
            TraceLog(n, -1, -1, ligne);
        for (const std::string &ligne :
             {"     Duplicate PrevKey00: " + Cle0(avant), "     Duplicate PrevKey01: " + Cle1(avant),
              "     Duplicate PrevKey10: " + nouvelleCle0, "     Duplicate PrevKey11: " + nouvelleCle1})
            TraceLog(n, -1, -1, ligne);
        const std::string nn = NNSuivant(h.NN, true);
        if (nn.empty()) {
            h.abandon = true;
            return;
        }
        TraceLog(n, -1, -1, "     Duplicate Glimx66 |NN changed from " + h.NN + " to " + nn);
        h.NN = nn;
        Poser(d.NN, nn);
    }
}

// A flagged station without any target: the whole change goes.
void SupprimerChangement(Entete &h)
{
    TraceLog(-1, -1, -1, "Timer_01: Target Stations not found: Start Deleting Data");
    TraceLog(-1, -1, -1, LigneDate(h));
    const struct {
        int16_t fic, cle;
        PlageCles plage;
        const char *suffixe, *nom;
    } plages[] = {{NoFicEntetes, 1, PlageEnteteDuGUID(h.GUID), ":D", "GLIM065"},
                  {NoFicDetails, 1, PlageDetailsDuGUID(h.GUID), ":E", "GLIM066"},
                  {NoFicHistoriques, 0, PlageHistoriquesDuGUID(h.GUID), ":F", "GLIM067"}};
    for (const auto &p : plages) {
        const int n = SupprimerPlage(p.fic, p.cle, p.plage, p.suffixe);
        if (n > 0)
            TraceLog(-1, -1, -1,
                     std::string("Timer_01: SuppressionHistorique") + p.nom +
                         " because of data not treated: CleGUID: " + h.GUID + " |NbRecord: " + std::to_string(n));
    }
    LivraisonsMoteur().OublierGUID(h.GUID);
    TraceLog(-1, -1, -1, "Timer_01: Target Stations not found: End Deleting Data");
    h.supprime = true;
}

// The status of a header that was not abandoned: +40 with a row made, "80"
// without; answers whether the header left its place in the status.
bool PosterStatutEntete(Entete &h)
{
    TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: B");
    if (h.supprime) {
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: I Trouve = False");
        return true;
    }
    std::string cle = h.WCle065;
    if (Store().Call(btrop::LireEgal, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":GA") != status::Ok) {
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: H");
        Store().Erreur(NoFicEntetes, h.WCle065, kAppelant + ":GA");
        return false;
    }
    GLIM065Record e = LireBuffer065();
    const std::string avant = "Timer_01: Boucle Station: Abandon: False: ";
    TraceLog(-1, -1, -1, avant + "PbTBtrBuf065.Status Avant: " + Lu(e.Status));
    const std::string nouveau = h.ligneFaite ? StatutEnCours(Lu(e.Status)) : StatutTermine;
    TraceLog(-1, -1, -1, avant + (h.ligneFaite ? "DA" : "DB"));
    TraceLog(-1, -1, -1, avant + "PbTBtrBuf065.Status Apr\xE8s: " + nouveau);
    Poser(e.Status, nouveau);
    EcrireBuffer065(e);
    std::string k = h.WCle065;
    const int16_t st = Store().Call(btrop::MettreAJour, k, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":H");
    if (st == status::Ok) {
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: E");
        return true;
    }
    TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: F");
    if (st == status::DuplicateKey) {
        TraceLog(-1, -1, -1, "Err: GLIM065: Duplicate Key: " + Cle0(e));
        TraceLog(-1, -1, -1, "Err: GLIM065: Source Key: " + h.WCle065);
        // The header it meets is an older change still open. This one keeps
        // its rows' place in the queue (its header's number), so that it
        // never goes before that older change, also after a restart: it
        // moves on to a free NN, as a detail row does.
        for (std::string nn = NNSuivant(Lu(e.NN), true); !nn.empty(); nn = NNSuivant(nn, true)) {
            TraceLog(-1, -1, -1, "Wng: Duplicate GLIM065: NN changed from " + Lu(e.NN) + " to " + nn);
            Poser(e.NN, nn);
            EcrireBuffer065(e);
            std::string c = h.WCle065;
            const int16_t encore =
                Store().Call(btrop::MettreAJour, c, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":I");
            if (encore == status::Ok)
                return true;
            if (encore != status::DuplicateKey) {
                Store().Erreur(NoFicEntetes, h.WCle065, kAppelant + ":I");
                return false;
            }
        }
        TraceLog(-1, -1, -1, "Err: GLIM065: no free NN for: " + Cle0(e));
        return false;
    }
    TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: G");
    Store().Erreur(NoFicEntetes, h.WCle065, kAppelant + ":H");
    return false;
}

// Answers whether the header left its place in the status (so the scan may
// read the status again from its start).
bool FermerEntete(Entete &h)
{
    TraceLog(-1, -1, -1, std::string("Timer_01: Boucle Station: End |Abandon: ") + (h.abandon ? "True" : "False"));
    if (h.abandon) {
        TraceLog(-1, -1, -1, "Timer_01: Abandon = True");
        return false;
    }
    const bool parti = PosterStatutEntete(h);
    // Closed with no detail row: nothing will ever read the change's history.
    if (parti && !h.ligneFaite && !h.supprime)
        SupprimerHistoriqueDuChangement(h.GUID, kAppelant + ":F");
    // The bound's code-0 bytes written out, so that the log stays text.
    TraceLog(-1, -1, -1,
             "Timer_01: Boucle Station: Abandon: False: I CleInf065: " +
                 foundation::EchappeControles(PlageEntetesDuStatut(h.Status).Inf));
    return parti;
}

// Takes one header; answers whether it left its status.
bool PrendreEntete(const std::string &cleLue, bool &abandonne)
{
    Entete h;
    h.WCle065 = cleLue;
    TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: WCle065:" + h.WCle065);
    h.r = LireBuffer065();
    h.numero = NumeroLigne(NoFicEntetes, kAppelant + ":A");
    h.Status = Lu(h.r.Status);
    h.NN = std::string(h.r.NN.c, 2);
    h.GUID = Lu(h.r.GUID);
    h.Reserve = Lu(h.r.Reserve);
    h.Data = Lu(h.r.Data);
    h.Context = ExtraireBalise(h.Data, balise::Context, "");
    const int16_t noStation = static_cast<int16_t>(std::atoi(ExtraireBalise(h.Data, balise::NoStation, "").c_str()));
    const QDateTime maintenant = foundation::Clock::current().now();

    if (PbBPlayerSansDonnees && h.Context.size() == 6 &&
        foundation::ChercheSansCasse(h.Context, "Player") == 0) {
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: B");
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: C");
        std::string c = h.WCle065;
        if (Store().Call(btrop::LireEgal, c, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":G") != status::Ok) {
            TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: CB");
            return false;
        }
        TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: CA");
        if (Store().Call(btrop::Supprimer, c, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":G@") == status::Ok) {
            TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Abandon: False: CA: Deleted");
            return true;
        }
        Store().Erreur(NoFicEntetes, h.WCle065, kAppelant + ":G@");
        return false;
    }

    const std::string masque = ExtraireBalise(h.Data, balise::Stations, "");
    h.echeance = HeureEntete(h.r, maintenant).addSecs(DelaiComposant(h.Context) - 1);
    if (PbBTracesSupplementaires) {
        TraceLog(-1, -1, -1, LigneDate(h));
        TraceLog(-1, -1, -1, "*Timer_01: Stations: " + masque);
    }
    TraceLog(-1, -1, -1, "Timer_01: Boucle Station: Start");

    for (int16_t k : StationsMarquees(masque, noStation)) {
        bool trouve = false;
        std::set<int16_t> sansCible; // peers whose pair of this station names "00"
        TraceLog(-1, -1, -1, "Timer_01: Trouve set to False (NoStation: " + std::to_string(k) + ")");
        for (int16_t n = 0; n < 16 && !h.abandon; ++n) {
            if (!state::FrmSetup.CheckReseauOut[static_cast<size_t>(n)].Ticked())
                continue;
            const std::string adresse = TrimBlanks(state::FrmSetup.TexteUDPIPOut[static_cast<size_t>(n)].Text());
            if (PbBTracesSupplementaires) {
                TraceLog(n, -1, -1, "*Timer_01: NoTandrel: " + std::to_string(n) + " Checked");
                TraceLog(n, -1, -1, "*Timer_01: TexteUDPIPOut: " + adresse);
            }
            if (adresse.empty())
                continue;
            const auto paires = PairesDuLien(n);
            if (!paires)
                continue;
            for (const PaireStations &p : *paires) {
                if (PbBTracesSupplementaires && p.Source > 0)
                    TraceLog(n, -1, -1,
                             "*Timer_01: NoStationData: " + std::to_string(k) +
                                 " NoStationSource: " + std::to_string(p.Source));
                if (p.Source != k)
                    continue;
                if (p.Cible <= 0) {
                    // "00" is no station: such a pair is no pair, and its
                    // rows would be refused by the target for ever.
                    if (sansCible.insert(n).second)
                        TraceLog(n, -1, -1,
                                 "Warning: Timer_01: Station pair " + Deux(k) + ">00 of peer " + std::to_string(n) +
                                     " (" + adresse + ") names no target station: not a pair |CleGUID: " + h.GUID);
                    continue;
                }
                trouve = true;
                TraceLog(-1, -1, -1, LigneDate(h) + " |Trouve set to True (NoStation: " + std::to_string(k) + ")");
                FaireLigne(h, n, p.Source, p.Cible);
                if (h.abandon)
                    break;
            }
        }
        if (h.abandon)
            break;
        if (!trouve) {
            SupprimerChangement(h);
            break;
        }
    }
    abandonne = h.abandon;
    return FermerEntete(h);
}

} // namespace

ResultatExpansion PasseExpansion()
{
    ResultatExpansion res;
    const uint64_t refusAvant = LotsNonValides();
    ErrorGuard g(kAppelant);
    g.run([&] {
        // Each header is taken once per pass: one that is still there after
        // it was taken (a delete or update that did not happen, or an
        // abandoned one) is reported once and left for the next pass, and the
        // scan goes on past it, so that it never holds the headers behind it.
        std::set<std::string> prises, restees;
        LotExpansion lot;
        for (int s = 0; s <= 39; ++s) {
            g.at(10);
            const PlageCles plage = PlageEntetesDuStatut(Deux(s));
            for (;;) {
                std::string cle = plage.Inf;
                int16_t st =
                    Store().Call(btrop::LireSupOuEgal, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":A");
                while (st == status::Ok && !plage.Depasse(cle) && prises.count(cle)) {
                    if (restees.insert(cle).second)
                        TraceLog(-1, -1, -1,
                                 "Err: Timer_01: Header still pending after it was taken, left for the next pass: " +
                                     foundation::EchappeControles(cle));
                    st = Store().Call(btrop::LireSuivant, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":A");
                }
                if (st != status::Ok) {
                    if (st != status::EndOfFile)
                        Store().Erreur(NoFicEntetes, cle, kAppelant + ":A");
                    break;
                }
                if (plage.Depasse(cle))
                    break;
                g.at(20);
                res.EnteteVue = true;
                prises.insert(cle);
                bool abandonne = false;
                PrendreEntete(cle, abandonne);
                res.EnteteAbandonnee = res.EnteteAbandonnee || abandonne;
                if (PbBFermetureApplication || foundation::StopNoted())
                    break;
                lot.Pause();
            }
        }
        lot.Fin();
        TraiterEvenements();
        g.at(30);
        // What a refused write left pending is tried again after a wait,
        // never at once: the disk that refused it has to take writes again.
        if (res.EnteteAbandonnee || LotsNonValides() != refusAvant) {
            ++PassesExpansionRefusees;
            res.ProchaineReprise = TickCountMilliSec() + LivraisonsMoteur().AttenteApres(PassesExpansionRefusees);
            return;
        }
        PassesExpansionRefusees = 0;
        if (res.EnteteVue) {
            const PlageCles attente = PlageEntetesEnAttente();
            std::string cle = attente.Inf;
            const int16_t st =
                Store().Call(btrop::LireSupOuEgal, cle, 0, NoFicEntetes, StationFilesAttente, kAppelant + ":K");
            if (st == status::Ok && !attente.Depasse(cle)) {
                res.EntetesEnAttente = true;
                const GLIM065Record e = LireBuffer065();
                res.LigneEnAttente = "Timer_01: Data: " + e.Status.texte() + ":" + e.YYYYMMDD.texte() + " " +
                                     e.HH.texte() + ":" + e.MM.texte() + ":" + e.SS.texte() + ":" + e.NN.texte() +
                                     ":" + e.GUID.texte();
            }
            else if (st != status::Ok && st != status::EndOfFile)
                Store().Erreur(NoFicEntetes, cle, kAppelant + ":K");
        }
    });
    return res;
}

} // namespace engine
