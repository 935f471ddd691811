/*
 * Runs one change of an object as a table of steps, sending rows and delete orders to a target
 * between the begin and end of a transaction. Executer checks the link and the key, opens the
 * bracket, has ExecuterEtapes run the send or deletion table, then closes or abandons. Row and
 * order steps end in Envoyer, which sends a given message once per context. The steps share one
 * Contexte: Echec records a failure and Clos ends the table early. Rows are taken from the store's
 * buffer for their file, so a row must be used before that file is read again.
 */
#include "contexts/Etapes.h"

#include "codec/Layouts.h"
#include "codec/Lib_Tandrel.h"
#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "foundation/Blanks.h"
#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <algorithm>

namespace contexts {

namespace {

constexpr int16_t kOrdreSuppression = btrop::Supprimer;

// A file's key as the record manager orders it: its length, and which of its
// bytes compare without case.
struct FormeCle {
    size_t Longueur = 0;
    // One flag per key byte, in segment order.
    std::vector<bool> SansCasse;

    // Segments are laid end to end: lengths 5 and 3 give a Longueur of 8 and eight flags. A key
    // with no segments leaves 0, which EnvoyerOrdre takes to mean that bounds are not cut.
    FormeCle(int16_t noFic, int16_t noCle)
    {
        for (const codec::KeySegment &s : codec::Store().KeySegments(noFic, noCle)) {
            Longueur += static_cast<size_t>(s.Length);
            SansCasse.insert(SansCasse.end(), static_cast<size_t>(s.Length), s.CaseInsensitive);
        }
    }
    // Folds only the letters a to z, and only at the positions flagged; accented bytes and bytes
    // past the last flag stay as they are.
    std::string Pliee(std::string cle) const
    {
        for (size_t i = 0; i < cle.size() && i < SansCasse.size(); ++i)
            if (SansCasse[i] && cle[i] >= 'a' && cle[i] <= 'z')
                cle[i] = static_cast<char>(cle[i] - 'a' + 'A');
        return cle;
    }
    // <0, 0, >0 as the record manager orders the two keys.
    int Comparer(const std::string &a, const std::string &b) const
    {
        const std::string x = Pliee(a), y = Pliee(b);
        // The bytes have to compare as unsigned: the \xFF filler of an upper bound must sort after
        // the letters, or a walk would stop at its first row.
        const auto octets = [](const std::string &s) {
            return std::basic_string_view<unsigned char>(reinterpret_cast<const unsigned char *>(s.data()), s.size());
        };
        return octets(x).compare(octets(y));
    }
    // Brings a key to the full length: a shorter one is filled, a longer one is cut.
    std::string Bornee(std::string cle, char remplissage) const
    {
        cle.resize(Longueur, remplissage);
        return cle;
    }
};

// Without a key builder the step works on the object key. A builder may return several keys, and
// the steps that loop over them do nothing when it returns none.
std::vector<std::string> ClesDe(const Etape &e, const Contexte &ctx)
{
    return e.Cles ? e.Cles(ctx) : std::vector<std::string>{ctx.Cle};
}

// Both bounds are inclusive. Without explicit bounds the first key serves as a prefix: a
// 10-character prefix on a 16-byte key runs from the prefix plus six \0 to the prefix plus six
// \xFF. An empty prefix therefore covers the whole file.
std::pair<std::string, std::string> BornesDe(const Etape &e, const Contexte &ctx, const FormeCle &forme)
{
    if (e.Bornes) {
        // A lower bound shorter than the key starts where its first key would.
        auto [inf, sup] = e.Bornes(ctx);
        // The upper bound gets no filler: a stored key that merely begins with it is longer, sorts
        // after it and ends the walk.
        return {forme.Bornee(inf.substr(0, forme.Longueur), '\0'), sup.substr(0, forme.Longueur)};
    }
    const std::vector<std::string> cles = ClesDe(e, ctx);
    const std::string prefixe = cles.empty() ? std::string() : cles.front();
    return {forme.Bornee(prefixe.substr(0, std::min(prefixe.size(), forme.Longueur)), '\0'),
            forme.Bornee(prefixe.substr(0, std::min(prefixe.size(), forme.Longueur)), '\xFF')};
}

std::string Ligne(int16_t noFic)
{
    return codec::TexteImage(codec::Store().Buffer(noFic));
}

// A Position of 0 or less keeps every row. Otherwise the field must equal the object key exactly,
// blanks included. Positions count from 1: position 9 with length 5 compares characters 9 to 13.
bool Retenue(const Etape &e, const Contexte &ctx, int16_t noFic)
{
    if (e.Filtre.Position <= 0)
        return true;
    const std::string ligne = Ligne(noFic);
    const size_t debut = static_cast<size_t>(e.Filtre.Position - 1);
    return debut < ligne.size() && ligne.substr(debut, static_cast<size_t>(e.Filtre.Longueur)) == ctx.Cle;
}

// The nested context of the step for one key; answers whether it failed.
bool AppelImbrique(const Etape &e, Contexte &ctx, const std::string &cle)
{
    // The nested context works on a copy, so its key and operation leave the caller's alone. What
    // must outlast the call is carried back below: the references, the pause and a failure.
    engine::AppelContexte sous = ctx.Appel;
    sous.Cle = cle;
    sous.Operation = e.Operation ? e.Operation : ctx.Appel.Operation;
    // Cleared so that the answer tells of this nested context alone and not of an earlier failure.
    sous.Abandon = false;
    e.Sous_contexte(sous);
    // The next reference number comes from the size of this list, so dropping the nested entries
    // would give the same number out twice.
    ctx.Appel.RefsEnvoyees = std::move(sous.RefsEnvoyees);
    ctx.Appel.Pause = sous.Pause;
    ctx.Echec = ctx.Echec || sous.Abandon;
    return sous.Abandon;
}

// What a walk does with each row it keeps; answers whether a send failed.
bool TraiterLigne(const Etape &e, Contexte &ctx, const std::string &site)
{
    switch (e.Action) {
    case ParLigne::Envoyer: {
        // ApresEnvoi runs after the attempt, whether or not the row went out.
        const bool parti = EnvoyerLaLigne(ctx, e.NoFic, ctx.OperationDonnees(e.Operation), site);
        if (e.ApresEnvoi)
            e.ApresEnvoi(ctx);
        return !parti;
    }
    // The bounds are the object key for any row kept, so repeated rows build the same order and
    // Envoyer sends it once.
    case ParLigne::OrdreDeLaCle: return !EnvoyerOrdre(ctx, e.NoFic, ctx.Cle, ctx.Cle, e.NoCleOrdre, e.Suffixe, site);
    case ParLigne::Imbriquer: {
        const std::string ligne = Ligne(e.NoFic);
        const size_t debut = static_cast<size_t>(std::max<int16_t>(e.Extrait.Position, 1) - 1);
        // A row too short to reach the field gives an empty key instead of an out-of-range error.
        return AppelImbrique(e, ctx, debut < ligne.size() ? ligne.substr(debut, static_cast<size_t>(e.Extrait.Longueur))
                                                         : std::string());
    }
    case ParLigne::OrdreDeSaCle: break;
    }
    // Reached for OrdreDeSaCle: the row's own key is put together from its segments in key order.
    // Segments at position 17 for 8 and position 1 for 3 would give characters 17 to 24, then 1 to
    // 3.
    const std::string ligne = Ligne(e.NoFic);
    std::string cle;
    for (const codec::KeySegment &s : codec::Store().KeySegments(e.NoFic, e.NoCleOrdre))
        cle += ligne.substr(static_cast<size_t>(s.Position - 1), static_cast<size_t>(s.Length));
    return !EnvoyerOrdre(ctx, e.NoFic, cle, cle, e.NoCleOrdre, e.Suffixe, site);
}

// The key goes by reference because the walks compare it with their bounds after the call.
int16_t Appeler(Contexte &ctx, int16_t op, std::string &cle, const Etape &e, const std::string &site)
{
    return codec::Store().Call(op, cle, e.NoCle, e.NoFic, ctx.Appel.NoStationSource, ctx.Appelant + ":" + site);
}

void Signaler(Contexte &ctx, const Etape &e, const std::string &cle)
{
    codec::Store().Erreur(e.NoFic, cle, ctx.Appelant);
}

void Lire(const Etape &e, Contexte &ctx, const std::string &site)
{
    // For these two choices the row is essential to the change, so a read error other than a
    // missing key abandons it; for the others the loop moves on to the next key.
    const bool principale = e.Absente == SiAbsente::Abandonner || e.Absente == SiAbsente::FermerVide;
    for (std::string cle : ClesDe(e, ctx)) {
        if (ctx.Echec && e.Lance == Lancement::SansEchec)
            break;
        // Kept for the reports, since the call takes the key by reference.
        const std::string demandee = cle;
        const int16_t statut = Appeler(ctx, btrop::LireEgal, cle, e, site);
        if (statut == codec::status::Ok) {
            EnvoyerLaLigne(ctx, e.NoFic, ctx.OperationDonnees(e.Operation), site);
            continue;
        }
        // Here any failed read closes the step table without marking a failure; only a status
        // other than a missing key is reported.
        if (e.Absente == SiAbsente::Sauter) {
            if (statut != codec::status::KeyNotFound && !e.SansRapport)
                Signaler(ctx, e, demandee);
            ctx.Clos = true;
            break;
        }
        if (statut != codec::status::KeyNotFound) {
            if (!e.SansRapport)
                Signaler(ctx, e, demandee);
            if (principale)
                Abandonner(ctx);
            continue;
        }
        const std::string absente =
            ctx.Def.Nom + std::string(": ") + codec::NomFichier(e.NoFic) + " not found |Cle: " + demandee;
        // Only a missing key gets here. Silencieuse and Signalee go on to the next key, Abandonner
        // fails the change, and FermerVide ends the table without failure so that the bracket
        // still closes normally.
        switch (e.Absente) {
        case SiAbsente::Silencieuse: break;
        case SiAbsente::Signalee: TraceLog(-1, -1, -1, "Warning: " + absente); break;
        case SiAbsente::Abandonner: Abandonner(ctx); break;
        case SiAbsente::FermerVide:
            TraceLog(-1, -1, -1, "Warning: " + absente + " |The change closes with an empty bracket");
            ctx.Clos = true;
            break;
        case SiAbsente::Sauter: break;
        }
    }
}

// The range walked forwards from its lower bound or backwards from its upper
// one; the rows met are handled alike.
void Parcourir(const Etape &e, Contexte &ctx, const std::string &site, bool arriere)
{
    const FormeCle forme(e.NoFic, e.NoCle);
    const auto [inf, sup] = BornesDe(e, ctx, forme);
    std::string cle = arriere ? sup : inf;
    // The first read accepts the bound itself or the nearest key inside the range; later reads
    // step on from there.
    const int16_t premier = arriere ? btrop::LireInfOuEgal : btrop::LireSupOuEgal;
    // A nested context may read the same file: the walk then goes on from its key.
    const int16_t suivant = arriere                          ? btrop::LirePrecedent
                            : e.Action == ParLigne::Imbriquer ? btrop::LireSuperieur
                                                              : btrop::LireSuivant;
    for (int16_t op = premier;; op = suivant) {
        const int16_t statut = Appeler(ctx, op, cle, e, site);
        if (statut == codec::status::EndOfFile)
            break;
        if (statut != codec::status::Ok) {
            Signaler(ctx, e, cle);
            Abandonner(ctx);
            break;
        }
        // The comparison follows the key's own case rule. With plain text order, a row that
        // differs from the bound only in case could end the walk too early.
        if (arriere ? forme.Comparer(cle, inf) < 0 : forme.Comparer(cle, sup) > 0)
            break;
        // A row that is filtered out still moves the walk on, because the loop header sets the
        // next operation.
        if (!Retenue(e, ctx, e.NoFic))
            continue;
        const bool echoue = TraiterLigne(e, ctx, site);
        // Without StopSurAbandon a failed send is remembered in Echec, but the remaining rows are
        // still tried.
        if ((echoue && e.StopSurAbandon) || e.PremiereSeulement)
            break;
    }
}

// Walks the rows that share one value: an exact read finds the first, and next reads follow until
// the field in the row's text differs. Without a filter, the field is the start of the row, as
// long as the value. An empty key list makes at() throw, which ends the step as an error.
void ParcourirSons(const Etape &e, Contexte &ctx, const std::string &site)
{
    const std::string valeur = ClesDe(e, ctx).at(0);
    const Champ champ = e.Filtre.Position > 0 ? e.Filtre : Champ{1, static_cast<int16_t>(valeur.size())};
    std::string cle = valeur;
    for (int16_t op = btrop::LireEgal;; op = btrop::LireSuivant) {
        const int16_t statut = Appeler(ctx, op, cle, e, site);
        if (statut == codec::status::EndOfFile || statut == codec::status::KeyNotFound)
            break;
        if (statut != codec::status::Ok) {
            Signaler(ctx, e, cle);
            Abandonner(ctx);
            break;
        }
        const std::string ligne = Ligne(e.NoFic);
        if (ligne.compare(static_cast<size_t>(champ.Position - 1), static_cast<size_t>(champ.Longueur), valeur) != 0)
            break;
        const bool echoue = TraiterLigne(e, ctx, site);
        if ((echoue && e.StopSurAbandon) || e.PremiereSeulement)
            break;
    }
}

void Ordres(const Etape &e, Contexte &ctx, const std::string &site)
{
    // Explicit bounds make a single order over a range, whereas the loop below sends one order per
    // key with both bounds equal.
    if (e.Bornes) {
        const auto [inf, sup] = e.Bornes(ctx);
        EnvoyerOrdre(ctx, e.NoFic, inf, sup, e.NoCle, e.Suffixe, site);
        return;
    }
    for (const std::string &cle : ClesDe(e, ctx)) {
        if (ctx.Echec && e.Lance == Lancement::SansEchec)
            break;
        EnvoyerOrdre(ctx, e.NoFic, cle, cle, e.NoCle, e.Suffixe, site);
    }
}

void Groupe(const Etape &e, Contexte &ctx, const std::string &site)
{
    const std::string &liste = ctx.Appel.ListeSongs;
    const std::vector<std::string> morceaux = MorceauxDeLaListe(liste);
    // Only items closed by a comma are sent: "A12,B34,C5" yields A12 and B34, and the C5 left over
    // is reported.
    const size_t derniereVirgule = liste.rfind(',');
    const std::string laisse = derniereVirgule == std::string::npos ? liste : liste.substr(derniereVirgule + 1);
    if (!TrimBlanks(laisse).empty())
        TraceLog(-1, -1, -1, "Warning: " + std::string(ctx.Def.Nom) + ": the list does not end with \",\": " +
                                 laisse + " is not sent");
    // Each song takes the object key's place while its sub-steps run, so their default keys and
    // filters apply to the song. The object key is put back after the loop.
    const std::string objet = ctx.Cle;
    for (size_t i = 0; i < morceaux.size(); ++i) {
        TraceLog(-1, -1, -1, std::string(ctx.Def.Nom) + ": " + std::to_string(i + 1) + "/" +
                                 std::to_string(morceaux.size()) + " |SongId: " + morceaux[i]);
        std::string songId = morceaux[i];
        if (TrimBlanks(songId).empty())
            continue;
        if (e.LargeurPiece && !CleALaLargeur(songId, e.LargeurPiece)) {
            TraceLog(-1, -1, -1, "Err: " + std::string(ctx.Def.Nom) + ": SongId longer than " +
                                     std::to_string(e.LargeurPiece) + " characters not sent |SongId: " + songId);
            continue;
        }
        ctx.Cle = songId;
        // The site is a prefix here: under step "C", sub-steps without a site of their own are
        // labelled "CA", "CB" and so on.
        ExecuterEtapes(ctx, e.Sous, site);
        // A song that closed its own sub-steps must not close those of the next song or the rest
        // of the table.
        ctx.Clos = false;
        if (ctx.Echec)
            break;
    }
    ctx.Cle = objet;
}

void Imbrique(const Etape &e, Contexte &ctx)
{
    for (const std::string &cle : ClesDe(e, ctx)) {
        // A nested context that fails sets Echec, so under SansEchec the keys after it are not
        // run.
        if (ctx.Echec && e.Lance == Lancement::SansEchec)
            break;
        AppelImbrique(e, ctx, cle);
    }
}

void ExecuterEtape(const Etape &e, Contexte &ctx, const std::string &site)
{
    switch (e.Type) {
    case Genre::Lire: Lire(e, ctx, site); break;
    case Genre::Parcourir: Parcourir(e, ctx, site, false); break;
    case Genre::ParcourirSons: ParcourirSons(e, ctx, site); break;
    case Genre::ParcourirArriere: Parcourir(e, ctx, site, true); break;
    case Genre::Ordre: Ordres(e, ctx, site); break;
    case Genre::Groupe: Groupe(e, ctx, site); break;
    case Genre::Imbrique: Imbrique(e, ctx); break;
    case Genre::Code: e.Code(ctx); break;
    }
}

} // namespace

Destination Contexte::Vers() const
{
    // The values are positional and must follow the member order of Destination. The reception tab
    // is the grid plus 2.
    return {Appel.NoTandrel,       Def.Grille,           static_cast<int16_t>(Def.Grille + 2),
            Def.Feuille,           Appel.NoStationSource, Appel.NoStationCible,
            Appel.GUID,            Appel.AdresseCible,    Appel.PortCible,
            &Appel.Pause}; // the sender's raises hold for the rest of the change, nested contexts included
}

int16_t Contexte::OperationDonnees(int16_t operationEtape) const
{
    // Zero means that the step has no operation of its own and uses that of the change.
    return operationEtape ? operationEtape : Appel.Operation;
}

// Turns a zero-based rank into letters, as spreadsheet columns are named: 0 gives "A", 25 gives
// "Z" and 26 gives "AA". The minus one in each round is what makes "AA" follow "Z", since no
// letter stands for zero.
std::string CodeSite(size_t rang)
{
    std::string code;
    for (size_t n = rang + 1; n > 0; n = (n - 1) / 26)
        code.insert(code.begin(), static_cast<char>('A' + (n - 1) % 26));
    return code;
}

// Pads a key to the first width it fits, not counting trailing blanks. With widths 5 and 8, "AB"
// is brought to 5 characters and "ABCDEF" to 8. A blank key or one of nine characters is refused
// and left unchanged.
bool CleALaLargeur(std::string &cle, size_t largeur, size_t largeurMax)
{
    const size_t fin = cle.find_last_not_of(' ');
    if (fin == std::string::npos || fin >= std::max(largeur, largeurMax))
        return false;
    cle.resize(fin < largeur ? largeur : largeurMax, ' ');
    return true;
}

bool CleRecevable(const DefinitionContexte &def, std::string &cle)
{
    // A width of 0 accepts the key as it stands, even blank; otherwise the key is padded in place,
    // and the steps use the padded form.
    if (!def.LargeurCle || CleALaLargeur(cle, def.LargeurCle, def.LargeurCleMax))
        return true;
    TraceLog(-1, -1, -1, "Err: " + std::string(def.Nom) + ": key blank or longer than " +
                             std::to_string(std::max(def.LargeurCle, def.LargeurCleMax)) +
                             " characters, change not sent |Cle: " + cle);
    return false;
}

// An item is the text before a comma, so "A,,B," gives "A", an empty item and "B", while in "A,B"
// the last part is left out. Empty items are kept so that the caller's numbering matches the list.
std::vector<std::string> MorceauxDeLaListe(const std::string &liste)
{
    std::vector<std::string> morceaux;
    size_t debut = 0;
    for (size_t virgule = liste.find(','); virgule != std::string::npos; virgule = liste.find(',', debut)) {
        morceaux.push_back(liste.substr(debut, virgule - debut));
        debut = virgule + 1;
    }
    return morceaux;
}

bool Envoyer(Contexte &ctx, int16_t NoFic, int16_t OP, const std::string &texte, const std::string &site)
{
    // The whole message as the target compares it: the target station may change within a bracket.
    const Destination d = ctx.Vers();
    // The entry goes in as false and gets the real outcome after the send. A repeat returns that
    // outcome without sending, so a failed message is not tried again within this context.
    const auto [envoye, nouveau] = ctx.Envoyes.try_emplace(
        Concatene_Entete(d.NoTabReception, d.NoSheet, d.NoStationCible, NoFic, OP, d.GUID) + texte, false);
    if (!nouveau)
        return envoye->second;
    // Counts distinct messages attempted; the total goes out with the end of the transaction.
    ++ctx.NbMessages;
    const bool parti = EnvoyerUnRecord(d, NoFic, OP, texte, ctx.Appelant + ":" + site);
    // A failure sticks: a later success does not clear it.
    ctx.Echec = ctx.Echec || !parti;
    envoye->second = parti;
    return parti;
}

bool EnvoyerLaLigne(Contexte &ctx, int16_t NoFic, int16_t OP, const std::string &site)
{
    const codec::Layout *layout = codec::TrouverLayout(NoFic);
    // A file without a layout cannot be turned into text, so this is raised as an error and not
    // treated as a failed send.
    if (!layout)
        RaiseError(vberr::InvalidProcedureCall, "No serialiser for " + codec::NomFichier(NoFic));
    const codec::LinkArgs liaison{ctx.Appel.NoTandrel, ctx.Appel.NoStationSource, ctx.Appel.NoStationCible};
    return Envoyer(ctx, NoFic, OP, codec::Concatener(*layout, liaison), site);
}

bool EnvoyerOrdre(Contexte &ctx, int16_t NoFic, const std::string &CleInfDonnee, const std::string &CleSupDonnee,
                  int16_t NoCle, const std::string &suffixe, const std::string &site)
{
    // One identifier may serve keys of several lengths (a message identifier
    // on a campaign key): a target cuts a longer bound to its key, and refuses
    // one that comes longer.
    const size_t longueur = FormeCle(NoFic, NoCle).Longueur;
    // With an 8-byte key, a 10-character bound keeps its first 8 characters.
    const std::string CleInf = longueur ? CleInfDonnee.substr(0, longueur) : CleInfDonnee;
    const std::string CleSup = longueur ? CleSupDonnee.substr(0, longueur) : CleSupDonnee;
    // The order is left out but answered true, so the change goes on without being marked as
    // failed.
    if (TrimBlanks(CleInf).empty() || TrimBlanks(CleSup).empty()) {
        TraceLog(-1, -1, -1, "Err: " + std::string(ctx.Def.Nom) + ": delete order on " + codec::NomFichier(NoFic) +
                                 " with a blank bound not sent :" + site);
        return true;
    }
    // Messages use these characters to delimit tags, as the closing text of a transaction does, so
    // a bound must not contain them.
    for (const std::string *borne : {&CleInf, &CleSup})
        if (borne->find_first_of("<>") != std::string::npos) {
            TraceLog(-1, -1, -1, "Err: " + std::string(ctx.Def.Nom) + ": delete order on " + codec::NomFichier(NoFic) +
                                     " not sent: its bound holds \"<\" or \">\"; the change waits until the row is "
                                     "mended |Cle: " + *borne + " :" + site);
            ctx.Echec = true;
            return false;
        }
    return Envoyer(ctx, NoFic, kOrdreSuppression, TexteOrdreSuppression(CleInf, CleSup, NoCle) + suffixe, site);
}

void Abandonner(Contexte &ctx)
{
    // Logged only on the first failure; later calls find Echec already set.
    if (!ctx.Echec)
        TraceLog(-1, -1, -1, "Err: " + std::string(ctx.Def.Nom) + ": Abandon Set to True :A");
    ctx.Echec = true;
}

void ExecuterEtapes(Contexte &ctx, std::span<const Etape> etapes, const std::string &prefixeSite)
{
    ErrorGuard guard("Lib_Contexte:" + std::string(ctx.Def.Nom));
    bool precedenteLancee = false;
    for (size_t i = 0; i < etapes.size() && !ctx.Clos; ++i) {
        const Etape &e = etapes[i];
        // Toujours runs even after a failure, SansEchec only while there is none, and otherwise
        // the step does as the one before it did.
        bool lancee = e.Lance == Lancement::Toujours || (e.Lance == Lancement::SansEchec ? !ctx.Echec : precedenteLancee);
        if (lancee && e.Si)
            lancee = e.Si(ctx);
        // A refusal by Si counts as not run, so a step tied to this one is skipped too, and so is
        // a further one tied to that.
        precedenteLancee = lancee;
        if (!lancee)
            continue;
        const std::string site = e.Site ? std::string(e.Site) : prefixeSite + CodeSite(i);
        // An error inside a step is reported; what the step sent may be a part of its rows.
        if (!guard.step(static_cast<int>(i + 1), [&] { ExecuterEtape(e, ctx, site); }))
            ctx.Echec = true;
    }
}

void Executer(const DefinitionContexte &def, engine::AppelContexte &appel)
{
    Contexte ctx{def, appel, appel.Cle, "Lib_Contexte:" + std::string(def.Nom)};
    ErrorGuard guard(ctx.Appelant);
    // This comes before the bracket opens, because the link number later indexes
    // TransactionEnCours.
    if (!LiaisonConnue(appel.NoTandrel)) {
        TraceLog(-1, -1, -1, "Err: " + std::string(def.Nom) + ": link outside the tables |NoTandrel: " +
                                 std::to_string(appel.NoTandrel));
        appel.Abandon = true;
        return;
    }
    // Operations 2 and 3 use the send table and 4 the deletion table. Any other operation skips
    // the key check and the steps, and brackets no messages.
    const bool envoi = appel.Operation == 2 || appel.Operation == 3;
    const bool suppression = appel.Operation == 4;
    if ((envoi || suppression) && !CleRecevable(def, ctx.Cle)) {
        // An unusable key ends the change before anything is sent, and it is not answered as a
        // failure.
        appel.Abandon = false;
        return;
    }
    const Destination d = ctx.Vers();
    // The phases are guarded one by one, so an error while sending still lets the closing and the
    // final clearing run.
    guard.step(1, [&] {
        bool abandon = false;
        TransactionBegin(d.NoTandrel, d.NoTab, d.NoTabReception, d.NoSheet, d.NoStationSource, d.NoStationCible,
                         d.GUID, appel.AdresseReponse, d.AdresseCible, d.PortCible, ctx.Appelant, abandon, d.Pause);
        ctx.Echec = abandon;
    });
    guard.step(2, [&] {
        if (!ctx.Echec && (envoi || suppression))
            ExecuterEtapes(ctx, envoi ? def.Envoi : def.Suppression);
    });
    guard.step(3, [&] {
        bool abandon = false;
        if (!ctx.Echec) {
            // The number follows the references already sent, nested ones included: with base "77"
            // and two sent, this one is "77-3".
            const std::string ref = appel.RefBase + "-" + std::to_string(appel.RefsEnvoyees.size() + 1);
            TransactionEnd(d.NoTandrel, d.NoTab, d.NoTabReception, d.NoSheet, d.NoStationSource, d.NoStationCible,
                           d.GUID, appel.AdresseReponse, d.AdresseCible, d.PortCible, ctx.Appelant, abandon,
                           "<NbMessages:" + std::to_string(ctx.NbMessages) + "><Ref:" + ref + ">", d.Pause);
            appel.RefsEnvoyees.push_back(ref);
            ctx.Echec = abandon;
            return;
        }
        // Some definitions ask for an explicit abort; for the others the bracket is left without
        // an end and only the log tells of it.
        if (def.AbortSurAbandon)
            TransactionAbort(d.NoTandrel, d.NoTab, d.NoTabReception, d.NoSheet, d.NoStationSource, d.NoStationCible,
                             d.GUID, appel.AdresseReponse, d.AdresseCible, d.PortCible, ctx.Appelant, abandon,
                             d.Pause);
        TraceLog(-1, -1, -1, std::string(def.Nom) + ": Abandon = True");
    });
    // Cleared on success and failure alike, so the link's entry does not outlast this change.
    guard.step(4, [&] { TransactionEnCours.at(static_cast<size_t>(appel.NoTandrel)).clear(); });
    appel.Abandon = ctx.Echec;
}

} // namespace contexts
