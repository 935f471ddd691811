// The codec's view of the catalogue through the site-data store.
#include "codec/Layouts.h"
#include "codec/RecordStore.h"
#include "sitedata/CatalogueBTR.h"

#include <gtest/gtest.h>

using namespace codec;

TEST(CodecCatalogue, KeysAreWalkedSegmentBySegment)
{
    InitGeneralData();
    // Segments are listed in key order, not by position: key 2 of file 7 starts at 26 and goes on
    // at 9. File numbers such as -1 and 71 give an empty list, as key 6 of file 22 does, so a
    // caller must be ready for no segments.
    const struct {
        int16_t fic, cle;
        std::vector<KeySegment> segments;
    } cas[] = {
        {22, 0, {{1, 8, false}}},
        {22, 5, {{24, 20, true}}},
        {22, 6, {}},
        {7, 2, {{26, 10, false}, {9, 13, false}}},
        {7, 3, {{36, 21, false}}},
        {67, 0, {{1, 42, false}}},
        {8, 0, {}},
        {-1, 0, {}},
        {71, 0, {}},
    };
    for (const auto &c : cas) {
        EXPECT_TRUE(Store().KeySegments(c.fic, c.cle) == c.segments) << c.fic << "/" << c.cle;
    }
    EXPECT_EQ(Store().RecordLength(22), 900);
    EXPECT_TRUE(EcartsLayouts().empty());
}
