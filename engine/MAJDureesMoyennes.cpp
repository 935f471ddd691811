#include "engine/MAJDureesMoyennes.h"

#include "codec/QueueFiles.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/layouts/GLIM020.h"
#include "codec/layouts/GLIM022.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "platform/text/Cp1252.h"
#include "sitedata/Lib_Site.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

namespace {

constexpr int16_t FichierArtistes = 20;
constexpr int16_t FichierDivers = 21;
constexpr int16_t FichierMorceaux = 22;
constexpr const char *Appelant = "Frm_MainBis:MAJDureesMoyennes";
// Song count and summed duration of a category or subject row.
constexpr size_t PositionNbMorceauxDivers = 676;
constexpr size_t PositionDureeDivers = 680;

// Key lengths of the scans.
constexpr size_t LngCleDivers = 10;  // GLIM021 key 0: type and identifier
constexpr size_t LngIdentifiant = 5; // GLIM020 key 0, GLIM022 keys 1 (artist) and 4 (category)
constexpr size_t LngCleMorceau = 8;  // GLIM022 key 0

void TraiterEvenements() { foundation::ProcessPendingEvents(); }

// Reads by one key every row of a range and hands each to `ligne`: get
// greater or equal, then get next from the key of the row just handled.
// Ends at the end of the file, past the range, or at a failed read (which
// the wrapper has reported; `rapporter` reports it once more).
void Parcourir(int16_t noFic, int16_t noCle, int16_t station, const codec::PlageCles &plage, bool rapporter,
               const std::function<void()> &ligne)
{
    codec::RecordStore &store = codec::Store();
    std::string cle = plage.Inf;
    int16_t op = btrop::LireSupOuEgal;
    for (;;) {
        const int16_t st = store.Call(op, cle, noCle, noFic, station, Appelant);
        if (st != codec::status::Ok) {
            if (st != codec::status::EndOfFile && rapporter)
                store.Erreur(noFic, cle, "");
            return;
        }
        if (plage.Depasse(cle))
            return;
        const std::string tenue = cle;
        ligne();
        cle = tenue;
        op = btrop::LireSuivant;
    }
}

// The count and the summed duration of one row.
struct Totaux {
    int64_t nbMorceaux = 0;
    int64_t duree = 0;
};

int64_t DureeMorceau(const GLIM022Record &m)
{
    const std::string texte =
        m.IndicateurDuree2.texte() == "O" ? m.Duree2.texte() : m.DureeHaute.texte() + m.Duree.texte();
    return std::llround(ValNombre(texte));
}

// The number in `largeur` digits. One that does not fit is written as the
// largest that does, with a "Warning:" line: cut to its last digits it would
// read as a far smaller total.
std::string Chiffres(int64_t valeur, int largeur, const std::string &quoi)
{
    const int64_t max = static_cast<int64_t>(std::pow(10.0, largeur)) - 1;
    if (valeur > max) {
        TraceLog(-1, -1, -1,
                 std::string("Warning: ") + Appelant + ": " + quoi + ": " + std::to_string(valeur) +
                     " does not fit in " + std::to_string(largeur) + " digits, written " + std::to_string(max));
        valeur = max;
    }
    return N2S(static_cast<double>(valeur), static_cast<int16_t>(largeur), 0, "0");
}

void Ecrire(std::span<uint8_t> image, size_t position, const std::string &texte)
{
    if (position + texte.size() <= image.size())
        std::copy(texte.begin(), texte.end(), image.begin() + static_cast<std::ptrdiff_t>(position));
}

// One section (categories, subjects, artists) over every station.
class Section {
public:
    explicit Section(std::string libelle) : libelle_(std::move(libelle)) {}
    const std::string &libelle() const { return libelle_; }

    // Counts one song read in the current station; logs the progress.
    void MorceauLu(int16_t station)
    {
        if (++lus_ % MAJDureesMoyennesPasProgression == 0)
            TraceLog(-1, -1, -1,
                     libelle_ + ": Station: " + std::to_string(station) + " |Songs read: " + std::to_string(lus_));
    }

private:
    std::string libelle_;
    int64_t lus_ = 0;
};

// Adds every song of a key range of GLIM022 (a category's or an artist's).
Totaux TotauxParCle(Section &section, int16_t station, int16_t noCle, const std::string &id)
{
    Totaux t;
    Parcourir(FichierMorceaux, noCle, station, codec::Plage(id, id, LngIdentifiant), false, [&] {
        ++t.nbMorceaux;
        t.duree += DureeMorceau(codec::LireBuffer<GLIM022Record>(codec::Store().Buffer(FichierMorceaux)));
        section.MorceauLu(station);
        TraiterEvenements();
    });
    return t;
}

// Adds every song that names the subject before its first blank subject.
Totaux TotauxSujet(Section &section, int16_t station, const std::string &id)
{
    Totaux t;
    Parcourir(FichierMorceaux, 0, station, codec::Plage("000", "999", LngCleMorceau), true, [&] {
        const GLIM022Record m = codec::LireBuffer<GLIM022Record>(codec::Store().Buffer(FichierMorceaux));
        for (const auto &sujet : m.SujetId) {
            const std::string s = sujet.texte();
            if (s == id) {
                ++t.nbMorceaux;
                t.duree += DureeMorceau(m);
                break;
            }
            if (TrimBlanks(s).empty())
                break;
        }
        section.MorceauLu(station);
        TraiterEvenements();
    });
    return t;
}

// The category or subject rows ("CATEG", "THEME") of every station.
void SectionDivers(ErrorGuard &g, int ligne, Section &section, const std::string &type, int16_t nbStations,
                   const std::function<Totaux(Section &, int16_t, const std::string &)> &totaux)
{
    codec::RecordStore &store = codec::Store();
    for (int16_t station = 1; station <= nbStations; ++station)
        Parcourir(FichierDivers, 0, station, codec::Plage(type, type, LngCleDivers), false, [&] {
            g.step(ligne, [&] {
                const std::string id = codec::TexteImage(store.Buffer(FichierDivers)).substr(5, 5);
                const Totaux t = totaux(section, station, id);
                std::string cle = type + id;
                if (store.Call(btrop::LireEgal, cle, 0, FichierDivers, station, Appelant) == codec::status::Ok) {
                    const std::string quoi = type + " " + id;
                    Ecrire(store.Buffer(FichierDivers), PositionNbMorceauxDivers,
                           Chiffres(t.nbMorceaux, 4, quoi + " |NbMorceaux"));
                    Ecrire(store.Buffer(FichierDivers), PositionDureeDivers, Chiffres(t.duree, 8, quoi + " |Duree"));
                    store.Call(btrop::MettreAJour, cle, 0, FichierDivers, station, Appelant);
                }
            });
            TraiterEvenements();
        });
}

void SectionArtistes(ErrorGuard &g, int ligne, Section &section, int16_t nbStations)
{
    codec::RecordStore &store = codec::Store();
    for (int16_t station = 1; station <= nbStations; ++station)
        Parcourir(FichierArtistes, 0, station, codec::Plage("", "", LngIdentifiant), false, [&] {
            g.step(ligne, [&] {
                const std::string id =
                    codec::LireBuffer<GLIM020Record>(store.Buffer(FichierArtistes)).ArtisteId.texte();
                if (TrimBlanks(id).empty())
                    return;
                const Totaux t = TotauxParCle(section, station, 1, id);
                std::string cle = id;
                if (store.Call(btrop::LireEgal, cle, 0, FichierArtistes, station, Appelant) != codec::status::Ok)
                    return;
                const std::string quoi = "Artiste " + id;
                const std::string nb = Chiffres(t.nbMorceaux, 5, quoi + " |NbMorceaux");
                const std::span<uint8_t> image = store.Buffer(FichierArtistes);
                Ecrire(image, offsetof(GLIM020Record, IndicateurMorceaux), t.nbMorceaux > 0 ? "O" : "N");
                Ecrire(image, offsetof(GLIM020Record, NbMorceauxHaut), nb.substr(0, 1));
                Ecrire(image, offsetof(GLIM020Record, NbMorceaux), nb.substr(1));
                Ecrire(image, offsetof(GLIM020Record, DureeCumulee), Chiffres(t.duree, 8, quoi + " |Duree"));
                store.Call(btrop::MettreAJour, cle, 0, FichierArtistes, station, Appelant);
            });
            TraiterEvenements();
        });
}

} // namespace

void MAJDureesMoyennes()
{
    ErrorGuard g(Appelant);
    state::LabelState &label = state::Frm_Main.LabelTraitementEnCours[1];
    int16_t nbStations = 0;
    g.step(10, [&] {
        label.SetVisible(true);
        TraiterEvenements();
        nbStations = PbTSite.Bases.at(static_cast<size_t>(IndexBaseCourante)).NbStation;
    });

    Section categories(platform::text::fromUtf8("MAJ Durée moyenne Catégorie"));
    g.step(20, [&] { TraceLog(-1, -1, -1, categories.libelle() + ": Start"); });
    SectionDivers(g, 21, categories, "CATEG", nbStations, [](Section &s, int16_t station, const std::string &id) {
        return TotauxParCle(s, station, 4, id);
    });
    g.step(22, [&] { TraceLog(-1, -1, -1, categories.libelle() + ": End"); });

    Section sujets(platform::text::fromUtf8("MAJ Durée moyenne Sujet"));
    g.step(30, [&] { TraceLog(-1, -1, -1, sujets.libelle() + ": Start"); });
    SectionDivers(g, 31, sujets, "THEME", nbStations, TotauxSujet);
    g.step(32, [&] { TraceLog(-1, -1, -1, sujets.libelle() + ": End"); });

    Section artistes(platform::text::fromUtf8("MAJ Durée moyenne Artiste"));
    g.step(40, [&] { TraceLog(-1, -1, -1, artistes.libelle() + ": Start"); });
    SectionArtistes(g, 41, artistes, nbStations);
    g.step(42, [&] { TraceLog(-1, -1, -1, artistes.libelle() + ": End"); });

    g.step(50, [&] {
        label.SetVisible(false);
        TraiterEvenements();
    });
}
