// The set of mark identities a process keeps of each file: what it says
// holds must be what a plain set says, whatever the identities (packed or
// kept as they are, the one that marks a free slot among them) and the
// order in which they come and go.
#include "platform/btrieve/ControlInternal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::btrieve::control::detail::MarkIds;

TEST(MarkIds, HoldsWhatAPlainSetHoldsThroughInsertsAndRemovals)
{
    std::mt19937_64 random(20261217);
    std::vector<std::string> all = {
        std::string(32, '0'), // the identity that marks a free slot
        std::string(32, 'f'),
        "#42",                // an older copy's numbered mark
        std::string(32, 'F'), // not as this program writes them: kept as it is
        std::string(31, 'a'),
        "0123456789abcdef0123456789abcdeg",
        "0123456789abcdef0123456789abcd\xe9" "f",
    };
    // One digit changed into a character next to the digits, or one of them
    // with its top bit set: none may pass for the identity beside it.
    const std::string valid = "0123456789abcdef0123456789abcdef";
    for (const size_t at : {0, 7, 8, 15, 16, 23, 24, 31})
        for (const char c : {'/', ':', '@', '`', 'g', 'A', 'G', '\x7f', '\xb0', '\xe1', '\xff', '\0'}) {
            std::string id = valid;
            id[at] = c;
            all.push_back(id);
        }
    all.push_back(valid);
    char text[33];
    for (int i = 0; i < 3000; ++i) {
        // Many alike in one half: neighbours in the slots.
        std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(i % 7 ? random() : i),
                      static_cast<unsigned long long>(i % 5 ? random() : 0));
        all.push_back(text);
    }
    MarkIds ids;
    std::set<std::string> plain;
    const auto same = [&] {
        ASSERT_EQ(ids.size(), plain.size());
        for (const std::string &id : all)
            ASSERT_EQ(ids.count(id), plain.count(id)) << id;
    };
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 2000; ++k) {
            const std::string &id = all[random() % all.size()];
            EXPECT_EQ(ids.insert(id), plain.insert(id).second) << id;
        }
        same();
        const uint64_t drawn = random();
        const auto gone = [&](const std::string &id) { return (std::hash<std::string>{}(id) ^ drawn) % 3 == 0; };
        ids.EraseIf(gone);
        std::erase_if(plain, gone);
        same();
    }
}

} // namespace
