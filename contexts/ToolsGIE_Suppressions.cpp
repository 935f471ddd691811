// The outside-advertising tool's deletions, made on this computer itself:
// the old campaigns with their spots and messages, then every message that no
// spot names any more; or one campaign with its spots and the plan rows of
// those spots. Nothing is sent and the abandon flag is never touched.
//
// A delete that fails is reported and ends the pass with an "Err:" line: a
// walk that starts again from its lowest key would otherwise find the same
// row for ever.
#include "contexts/Lib_Contexte.h"
#include "contexts/ToolsGIE.h"

#include "codec/Layouts.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/layouts/GLIM017.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <QDate>

#include <algorithm>
#include <string_view>

namespace contexts {

namespace {

constexpr int16_t kCampagnes = 12; // GLIM012
constexpr int16_t kSpots = 13;     // GLIM013
constexpr int16_t kMessages = 14;  // GLIM014
constexpr int16_t kPlans = 17;     // GLIM017, one per station
constexpr int16_t kCle3Campagnes = 3;
constexpr int16_t kCle2Spots = 2;
// Rows imported from the outside system begin with this.
const std::string kSysteme = "001";
constexpr size_t kLongueurId = 15;

std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string Hauts(size_t n) { return std::string(n, '\xFF'); }

// The record manager's order: codes compared as unsigned bytes.
bool Apres(const std::string &cle, const std::string &borne)
{
    const auto octets = [](const std::string &s) {
        return std::basic_string_view<unsigned char>(reinterpret_cast<const unsigned char *>(s.data()), s.size());
    };
    return octets(cle).compare(octets(borne)) > 0;
}

// Characters of the file's current row, 1-based.
std::string Texte(int16_t noFic, size_t position, size_t longueur)
{
    const std::string ligne = codec::TexteImage(codec::Store().Buffer(noFic));
    return position - 1 < ligne.size() ? ligne.substr(position - 1, longueur) : std::string();
}

bool Chiffres(std::string_view t)
{
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An outside identifier (digits, leading zeros and blanks around allowed)
// equals a plan row's number; a blank or other text equals none.
bool MemeNombre(const std::string &texte, int32_t valeur)
{
    std::string t = TrimBlanks(texte);
    if (!Chiffres(t))
        return false;
    t.erase(0, std::min(t.find_first_not_of('0'), t.size()));
    if (t.size() > 10)
        return false;
    return (t.empty() ? 0LL : std::stoll(t)) == static_cast<long long>(valeur);
}

// One run of a deletion context.
class Suppression {
public:
    Suppression(const char *nom, int16_t station)
        : nom_(nom), appelant_("Lib_Contexte:" + std::string(nom)), station_(station)
    {
    }
    const std::string &Appelant() const { return appelant_; }
    // A delete failed: the pass is over.
    bool Arretee() const { return arretee_; }
    int16_t Station() const { return station_; }

    // A get; statuses other than 0, 4 and 9 are reported.
    int16_t Lire(int16_t op, std::string &cle, int16_t noCle, int16_t noFic, int16_t station)
    {
        const std::string demandee = cle;
        const int16_t statut = codec::Store().Call(op, cle, noCle, noFic, station, appelant_);
        if (statut != codec::status::Ok && statut != codec::status::KeyNotFound &&
            statut != codec::status::EndOfFile)
            codec::Store().Erreur(noFic, demandee, appelant_);
        return statut;
    }
    int16_t Lire(int16_t op, std::string &cle, int16_t noCle, int16_t noFic)
    {
        return Lire(op, cle, noCle, noFic, station_);
    }

    // Deletes the file's current row (read last under `noCle`).
    bool Supprimer(int16_t noFic, const std::string &cle, int16_t noCle, int16_t station)
    {
        std::string k = cle;
        if (codec::Store().Call(btrop::Supprimer, k, noCle, noFic, station, appelant_) == codec::status::Ok)
            return true;
        codec::Store().Erreur(noFic, cle, appelant_);
        TraceLog(-1, -1, -1, "Err: " + nom_ + ": " + codec::NomFichier(noFic) + " row not deleted, the pass ends |Cle: " +
                                 cle);
        arretee_ = true;
        return false;
    }
    bool Supprimer(int16_t noFic, const std::string &cle, int16_t noCle)
    {
        return Supprimer(noFic, cle, noCle, station_);
    }

    // An "Err:" line for an object key that names nothing to delete.
    void Refuser(const std::string &pourquoi, const std::string &cle) const
    {
        TraceLog(-1, -1, -1, "Err: " + nom_ + ": " + pourquoi + ", nothing deleted |Cle: " + cle);
    }

private:
    std::string nom_;
    std::string appelant_;
    int16_t station_;
    bool arretee_ = false;
};

// The messages of one spot: every GLIM014 row whose key is "001" & m.
bool SupprimerMessagesDuSpot(Suppression &s, const std::string &message)
{
    const std::string borne = kSysteme + message;
    for (;;) {
        std::string cle = borne;
        if (s.Lire(btrop::LireSupOuEgal, cle, 0, kMessages) != codec::status::Ok || Apres(cle, borne))
            return true;
        if (!s.Supprimer(kMessages, cle, 0))
            return false;
    }
}

// Old campaigns: lowest key 3 first, while it does not sort after the limit.
void SupprimerAnciennesCampagnes(Suppression &s, const std::string &limite)
{
    for (;;) {
        std::string cle3 = Zeros(8);
        if (s.Lire(btrop::LireSupOuEgal, cle3, kCle3Campagnes, kCampagnes) != codec::status::Ok ||
            Apres(cle3, limite))
            return;
        const std::string campagne = Texte(kCampagnes, 4, kLongueurId);
        const std::string cleCampagne = Texte(kCampagnes, 1, 18);
        const std::string finSpots = kSysteme + campagne + Hauts(kLongueurId);
        std::string cleSpot = kSysteme + campagne + Zeros(kLongueurId);
        while (s.Lire(btrop::LireSupOuEgal, cleSpot, 0, kSpots) == codec::status::Ok && !Apres(cleSpot, finSpots)) {
            const std::string message = Texte(kSpots, 34, kLongueurId);
            if (!SupprimerMessagesDuSpot(s, message))
                return;
            // The spot is still the current row of its file.
            if (!s.Supprimer(kSpots, cleSpot, 0))
                return;
        }
        // Read again: the spots' walk may have left the campaign file elsewhere.
        std::string k = cleCampagne;
        if (s.Lire(btrop::LireEgal, k, 0, kCampagnes) != codec::status::Ok || !s.Supprimer(kCampagnes, k, 0))
            return;
    }
}

// Messages that no spot names any more.
void SupprimerMessagesOrphelins(Suppression &s)
{
    const std::string fin = kSysteme + Hauts(kLongueurId);
    std::string cle = kSysteme + Zeros(kLongueurId);
    for (int16_t op = btrop::LireSupOuEgal;;) {
        if (s.Lire(op, cle, 0, kMessages) != codec::status::Ok || Apres(cle, fin))
            return;
        const std::string parSpot = kSysteme + Texte(kMessages, 4, kLongueurId);
        std::string cleSpot = parSpot;
        const int16_t statut = s.Lire(btrop::LireSupOuEgal, cleSpot, kCle2Spots, kSpots);
        if (statut != codec::status::Ok && statut != codec::status::EndOfFile)
            return; // a spot that cannot be read may name it
        if (statut == codec::status::Ok && cleSpot == parSpot) {
            op = btrop::LireSuivant;
            continue;
        }
        // The message is still the current row of its file.
        if (!s.Supprimer(kMessages, cle, 0))
            return;
        op = btrop::LireSupOuEgal;
    }
}

// The plan rows of one spot on one station: every row between its date and
// hours whose three outside identifiers are the spot's.
bool SupprimerPlansDuSpot(Suppression &s, int16_t station, const std::string &a, const std::string &b,
                          const std::string &m, const std::string &d, const std::string &h1, const std::string &h2)
{
    const std::string fin = d + h2 + Hauts(4);
    std::string cle = d + h1 + Zeros(4);
    int16_t op = btrop::LireSupOuEgal;
    while (s.Lire(op, cle, 0, kPlans, station) == codec::status::Ok && !Apres(cle, fin)) {
        const GLIM017Record plan = codec::LireBuffer<GLIM017Record>(codec::Store().Buffer(kPlans));
        const bool duSpot = MemeNombre(a, plan.IdTiers1) && MemeNombre(m, plan.IdTiers2) &&
                            MemeNombre(b, plan.IdTiers3);
        if (!duSpot) {
            op = btrop::LireSuivant;
            continue;
        }
        if (!s.Supprimer(kPlans, cle, 0, station))
            return false;
        op = btrop::LireSuperieur;
    }
    return true;
}

void SupprimerCampagne(Suppression &s, const std::string &id)
{
    std::string cleCampagne = kSysteme + Calibre(id, "0", static_cast<int32_t>(kLongueurId));
    if (s.Lire(btrop::LireEgal, cleCampagne, 0, kCampagnes) != codec::status::Ok)
        return;
    const std::string campagne = cleCampagne.substr(kSysteme.size(), kLongueurId);
    const std::string finSpots = kSysteme + campagne + Hauts(kLongueurId);
    std::string cleSpot = kSysteme + campagne + Zeros(kLongueurId);
    while (s.Lire(btrop::LireSupOuEgal, cleSpot, 0, kSpots) == codec::status::Ok && !Apres(cleSpot, finSpots)) {
        const std::string a = Texte(kSpots, 4, kLongueurId), b = Texte(kSpots, 19, kLongueurId),
                          m = Texte(kSpots, 34, kLongueurId), d = Texte(kSpots, 49, 8), h1 = Texte(kSpots, 57, 2),
                          h2 = Texte(kSpots, 61, 2);
        for (const int16_t station : StationsDeLaBase(s.Station()))
            if (!SupprimerPlansDuSpot(s, station, a, b, m, d, h1, h2))
                return;
        if (!s.Supprimer(kSpots, cleSpot, 0))
            return;
    }
    std::string k = cleCampagne;
    if (s.Lire(btrop::LireEgal, k, 0, kCampagnes) == codec::status::Ok)
        s.Supprimer(kCampagnes, k, 0);
}

} // namespace

void ToolsGIE_12_13_14_SuppressionAnciennesCampagnes(engine::AppelContexte &appel)
{
    Suppression s("ToolsGIE_12_13_14_SuppressionAnciennesCampagnes", appel.NoStationSource);
    ErrorGuard guard(s.Appelant());
    const std::string &limite = appel.Cle;
    // Only a day can be a limit: any other text would sort after (or before)
    // every campaign's key 3.
    if (limite.size() != 8 || !Chiffres(limite) || !QDate::fromString(QString::fromLatin1(limite), "yyyyMMdd").isValid()) {
        s.Refuser("the limit is not a date of 8 digits", limite);
        return;
    }
    guard.step(1, [&] { SupprimerAnciennesCampagnes(s, limite); });
    if (s.Arretee())
        return;
    guard.step(2, [&] { SupprimerMessagesOrphelins(s); });
}

void ToolsGIE_12_13_14_SuppressionCampagne(engine::AppelContexte &appel)
{
    Suppression s("ToolsGIE_12_13_14_SuppressionCampagne", appel.NoStationSource);
    ErrorGuard guard(s.Appelant());
    const std::string &id = appel.Cle;
    if (!Chiffres(id) || id.find_first_not_of('0') == std::string::npos) {
        s.Refuser("the campaign identifier is not a number other than 0", id);
        return;
    }
    guard.step(1, [&] { SupprimerCampagne(s, id); });
}

} // namespace contexts
