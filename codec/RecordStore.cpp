#include "codec/RecordStore.h"

#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"

namespace codec {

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
        return PbIBtrS;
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
};
SitedataStore programStore;

RecordStore *current = nullptr;
} // namespace

RecordStore &Store() { return current ? *current : programStore; }
void SetStore(RecordStore *store) { current = store; }

} // namespace codec
