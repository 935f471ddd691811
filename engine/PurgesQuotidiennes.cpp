#include "engine/PurgesQuotidiennes.h"

#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "engine/GrillesJournal.h"
#include "foundation/Clock.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr int16_t FichierEntetes = 65;
constexpr int16_t FichierDetails = 66;
constexpr int16_t FichierHistoriques = 67;
constexpr int16_t StationQueue = 1;
constexpr size_t LngGUID = 36;
constexpr const char *Module = "Frm_MainBis:";

std::string Bas(size_t n) { return std::string(n, '\0'); }
std::string Haut(size_t n) { return std::string(n, '\xff'); }

// Character codes compared one by one.
bool Apres(const std::string &a, const std::string &b)
{
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// One range of key 0 of a queue file to delete.
struct Plage {
    int16_t noFic = 0;
    std::string inf;
    std::string sup;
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
bool SupprimerPlage(const Plage &p, int32_t &compte)
{
    codec::RecordStore &store = codec::Store();
    std::string borne = p.inf;
    std::string derniere;
    for (;;) {
        std::string cle = borne;
        int16_t st = store.Call(btrop::LireSupOuEgal, cle, 0, p.noFic, StationQueue, p.appelantLecture);
        if (st == codec::status::EndOfFile)
            return true;
        if (st != codec::status::Ok) {
            store.Erreur(p.noFic, cle, p.appelantLecture);
            return false;
        }
        const std::string trouvee = cle.substr(0, p.sup.size());
        if (Apres(trouvee, p.sup))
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
        st = store.Call(btrop::Supprimer, cle, 0, p.noFic, StationQueue, p.appelantSuppression);
        if (st != codec::status::Ok) {
            if (p.rapporterSuppression)
                store.Erreur(p.noFic, cle, p.appelantSuppression);
            return false;
        }
        derniere = trouvee;
        if (p.evenements)
            QCoreApplication::processEvents();
    }
}

// The smallest key after every key that begins with `prefixe`; a text above
// any key when there is none.
std::string Successeur(std::string prefixe, size_t lngCle)
{
    while (!prefixe.empty() && prefixe.back() == '\xff')
        prefixe.pop_back();
    if (prefixe.empty())
        return Haut(lngCle + 1);
    prefixe.back() = static_cast<char>(static_cast<unsigned char>(prefixe.back()) + 1);
    return prefixe + Bas(lngCle - prefixe.size());
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar; a month
// or day out of its range runs on into the next ones, as calendar arithmetic does.
int64_t JourCivil(int64_t annee, int64_t mois, int64_t jour)
{
    const int64_t m0 = mois - 1;
    annee += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    mois = m0 - 12 * (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) + 1;
    annee -= mois <= 2;
    const int64_t ere = (annee >= 0 ? annee : annee - 399) / 400;
    const int64_t anneeEre = annee - ere * 400;
    const int64_t jourAnnee = (153 * (mois + (mois > 2 ? -3 : 9)) + 2) / 5;
    const int64_t jourEre = anneeEre * 365 + anneeEre / 4 - anneeEre / 100 + jourAnnee;
    return ere * 146097 + jourEre - 719468 + (jour - 1);
}

int64_t DivisionPlancher(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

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
    engine::GrillesJournal *grilles = engine::Grilles();
    int nbGrilles = 0;
    g.step(20, [&] { nbGrilles = grilles ? grilles->NombreGrilles() : 0; });
    int64_t maintenant = 0;
    g.step(30, [&] {
        const QDateTime n = foundation::Clock::current().now();
        maintenant = HeureHorloge(n.date().year(), n.date().month(), n.date().day(), n.time().hour(),
                                  n.time().minute(), n.time().second());
    });
    for (int grille = 0; grille < nbGrilles && grille <= 3; ++grille) {
        int nbFeuilles = 0;
        g.step(40, [&] { nbFeuilles = grilles->NombreFeuilles(grille); });
        for (int feuille = 1; feuille <= nbFeuilles; ++feuille) {
            int nbLignes = 0;
            g.step(50, [&] { nbLignes = grilles->NombreLignes(grille, feuille); });
            // From the last row up, so a deletion never moves a row still to visit.
            for (int ligne = nbLignes; ligne >= 1; --ligne) {
                g.step(60, [&] {
                    const std::string timing = grilles->Cellule(grille, feuille, ligne, 5);
                    const int64_t ecart = maintenant - HeureDuTiming(timing);
                    if (std::llabs(ecart) < 12)
                        return;
                    TraceLog(-1, -1, -1,
                             "PurgeGrid: Delete: " + timing + " |GUID: " + grilles->Cellule(grille, feuille, ligne, 4) +
                                 " |Data: " + grilles->Cellule(grille, feuille, ligne, 6));
                    grilles->SupprimerLigne(grille, feuille, ligne);
                });
            }
        }
    }
    g.step(70, [] { TraceLog(-1, -1, -1, "PurgeGrid: End"); });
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
    const Fichier fichiers[] = {{FichierEntetes, 18, "", "", compte65}, {FichierDetails, 24, ":A", ":B", compte66}};
    for (const Fichier &f : fichiers) {
        g.step(20, [&] {
            // Rows below 80 (waiting, expanded, in progress) are never touched.
            for (int statut = 80; statut <= 99; ++statut) {
                const std::string s = N2S(statut, 2, 0, "0");
                Plage p;
                p.noFic = f.noFic;
                p.inf = s + Bas(f.lngCle - 2);
                p.sup = s + dateMax + Haut(f.lngCle - 10);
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

void SuppressionHistoriqueGLIM066()
{
    const std::string procedure = std::string(Module) + "SuppressionHistoriqueGLIM066";
    ErrorGuard g(procedure);
    int32_t compte = 0;
    g.step(10, [] { TraceLog(-1, -1, -1, "SuppressionHistorique GLIM066: Start"); });
    g.step(20, [&] {
        Plage p;
        p.noFic = FichierDetails;
        p.inf = "00" + Bas(22);
        p.sup = "39" + Haut(22);
        p.appelantLecture = procedure + ":A";
        p.appelantSuppression = procedure + ":B";
        p.rapporterSuppression = true;
        SupprimerPlage(p, compte);
    });
    g.step(30, [&] { TraceLog(-1, -1, -1, "SuppressionHistorique GLIM066: End |NbRecord: " + std::to_string(compte)); });
}

void SuppressionHistoriqueGLIM067()
{
    const std::string procedure = std::string(Module) + "SuppressionHistoriqueGLIM067";
    ErrorGuard g(procedure);
    int32_t compte = 0;
    g.step(10, [] { TraceLog(-1, -1, -1, "SuppressionHistoriqueGLIM067: Start"); });
    g.step(20, [&] {
        std::string guidConnu;
        bool enCours = false;
        Plage p;
        p.noFic = FichierHistoriques;
        p.inf = Bas(LngGUID + 6);
        p.sup = Haut(LngGUID + 6);
        p.appelantLecture = procedure;
        p.appelantSuppression = procedure;
        p.rapporterSuppression = true;
        p.garder = [&](const std::string &cle) -> std::optional<std::string> {
            const std::string guid = cle.substr(0, LngGUID);
            if (guid != guidConnu) {
                // The header of the change, by its GUID (key 1 of GLIM065).
                std::string cleEntete = guid;
                codec::RecordStore &store = codec::Store();
                const int16_t st =
                    store.Call(btrop::LireEgal, cleEntete, 1, FichierEntetes, StationQueue, procedure + ":E");
                const std::string statut = codec::TexteImage(store.Buffer(FichierEntetes)).substr(0, 2);
                // A header that cannot be read keeps its history: it may be open.
                enCours = st != codec::status::KeyNotFound && (st != codec::status::Ok || statut < "80");
                guidConnu = guid;
            }
            if (!enCours)
                return std::nullopt;
            return Successeur(guid, LngGUID + 6);
        };
        SupprimerPlage(p, compte);
    });
    g.step(30, [&] { TraceLog(-1, -1, -1, "SuppressionHistoriqueGLIM067: End |NbRecord: " + std::to_string(compte)); });
}
