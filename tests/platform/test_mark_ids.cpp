// The set of mark identities a process keeps of each file: what it says
// holds must be what a plain set says, whatever the identities and the
// order of inserts and erases (its slots are probed in line and an erase
// moves the following ones back).
#include "platform/btrieve/ControlInternal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::btrieve::control::detail::MarkIds;

std::set<std::string> Listed(const MarkIds &ids)
{
    std::set<std::string> out;
    ids.ForEach([&](const std::string &id) { EXPECT_TRUE(out.insert(id).second) << "listed twice: " << id; });
    return out;
}

void ExpectSame(const MarkIds &ids, const std::set<std::string> &plain, const std::vector<std::string> &all)
{
    ASSERT_EQ(ids.size(), plain.size());
    EXPECT_EQ(Listed(ids), plain);
    for (const std::string &id : all)
        EXPECT_EQ(ids.count(id), plain.count(id)) << id;
}

TEST(MarkIds, HoldsWhatAPlainSetHoldsThroughRandomInsertsAndErases)
{
    std::mt19937_64 random(20261217);
    std::vector<std::string> all = {
        std::string(32, '0'),          // the identity that marks a free slot
        std::string(32, 'f'),
        "#42",                         // an older copy's numbered mark
        std::string(32, 'F'),          // not as this program writes them: kept as it is
        std::string(31, 'a'),
        "0123456789abcdef0123456789abcdeg",
    };
    char text[33];
    for (int i = 0; i < 3000; ++i) {
        // Many alike in one half: neighbours in the slots, so erases move runs back.
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(i % 7 ? random() : i),
                      static_cast<unsigned long long>(i % 5 ? random() : 0));
        all.push_back(text);
    }
    MarkIds ids;
    std::set<std::string> plain;
    for (int round = 0; round < 40000; ++round) {
        const std::string &id = all[random() % all.size()];
        if (random() % 3) {
            EXPECT_EQ(ids.insert(id), plain.insert(id).second) << id;
        } else {
            EXPECT_EQ(ids.erase(id), plain.erase(id)) << id;
        }
        if (round % 5000 == 0)
            ExpectSame(ids, plain, all);
    }
    ExpectSame(ids, plain, all);

    const auto odd = [](const std::string &id) { return id.back() % 2 == 1; };
    ids.EraseIf(odd);
    std::erase_if(plain, odd);
    ExpectSame(ids, plain, all);

    ids.clear();
    EXPECT_TRUE(ids.empty());
    ExpectSame(ids, {}, all);
}

} // namespace
