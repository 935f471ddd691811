#pragma once
// A record store for the contexts' tests: the program's own, except that one
// operation on one file answers a given status; the reports are recorded.
#include "codec/RecordLayout.h"
#include "codec/RecordStore.h"
#include "sitedata/Lib_Data_BTRieve.h"

#include <string>
#include <vector>

namespace testing_contexts {

// The program's store, but one operation on one file answers a status.
class MagasinDefaillant : public codec::RecordStore {
public:
    MagasinDefaillant(int16_t noFic, int16_t op, int16_t statut) : noFic_(noFic), op_(op), statut_(statut)
    {
        codec::SetStore(this);
    }
    ~MagasinDefaillant() override { codec::SetStore(nullptr); }
    int16_t Call(int16_t op, std::string &key, int16_t keyNo, int16_t noFic, int16_t noStation,
                 const std::string &context) override
    {
        if (noFic == noFic_ && op == op_)
            return PbIBtrS = statut_;
        return reel().Call(op, key, keyNo, noFic, noStation, context);
    }
    std::span<uint8_t> Buffer(int16_t noFic) override { return reel().Buffer(noFic); }
    void Erreur(int16_t noFic, const std::string &, const std::string &context) override
    {
        erreurs.push_back(codec::NomFichier(noFic) + " " + context);
    }
    int32_t RecordLength(int16_t noFic) override { return reel().RecordLength(noFic); }
    std::vector<codec::KeySegment> KeySegments(int16_t noFic, int16_t keyNo) override
    {
        return reel().KeySegments(noFic, keyNo);
    }
    std::vector<std::string> erreurs;

private:
    codec::RecordStore &reel()
    {
        codec::SetStore(nullptr);
        codec::RecordStore &s = codec::Store();
        codec::SetStore(this);
        return s;
    }
    int16_t noFic_, op_, statut_;
};

} // namespace testing_contexts
