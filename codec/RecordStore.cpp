#include "codec/RecordStore.h"

#include "foundation/Lib_Public.h"

#if __has_include("sitedata/Lib_Data_BTRieve.h")
#include "sitedata/BuffersBTR.h"
#include "sitedata/CatalogueBTR.h"
#include "sitedata/Lib_Data_BTRieve.h"
#include "sitedata/Lib_Data_BTRieve_2.h"
#define TANDREL_CODEC_SITEDATA 1
#endif

namespace codec {

namespace {
#ifndef TANDREL_CODEC_SITEDATA
// Until the site-data wrapper is linked in, every call finds its file closed.
class ClosedStore : public RecordStore {
public:
    int16_t Call(int16_t, std::string &, int16_t, int16_t, int16_t, const std::string &) override { return 3; }
    std::span<uint8_t> Buffer(int16_t) override { return {}; }
    void Erreur(int16_t noFic, const std::string &key, const std::string &context) override
    {
        TraceLog(-1, -1, -1, "Err: " + context + ": GLIM" + std::to_string(noFic) + ": file not open |Cle: " + key);
    }
    int32_t RecordLength(int16_t) override { return 0; }
    std::vector<KeySegment> KeySegments(int16_t, int16_t) override { return {}; }
};
#endif

#ifdef TANDREL_CODEC_SITEDATA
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
        ErreurBTrieve(noFic, key, context);
    }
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
#else
ClosedStore programStore;
#endif

RecordStore *current = nullptr;
} // namespace

RecordStore &Store() { return current ? *current : programStore; }
void SetStore(RecordStore *store) { current = store; }

} // namespace codec
