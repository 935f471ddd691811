#include "engine/DetailDispatch.h"

#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "engine/ContextDispatch.h"
#include "engine/Delivery.h"
#include "engine/Frm_MainBis.h"
#include "engine/SourceQueue.h"
#include "engine/SourceRaccords.h"
#include "foundation/Blanks.h"
#include "foundation/Branchements.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/Lib_Systeme.h"
#include "foundation/LignesRepetees.h"
#include "foundation/TexteCasse.h"
#include "foundation/WaitWithEvents.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace engine {

std::array<std::string, 16> PbSTimingLiaison;
std::array<bool, 16> AbandonSurConnexion{};

RaccordsSource &RaccordsSourceMoteur()
{
    static RaccordsSource r;
    return r;
}

std::vector<std::string> RaccordsSourceVides()
{
    const RaccordsSource &r = RaccordsSourceMoteur();
    static_assert(ToutesListees<RaccordsSource>(5), "a new entry is listed here");
    return EntreesVides("RaccordsSource", {TANDREL_ENTREE(r, TickDerniereReponse), TANDREL_ENTREE(r, TesterLaConnexion),
                                           TANDREL_ENTREE(r, AdresseReponse),
                                           TANDREL_ENTREE(r, TraiterAcquittementsEnAttente),
                                           TANDREL_ENTREE(r, MailAlerte)});
}

namespace {

using namespace codec;

const std::string kAppelant = "Frm_MainBis:Timer_02_PosteSource_TraiterGLIMx66";
constexpr int64_t kAgeMaxReponseMs = 15000;

// The links seen down, so that one answering again is retried at once.
std::array<bool, 16> lienVuCoupe{};
// The rows each link down held back in the pass, said once at its end.
std::array<int32_t, 16> lignesRetenues{};
// While every due row waits on a link down, the next pass comes no sooner
// than this after the last: a link answering again wakes it at once.
constexpr int64_t kRepriseLienCoupeMs = 5000;

// The row that had a link tested in a pass, and the lines that name it.
struct Temoin {
    CleLigne ligne;
    std::vector<std::string> annonce;
};
// The row that had each link tested in the pass.
std::array<std::optional<Temoin>, 16> temoins;

// What the last walk of the queue found when every open row it met waited
// on a link down, or was one this program never sends: while the queue
// stays as it was and those links stay down, a pass tests them and holds
// their rows as the walk would, without reading the rows again, so that it
// costs the same with 5 or 5,000 rows waiting.
struct QueueRetenue {
    bool valide = false;
    uint64_t version = 0; // GLIM066's version when it was walked
    std::array<int32_t, 16> retenues{};
    std::array<std::optional<Temoin>, 16> temoins;
    std::optional<GLIM066Record> premiereDue; // of the rows on those links, the one due first
};
QueueRetenue queueRetenue;

// Events run only once the closes made so far are committed.
void TraiterEvenements()
{
    ValiderFermetures();
    foundation::ProcessPendingEvents();
}

std::string Deux(int v) { return N2S(v, 2, 0, "0"); }
int16_t Entier(const std::string &t) { return static_cast<int16_t>(std::atoi(t.c_str())); }
bool LienValide(int16_t n) { return n >= 0 && n < 16; }
bool LienConnecte(int16_t n) { return state::FrmSetup.CheckReseauOutConnected[static_cast<size_t>(n)].Ticked(); }

CleLigne CleDe(const GLIM066Record &r)
{
    return {Lu(r.GUID), Entier(Lu(r.NoTandrel)), Entier(Lu(r.NoStationSource)), Entier(Lu(r.NoStationCible))};
}

// The text of the header the row was expanded from (the row keeps only its
// first 430 characters): the GUID's header whose text, cut as expansion cuts
// it, is the row's; one expansion has taken before one still pending, the
// newest of them when the GUID was used again. Without one, the row's own
// text: a newer change of the GUID never lends its text to an older row.
// With `numero`, the header's number in the queue (0 without a header).
std::string TexteComplet(const GLIM066Record &r, uint32_t *numero = nullptr)
{
    const std::string texte = Lu(r.Data);
    const GLIM065Record avant = LireBuffer065();
    std::string complet = texte;
    bool prisDeveloppe = false;
    ParcourirPlage(NoFicEntetes, 1, PlageEnteteDuGUID(Lu(r.GUID)), kAppelant + ":J", [&](const std::string &) {
        const GLIM065Record e = LireBuffer065();
        const std::string t = Lu(e.Data);
        if (TexteLu(t.data(), std::min(t.size(), sizeof r.Data.c)) != texte)
            return true;
        const bool developpe = Bande(Lu(e.Status)) != BandeStatut::Attente;
        if (developpe || !prisDeveloppe) {
            complet = t;
            prisDeveloppe = developpe;
            if (numero)
                *numero = NumeroLigne(NoFicEntetes, kAppelant + ":J");
        }
        return true;
    });
    EcrireBuffer065(avant);
    return complet;
}

ValeursLigne Valeurs(const GLIM066Record &r, uint32_t *numeroEntete = nullptr)
{
    ValeursLigne v;
    v.NoTandrel = Entier(Lu(r.NoTandrel));
    v.NoStationSource = Entier(Lu(r.NoStationSource));
    v.NoStationCible = Entier(Lu(r.NoStationCible));
    v.GUID = std::string(r.GUID.c, LngGUID);
    v.Data = TexteComplet(r, numeroEntete);
    v.Operation = static_cast<int16_t>(std::atoi(ExtraireBalise(v.Data, balise::OP, "").c_str()));
    v.Context = ExtraireBalise(v.Data, balise::Context, "");
    v.SubContext = ExtraireBalise(v.Data, balise::SubContext, "");
    v.ListeSongs = ExtraireBalise(v.Data, balise::SongsId, "");
    v.CleDL = ExtraireBalise(v.Data, balise::DLsId, "");
    if (LienValide(v.NoTandrel)) {
        const size_t n = static_cast<size_t>(v.NoTandrel);
        v.AdresseCible = TrimBlanks(state::FrmSetup.TexteUDPIPOut[n].Text());
        // A port beyond the int range reads as 0, which no send can reach.
        LireEntier32(state::FrmSetup.TexteUDPPortOut[n].Text(), v.PortCible);
    }
    return v;
}

// The tick at which a row stored as due at that date and time falls due.
int64_t TickDue(const GLIM066Record &r)
{
    const std::string d(r.YYYYMMDD.c, 8);
    const QDateTime due(QDate(std::atoi(d.substr(0, 4).c_str()), std::atoi(d.substr(4, 2).c_str()),
                              std::atoi(d.substr(6, 2).c_str())),
                        QTime(std::atoi(Lu(r.HH).c_str()), std::atoi(Lu(r.MM).c_str()), std::atoi(Lu(r.SS).c_str())));
    const QDateTime maintenant = foundation::Clock::current().now();
    const int64_t ecart = due.isValid() ? maintenant.msecsTo(due) : 0;
    return TickCountMilliSec() + std::max<int64_t>(ecart, 0);
}

// The key 0 of the row of a key 1, read into the buffer; answers the read's status.
int16_t LireParCle1(const CleLigne &l, std::string &cle0)
{
    GLIM066Record k;
    std::memset(&k, ' ', sizeof k);
    Poser(k.GUID, l.GUID);
    Poser(k.NoTandrelCle1, Deux(l.NoTandrel));
    Poser(k.NoStationSourceCle1, Deux(l.NoStationSource));
    Poser(k.NoStationCibleCle1, Deux(l.NoStationCible));
    std::string cle = Cle1(k);
    const int16_t st = Store().Call(btrop::LireEgal, cle, 1, NoFicDetails, StationFilesAttente, kAppelant + ":K");
    if (st == status::Ok)
        cle0 = Cle0(LireBuffer066());
    else if (st != status::KeyNotFound)
        Store().Erreur(NoFicDetails, cle, kAppelant + ":K");
    return st;
}

// The row of a try that did not come to an end back at pending; answers
// whether it is. A row that cannot be read or written keeps a deadline and
// is tried again then; one that left the queue is forgotten.
bool RevenirEnAttente(const CleLigne &l)
{
    Livraisons &liv = LivraisonsMoteur();
    std::string k;
    const int16_t st = LireParCle1(l, k);
    if (st == status::KeyNotFound) {
        // The row left the queue meanwhile: nothing to send again.
        liv.Oublier(l);
        return false;
    }
    if (st != status::Ok || !ReecrireStatutDetail(k, StatutEnAttente(std::string(k, 0, 2)), kAppelant)) {
        liv.StatutNonEcrit(l, TickCountMilliSec());
        return false;
    }
    // Written in the pass's lot: a lot that does not commit leaves the row
    // in progress, so it keeps a deadline and is put back again then.
    ApresValidation({}, [l] { LivraisonsMoteur().StatutNonEcrit(l, TickCountMilliSec()); });
    return true;
}

// A try that did not come to an end: the row is pending again; the try
// where the wait reaches its cap is marked once.
void RemettreEnAttente(const CleLigne &l, const std::string &raison)
{
    if (!RevenirEnAttente(l))
        return;
    Livraisons &liv = LivraisonsMoteur();
    const int essais = liv.EssaisDe(l);
    const std::string texte = "Timer_02: " + raison + " |CleGUID: " + l.GUID + " |NoTandrel: " +
                              std::to_string(l.NoTandrel) + " |NoStationCible: " + std::to_string(l.NoStationCible) +
                              " |Try: " + std::to_string(essais) + " |Next try in " +
                              std::to_string(liv.AttenteApres(essais) / 1000) + " s";
    TraceLog(l.NoTandrel, -1, -1, "Warning: " + texte);
    if (liv.PlafondAtteintA(essais)) {
        TraceLog(l.NoTandrel, -1, -1, "Err: " + texte + " (longest wait reached)");
        if (RaccordsSourceMoteur().MailAlerte)
            RaccordsSourceMoteur().MailAlerte("Tools Tandrel: change not delivered", texte);
    }
}

void ExpirerEssais()
{
    Livraisons &liv = LivraisonsMoteur();
    for (const CleLigne &l : liv.Expirees(TickCountMilliSec()))
        RemettreEnAttente(l, liv.StatutAReecrire(l) ? "Status not written" : "No acknowledgement in time");
}

// Closes a row whose try waits for nothing; a close not written leaves the
// row in progress with a deadline, at which it goes again.
void FermerSansAttente(const CleLigne &l, std::string &cle0)
{
    if (!FermerDetail(cle0, kAppelant + ":F"))
        LivraisonsMoteur().StatutNonEcrit(l, TickCountMilliSec());
}

// A link seen down answers again: its rows waiting for a retry may go now,
// and its faults are over.
void LienRetrouve(int16_t n)
{
    lienVuCoupe[static_cast<size_t>(n)] = false;
    TraceLogRepeteeFin(SujetDuLien(n));
    LivraisonsMoteur().RelancerLien(n);
}

} // namespace

bool RetrouverLiens()
{
    bool retrouve = false;
    for (int16_t n = 0; n < 16; ++n)
        if (lienVuCoupe[static_cast<size_t>(n)] && LienConnecte(n)) {
            LienRetrouve(n);
            retrouve = true;
        }
    return retrouve;
}

bool AccorderLivraisons()
{
    std::set<CleLigne> ouvertes;
    int16_t st = status::Ok;
    ParcourirPlage(NoFicDetails, 0, PlageDetailsDesStatuts("00", "79"), kAppelant + ":A", [&](const std::string &) {
        const GLIM066Record r = LireBuffer066();
        if (Bande(Lu(r.Status)) != BandeStatut::Attente) {
            ouvertes.insert(CleDe(r));
            return true;
        }
        // A row not yet known takes its place from its header's number.
        const bool connue = LivraisonsMoteur().Connait(CleDe(r));
        uint32_t numeroEntete = 0;
        const ValeursLigne v = Valeurs(r, connue ? nullptr : &numeroEntete);
        // Another program's row stays pending and is never sent from here.
        if (ActionEnvoi(ExtraireBalise(v.Data, balise::Do, ""))) {
            ouvertes.insert(CleDe(r));
            const uint64_t rang =
                connue ? 0
                       : Livraisons::Rang(numeroEntete,
                                          numeroEntete != 0 ? 0 : NumeroLigne(NoFicDetails, kAppelant + ":A"));
            LivraisonsMoteur().Inscrire(CleDe(r), ObjetDeLigne(v), rang);
        }
        EcrireBuffer066(r);
        return true;
    }, &st);
    LivraisonsMoteur().GarderSeulement(ouvertes);
    return st == status::Ok || st == status::EndOfFile;
}

namespace {

// The subject of a row's repeated lines.
std::string SujetDeLigne(const CleLigne &l)
{
    return "CleGUID: " + l.GUID + " |NoTandrel: " + std::to_string(l.NoTandrel) + " |NoStationSource: " +
           std::to_string(l.NoStationSource) + " |NoStationCible: " + std::to_string(l.NoStationCible);
}

// Link n met by a row of a pass, the first time it is met: tested when
// its last answer is old or it is down, the row that has it tested named
// first, once a minute while it stays down. Answers whether the link is
// given up for the rest of the pass.
bool LienAbandonne(int16_t n, const CleLigne &l, const std::vector<std::string> &annonce, bool &annoncee)
{
    const RaccordsSource &rac = RaccordsSourceMoteur();
    const size_t i = static_cast<size_t>(n);
    bool &abandon = AbandonSurConnexion[i];
    if (!abandon) {
        const int64_t age = TickCountMilliSec() - (rac.TickDerniereReponse ? rac.TickDerniereReponse(n) : 0);
        if ((age < 0 ? -age : age) > kAgeMaxReponseMs || !LienConnecte(n)) {
            std::string suffixe;
            if (TraceLogRepeteeADire(SujetDeLigne(l), "Timer_02: CleGUID:", suffixe) && !annoncee) {
                annoncee = true;
                for (const std::string &ligne : annonce)
                    TraceLog(n, -1, -1, ligne);
            }
            temoins[i] = Temoin{l, annonce};
            if (rac.TesterLaConnexion)
                rac.TesterLaConnexion(n, kAppelant);
        }
    }
    if (!LienConnecte(n)) {
        lienVuCoupe[i] = true;
        if (!abandon) {
            abandon = true;
            TraceLogRepetee(n, -1, -1, "Err: Timer_02: AbandonSurConnexion Set to True |NoTandrel: " + std::to_string(n),
                            SujetDuLien(n));
        }
    }
    return abandon;
}

// Where the band goes on after a row: past it, from the band's start (the
// row left the band), or past it with the row left for the next pass.
enum class Suite { Suivante, Recommencer, Laissee };

// Answers true the first time it is asked on a day, noting the day in `jour`.
bool UneFoisParJour(std::string &jour)
{
    const std::string aujourdhui = D2S(foundation::Clock::current().now());
    if (jour == aujourdhui)
        return false;
    jour = aujourdhui;
    return true;
}

// One due row; answers where the band goes on.
Suite TraiterLigne(const std::string &cleLigne)
{
    const RaccordsSource &rac = RaccordsSourceMoteur();
    Livraisons &liv = LivraisonsMoteur();
    const GLIM066Record r = LireBuffer066();
    TraiterEvenements();
    // A link found down earlier in the pass holds its other rows at once:
    // nothing more of them is looked at until it answers again.
    if (const int16_t lien = Entier(Lu(r.NoTandrel));
        LienValide(lien) && AbandonSurConnexion[static_cast<size_t>(lien)] && !LienConnecte(lien)) {
        ++lignesRetenues[static_cast<size_t>(lien)];
        EcrireBuffer066(r);
        return Suite::Suivante;
    }
    const ValeursLigne base = Valeurs(r);
    EcrireBuffer066(r);
    ValeursLigne v = base;
    const int16_t n = v.NoTandrel;
    const CleLigne l = CleDe(r);
    // The row's lines come before anything said of it and before it goes: a
    // row that only waits (its link down, its next try, an older change of
    // its object) says nothing at each pass.
    bool annoncee = false;
    std::vector<std::string> annonce{"Timer_02: CleGUID: " + v.GUID + " |StationSource: " +
                                     std::string(r.NoStationSource.c, 2) + " |StationCible: " +
                                     std::string(r.NoStationCible.c, 2) + " |Data: " + Lu(r.Data)};
    const auto annoncer = [&] {
        if (annoncee)
            return;
        annoncee = true;
        for (const std::string &ligne : annonce)
            TraceLog(n, -1, -1, ligne);
    };
    // A fault of the row that every pass meets again.
    const auto faute = [&](const std::string &texte) {
        std::string suffixe;
        if (!TraceLogRepeteeADire(SujetDeLigne(l), texte, suffixe))
            return;
        annoncer();
        TraceLog(n, -1, -1, texte + suffixe);
    };
    if (!LienValide(n)) {
        faute("Err: Timer_02: NoTandrel out of bounds: " + std::to_string(n));
        return Suite::Suivante;
    }
    PbSTimingLiaison[static_cast<size_t>(n)] = Date2StringEx(foundation::Clock::current().now(), "yyyyMMddhhmmss");

    std::string action = ExtraireBalise(v.Data, balise::Do, "");
    if (foundation::EstVide(action)) {
        annonce.push_back("Timer_02: Action empty changed to Tandrel |ChaineLib: " + Lu(r.Data));
        action = "Tandrel";
    }
    if (action != "Tandrel") {
        faute("Timer_02: Action Unknow: '" + action + "'");
        liv.Oublier(l);
        TraiterEvenements();
        return Suite::Suivante;
    }

    if (ControleIdentifiant(v.Context, v.SubContext, v.Data).Vide) {
        annoncer();
        TraceLog(n, -1, -1, "Timer_02: Record Glimx66 deleted :A");
        std::string cle = cleLigne;
        liv.Oublier(l);
        if (Store().Call(btrop::LireEgal, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":B") != status::Ok ||
            Store().Call(btrop::Supprimer, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":B") != status::Ok) {
            // Still there: left for the next pass, past it the band goes on.
            Store().Erreur(NoFicDetails, cleLigne, kAppelant + ":B");
            return Suite::Laissee;
        }
        FermerEnteteSiTermine(l.GUID, kAppelant);
        TraiterEvenements();
        return Suite::Recommencer;
    }

    // A row to station 00 (queued by an older copy for a pair to "00", which
    // is no pair) is refused by the target for ever: it waits, said once a
    // day per peer, and holds no other row.
    if (v.NoStationCible <= 0) {
        liv.Oublier(l);
        if (UneFoisParJour(Frm_MainBis().PsJourStationCible00[static_cast<size_t>(n)])) {
            annoncer();
            TraceLog(n, -1, -1,
                     "Err: Timer_02: Target station 00 is no station, the row waits (a pair to 00 is no pair) |CleGUID: " +
                         v.GUID + " |NoTandrel: " + std::to_string(n));
        }
        return Suite::Suivante;
    }

    // Delivery: a try waits for its retry time, and for an older row of the same object.
    const int64_t maintenant = TickCountMilliSec();
    if (!liv.PeutPartir(l, maintenant) || liv.ObjetOccupe(ObjetDeLigne(v), n, v.NoStationCible, l))
        return Suite::Suivante;
    if (!ContexteDisponible(v))
        return Suite::Suivante;

    // Without a reply address the target can never answer and the change
    // would be sent for ever: it waits, said once a day per peer.
    v.AdresseReponse.clear();
    if (!rac.AdresseReponse || !rac.AdresseReponse(v.AdresseReponse)) {
        if (UneFoisParJour(Frm_MainBis().PsJourSansAdresseReponse[static_cast<size_t>(n)])) {
            annoncer();
            TraceLog(n, -1, -1,
                     "Err: Timer_02: Unable to find a ResponseAddress, no local listener is active: the changes "
                     "to this peer wait |NoTandrel: " +
                         std::to_string(n));
        }
        return Suite::Suivante;
    }

    bool &abandon = AbandonSurConnexion[static_cast<size_t>(n)];
    if (LienAbandonne(n, l, annonce, annoncee)) {
        ++lignesRetenues[static_cast<size_t>(n)];
        TraiterEvenements();
        return Suite::Suivante;
    }
    if (lienVuCoupe[static_cast<size_t>(n)])
        LienRetrouve(n);

    annoncer();
    std::string cle0 = cleLigne;
    if (!ReecrireStatutDetail(cle0, StatutEnCours(std::string(cleLigne, 0, 2)), kAppelant + ":C"))
        return Suite::Suivante;
    if (PbBTracerDonneesEnvoyees)
        TraceLog(n, -1, -1, "GLIMx66: New Record: " + ChampsDetail(LireBuffer066()) + " (Timer02)");

    const std::string refBase = liv.DebutEssai(l, ObjetDeLigne(v));
    const int64_t debut = TickCountMilliSec();
    const ResultatDispatch d = DispatchContexte(v, refBase);
    const int64_t duree = TickCountMilliSec() - debut;

    switch (d.Issue) {
    case IssueDispatch::RienAEnvoyer:
        liv.FinEssai(l, {}, false, {}, TickCountMilliSec(), duree);
        FermerSansAttente(l, cle0);
        break;
    case IssueDispatch::ContexteAbsent:
        if (ReecrireStatutDetail(cle0, StatutEnAttente(std::string(cle0, 0, 2)), kAppelant + ":F"))
            liv.Oublier(l);
        else
            liv.StatutNonEcrit(l, TickCountMilliSec());
        break;
    case IssueDispatch::Envoye:
        switch (liv.FinEssai(l, d.RefsEnvoyees, d.Abandon, d.MorceauxEnvoyes, TickCountMilliSec(), duree)) {
        case IssueEssai::Fermee:
            FermerSansAttente(l, cle0);
            break;
        case IssueEssai::EnAttente:
            break;
        case IssueEssai::Reprise:
            abandon = true;
            // An orderly stop is no incident: the change goes again at the
            // next start, as every row still open does.
            if (foundation::StopNoted()) {
                TraceLog(n, -1, -1,
                         "Timer_02: Change cut by the stop, sent again at the next start |CleGUID: " + l.GUID +
                             " |NoTandrel: " + std::to_string(n) + " |NoStationCible: " +
                             std::to_string(v.NoStationCible));
                RevenirEnAttente(l);
                break;
            }
            TraceLog(n, -1, -1, "Err: Timer_02: AbandonSurConnexion = True |NoTandrel: " + std::to_string(n));
            RemettreEnAttente(l, "Context gave up");
            break;
        }
        break;
    }
    TraiterEvenements();
    return Suite::Recommencer;
}

// The acknowledgements queued so far close their rows, committed at once.
void PrendreAcquittements()
{
    if (RaccordsSourceMoteur().TraiterAcquittementsEnAttente)
        RaccordsSourceMoteur().TraiterAcquittementsEnAttente();
    ValiderFermetures();
}

// A pass over the queue its last walk found held by links down, while the
// queue is as it was: each of those links is tested as its row that met it
// first had it tested, and while it stays down its rows are held as the
// walk held them. Answers false when the queue must be walked: it changed,
// a link answers, or the changes wait for something else.
bool PasseSansParcours()
{
    QueueRetenue &q = queueRetenue;
    const RaccordsSource &rac = RaccordsSourceMoteur();
    std::string adresse;
    if (!q.valide || Store().Version(NoFicDetails) != q.version || !rac.AdresseReponse || !rac.AdresseReponse(adresse))
        return false;
    for (int16_t n = 0; n < 16; ++n)
        if (const auto &t = q.temoins[static_cast<size_t>(n)];
            t && (LienConnecte(n) || !LivraisonsMoteur().Connait(t->ligne)))
            return false;
    for (int16_t n = 0; n < 16 && !foundation::StopNoted(); ++n) {
        const size_t i = static_cast<size_t>(n);
        if (!q.temoins[i])
            continue;
        PbSTimingLiaison[i] = Date2StringEx(foundation::Clock::current().now(), "yyyyMMddhhmmss");
        bool annoncee = false;
        if (!LienAbandonne(n, q.temoins[i]->ligne, q.temoins[i]->annonce, annoncee)) {
            lignesRetenues.fill(0);
            return false;
        }
        lignesRetenues[i] = q.retenues[i];
        TraiterEvenements();
    }
    return true;
}

} // namespace

ResultatDispatchPasse PasseDispatch()
{
    ResultatDispatchPasse res;
    ErrorGuard g(kAppelant);
    g.run([&] {
        // The status rewrites of the pass go in one commit: after a crash
        // every open row is sent again anyway.
        LotEcritures lot(kAppelant);
        AbandonSurConnexion.fill(false);
        lignesRetenues.fill(0);
        temoins.fill(std::nullopt);
        g.at(10);
        // Acknowledgements that already arrived count before any try expires.
        PrendreAcquittements();
        ExpirerEssais();
        const bool sansParcours = PasseSansParcours();
        const uint64_t version = Store().Version(NoFicDetails);
        bool luesEnEntier = sansParcours || AccorderLivraisons();

        std::set<std::string> prises;
        for (int s = 0; s <= 39 && !sansParcours && !foundation::StopNoted(); ++s) {
            g.at(20);
            const QDateTime maintenant = foundation::Clock::current().now();
            const std::string haut = Deux(s) + D2S(maintenant) + Deux(maintenant.time().hour()) +
                                     Deux(maintenant.time().minute()) + Deux(maintenant.time().second());
            const PlageCles plage = Plage(Deux(s), haut, LngCle066_0);
            std::string cle = plage.Inf;
            int16_t st = Store().Call(btrop::LireSupOuEgal, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":A");
            while (st == status::Ok && !plage.Depasse(cle) && !foundation::StopNoted()) {
                g.at(30);
                // A row taken in this pass that is still in the band (a write
                // that answered 0 and did not happen) is not taken again.
                const Suite suite = prises.count(cle) ? Suite::Suivante : TraiterLigne(cle);
                if (suite != Suite::Suivante)
                    prises.insert(cle);
                // Between two changes the answers that came close their rows,
                // so that the queue drains as they come.
                PrendreAcquittements();
                if (suite == Suite::Recommencer) {
                    cle = plage.Inf;
                    st = Store().Call(btrop::LireSupOuEgal, cle, 0, NoFicDetails, StationFilesAttente,
                                      kAppelant + ":A");
                } else {
                    // Back on the row just seen, then the one after it.
                    std::string ici = cle;
                    Store().Call(btrop::LireEgal, ici, 0, NoFicDetails, StationFilesAttente, kAppelant + ":A");
                    st = Store().Call(btrop::LireSuivant, cle, 0, NoFicDetails, StationFilesAttente, kAppelant + ":A");
                }
            }
            if (st != status::Ok && st != status::EndOfFile) {
                Store().Erreur(NoFicDetails, cle, kAppelant + ":A");
                luesEnEntier = false;
            }
        }

        g.at(40);
        // The rows a link down held back, said once with their count, then
        // once a minute while it stays down.
        for (int16_t n = 0; n < 16; ++n)
            if (const int32_t retenues = lignesRetenues[static_cast<size_t>(n)]; retenues > 0)
                TraceLogRepetee(n, -1, -1,
                                "Err: Timer_02: AbandonSurConnexion = True |NoTandrel: " + std::to_string(n) +
                                    " |Changes waiting: " + std::to_string(retenues),
                                SujetDuLien(n), "AbandonSurConnexion = True");
        const int64_t fin = TickCountMilliSec();
        LivraisonsMoteur().DemarrerEcheances(fin);
        // What wakes the next pass: the first pending row's due time, a
        // deadline, a retry; a row waiting on a link down not again at once.
        // A row this program never sends wakes nothing.
        int64_t reprise = LivraisonsMoteur().ProchaineEcheance(fin);
        const auto plusTot = [&](int64_t t) {
            if (reprise < 0 || t < reprise)
                reprise = t;
        };
        QueueRetenue &q = queueRetenue;
        if (sansParcours) {
            res.LignesEnAttente = true;
            plusTot(std::max(q.premiereDue ? TickDue(*q.premiereDue) : fin, fin + kRepriseLienCoupeMs));
        } else {
            QueueRetenue bilan;
            bilan.valide = luesEnEntier;
            int64_t premiereDue = -1, premiereNonJugee = -1;
            int16_t st = status::Ok;
            ParcourirPlage(NoFicDetails, 0, PlageDetailsDesStatuts("00", "39"), kAppelant + ":A", [&](const std::string &) {
                const GLIM066Record r = LireBuffer066();
                res.LignesEnAttente = true;
                const CleLigne l = CleDe(r);
                if (!LivraisonsMoteur().Connait(l)) {
                    if (const int64_t due = TickDue(r); premiereNonJugee < 0 || due < premiereNonJugee)
                        premiereNonJugee = due;
                    return true;
                }
                const size_t n = static_cast<size_t>(l.NoTandrel);
                const bool coupe = LienValide(l.NoTandrel) && lienVuCoupe[n] && !LienConnecte(l.NoTandrel);
                const int64_t due = TickDue(r);
                if (coupe && AbandonSurConnexion[n] && temoins[n]) {
                    if (premiereDue < 0 || due < premiereDue) {
                        premiereDue = due;
                        bilan.premiereDue = r;
                    }
                } else {
                    bilan.valide = false;
                }
                if (LivraisonsMoteur().PeutPartir(l, TickCountMilliSec()))
                    plusTot(coupe ? std::max(due, fin + kRepriseLienCoupeMs) : due);
                return true;
            }, &st);
            const bool inchangee = Store().Version(NoFicDetails) == version;
            // A row the book does not know is one this program never sends,
            // when the book met every row as the queue now is; otherwise one
            // it could not judge yet (the read cut short, or written since),
            // whose due time wakes the pass that judges it.
            if (premiereNonJugee >= 0 && !(luesEnEntier && inchangee))
                plusTot(premiereNonJugee);
            bilan.valide = bilan.valide && bilan.premiereDue && (st == status::Ok || st == status::EndOfFile) &&
                           inchangee;
            bilan.version = version;
            bilan.retenues = lignesRetenues;
            bilan.temoins = temoins;
            q = std::move(bilan);
        }
        res.ProchaineReprise = reprise;
    });
    return res;
}

} // namespace engine
