#include "engine/PurgesQuotidiennes.h"

#include "codec/QueueFiles.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "engine/CrochetsMoteur.h"
#include "engine/DetailDispatch.h"
#include "engine/MAJDureesMoyennes.h"
#include "engine/SourceQueue.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/JournalGrids.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "sitedata/OuvertureFichiersBTR.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

using namespace codec;

constexpr const char *Module = "Frm_MainBis:";

// One range of key 0 of a queue file to delete.
struct PlageSuppression {
    int16_t noFic = 0;
    PlageCles plage;
    std::string appelantLecture;
    std::string appelantSuppression;
    bool rapporterSuppression = false;
    bool evenements = false;
    // For a row to keep: the lower key to go on from; nothing to delete the row.
    std::function<std::optional<std::string>(const std::string &cle)> garder;
};

// Deletes the rows of the range, each read starting again from the lower key
// since the deleted row is gone. Answers false when the purge of the file
// must end: a read or a delete failed, or a delete left its row in place (a
// wrapper that gave up on a locked row hands back 0; reading the row again
// would loop for ever).
bool SupprimerPlage(const PlageSuppression &p, int32_t &compte)
{
    RecordStore &store = Store();
    std::string borne = p.plage.Inf;
    std::string derniere;
    for (;;) {
        std::string cle = borne;
        int16_t st = store.Call(btrop::LireSupOuEgal, cle, 0, p.noFic, StationFilesAttente, p.appelantLecture);
        if (st == status::EndOfFile)
            return true;
        if (st != status::Ok) {
            store.Erreur(p.noFic, cle, p.appelantLecture);
            return false;
        }
        const std::string trouvee = cle.substr(0, p.plage.Sup.size());
        if (p.plage.Depasse(trouvee))
            return true;
        if (p.garder) {
            if (std::optional<std::string> suite = p.garder(trouvee)) {
                borne = *suite;
                continue;
            }
        }
        if (trouvee == derniere) {
            TraceLog(-1, -1, -1,
                     "Err: " + p.appelantSuppression + ": GLIM" + N2S(p.noFic, 3, 0, "0") +
                         ": the row is still there after its delete, the purge of the file ends |Cle: " + trouvee);
            return false;
        }
        ++compte;
        st = store.Call(btrop::Supprimer, cle, 0, p.noFic, StationFilesAttente, p.appelantSuppression);
        if (st != status::Ok) {
            if (p.rapporterSuppression)
                store.Erreur(p.noFic, cle, p.appelantSuppression);
            return false;
        }
        derniere = trouvee;
        if (p.evenements)
            foundation::ProcessPendingEvents();
    }
}

// The smallest key after every key that begins with `prefixe`; a text above
// any key when there is none.
std::string Successeur(std::string prefixe, size_t lngCle)
{
    while (!prefixe.empty() && prefixe.back() == '\xff')
        prefixe.pop_back();
    if (prefixe.empty())
        return std::string(lngCle + 1, '\xff');
    prefixe.back() = static_cast<char>(static_cast<unsigned char>(prefixe.back()) + 1);
    return prefixe + std::string(lngCle - prefixe.size(), '\0');
}

int64_t DivisionPlancher(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar; a month
// or day out of its range runs on into the next ones, as calendar arithmetic does.
int64_t JourCivil(int64_t annee, int64_t mois, int64_t jour)
{
    const int64_t ansEnPlus = DivisionPlancher(mois - 1, 12);
    annee += ansEnPlus;
    mois -= 12 * ansEnPlus;
    annee -= mois <= 2;
    const int64_t ere = DivisionPlancher(annee, 400);
    const int64_t anneeEre = annee - ere * 400;
    const int64_t jourAnnee = (153 * (mois + (mois > 2 ? -3 : 9)) + 2) / 5;
    const int64_t jourEre = anneeEre * 365 + anneeEre / 4 - anneeEre / 100 + jourAnnee;
    return ere * 146097 + jourEre - 719468 + (jour - 1);
}

// The clock hour (hours since 1970) of a date and time given by its parts.
int64_t HeureHorloge(int64_t annee, int64_t mois, int64_t jour, int64_t heure, int64_t minute, int64_t seconde)
{
    const int64_t secondes = JourCivil(annee, mois, jour) * 86400 + heure * 3600 + minute * 60 + seconde;
    return DivisionPlancher(secondes, 3600);
}

// The clock hour of a "Timing" stamp "yyyyMMddhhmmss"; an empty or
// non-numeric part counts 0.
int64_t HeureDuTiming(const std::string &timing)
{
    auto partie = [&](size_t debut, size_t longueur) -> int64_t {
        if (debut >= timing.size())
            return 0;
        return static_cast<int64_t>(std::trunc(ValNombre(timing.substr(debut, longueur))));
    };
    return HeureHorloge(partie(0, 4), partie(4, 2), partie(6, 2), partie(8, 2), partie(10, 2), partie(12, 2));
}

} // namespace

void PurgeGrid()
{
    ErrorGuard g(std::string(Module) + "PurgeGrid");
    g.step(10, [] { TraceLog(-1, -1, -1, "PurgeGrid: Start"); });
    int64_t maintenant = 0;
    g.step(20, [&] {
        const QDateTime n = foundation::Clock::current().now();
        maintenant = HeureHorloge(n.date().year(), n.date().month(), n.date().day(), n.time().hour(),
                                  n.time().minute(), n.time().second());
    });
    for (platform::ui::Spread &grille : state::fpSpreadMain) {
        int nbFeuilles = 0;
        g.step(30, [&] { nbFeuilles = grille.sheetCount(); });
        for (int feuille = 1; feuille <= nbFeuilles; ++feuille) {
            int nbLignes = 0;
            g.step(40, [&] {
                grille.setCurrentSheet(feuille);
                nbLignes = grille.current().rowCount();
            });
            // From the last row up, so a deletion never moves a row still to visit.
            for (int ligne = nbLignes; ligne >= 1; --ligne) {
                g.step(50, [&] {
                    platform::ui::SpreadSheet &s = grille.current();
                    const std::string &timing = s.text(ligne, journal::ColTiming);
                    if (std::llabs(maintenant - HeureDuTiming(timing)) < 12)
                        return;
                    TraceLog(-1, -1, -1,
                             "PurgeGrid: Delete: " + timing + " |GUID: " + s.text(ligne, journal::ColGUID) +
                                 " |Data: " + s.text(ligne, journal::ColData));
                    s.deleteRow(ligne);
                });
            }
        }
    }
    g.step(60, [] { TraceLog(-1, -1, -1, "PurgeGrid: End"); });
}

void SuppressionHistoriqueGLIM065()
{
    const std::string procedure = std::string(Module) + "SuppressionHistoriqueGLIM065";
    ErrorGuard g(procedure);
    std::string dateMax;
    int32_t compte65 = 0;
    int32_t compte66 = 0;
    g.step(10, [&] {
        // A day that the earlier month lacks becomes its last day.
        dateMax = D2S(foundation::Clock::current().now().addMonths(-1));
        TraceLog(-1, -1, -1, "SuppressionHistorique GLIM065: Start (Max Date: " + dateMax + ")");
    });
    struct Fichier {
        int16_t noFic;
        size_t lngCle;
        const char *suffixeLecture;
        const char *suffixeSuppression;
        int32_t &compte;
    };
    const Fichier fichiers[] = {{NoFicEntetes, LngCle065_0, "", "", compte65},
                                {NoFicDetails, LngCle066_0, ":A", ":B", compte66}};
    for (const Fichier &f : fichiers) {
        g.step(20, [&] {
            // Rows below 80 (waiting, expanded, in progress) are never touched.
            for (int statut = 80; statut <= 99; ++statut) {
                const std::string s = N2S(statut, 2, 0, "0");
                PlageSuppression p;
                p.noFic = f.noFic;
                p.plage = Plage(s, s + dateMax, f.lngCle);
                p.appelantLecture = procedure + f.suffixeLecture;
                p.appelantSuppression = procedure + f.suffixeSuppression;
                p.evenements = true;
                if (!SupprimerPlage(p, f.compte))
                    return;
            }
        });
    }
    g.step(30, [&] {
        TraceLog(-1, -1, -1,
                 "SuppressionHistorique GLIM065: End |NbRecord65: " + std::to_string(compte65) +
                     " |NbRecord66: " + std::to_string(compte66));
    });
}

bool SuppressionHistoriqueGLIM066()
{
    const std::string procedure = std::string(Module) + "SuppressionHistoriqueGLIM066";
    ErrorGuard g(procedure);
    int32_t compte = 0;
    bool videe = false;
    g.step(10, [] { TraceLog(-1, -1, -1, "SuppressionHistorique GLIM066: Start"); });
    g.step(20, [&] {
        PlageSuppression p;
        p.noFic = NoFicDetails;
        p.plage = PlageDetailsDesStatuts("00", "39");
        p.appelantLecture = procedure + ":A";
        p.appelantSuppression = procedure + ":B";
        p.rapporterSuppression = true;
        videe = SupprimerPlage(p, compte);
    });
    g.step(25, [] { engine::AccorderLivraisons(); });
    g.step(30, [&] { TraceLog(-1, -1, -1, "SuppressionHistorique GLIM066: End |NbRecord: " + std::to_string(compte)); });
    return videe && !g.failed();
}

bool SuppressionHistoriqueGLIM067()
{
    const std::string procedure = std::string(Module) + "SuppressionHistoriqueGLIM067";
    ErrorGuard g(procedure);
    int32_t compte = 0;
    bool videe = false;
    g.step(10, [] { TraceLog(-1, -1, -1, "SuppressionHistoriqueGLIM067: Start"); });
    g.step(20, [&] {
        std::string guidConnu;
        bool enCours = false;
        PlageSuppression p;
        p.noFic = NoFicHistoriques;
        p.plage = Plage("", "", LngCle067_0);
        p.appelantLecture = procedure;
        p.appelantSuppression = procedure;
        p.rapporterSuppression = true;
        p.garder = [&](const std::string &cle) -> std::optional<std::string> {
            const std::string guid = cle.substr(0, LngGUID);
            if (guid != guidConnu) {
                // The header of the change, by its GUID (key 1 of GLIM065).
                std::string cleEntete = guid;
                const int16_t st = Store().Call(btrop::LireEgal, cleEntete, 1, NoFicEntetes, StationFilesAttente,
                                                procedure + ":E");
                // A header that cannot be read keeps its history: it may be open.
                // Without a header (expansion deletes one whose status cannot
                // move, and keeps its rows) an open row keeps it.
                enCours = st == status::KeyNotFound
                              ? engine::LigneOuverteDuGUID(guid, procedure + ":E")
                              : st != status::Ok || Bande(LireBuffer065().Status.texte()) != BandeStatut::Termine;
                guidConnu = guid;
            }
            if (!enCours)
                return std::nullopt;
            return Successeur(guid, LngCle067_0);
        };
        videe = SupprimerPlage(p, compte);
    });
    g.step(30, [&] { TraceLog(-1, -1, -1, "SuppressionHistoriqueGLIM067: End |NbRecord: " + std::to_string(compte)); });
    return videe && !g.failed();
}

namespace engine {

void InstallerTravauxQuotidiens()
{
    CrochetsMoteur &c = Crochets();
    c.SuppressionHistoriqueGLIM065 = ::SuppressionHistoriqueGLIM065;
    c.SuppressionHistoriqueGLIM067 = ::SuppressionHistoriqueGLIM067;
    c.PurgeGrid = ::PurgeGrid;
    c.MAJDureesMoyennes = ::MAJDureesMoyennes;
    c.RouvrirFichiersEnEchec = [] { RouvrirFichiersEnEchecBTR(); };
}

} // namespace engine
