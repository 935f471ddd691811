// The outside-advertising import: every row of GLIM012 to GLIM016 whose
// forwarding flag is "O", then, for every station of the base through the
// link's station pairs, the rows of each campaign and each SongId those rows
// name. Advertising grid, sheet 9 ("Promotion").
//
// The flags stay "O" while the change is under way, so every peer, every
// station pair and every new try gets the rows. Each detail row's try that
// ended its bracket keeps, in memory, the key and stored image of the rows it
// sent; once the change's header closes, a row becomes "N" when every detail
// row of the change sent it and it is still stored as it was sent (only its
// flag byte is written). A restart forgets this, and then the open change is
// sent again anyway; a row left "O" goes with the next import.
#include "contexts/Lib_Contexte.h"

#include "codec/Layouts.h"
#include "codec/QueueFiles.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/StationPairs.h"
#include "codec/layouts/GLIM012.h"
#include "codec/layouts/GLIM013.h"
#include "codec/layouts/GLIM014.h"
#include "codec/layouts/GLIM015.h"
#include "codec/layouts/GLIM016.h"
#include "contexts/EtapesPublicite.h"
#include "contexts/ToolsGIE.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/WaitWithEvents.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <tuple>

namespace contexts {

namespace {

constexpr const char *kNom = "ToolsGIE_GIECheckImport";
constexpr size_t kAucun = std::string::npos;
constexpr char kATransmettre = 'O';
constexpr char kTransmise = 'N';
constexpr size_t kLongueurCampagne = 6;
constexpr size_t kLongueurSongId = 8;

// A file of the outside system: where its row holds the forwarding flag, the
// campaign and the SongId it names (0-based in the stored row).
struct FichierTiers {
    int16_t NoFic;
    size_t Drapeau;
    size_t Campagne;
    size_t SongId;
    const char *Site;
};

const FichierTiers kFichiersTiers[] = {
    {12, offsetof(GLIM012Record, Texte) + 250, offsetof(GLIM012Record, Texte) + 136, kAucun, "D"},
    {13, offsetof(GLIM013Record, Texte2) + 215, offsetof(GLIM013Record, Texte2) + 116,
     offsetof(GLIM013Record, Texte2) + 125, "E"},
    {14, offsetof(GLIM014Record, Texte2) + 88, offsetof(GLIM014Record, Texte1) + 19,
     offsetof(GLIM014Record, Texte2) + 40, "F"},
    {15, offsetof(GLIM015Record, Texte) + 93, kAucun, kAucun, "G"},
    {16, offsetof(GLIM016Record, Texte) + 61, kAucun, kAucun, "H"},
};

const FichierTiers *FichierTiersNo(int16_t noFic)
{
    for (const FichierTiers &f : kFichiersTiers)
        if (f.NoFic == noFic)
            return &f;
    return nullptr;
}

// A forwarded row: its file and key 0, and its stored image as it was read.
using CleTransmise = std::pair<int16_t, std::string>;
using LignesTransmises = std::map<CleTransmise, std::string>;

// Identifiers in order of first appearance, letters matching in either case;
// a blank identifier names nothing.
class ListeIds {
public:
    void Ajouter(const std::string &id)
    {
        if (TrimBlanks(id).empty())
            return;
        const auto meme = [&](const std::string &x) {
            return std::equal(x.begin(), x.end(), id.begin(), id.end(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            });
        };
        if (std::none_of(ids_.begin(), ids_.end(), meme))
            ids_.push_back(id);
    }
    const std::vector<std::string> &Ids() const { return ids_; }

private:
    std::vector<std::string> ids_;
};

// What the running call gathers.
struct Import {
    ListeIds Campagnes, SongIds;
    LignesTransmises Lignes;
};
Import *enCours = nullptr;

// A detail row by link, source station and target station.
using CleDetail = std::tuple<int16_t, int16_t, int16_t>;
struct EnvoiDetail {
    int16_t StationLecture = 1;
    LignesTransmises Lignes;
};
// Per GUID, what each detail row's last complete try forwarded.
std::map<std::string, std::map<CleDetail, EnvoiDetail>> &Transmises()
{
    static std::map<std::string, std::map<CleDetail, EnvoiDetail>> table;
    return table;
}

size_t LongueurCle0(int16_t noFic)
{
    size_t n = 0;
    for (const codec::KeySegment &s : codec::Store().KeySegments(noFic, 0))
        n += static_cast<size_t>(s.Length);
    return n;
}

// One forwarding pass: the whole file by key 0. A read error gives up the
// change; a failed send does not end the pass.
void Transferer(Contexte &ctx, const FichierTiers &f)
{
    std::string cle(LongueurCle0(f.NoFic), '\0');
    for (int16_t op = btrop::LireSupOuEgal;; op = btrop::LireSuivant) {
        const int16_t statut =
            codec::Store().Call(op, cle, 0, f.NoFic, ctx.Appel.NoStationSource, ctx.Appelant);
        if (statut == codec::status::EndOfFile)
            return;
        if (statut != codec::status::Ok) {
            codec::Store().Erreur(f.NoFic, cle, ctx.Appelant);
            Abandonner(ctx);
            return;
        }
        const std::string image = codec::TexteImage(codec::Store().Buffer(f.NoFic));
        if (f.Drapeau < image.size() && image[f.Drapeau] == kATransmettre) {
            if (f.Campagne != kAucun)
                enCours->Campagnes.Ajouter(image.substr(f.Campagne, kLongueurCampagne));
            if (f.SongId != kAucun)
                enCours->SongIds.Ajouter(image.substr(f.SongId, kLongueurSongId));
            enCours->Lignes[{f.NoFic, cle}] = image;
            // The serialiser renumbers station flags in its own copy: the stored row stays as read.
            EnvoyerLaLigne(ctx, f.NoFic, ctx.OperationDonnees(0), f.Site);
        }
        if (f.NoFic == 14)
            foundation::ProcessPendingEvents();
    }
}

template <size_t I>
void Passe(Contexte &ctx)
{
    Transferer(ctx, kFichiersTiers[I]);
}

// Runs the steps once per station of the base and target station that one
// of the link's pairs gives it; a station without a pair is skipped. The
// messages carry that station as source (reads, journal) and its target.
void ParPaires(Contexte &ctx, std::span<const Etape> etapes)
{
    const std::optional<codec::PairesStations> paires = codec::PairesDuLien(ctx.Appel.NoTandrel);
    if (!paires)
        return;
    struct Retour {
        engine::AppelContexte &appel;
        int16_t source, cible;
        ~Retour()
        {
            appel.NoStationSource = source;
            appel.NoStationCible = cible;
        }
    } retour{ctx.Appel, ctx.Appel.NoStationSource, ctx.Appel.NoStationCible};
    for (const int16_t station : StationsDeLaBase(ctx.Appel.NoStationSource)) {
        std::vector<int16_t> cibles;
        for (const codec::PaireStations &p : *paires)
            if (p.Source == station && p.Cible >= 1 && p.Cible <= NbStationsMax &&
                std::find(cibles.begin(), cibles.end(), p.Cible) == cibles.end())
                cibles.push_back(p.Cible);
        for (const int16_t cible : cibles) {
            ctx.Appel.NoStationSource = station;
            ctx.Appel.NoStationCible = cible;
            ExecuterEtapes(ctx, etapes);
        }
    }
}

template <auto &Etapes>
void ParPaires(Contexte &ctx)
{
    ParPaires(ctx, Etapes);
}

// The delete orders of a campaign's messages and dates cover every spot code.
std::pair<std::string, std::string> MessagesDeLaCampagne(const Contexte &ctx)
{
    return {ctx.Cle + "00", ctx.Cle + "zz"};
}
std::pair<std::string, std::string> DatesDeLaCampagne(const Contexte &ctx)
{
    return {ctx.Cle + std::string(15, '0'), ctx.Cle + std::string(15, 'z')};
}

constexpr Etape kEntetesCampagne[] = {
    {.Type = Genre::Parcourir, .NoFic = 5, .NoCle = 2, .Site = "I"},
};
constexpr Etape kMessagesCampagne[] = {
    {.Type = Genre::Ordre, .NoFic = 6, .Bornes = MessagesDeLaCampagne, .Site = "J"},
    {.Type = Genre::Parcourir, .NoFic = 6, .Lance = Lancement::ApresOrdre, .Site = "K"},
};
constexpr Etape kDatesCampagne[] = {
    {.Type = Genre::Ordre, .NoFic = 7, .Bornes = DatesDeLaCampagne, .Site = "L"},
    {.Type = Genre::Parcourir, .NoFic = 7, .Lance = Lancement::ApresOrdre, .Site = "M"},
};
constexpr Etape kCampagne[] = {
    {.Type = Genre::Code, .Code = ParPaires<kEntetesCampagne>},
    {.Type = Genre::Code, .Code = ParPaires<kMessagesCampagne>},
    {.Type = Genre::Code, .Code = ParPaires<kDatesCampagne>},
};

constexpr Etape kSons[] = {
    {.Type = Genre::ParcourirSons, .NoFic = 26, .Filtre = kSongIdDuSon, .StopSurAbandon = false, .Site = "N"},
};
constexpr Etape kClesMorceau[] = {
    {.Type = Genre::Ordre, .NoFic = 29, .NoCle = 2, .Site = "P"},
    {.Type = Genre::Parcourir, .NoFic = 29, .NoCle = 2, .Lance = Lancement::ApresOrdre, .Site = "Q"},
};
constexpr Etape kPointeurs[] = {
    {.Type = Genre::Ordre, .NoFic = 31, .Site = "R"},
    {.Type = Genre::Parcourir, .NoFic = 31, .Lance = Lancement::ApresOrdre, .Site = "S"},
};
constexpr Etape kRenseignements[] = {
    {.Type = Genre::Ordre, .NoFic = 32, .Site = "T"},
    {.Type = Genre::Parcourir, .NoFic = 32, .Lance = Lancement::ApresOrdre, .Site = "U"},
};
constexpr Etape kMorceau[] = {
    {.Type = Genre::Code, .Code = ParPaires<kSons>},
    {.Type = Genre::Code, .Code = ParPaires<kClesMorceau>},
    {.Type = Genre::Code, .Code = ParPaires<kPointeurs>},
    {.Type = Genre::Code, .Code = ParPaires<kRenseignements>},
};

// The steps once per identifier, the identifier standing for the object key;
// a failure ends the list.
void PourChaque(Contexte &ctx, const ListeIds &liste, std::span<const Etape> etapes)
{
    const std::string objet = ctx.Cle;
    for (const std::string &id : liste.Ids()) {
        ctx.Cle = id;
        ExecuterEtapes(ctx, etapes);
        if (ctx.Echec)
            break;
    }
    ctx.Cle = objet;
}

void Campagnes(Contexte &ctx) { PourChaque(ctx, enCours->Campagnes, kCampagne); }
void Morceaux(Contexte &ctx) { PourChaque(ctx, enCours->SongIds, kMorceau); }

constexpr Etape kEnvoi[] = {
    {.Type = Genre::Code, .Code = Passe<0>}, {.Type = Genre::Code, .Code = Passe<1>},
    {.Type = Genre::Code, .Code = Passe<2>}, {.Type = Genre::Code, .Code = Passe<3>},
    {.Type = Genre::Code, .Code = Passe<4>}, {.Type = Genre::Code, .Code = Campagnes},
    {.Type = Genre::Code, .Code = Morceaux},
};

// Operation 4 would make the target read the records as delete orders: that
// change sends its bracket only.
constexpr DefinitionContexte kImport{
    .Nom = kNom,
    .Grille = 1,
    .Feuille = 9, // "Promotion"
    .Envoi = kEnvoi,
};

// Writes "N" into a forwarded row that is still stored as it was sent.
void MarquerTransmise(const CleTransmise &cle, const std::string &image, int16_t station, const std::string &appelant)
{
    const FichierTiers *f = FichierTiersNo(cle.first);
    std::string k = cle.second;
    const int16_t statut = codec::Store().Call(btrop::LireEgal, k, 0, cle.first, station, appelant);
    if (statut == codec::status::KeyNotFound)
        return;
    if (statut != codec::status::Ok) {
        codec::Store().Erreur(cle.first, cle.second, appelant);
        return;
    }
    std::span<uint8_t> tampon = codec::Store().Buffer(cle.first);
    // Rewritten since: the next import sends it as it is now.
    if (f == nullptr || codec::TexteImage(tampon) != image || f->Drapeau >= tampon.size())
        return;
    tampon[f->Drapeau] = static_cast<uint8_t>(kTransmise);
    k = cle.second;
    if (codec::Store().Call(btrop::MettreAJour, k, 0, cle.first, station, appelant) != codec::status::Ok)
        codec::Store().Erreur(cle.first, cle.second, appelant);
}

int16_t Nombre(const std::string &t) { return static_cast<int16_t>(std::atoi(t.c_str())); }

} // namespace

void ToolsGIE_GIECheckImport(engine::AppelContexte &appel)
{
    Import import;
    enCours = &import;
    Executer(kImport, appel);
    enCours = nullptr;
    auto &details = Transmises()[TrimBlanks(appel.GUID)];
    const CleDetail detail{appel.NoTandrel, appel.NoStationSource, appel.NoStationCible};
    if (!appel.Abandon && (appel.Operation == 2 || appel.Operation == 3)) {
        details[detail] = {appel.NoStationSource, std::move(import.Lignes)};
        return;
    }
    details.erase(detail);
    if (details.empty())
        Transmises().erase(TrimBlanks(appel.GUID));
}

void ToolsGIE_GIECheckImport_EnteteFermee(const std::string &GUID)
{
    auto it = Transmises().find(GUID);
    if (it == Transmises().end())
        return;
    const std::map<CleDetail, EnvoiDetail> envois = std::move(it->second);
    Transmises().erase(it);
    const std::string appelant = "Lib_Contexte:" + std::string(kNom);
    ErrorGuard guard(appelant);
    std::vector<CleDetail> details;
    guard.step(1, [&] {
        codec::ParcourirPlage(codec::NoFicDetails, 1, codec::PlageDetailsDuGUID(GUID), appelant,
                              [&](const std::string &) {
                                  const GLIM066Record r = codec::LireBuffer066();
                                  details.emplace_back(Nombre(codec::Lu(r.NoTandrel)),
                                                       Nombre(codec::Lu(r.NoStationSource)),
                                                       Nombre(codec::Lu(r.NoStationCible)));
                                  return true;
                              });
    });
    if (details.empty())
        return;
    for (const CleDetail &d : details)
        if (!envois.count(d)) {
            TraceLog(-1, -1, -1,
                     "Warning: " + std::string(kNom) + ": a detail row of the change was not sent in this run, " +
                         "its rows stay \"O\" for the next import |GUID: " + GUID);
            return;
        }
    const EnvoiDetail &premier = envois.at(details.front());
    guard.step(2, [&] {
        for (const auto &ligne : premier.Lignes) {
            const auto &cle = ligne.first;
            const auto &image = ligne.second;
            const bool partout = std::all_of(details.begin(), details.end(), [&](const CleDetail &d) {
                const LignesTransmises &l = envois.at(d).Lignes;
                const auto trouvee = l.find(cle);
                return trouvee != l.end() && trouvee->second == image;
            });
            if (partout)
                MarquerTransmise(cle, image, premier.StationLecture, appelant);
        }
    });
}

} // namespace contexts
