// The music log of one day for a range of hours: the rows the scheduling
// touched, named by the change's history (songs, broadcast-history and
// programming-gap rows), the day's programming-gap row, then the programmed
// events and the music running order of the hours, both replaced as a whole
// on the target. The history stays in GLIM067 until the change's header
// closes, so that every peer, station pair and new try gets its rows.
#include "contexts/JourEtHeures.h"
#include "contexts/Lib_Contexte.h"

#include "codec/QueueFiles.h"
#include "codec/RecordStore.h"
#include "engine/ContextDispatch.h"
#include "foundation/Blanks.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"

namespace contexts {

namespace {

constexpr char kNom[] = "Scheduler_01_Scheduler";
constexpr int16_t kMorceaux = 22, kHistoriqueDiffusion = 47, kEcarts = 49;

void Progression(const Contexte &ctx, const char *fichier)
{
    TraceLog(-1, -1, -1, std::string(kNom) + ": " + fichier + " |Abandon: " + (ctx.Echec ? "True" : "False"));
}
void Avant49(Contexte &ctx) { Progression(ctx, "GLIMx49"); }
void Avant35(Contexte &ctx) { Progression(ctx, "GLIMx35"); }
void Avant53(Contexte &ctx) { Progression(ctx, "GLIMx53"); }

// A tag's number; 0 when the tag is missing or holds no number.
int Numero(const std::string &data, const std::string &balise)
{
    const double n = ValNombre(ExtraireBalise(data, balise, ""));
    return n >= 0 && n < 1000 ? static_cast<int>(n) : 0;
}

// A history row of operation 4 names a range of the file: the order is
// rebuilt from its bounds, each non-blank and no longer than the key.
void OrdreDeLHistorique(Contexte &ctx, int16_t noFic, const std::string &data, const char *site)
{
    const std::string inf = ExtraireBalise(data, "<CleInf:", ""), sup = ExtraireBalise(data, "<CleSup:", "");
    const std::string noCle = ExtraireBalise(data, "<NoCle:", "0");
    size_t longueur = 0;
    if (!noCle.empty() && noCle.size() <= 2 && noCle.find_first_not_of("0123456789") == std::string::npos)
        for (const codec::KeySegment &s : codec::Store().KeySegments(noFic, static_cast<int16_t>(std::stoi(noCle))))
            longueur += static_cast<size_t>(s.Length);
    if (longueur == 0 || foundation::EstVide(inf) || foundation::EstVide(sup) || inf.size() > longueur ||
        sup.size() > longueur) {
        TraceLog(-1, -1, -1, "Err: " + std::string(kNom) + ": history row is no valid delete order, not sent |NoFic: " +
                                 std::to_string(noFic) + " |Data: " + TrimBlanks(data));
        return;
    }
    EnvoyerOrdre(ctx, noFic, inf, sup, static_cast<int16_t>(std::stoi(noCle)), "", site);
}

// A broadcast-history or programming-gap row named by the history.
void LigneDeLHistorique(Contexte &ctx, int16_t noFic, int op, const std::string &data, const char *siteOrdre,
                        const char *siteLigne)
{
    if (op == 4) {
        OrdreDeLHistorique(ctx, noFic, data, siteOrdre);
        return;
    }
    if (op != 2 && op != 3)
        return;
    std::string cle = ExtraireBalise(data, codec::balise::Cle, "");
    if (foundation::EstVide(cle))
        return;
    const std::string demandee = cle;
    const int16_t statut = codec::Store().Call(btrop::LireEgal, cle, 0, noFic, ctx.Appel.NoStationSource,
                                               ctx.Appelant + ":" + siteLigne);
    if (statut == codec::status::Ok)
        EnvoyerLaLigne(ctx, noFic, static_cast<int16_t>(op), siteLigne);
    else if (statut != codec::status::KeyNotFound) {
        // The day would go without a row its history names.
        codec::Store().Erreur(noFic, demandee, ctx.Appelant + ":" + siteLigne);
        Abandonner(ctx);
    }
}

constexpr Etape kMorceauInsere[] = {{.Type = Genre::Imbrique, .Operation = 2, .Sous_contexte = Library_01_SongId}};
constexpr Etape kMorceauMisAJour[] = {{.Type = Genre::Imbrique, .Operation = 3, .Sous_contexte = Library_01_SongId}};

// A song named by the history goes once per link and target station: not
// when an acknowledged change sent it already, nor twice in this change.
void MorceauDeLHistorique(Contexte &ctx, int op, const std::string &songId)
{
    if (!PbBSchedulerDonneesMorceaux || (op != 2 && op != 3) || foundation::EstVide(songId))
        return;
    if (engine::MorceauTransfere(ctx.Appel.NoTandrel, ctx.Appel.NoStationCible, songId))
        return;
    std::string envoyes;
    for (const std::string &s : ctx.Appel.MorceauxEnvoyes)
        envoyes += s + ",";
    if (foundation::ChercheSansCasse("," + envoyes, "," + songId + ",") != std::string::npos)
        return;
    ctx.Appel.MorceauxEnvoyes.push_back(songId);
    const std::string objet = ctx.Cle;
    ctx.Cle = songId;
    ExecuterEtapes(ctx, op == 2 ? kMorceauInsere : kMorceauMisAJour, "S");
    ctx.Cle = objet;
}

// The change's history rows in the order of their numbers; a failure ends
// the walk, and a read error fails the change as a walk's does.
void Historiques(Contexte &ctx)
{
    int16_t statut = codec::status::Ok;
    codec::ParcourirPlage(codec::NoFicHistoriques, 0, codec::PlageHistoriquesDuGUID(ctx.Appel.GUID), ctx.Appelant,
                          [&ctx](const std::string &) {
                              const std::string data = codec::LireBuffer067().Data.texte();
                              const int noFic = Numero(data, codec::balise::NoFic);
                              const int op = Numero(data, codec::balise::OP);
                              if (noFic == kMorceaux)
                                  MorceauDeLHistorique(ctx, op, ExtraireBalise(data, codec::balise::Cle, ""));
                              else if (noFic == kHistoriqueDiffusion && !PbBSchedulerSansHistoriques)
                                  LigneDeLHistorique(ctx, kHistoriqueDiffusion, op, data, "G", "H");
                              else if (noFic == kEcarts)
                                  LigneDeLHistorique(ctx, kEcarts, op, data, "I", "J");
                              return !ctx.Echec;
                          },
                          &statut);
    if (statut != codec::status::Ok && statut != codec::status::EndOfFile)
        Abandonner(ctx);
}

// Key 0 of GLIM035: date, hour and 9 more characters; of GLIM053: date, hour and 6 more.
constexpr Etape kEnvoi[] = {
    {.Type = Genre::Code, .Code = Historiques, .Site = "A"},
    {.Type = Genre::Code, .Lance = Lancement::Toujours, .Code = Avant49},
    {.Type = Genre::Lire, .NoFic = 49, .Cles = Jour, .Operation = 2, .Site = "K", .SansRapport = true},
    {.Type = Genre::Code, .Lance = Lancement::Toujours, .Code = Avant35},
    {.Type = Genre::Ordre, .NoFic = 35, .Bornes = HeuresDuJour, .Site = "L"},
    {.Type = Genre::Parcourir, .NoFic = 35, .Bornes = ParcoursDesHeuresDuJour<19>, .Operation = 2, .Site = "M"},
    {.Type = Genre::Code, .Lance = Lancement::Toujours, .Code = Avant53},
    {.Type = Genre::Ordre, .NoFic = 53, .Bornes = HeuresDuJour, .Site = "N"},
    {.Type = Genre::Parcourir, .NoFic = 53, .Bornes = ParcoursDesHeuresDuJour<16>, .Operation = 2, .Site = "O"},
};
constexpr Etape kSuppression[] = {
    {.Type = Genre::Ordre, .NoFic = 35, .Bornes = HeuresDuJour, .Site = "A"},
    {.Type = Genre::Ordre, .NoFic = 53, .Bornes = HeuresDuJour, .Site = "B"},
};

const DefinitionContexte kDefConducteur{
    .Nom = kNom,
    .Grille = 0,
    .Feuille = 1, // "Conducteur"
    .Envoi = kEnvoi,
    .Suppression = kSuppression,
};

} // namespace

void Scheduler_01_Scheduler(engine::AppelContexte &appel)
{
    TraceLog(-1, -1, -1, std::string(kNom) + ": Start");
    const bool jour = appel.Operation >= 2 && appel.Operation <= 4;
    if (jour && !JourEtHeuresValides(kNom, appel)) {
        appel.Abandon = false;
    } else {
        Executer(kDefConducteur, appel);
        if (!appel.Abandon) {
            const int n = codec::ParcourirPlage(codec::NoFicHistoriques, 0, codec::PlageHistoriquesDuGUID(appel.GUID),
                                                "Lib_Contexte:" + std::string(kNom),
                                                [](const std::string &) { return true; });
            TraceLog(-1, -1, -1, std::string(kNom) + ": GLIM067 history kept until the change closes: CleGUID: " +
                                     appel.GUID + " |NbRecord: " + std::to_string(n));
        }
    }
    TraceLog(-1, -1, -1, std::string(kNom) + ": End");
}

} // namespace contexts
