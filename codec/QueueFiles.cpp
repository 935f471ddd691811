/*
 * Builds the key ranges of the three queue files, walks them through the record store and works
 * out statuses, keys and station lists from their texts. Plage pads a fixed part into two bounds,
 * and ParcourirPlage positions on the lower one and tests each key it reads against the upper one.
 * The row itself travels in the file's shared record buffer, which the typed LireBuffer functions
 * copy out and the EcrireBuffer functions fill. Anything that borrows that buffer, as NumeroLigne
 * does, has to put its content back.
 */
#include "codec/QueueFiles.h"

#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "foundation/Blanks.h"
#include "foundation/TexteCasse.h"

#include <algorithm>

namespace codec {

namespace {

bool DeuxChiffres(const std::string &s)
{
    return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9';
}

// Checks nothing itself: the status must have passed DeuxChiffres, which its callers ensure
// directly or through Bande.
int Valeur(const std::string &s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

// Holds for 0 to 99 only; the callers stay between 0 and 79.
std::string Chiffres(int v) { return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

template <class R>
std::string Octets(const R &r, size_t offset, size_t n)
{
    return std::string(reinterpret_cast<const char *>(&r) + offset, n);
}

std::string Remplie(const std::string &fixe, char fill, size_t lng)
{
    std::string k = fixe.substr(0, std::min(fixe.size(), lng));
    k.resize(lng, fill);
    return k;
}

bool AvantOctets(const std::string &a, const std::string &b)
{
    // Where char is signed, the 0xFF fill would count as -1 and sort below every letter, so an
    // upper bound would end its range too early.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

std::string TexteLu(const char *c, size_t n) { return TrimBlanks(std::string(c, n)); }

BandeStatut Bande(const std::string &status)
{
    if (!DeuxChiffres(status))
        return BandeStatut::Invalide;
    const int v = Valeur(status);
    return v < 40 ? BandeStatut::Attente : v < 80 ? BandeStatut::EnCours : BandeStatut::Termine;
}

std::string StatutEnCours(const std::string &status)
{
    // "39" becomes "79", the top of the next band, so adding 40 can't reach the done statuses.
    return Bande(status) == BandeStatut::Attente ? Chiffres(Valeur(status) + 40) : status;
}

std::string StatutEnAttente(const std::string &status)
{
    return Bande(status) == BandeStatut::EnCours ? Chiffres(Valeur(status) - 40) : status;
}

std::string Cle0(const GLIM065Record &r) { return Octets(r, 0, LngCle065_0); }
std::string Cle1(const GLIM065Record &r) { return Octets(r, offsetof(GLIM065Record, GUID), LngCle065_1); }
std::string Cle0(const GLIM066Record &r) { return Octets(r, 0, LngCle066_0); }
std::string Cle1(const GLIM066Record &r) { return Octets(r, offsetof(GLIM066Record, GUID), LngCle066_1); }
std::string Cle0(const GLIM067Record &r) { return Octets(r, 0, LngCle067_0); }

std::string GUIDDeCle(const std::string &guid) { return Remplie(TrimBlanks(guid), ' ', LngGUID); }

// A key equal to Sup is still inside the range.
bool PlageCles::Depasse(const std::string &key) const
{
    // A key buffer longer than the key carries nothing of the key.
    return AvantOctets(Sup, key.substr(0, Sup.size()));
}

bool PlageCles::Contient(const std::string &key) const { return !AvantOctets(key, Inf) && !Depasse(key); }

PlageCles Plage(const std::string &debut, const std::string &fin, size_t lngCle)
{
    // With "05" twice and a length of 18, the bounds are "05" plus 16 zero bytes and "05" plus 16
    // bytes of 0xFF, which takes in every key starting with "05".
    return {Remplie(debut, '\0', lngCle), Remplie(fin, '\xff', lngCle)};
}

PlageCles PlageEntetesDuStatut(const std::string &status) { return Plage(status, status, LngCle065_0); }

PlageCles PlageEntetesEnAttente() { return PlageEntetesDesStatuts("00", "39"); }

PlageCles PlageEntetesDesStatuts(const std::string &de, const std::string &a) { return Plage(de, a, LngCle065_0); }

PlageCles PlageEnteteDuGUID(const std::string &guid)
{
    // The 36 characters fill key 1 completely, so both bounds are equal and the range is one exact
    // key.
    const std::string g = GUIDDeCle(guid);
    return Plage(g, g, LngCle065_1);
}

PlageCles PlageDetailsDesStatuts(const std::string &de, const std::string &a) { return Plage(de, a, LngCle066_0); }

PlageCles PlageDetailsDuGUID(const std::string &guid)
{
    // The key has 42 bytes, so the last 6 stay open and all rows of the GUID fall in the range.
    const std::string g = GUIDDeCle(guid);
    return Plage(g, g, LngCle066_1);
}

PlageCles PlageHistoriquesDuGUID(const std::string &guid)
{
    const std::string g = GUIDDeCle(guid);
    return Plage(g, g, LngCle067_0);
}

uint32_t NumeroLigne(int16_t noFic, const std::string &appelant)
{
    RecordStore &store = Store();
    const std::span<uint8_t> tampon = store.Buffer(noFic);
    // Get position answers in the record buffer, over the row the caller may still need, hence
    // this copy.
    const std::vector<uint8_t> avant(tampon.begin(), tampon.end());
    std::string cle(LngCle066_1, ' ');
    uint32_t numero = 0;
    // The position is four bytes, lowest first: 2C 01 00 00 gives 44 + 256 = 300. A smaller buffer
    // can't hold it and leaves 0.
    if (tampon.size() >= 4 &&
        store.Call(btrop::LirePosition, cle, 0, noFic, StationFilesAttente, appelant) == status::Ok)
        for (size_t i = 0; i < 4; ++i)
            numero |= static_cast<uint32_t>(tampon[i]) << (8 * i);
    std::copy(avant.begin(), avant.end(), tampon.begin());
    return numero;
}

int ParcourirPlage(int16_t noFic, int16_t noCle, const PlageCles &plage, const std::string &appelant,
                   const std::function<bool(const std::string &cle)> &ligne, int16_t *statut)
{
    RecordStore &store = Store();
    int vus = 0;
    std::string cle = plage.Inf;
    int16_t st = store.Call(btrop::LireSupOuEgal, cle, noCle, noFic, StationFilesAttente, appelant);
    // The bound is tested before the callback, so the row that ends the range is neither counted
    // nor shown.
    while (st == status::Ok && !plage.Depasse(cle)) {
        ++vus;
        if (!ligne(cle))
            break;
        // Get next goes on from the file's current position, so a callback that moves this file's
        // position changes which row comes next.
        st = store.Call(btrop::LireSuivant, cle, noCle, noFic, StationFilesAttente, appelant);
    }
    if (statut)
        *statut = st;
    return vus;
}

GLIM065Record LireBuffer065() { return LireBuffer<GLIM065Record>(Store().Buffer(NoFicEntetes)); }
GLIM066Record LireBuffer066() { return LireBuffer<GLIM066Record>(Store().Buffer(NoFicDetails)); }
GLIM067Record LireBuffer067() { return LireBuffer<GLIM067Record>(Store().Buffer(NoFicHistoriques)); }
void EcrireBuffer065(const GLIM065Record &r) { EcrireBuffer(r, Store().Buffer(NoFicEntetes)); }
void EcrireBuffer066(const GLIM066Record &r) { EcrireBuffer(r, Store().Buffer(NoFicDetails)); }
void EcrireBuffer067(const GLIM067Record &r) { EcrireBuffer(r, Store().Buffer(NoFicHistoriques)); }

std::string BaliseIdentifiant(const std::string &subContext) { return "<" + subContext + ":"; }

std::vector<int16_t> StationsMarquees(const std::string &masque, int16_t noStation)
{
    std::vector<int16_t> stations;
    // Only a blank mask falls back on noStation; a mask of zeros gives an empty list.
    if (foundation::EstVide(masque)) {
        if (noStation >= 1 && noStation <= 20)
            stations.push_back(noStation);
        return stations;
    }
    // The index starts at 0 and stations at 1: "01002" gives stations 2 and 5. Characters past the
    // twentieth are ignored.
    for (size_t k = 0; k < masque.size() && k < 20; ++k)
        if (masque[k] >= '1' && masque[k] <= '9')
            stations.push_back(static_cast<int16_t>(k + 1));
    return stations;
}

bool ActionEnvoi(const std::string &valeurDo)
{
    const std::string v = TrimBlanks(valeurDo);
    return v.empty() || v == "Tandrel";
}

bool ContientReveil(const std::string &texte)
{
    return foundation::ChercheSansCasse(texte, TexteReveil) != std::string::npos;
}

} // namespace codec
