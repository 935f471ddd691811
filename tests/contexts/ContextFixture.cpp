/*
 * Gives the tests a recorded form of what a change context sends, journals and reads, so a whole
 * exchange can be compared as a list of short texts. The send hook cuts each message into a
 * Datagramme, and Resume gives it the form that kBegin, Fin, Ordre and Plage build for the
 * expected side. The send hook, the journal hooks and the current store are shared by the whole
 * process, so each recorder installs itself when built and puts the default back when destroyed.
 * SetUp must have opened the files before Ligne or Inserer is called, as both ask the current
 * store about the file.
 */
#include "ContextFixture.h"

#include "codec/RecordCodec.h"
#include "codec/RecordLayout.h"
#include "codec/RecordStore.h"
#include "foundation/FormState.h"

#include <algorithm>

namespace testing_contexts {

std::string Datagramme::Resume() const
{
    std::string texte = Texte;
    if (OP != "04" && Fic != "---") {
        texte = texte.substr(0, 30);
        // On an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased.
        texte.erase(texte.find_last_not_of(' ') + 1);
    }
    return OP + " " + Fic + " " + texte;
}

// Keeps a stack of sets: 19 pushes one, 20 or 21 pops one, and another message goes into the
// innermost set. A message of a nested bracket is thus not counted in the outer one. The first
// breach ends the walk, and its position counts from 1.
std::string CopiesDansLesCrochets(const std::vector<Datagramme> &envois)
{
    // The brackets open at each point, innermost last: the messages each sent.
    std::vector<std::set<std::string>> ouverts;
    for (size_t i = 0; i < envois.size(); ++i) {
        const Datagramme &d = envois[i];
        const std::string ici = " (datagram " + std::to_string(i + 1) + ")";
        if (d.OP == "19") {
            ouverts.emplace_back();
        } else if (d.OP == "20" || d.OP == "21") {
            if (ouverts.empty())
                return "an end without its begin" + ici;
            const size_t annonce = d.Texte.find("<NbMessages:");
            // 12 is the length of "<NbMessages:", so stoul starts at the first digit and stops at
            // ">". A 21 closes its bracket without having to give a count.
            if (d.OP == "20" && (annonce == std::string::npos ||
                                 std::stoul(d.Texte.substr(annonce + 12)) != ouverts.back().size()))
                return "an end that does not count its " + std::to_string(ouverts.back().size()) +
                       " distinct messages: " + d.Texte + ici;
            ouverts.pop_back();
        } else if (ouverts.empty()) {
            return "a message outside any bracket" + ici;
        } else if (!ouverts.back().insert(d.NoTab + d.NoSheet + d.NoStation + d.Fic + d.OP + d.GUID + d.Texte).second) {
            // The insertion fails when the set already holds the same header and text. Link,
            // address, port and caller are not compared.
            return "a message sent twice in its bracket: " + d.Resume() + ici;
        }
    }
    return ouverts.empty() ? "" : "a bracket never closed";
}

EnvoiEnregistre::EnvoiEnregistre()
{
    codec::DefinirEnvoiDonnees([this](int16_t index, const std::string &adresse, int32_t port,
                                      const std::string &message, bool &abandon, const std::string &appelant,
                                      int32_t &pause) {
        abandon = false;
        // Noted before any raise, so pauses keeps the value the caller passed in.
        pauses.push_back(pause);
        // The current send is not in envois yet, hence the + 1; a first member of 0 turns the
        // raise off.
        if (hausse.first && envois.size() + 1 == hausse.first)
            pause = hausse.second;
        Datagramme d;
        d.NoTandrel = index;
        d.Adresse = adresse;
        d.Port = port;
        // The header fields have fixed widths, 2 + 2 + 2 + 3 + 2 + 36 = 47, and the text starts at
        // offset 47.
        d.NoTab = message.substr(0, 2);
        d.NoSheet = message.substr(2, 2);
        d.NoStation = message.substr(4, 2);
        d.Fic = message.substr(6, 3);
        d.OP = message.substr(9, 2);
        d.GUID = message.substr(11, 36);
        d.Texte = message.substr(std::min<size_t>(47, message.size()));
        d.Appelant = appelant;
        envois.push_back(d);
        // The send is recorded before it fails, so size() is now its own number and a failed send
        // still shows as the last one in envois.
        if (echecs.count(envois.size()))
            abandon = true;
    });
}

EnvoiEnregistre::~EnvoiEnregistre() { codec::DefinirEnvoiDonnees({}); }

std::vector<std::string> EnvoiEnregistre::Resumes() const
{
    std::vector<std::string> r;
    for (const Datagramme &d : envois)
        r.push_back(d.Resume());
    return r;
}

JournalEnregistre::JournalEnregistre() { Installer(); }

void JournalEnregistre::Installer()
{
    // Whatever an earlier test installed (the program's own, say).
    contexts::voisins::Defaut();
    contexts::voisins::TableurAjoutLigne = [this](int16_t tab, int16_t sheet, int16_t station, int16_t fic, int16_t op,
                                                  const std::string &guid, const std::string &timing,
                                                  const std::string &data, const std::string &appelant) {
        lignes.push_back({tab, sheet, station, fic, op, guid, timing, data, appelant});
    };
    contexts::voisins::TableurSupprimerLignes = [this](int16_t tab, int16_t sheet, const std::string &guid,
                                                       const std::string &) {
        suppressions.emplace_back(tab, sheet, guid);
    };
}

JournalEnregistre::~JournalEnregistre() { contexts::voisins::Defaut(); }

MagasinEspion::MagasinEspion(int16_t noFic, int16_t op, int16_t statut) : noFic_(noFic), op_(op), statut_(statut)
{
    codec::SetStore(this);
}

MagasinEspion::~MagasinEspion() { codec::SetStore(nullptr); }

int16_t MagasinEspion::Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                            const std::string &context)
{
    // Counted before the imposed status is looked at, so a refused call counts too. Buffer,
    // RecordLength and KeySegments are not counted.
    ++appels[noFic];
    // The status goes into PbIBtrS as well as into the result, and the program's store is not
    // called.
    if (noFic == noFic_ && op == op_)
        return PbIBtrS = statut_;
    return reel().Call(op, key, keyNo, noFic, noStation, context);
}

std::span<uint8_t> MagasinEspion::Buffer(int16_t noFic) { return reel().Buffer(noFic); }

void MagasinEspion::Erreur(int16_t noFic, const std::string &, const std::string &context)
{
    erreurs.push_back(codec::NomFichier(noFic) + " " + context);
}

int32_t MagasinEspion::RecordLength(int16_t noFic) { return reel().RecordLength(noFic); }

std::vector<codec::KeySegment> MagasinEspion::KeySegments(int16_t noFic, int16_t keyNo)
{
    return reel().KeySegments(noFic, keyNo);
}

// Store() answers the store set last, so this one steps aside for a moment to reach the program's
// own. Without the exchange each forwarded call would come back here without end.
codec::RecordStore &MagasinEspion::reel()
{
    codec::SetStore(nullptr);
    codec::RecordStore &s = codec::Store();
    codec::SetStore(this);
    return s;
}

std::string Ligne(int16_t noFic, std::initializer_list<std::pair<int, std::string>> champs)
{
    // The row keeps its length as long as each text fits: replace overwrites as many characters as
    // it writes.
    std::string ligne(static_cast<size_t>(codec::Store().RecordLength(noFic)), ' ');
    for (const auto &[position, texte] : champs)
        ligne.replace(static_cast<size_t>(position - 1), texte.size(), texte);
    return ligne;
}

const std::string kBegin = "19 --- <Response:127.0.0.2:196>";

// The response address and "R7" must stay equal to AdresseReponse and RefBase in
// ContexteTest::Appel, or no end message matches.
std::string Fin(int n, int ref)
{
    return "20 --- <Response:127.0.0.2:196><NbMessages:" + std::to_string(n) + "><Ref:R7-" + std::to_string(ref) + ">";
}

std::string Ordre(const char *fic, const std::string &cle, int noCle, const std::string &suite)
{
    return std::string("04 ") + fic + " <CleInf:" + cle + "><CleSup:" + cle + "><NoCle:" + std::to_string(noCle) +
           ">" + suite;
}

std::string Plage(const char *fic, const std::string &inf, const std::string &sup)
{
    return std::string("04 ") + fic + " <CleInf:" + inf + "><CleSup:" + sup + "><NoCle:0>";
}

std::vector<std::string> Avec(std::vector<std::string> debut, const std::vector<std::string> &suite)
{
    debut.insert(debut.end(), suite.begin(), suite.end());
    return debut;
}

std::vector<int16_t> ContexteTest::Fichiers() const
{
    return {20, 21, 22, 23, 24, 26, 27, 29, 31, 32, 36, 44, 47, 53, 54};
}

void ContexteTest::SetUp()
{
    Ouvrir(Fichiers(), NbStations());
    contexts::TransactionEnCours = {};
    // Cleared last, so lines logged while the files open do not count as the test's.
    ViderLog();
}

void ContexteTest::TearDown()
{
    contexts::TransactionEnCours = {};
    RealDataFilesTest::TearDown();
}

void ContexteTest::Inserer(int16_t noFic, const std::string &ligne, int16_t station)
{
    std::span<uint8_t> tampon = codec::Store().Buffer(noFic);
    // Bytes past the row become zero, so nothing of the record previously held in this shared
    // buffer gets into the new one.
    std::fill(tampon.begin(), tampon.end(), uint8_t(0));
    std::copy_n(ligne.begin(), std::min(ligne.size(), tampon.size()), tampon.begin());
    std::string cle;
    ASSERT_EQ(codec::Store().Call(2, cle, 0, noFic, station, "Test"), 0) << "GLIM" << noFic;
}

engine::AppelContexte ContexteTest::Appel(int16_t operation, const std::string &cle) const
{
    engine::AppelContexte a;
    a.NoTandrel = 1;
    a.Operation = operation;
    a.Cle = cle;
    a.GUID = "GUID-0001";
    a.NoStationSource = 1;
    a.NoStationCible = 3;
    a.AdresseReponse = "127.0.0.2:196";
    a.AdresseCible = "127.0.0.3";
    a.PortCible = 200;
    a.RefBase = "R7";
    return a;
}

const std::vector<std::string> &LignesLog()
{
    return (FrmSetupChargee ? state::FrmSetup.ListeLog : state::Frm_MainBis.ListeLogTemp).items();
}

void ViderLog()
{
    // Both lists are emptied, because LignesLog picks one by FrmSetupChargee at the time it is
    // called.
    state::FrmSetup.ListeLog.Clear();
    state::Frm_MainBis.ListeLogTemp.Clear();
}

bool LogContient(const std::string &texte)
{
    for (const std::string &l : LignesLog())
        if (l.find(texte) != std::string::npos)
            return true;
    return false;
}

} // namespace testing_contexts
