#include "codec/RecordStore.h"

#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"

#include <map>

namespace codec {

uint64_t RecordStore::Version(int16_t)
{
    static uint64_t chaqueFois = 0;
    return ++chaqueFois;
}

namespace {

// The program's data files, through the Btrieve wrapper and its request.
class SitedataStore : public RecordStore {
public:
    int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                 const std::string &context) override
    {
        PbIBtrOp = op;
        PbSBtrCle = key;
        PbIBtrNoCle = keyNo;
        PbIBtrNoFic = noFic;
        BTRieve(PbIBtrOp, PbSBtrCle, PbIBtrNoCle, PbIBtrNoFic, noStation, context, 0);
        key = PbSBtrCle;
        Compter(op, noFic, PbIBtrS);
        stations_[noFic] = noStation;
        return PbIBtrS;
    }
    // The site's other programs, glimdb and this program's other connections
    // commit to the queue files too: the record manager counts their commits,
    // this store the program's own writes (a transaction that did not commit
    // may have put any file's rows back).
    uint64_t Version(int16_t noFic) override
    {
        const auto it = ecritures_.find(noFic);
        const uint64_t propres = nonValidees_ + (it == ecritures_.end() ? 0 : it->second);
        const auto s = stations_.find(noFic);
        const int64_t autres = s == stations_.end() ? -1 : VersionAutresBTR(noFic, s->second);
        return propres * 1000003u ^ static_cast<uint64_t>(autres + 1);
    }
    std::span<uint8_t> Buffer(int16_t noFic) override { return BufferBTR(noFic); }
    void Erreur(int16_t noFic, const std::string &key, const std::string &context) override
    {
        // 20: the file is not open, which the wrapper has said once already.
        if (PbIBtrS == 20)
            return;
        ErreurBTrieve(noFic, key, context);
    }
    bool StatusToldBefore() override { return StatutDitAvantBTR(); }
    int32_t RecordLength(int16_t noFic) override { return static_cast<int32_t>(BufferBTR(noFic).size()); }
    std::vector<KeySegment> KeySegments(int16_t noFic, int16_t keyNo) override
    {
        if (noFic < 0 || noFic >= NbFichiersBTR)
            return {};
        // Keys follow one another in segment order, each ending at a segment
        // that does not go on.
        std::vector<KeySegment> segments;
        int cle = 0;
        for (const SegmentCleBTR &g : PbTBtrFichiers[static_cast<size_t>(noFic)].Segments) {
            if (g.Longueur <= 0)
                break;
            if (cle == keyNo)
                segments.push_back({g.Position, g.Longueur, (g.Flags & btrcle::SansCasse) != 0});
            if (!g.Suite && cle++ == keyNo)
                break;
        }
        return cle > keyNo ? segments : std::vector<KeySegment>{};
    }

private:
    void Compter(int16_t op, int16_t noFic, int16_t st)
    {
        switch (op % 100) {
        case btrop::Inserer:
        case btrop::MettreAJour:
        case btrop::Supprimer:
            ++ecritures_[noFic];
            break;
        case btrop::FinTransaction:
            nonValidees_ += st != 0;
            break;
        case btrop::AnnulerTransaction:
        case btrop::Arreter:
            ++nonValidees_;
            break;
        default:
            break;
        }
    }
    std::map<int16_t, uint64_t> ecritures_;
    std::map<int16_t, int16_t> stations_; // the station of each file's last call
    uint64_t nonValidees_ = 0;
};
SitedataStore programStore;

RecordStore *current = nullptr;
} // namespace

RecordStore &Store() { return current ? *current : programStore; }
void SetStore(RecordStore *store) { current = store; }

} // namespace codec
