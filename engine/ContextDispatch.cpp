/*
 * Picks the sender of a detail row from one constant table, packs the row's values into an
 * AppelContexte, calls the sender and reads the outcome back from the same object. The id check,
 * the availability test, the object key and the dispatch share one lookup, so they agree on which
 * table row applies. Senders are resolved by name at call time and must be registered before that.
 * Two lists live as long as the program: the rows already warned about, and the songs sent per
 * link and target station.
 */
#include "engine/ContextDispatch.h"

#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "foundation/TexteCasse.h"

#include <map>
#include <set>
#include <utility>

namespace engine {
namespace {

using X = ArgumentSupplementaire;
using F = FormeAppel;

// The first matching row wins, so a row with a null SousContexte would hide later rows of the same
// Contexte. A Standard row must have a BaliseId, because dispatch reads its tag without testing
// for null. Rows that share Library_09_DiversId differ by CodeType, whose five characters include
// the trailing blank of "VOIX ".
const std::vector<LigneContexte> kTable = {
    {"LIBRARY", "SONGID", "<SongId:", nullptr, "Library_01_SongId", true, X::Aucun, true, F::Standard},
    {"LIBRARY", "POINTEURS", "<SongId:", nullptr, "Library_02_SongId_Pointeurs", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "ARTISTEID", "<ArtisteId:", nullptr, "Library_03_ArtisteId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "CATEGORIEID", "<CategorieId:", nullptr, "Library_04_00_CategorieId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "CATEGORIESTACK", "<CategorieStack:", nullptr, "Library_04_01_Categorie_Stack", true, X::ListeSongs, false, F::Standard},
    {"LIBRARY", "CATEGORIEDELETE", "<CategorieDelete:", nullptr, "Library_04_02_Categorie_Delete", true, X::ListeSongs, false, F::Standard},
    {"LIBRARY", "CATEGORIECHANGEFOLDER", "<CategorieChangeFolder:", nullptr, "Library_04_03_Categorie_ChangeFolder", true, X::ListeSongs, false, F::Standard},
    {"LIBRARY", "SUJETID", "<SujetId:", nullptr, "Library_05_SujetId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "HORLOGEID", "<HorlogeId:", nullptr, "Library_06_HorlogeId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SQUELETTEID", "<SqueletteId:", nullptr, "Library_07_SqueletteId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SEMAINEID", "<SemaineId:", nullptr, "Library_08_SemaineId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "EXCLUSIONID", "<ExclusionId:", "EXCLU", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "GROUPEID", "<GroupeId:", "GROUP", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SONORITEID", "<SonoriteId:", "SONOR", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "VOIXID", "<VoixId:", "VOIX ", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "FREQUENCEID", "<FrequenceId:", "LIB01", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "CLIMATID", "<ClimatId:", "LIB02", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "NATUREID", "<NatureId:", "LIB03", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "ALBUMID", "<AlbumId:", "ALBUM", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "LOTID", "<LotId:", "PAQUE", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "DEBUTID", "<DebutId:", "CODEI", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "FINID", "<FinId:", "CODEO", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "AUTEURID", "<AuteurId:", "AUTEU", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "COMPOSITEURID", "<CompositeurId:", "COMPO", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "INTERPRETEID", "<InterpreteId:", "INTER", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "LABELID", "<LabelId:", "LABEL", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "DISTRIBUTEURID", "<DistributeurId:", "DISTR", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "BANQUEID", "<BanqueId:", "BANKS", "Library_09_DiversId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SPONSORID", "<SponsorId:", nullptr, "Library_10_SponsorId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SPONSORDETAILID", "<SponsorDetailId:", nullptr, "Library_11_SponsorDetailId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "EMISSIONID", "<EmissionId:", nullptr, "Library_12_EmissionId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "ARTICLEID", "<ArticleId:", nullptr, "Library_13_ArticleId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "TITLEID", "<TitleId:", nullptr, "Library_48_TitleId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "COMMERCIALID", "<CommercialId:", nullptr, "Library_51_CommercialId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "SECTEURID", "<SecteurId:", nullptr, "Library_52_SecteurId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "CLIENTID", "<ClientId:", nullptr, "Library_53_ClientId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "PRODUITID", "<ProduitId:", nullptr, "Library_54_ProduitId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "CAMPAGNEID", "<CampagneId:", nullptr, "Library_55_CampagneId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "MESSAGEID", "<MessageId:", nullptr, "Library_56_MessageId", true, X::ListeSongs, false, F::Standard},
    {"LIBRARY", "SPOTID", "<SpotId:", nullptr, "Library_57_SpotId", true, X::Aucun, false, F::Standard},
    {"LIBRARY", "PROMOTIONID", "<PromotionId:", nullptr, "Library_58_PromotionId", true, X::ListeSongs, false, F::Standard},
    {"LIBRARY", "CANEVASID", "<CanevasId:", nullptr, "Library_59_CanevasId", true, X::Aucun, false, F::Standard},
    {"SCHEDULER", nullptr, nullptr, nullptr, "Scheduler_01_Scheduler", false, X::Aucun, false, F::Scheduler},
    {"PLANNER", nullptr, nullptr, nullptr, "Planner_01_Planner", false, X::Aucun, false, F::Planner},
    {"PLAYER", "ARTISTEID", "<ArtisteId:", nullptr, "Player_20_ArtisteId", true, X::Aucun, false, F::Standard},
    {"PLAYER", "SONGID", "<SongId:", nullptr, "Player_22_SongId", true, X::Aucun, false, F::Standard},
    {"PLAYER", "LOGPUBID", "<LogPubId:", nullptr, "Player_18_LogPubId", true, X::Aucun, false, F::Standard},
    {"PLAYER", "HISTODIFFID", "<HistoDiffId:", nullptr, "Player_47_HistoDiffId", true, X::Aucun, false, F::Standard},
    {"PLAYER", "REALSCHEDULEID", "<RealScheduleId:", nullptr, "Player_57_RealScheduleId", true, X::Aucun, false, F::Standard},
    {"PLAYER", "REALHISTOSONGID", "<RealHistoSongId:", nullptr, "Player_58_RealHistoSongId", true, X::Aucun, false, F::Standard},
    {"TOOLSFTP", "SONGID", "<SongId:", nullptr, "ToolsFTP_22_SongId", true, X::CleDL, false, F::Standard},
    {"TOOLSFTP", "FTPID", "<FTPId:", nullptr, "ToolsFTP_38_FTPId", true, X::Aucun, false, F::Standard},
    {"TOOLSGIE", "SUPPRESSIONANCIENNESCAMPAGNES", "<SuppressionAnciennesCampagnes:", nullptr, "ToolsGIE_12_13_14_SuppressionAnciennesCampagnes", false, X::Aucun, false, F::Standard},
    {"TOOLSGIE", "SUPPRESSIONCAMPAGNE", "<SuppressionCampagne:", nullptr, "ToolsGIE_12_13_14_SuppressionCampagne", false, X::Aucun, false, F::Standard},
    {"TOOLSGIE", "CHECKIMPORTGIE", "<CheckImportGIE:", nullptr, "ToolsGIE_GIECheckImport", false, X::Aucun, false, F::Standard},
    {"TOOLSDATA", nullptr, nullptr, nullptr, nullptr, false, X::Aucun, false, F::Aucun},
    {"TOOLSVT", nullptr, nullptr, nullptr, nullptr, false, X::Aucun, false, F::Aucun},
};

// Compares byte by byte in the Cp1252 code page, where one character is one byte, so texts of
// different lengths can be refused at once. b must not be null, since a std::string is built from
// it.
bool EgalSansCasse(const std::string &a, const char *b)
{
    const std::string bb(b);
    if (a.size() != bb.size())
        return false;
    // The casts keep accented letters, whose bytes are above 127, from turning negative where char
    // is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (foundation::MinusculeCp1252(static_cast<unsigned char>(a[i])) !=
            foundation::MinusculeCp1252(static_cast<unsigned char>(bb[i])))
            return false;
    return true;
}

// "Production" changes use the Library rows.
bool ContexteCorrespond(const std::string &Context, const char *contexteTable)
{
    if (EgalSansCasse(Context, contexteTable))
        return true;
    // The alias works one way and only for Library rows: Context "Production" with SubContext
    // "SongId" finds the row of Library_01_SongId.
    return std::string(contexteTable) == "LIBRARY" && EgalSansCasse(Context, "PRODUCTION");
}

// Rows already warned about, so that a row polled every second gives one line.
std::set<std::string> &LignesSignalees()
{
    static std::set<std::string> s;
    return s;
}

void SignalerUneFois(const ValeursLigne &v, const std::string &texte)
{
    // The text is not part of the key, so a row gets one warning in all: once ContexteDisponible
    // has warned about it, DispatchContexte stays silent for the same GUID, link and stations.
    const std::string cle = v.GUID + "|" + std::to_string(v.NoTandrel) + "|" + std::to_string(v.NoStationSource) +
                            "|" + std::to_string(v.NoStationCible);
    if (LignesSignalees().insert(cle).second)
        TraceLog(v.NoTandrel, -1, -1, texte);
}

// The Planner sends only to a station its mask flags: any digit but "0".
bool StationMarquee(const std::string &Stations, int16_t NoStation)
{
    // Stations are numbered from 1 and the mask is indexed from 0: with the mask "010", station 2
    // reads the "1" and is flagged. Station 0, a negative number or one beyond the end of the mask
    // counts as not flagged.
    if (NoStation < 1 || static_cast<size_t>(NoStation) > Stations.size())
        return false;
    const char c = Stations[static_cast<size_t>(NoStation) - 1];
    return c >= '1' && c <= '9';
}

// Keyed by link, then target station. Each value is a run of ids, each followed by a comma, such
// as "12,45,"; MorceauTransfere relies on that closing comma.
std::map<std::pair<int16_t, int16_t>, std::string> &ListesMorceaux()
{
    static std::map<std::pair<int16_t, int16_t>, std::string> listes;
    return listes;
}

// Stored keys are blank-padded: an identifier and the same one with trailing
// blanks name one object (a context pads a short one to its key's width).
std::string SansBlancsFinaux(const std::string &identifiant)
{
    // For "AB" followed by two blanks the last non-blank is at 1, so two characters are kept. For
    // an empty or all-blank text find_last_not_of gives npos, and adding 1 wraps it to 0, which
    // yields an empty string.
    return identifiant.substr(0, identifiant.find_last_not_of(' ') + 1);
}

} // namespace

const std::vector<LigneContexte> &TableContextes() { return kTable; }

std::vector<std::string> ContextesVides()
{
    std::vector<std::string> vides;
    std::set<std::string> vus;
    // The null test comes first because a name is built from the pointer. The insert comes before
    // the lookup, so a missing sender shared by many rows, such as Library_09_DiversId, is listed
    // once.
    for (const LigneContexte &l : kTable)
        if (l.Envoi != nullptr && vus.insert(l.Envoi).second && ContexteNomme(l.Envoi) == nullptr)
            vides.push_back(std::string("Contextes.") + l.Envoi);
    return vides;
}

const LigneContexte *TrouverLigneContexte(const std::string &Context, const std::string &SubContext)
{
    for (const LigneContexte &l : kTable) {
        if (!ContexteCorrespond(Context, l.Contexte))
            continue;
        // The null test must stay first, as EgalSansCasse cannot take a null pointer. With it, a
        // Scheduler row matches whatever its SubContext holds. The pointer returned leads into the
        // constant table and stays valid while the program runs.
        if (l.SousContexte == nullptr || EgalSansCasse(SubContext, l.SousContexte))
            return &l;
    }
    return nullptr;
}

ResultatControleId ControleIdentifiant(const std::string &Context, const std::string &SubContext,
                                       const std::string &Data)
{
    ResultatControleId r;
    const LigneContexte *l = TrouverLigneContexte(Context, SubContext);
    // A row with no match or no identifier tag answers an empty identifier with Vide false, so it
    // is not taken for one to delete.
    if (l == nullptr || l->BaliseId == nullptr)
        return r;
    r.Identifiant = ExtraireBalise(Data, l->BaliseId, "");
    // Both conditions are needed: a blank "<SongId:" under Library sets Vide, while a blank
    // "<SuppressionCampagne:" leaves it false because that row has no empty-id rule. The
    // identifier itself is returned as read, blanks included.
    r.Vide = l->RegleIdVide && foundation::EstVide(r.Identifiant);
    return r;
}

ResultatDispatch DispatchContexte(const ValeursLigne &v, const std::string &RefBase)
{
    // Issue starts as RienAEnvoyer, so each early return below that does not set it marks the row
    // as done. Only a missing sender or a call made to one changes it; a failure caught by the
    // guard replaces the whole result, dropping references and songs gathered so far.
    ResultatDispatch r;
    ErrorGuard g("Frm_MainBis:Timer_02_PosteSource_TraiterGLIMx66");
    g.run([&] {
        g.at(10);
        const LigneContexte *l = TrouverLigneContexte(v.Context, v.SubContext);
        // An unknown pair is warned about once and then treated as done, not kept pending: no
        // later registration could serve it, since the table is constant.
        if (l == nullptr) {
            SignalerUneFois(v, "Warning: Timer_02: No context for Context: '" + v.Context + "' |SubContext: '" +
                                   v.SubContext + "' |CleGUID: " + v.GUID);
            return;
        }
        if (l->Forme == F::Aucun)
            return;

        g.at(20);
        // A fresh object for each call, so Abandon starts false, Pause at 0 and both result lists
        // empty; nothing carries over from the row before.
        AppelContexte appel;
        appel.NoTandrel = v.NoTandrel;
        appel.Operation = v.Operation;
        appel.GUID = v.GUID;
        appel.NoStationSource = v.NoStationSource;
        appel.NoStationCible = v.NoStationCible;
        appel.AdresseReponse = v.AdresseReponse;
        appel.AdresseCible = v.AdresseCible;
        appel.PortCible = v.PortCible;
        appel.RefBase = RefBase;

        g.at(30);
        std::string identifiant;
        switch (l->Forme) {
        case F::Standard:
            identifiant = ExtraireBalise(v.Data, l->BaliseId, "");
            // Rows with the empty-id rule were removed by the id check; the
            // others with a blank identifier have nothing to send.
            if (foundation::EstVide(identifiant))
                return;
            // With "<GroupeId:" holding 12 the key becomes "GROUP12", while "<SongId:" holding 12
            // gives just "12". The identifier is not trimmed here.
            appel.Cle = l->CodeType != nullptr ? std::string(l->CodeType) + identifiant : identifiant;
            if (l->Extra == X::ListeSongs)
                appel.ListeSongs = v.ListeSongs;
            else if (l->Extra == X::CleDL)
                appel.CleDL = v.CleDL;
            break;
        case F::Planner:
            appel.Stations = ExtraireBalise(v.Data, "<Stations:", "");
            // The mask is tested with the source station, not the target. An unflagged station
            // returns with RienAEnvoyer, so the row is finished without a call.
            if (!StationMarquee(appel.Stations, v.NoStationSource))
                return;
            // A flagged Planner row goes on to read the same day and hours as a Scheduler row;
            // Stations is the only extra value it carries.
            [[fallthrough]];
        case F::Scheduler:
            appel.Date = ExtraireBalise(v.Data, "<Date:", "");
            appel.HeureInf = ExtraireBalise(v.Data, "<HeureInf:", "");
            appel.HeureSup = ExtraireBalise(v.Data, "<HeureSup:", "");
            break;
        case F::Aucun:
            return;
        }

        g.at(40);
        // Envoi cannot be null at this point: the rows without a sender name have the form Aucun
        // and have already returned.
        ContexteEnvoi envoi = ContexteNomme(l->Envoi);
        if (envoi == nullptr) {
            r.Issue = IssueDispatch::ContexteAbsent;
            SignalerUneFois(v, std::string("Warning: Timer_02: Context not available: ") + l->Envoi +
                                   " |CleGUID: " + v.GUID + " |NoTandrel: " + std::to_string(v.NoTandrel));
            return;
        }

        g.at(50);
        // The sender works on appel by reference and leaves its outcome there, so the fields are
        // read only after it returns. Envoye means that it ran, not that it succeeded: Abandon
        // tells whether it gave up.
        envoi(appel);
        r.Issue = IssueDispatch::Envoye;
        r.Abandon = appel.Abandon;
        r.RefsEnvoyees = std::move(appel.RefsEnvoyees);
        r.MorceauxEnvoyes = std::move(appel.MorceauxEnvoyes);
        g.at(60);
        // Only the Library SONGID row sets this flag. The song is added even when Abandon is true;
        // it is just a candidate, which the caller records once the change is acknowledged.
        if (l->EtapeListeSongs)
            r.MorceauxEnvoyes.push_back(identifiant);
    });
    // An error out of the sender (or before it): the target may hold part of
    // the change, which fails and goes again whole.
    if (g.failed())
        r = {IssueDispatch::Envoye, true, {}, {}};
    return r;
}

// Lets the caller test a row without sending anything. An unmatched row, or one with no sender by
// design, also answers true, because DispatchContexte can settle it; holding it back as pending
// would keep it for ever.
bool ContexteDisponible(const ValeursLigne &v)
{
    const LigneContexte *l = TrouverLigneContexte(v.Context, v.SubContext);
    if (l == nullptr || l->Envoi == nullptr || ContexteNomme(l->Envoi) != nullptr)
        return true;
    SignalerUneFois(v, std::string("Warning: Timer_02: Context not available: ") + l->Envoi +
                           " |CleGUID: " + v.GUID + " |NoTandrel: " + std::to_string(v.NoTandrel));
    return false;
}

std::string ObjetDeLigne(const ValeursLigne &v)
{
    // Two rows with equal texts change the same object. Context "Library", SubContext "SongId" and
    // identifier "12" with trailing blanks give "LIBRARY|SONGID|12", the same as without the
    // blanks.
    std::string objet = v.Context + "|" + v.SubContext + "|";
    const LigneContexte *l = TrouverLigneContexte(v.Context, v.SubContext);
    // Rows without an identifier tag, such as Scheduler and Planner, are told apart by day and
    // hour range instead, and so are rows that match nothing in the table.
    if (l != nullptr && l->BaliseId != nullptr)
        objet += SansBlancsFinaux(ExtraireBalise(v.Data, l->BaliseId, ""));
    else
        objet += ExtraireBalise(v.Data, "<Date:", "") + "|" + ExtraireBalise(v.Data, "<HeureInf:", "") + "|" +
                 ExtraireBalise(v.Data, "<HeureSup:", "");
    // Folds the whole text, identifier included, so that a difference of case between two rows
    // does not split one object into two. Only a to z are changed; other bytes stay as they are.
    for (char &c : objet)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return objet;
}

bool MorceauTransfere(int16_t NoTandrel, int16_t NoStationCible, const std::string &SongId)
{
    // Uses find and not the index operator, so that asking about a link and station never creates
    // an empty list for them.
    const auto it = ListesMorceaux().find({NoTandrel, NoStationCible});
    if (it == ListesMorceaux().end() || foundation::EstVide(SongId))
        return false;
    // The commas on both sides make whole ids match: in ",12,45," the search for ",12," succeeds,
    // while ",1," is not found although 12 begins with 1. The leading comma is added here because
    // the stored list has none.
    return foundation::ChercheSansCasse("," + it->second, "," + SansBlancsFinaux(SongId) + ",") != std::string::npos;
}

void AjouterMorceauTransfere(int16_t NoTandrel, int16_t NoStationCible, const std::string &SongId)
{
    // Blank ids are refused and known ones skipped, so acknowledging the same song twice leaves
    // the list unchanged.
    if (foundation::EstVide(SongId) || MorceauTransfere(NoTandrel, NoStationCible, SongId))
        return;
    // The index operator creates the list at the first song of a link and station. Trailing blanks
    // are cut just as in MorceauTransfere; otherwise a padded id would be stored in a form that
    // the search could not find.
    ListesMorceaux()[{NoTandrel, NoStationCible}] += SansBlancsFinaux(SongId) + ",";
}

// Drops the lists of all links and stations at once, after which MorceauTransfere answers false
// until songs are added again. The record of rows already warned about is kept.
void ViderListeMorceauxTransferes() { ListesMorceaux().clear(); }

} // namespace engine
