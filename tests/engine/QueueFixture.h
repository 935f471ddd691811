/*
 * Sets up files 65, 66 and 67 in a fake store together with a hook that refuses calls the record
 * manager would refuse, then puts the peer settings and the engine's global state back to a known
 * start. Tests put rows straight into the files with Entete, Detail and Historique, run the
 * engine, and read the outcome through Resume, Entetes or the list of recorded calls. The station
 * pairs reach the engine through a provider that reads a member of the fixture, so the destructor
 * has to take that provider out again.
 */
#pragma once
// The three queue files in a fake record store, with helpers to write and
// read headers, detail rows and history rows, and the options of the peers.
#include "SourceFixture.h"
#include "../codec/FakeStore.h"

#include "codec/QueueFiles.h"
#include "codec/StationPairs.h"
#include "engine/Delivery.h"
#include "engine/ContextDispatch.h"
#include "engine/SourceRaccords.h"

#include <algorithm>
#include <cstring>

class QueueTest : public SourceTest {
protected:
    QueueTest()
    {
        using codec::KeySegment;
        // Each segment is a start, counted from 1, and a length. Key 0 of file 65 takes 18
        // characters, as many as status, date, hour, minute, second and NN (2+8+2+2+2+2); file 66
        // adds link, source and target, which makes 24.
        store_.DefineFile(65, 500, {{KeySegment{1, 18}}, {KeySegment{19, 36}}}, {true, true});
        store_.DefineFile(66, 500, {{KeySegment{1, 24}}, {KeySegment{25, 42}}}, {true, true});
        store_.DefineFile(67, 200, {{KeySegment{1, 42}}}, {true});
        // An update that would give a row the key 0 of another row is refused.
        store_.failWith = [this](const testing_codec::FakeCall &c) -> int16_t {
            // Inserts, reads and the history file 67 pass unchecked.
            if ((c.op != btrop::MettreAJour && c.op != btrop::Supprimer) || (c.noFic != 66 && c.noFic != 65))
                return 0;
            // As the record manager: an update or delete names the key of the read that placed it.
            for (auto it = store_.calls.rbegin() + 1; it != store_.calls.rend(); ++it)
                if (it->noFic == c.noFic && it->op >= btrop::LireEgal && it->op <= btrop::LireInfOuEgal) {
                    // The newest read of the same file decides and older ones are not looked at: a
                    // row read by key 1 and then updated under key 0 gets status 7.
                    if (it->keyNo != c.keyNo)
                        return 7;
                    break;
                }
            // A delete gives no row a new key, so the collision check below concerns updates
            // alone.
            if (c.op != btrop::MettreAJour)
                return 0;
            const int16_t fic = c.noFic;
            // The place of the row being updated, skipped in the loop below; otherwise an update
            // that leaves key 0 as it was would collide with itself.
            const long pos = store_.position[{fic, 1}];
            const std::string nouvelle = store_.KeyOf(fic, store_.BufferText(fic), 0);
            const auto &rows = store_.Rows(fic, 1);
            for (size_t i = 0; i < rows.size(); ++i)
                if (static_cast<long>(i) != pos && store_.KeyOf(fic, rows[i], 0) == nouvelle)
                    return 5;
            return 0;
        };
        // All sixteen peers start switched off and without an address; a test turns on the ones it
        // needs with Peer.
        for (int n = 0; n < 16; ++n) {
            state::FrmSetup.CheckReseauOut[static_cast<size_t>(n)].SetValue(0);
            state::FrmSetup.CheckReseauOutConnected[static_cast<size_t>(n)].SetValue(0);
            state::FrmSetup.TexteUDPIPOut[static_cast<size_t>(n)].SetText("");
            state::FrmSetup.TexteUDPPortOut[static_cast<size_t>(n)].SetText("200");
        }
        for (int i = 1; i <= 9; ++i)
            state::FrmSetup.TexteParametre[static_cast<size_t>(i)].SetText("0");
        paires_.clear();
        // Always answers with six pairs: the ones given by Peer come first, the rest stay {0, 0},
        // and a seventh would be dropped. A peer without an entry gets six empty pairs.
        codec::DefinirFournisseurPaires([this](int16_t n) -> std::optional<codec::PairesStations> {
            codec::PairesStations p{};
            for (auto &x : p)
                x = {0, 0};
            auto it = paires_.find(n);
            if (it != paires_.end())
                for (size_t j = 0; j < it->second.size() && j < 6; ++j)
                    p[j] = it->second[j];
            return p;
        });
        PbBPlayerSansDonnees = false;
        // The delivery book, the list of transferred pieces and the source hooks are shared by the
        // whole process, so what an earlier test left there would change the results of this one.
        engine::LivraisonsMoteur().ToutOublier();
        engine::ViderListeMorceauxTransferes();
        engine::RaccordsSourceMoteur() = {};
    }
    ~QueueTest() override
    {
        // The provider captured this fixture; left in place, it would read paires_ after its
        // destruction.
        codec::DefinirFournisseurPaires({});
        engine::RaccordsSourceMoteur() = {};
        engine::LivraisonsMoteur().ToutOublier();
    }

    // Switches send peer n on. The pairs are kept in paires_ and looked up at each request, so a
    // test may call this again later to change them.
    void Peer(int16_t n, std::vector<codec::PaireStations> paires, const std::string &adresse = "10.0.0.9")
    {
        state::FrmSetup.CheckReseauOut[static_cast<size_t>(n)].SetValue(1);
        state::FrmSetup.TexteUDPIPOut[static_cast<size_t>(n)].SetText(adresse);
        paires_[n] = std::move(paires);
    }

    template <class R>
    static R Blanc()
    {
        // Fills the raw bytes, so R must be a plain record without pointers or constructors of its
        // own. A field that is not set afterwards reads as blanks.
        R r;
        std::memset(&r, ' ', sizeof r);
        return r;
    }
    static std::string Image(const void *r, size_t n) { return std::string(static_cast<const char *>(r), n); }

    // Cuts quand by position, so it needs 14 digits: "20261214085500" gives 20261214, 08, 55 and
    // 00. The row is appended without a store call, hence it neither shows in the recorded calls
    // nor passes the refusal hook.
    void Entete(const std::string &status, const std::string &quand, const std::string &guid, const std::string &data,
                const std::string &nn = "00")
    {
        auto r = Blanc<GLIM065Record>();
        codec::Poser(r.Status, status);
        codec::Poser(r.YYYYMMDD, quand.substr(0, 8));
        codec::Poser(r.HH, quand.substr(8, 2));
        codec::Poser(r.MM, quand.substr(10, 2));
        codec::Poser(r.SS, quand.substr(12, 2));
        codec::Poser(r.NN, nn);
        codec::Poser(r.GUID, guid);
        codec::Poser(r.Data, data);
        store_.Rows(65, 1).push_back(Image(&r, sizeof r));
    }
    // Link and stations are stored twice, once for each key, as two digits: link 0, source 1,
    // target 2 become "00", "01", "02". Both copies must agree, or the two keys would lead to
    // different rows. Rows of the same second can be told apart by nn.
    void Detail(const std::string &status, const std::string &quand, int16_t lien, int16_t src, int16_t cible,
                const std::string &guid, const std::string &data, const std::string &nn = "00")
    {
        auto r = Blanc<GLIM066Record>();
        auto deux = [](int v) { return N2S(v, 2, 0, "0"); };
        codec::Poser(r.Status, status);
        codec::Poser(r.YYYYMMDD, quand.substr(0, 8));
        codec::Poser(r.HH, quand.substr(8, 2));
        codec::Poser(r.MM, quand.substr(10, 2));
        codec::Poser(r.SS, quand.substr(12, 2));
        codec::Poser(r.NN, nn);
        codec::Poser(r.NoTandrel, deux(lien));
        codec::Poser(r.NoStationSource, deux(src));
        codec::Poser(r.NoStationCible, deux(cible));
        codec::Poser(r.GUID, guid);
        codec::Poser(r.NoTandrelCle1, deux(lien));
        codec::Poser(r.NoStationSourceCle1, deux(src));
        codec::Poser(r.NoStationCibleCle1, deux(cible));
        codec::Poser(r.Data, data);
        store_.Rows(66, 1).push_back(Image(&r, sizeof r));
    }
    void Historique(const std::string &guid, const std::string &ordre)
    {
        auto r = Blanc<GLIM067Record>();
        codec::Poser(r.GUID, guid);
        codec::Poser(r.NoOrdre, ordre);
        store_.Rows(67, 1).push_back(Image(&r, sizeof r));
    }

    // The rows of a file of station 1, as records, in file order.
    template <class R>
    std::vector<R> LignesDuFichier(int16_t fic)
    {
        std::vector<R> v;
        for (const std::string &s : store_.Rows(fic, 1)) {
            R r;
            // Copies a whole record, so each stored image must be at least that long; the helpers
            // above store exactly sizeof r.
            std::memcpy(&r, s.data(), sizeof r);
            v.push_back(r);
        }
        return v;
    }
    std::vector<GLIM065Record> Entetes() { return LignesDuFichier<GLIM065Record>(65); }
    std::vector<GLIM066Record> Details() { return LignesDuFichier<GLIM066Record>(66); }
    // "status:link:source>target" of each detail row, in file order.
    std::vector<std::string> Resume()
    {
        std::vector<std::string> v;
        for (const GLIM066Record &r : Details())
            v.push_back(std::string(r.Status.c, 2) + ":" + std::string(r.NoTandrel.c, 2) + ":" +
                        std::string(r.NoStationSource.c, 2) + ">" + std::string(r.NoStationCible.c, 2));
        return v;
    }

    // How many calls of the operations given the store saw, each checked to
    // fall inside a transaction.
    int EcrituresEnTransaction(std::initializer_list<int16_t> ops)
    {
        // Follows the calls in order and flips with each begin and end, so a write after the end
        // is reported as well. A failed expectation does not stop the count.
        bool ouverte = false;
        int n = 0;
        for (const testing_codec::FakeCall &c : store_.calls)
            if (c.op == btrop::DebutTransaction || c.op == btrop::FinTransaction)
                ouverte = c.op == btrop::DebutTransaction;
            else if (std::find(ops.begin(), ops.end(), c.op) != ops.end()) {
                ++n;
                EXPECT_TRUE(ouverte) << "operation " << c.op << " outside a transaction";
            }
        return n;
    }

    testing_codec::FakeStore store_;
    std::map<int16_t, std::vector<codec::PaireStations>> paires_;
};
