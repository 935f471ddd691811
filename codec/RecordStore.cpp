#include "codec/RecordStore.h"

#include "foundation/Lib_Public.h"

namespace codec {

namespace {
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

ClosedStore closedStore;
RecordStore *current = nullptr;
} // namespace

RecordStore &Store() { return current ? *current : closedStore; }
void SetStore(RecordStore *store) { current = store; }

} // namespace codec
