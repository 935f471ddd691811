/*
 * Runs GLIMxxxDelete, which deletes the rows of a file whose keys lie between two bounds on one
 * station, against a store held in memory. SetUp defines the file and its rows, then each test
 * calls the function and looks at the rows left, the calls counted and the errors reported.
 * Setting failWith gives an operation an error code, which drives the failure paths.
 */
#include "FakeStore.h"

#include "codec/Lib_Tandrel.h"

#include <gtest/gtest.h>

using namespace codec;
using testing_codec::FakeStore;

namespace {

// File 30 here: 20-byte rows; key 0 one segment (1-8), key 1 two segments
// (11-14 then 1-4, the second case-insensitive).
class RangeDeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.DefineFile(30, 20, {{{1, 8, false}}, {{11, 4, false}, {1, 4, true}}});
        for (const char *r : {"AB000001  K001      ", "AB000002  K001      ", "AB100001  K002      ",
                              "ab000003  K001      ", "AC000001  K001      ", "ZZ999999  K003      "})
            store.Rows(30, 2).push_back(r);
    }
    std::vector<std::string> Cles()
    {
        std::vector<std::string> c;
        for (const std::string &r : store.Rows(30, 2))
            c.push_back(r.substr(0, 8));
        return c;
    }
    FakeStore store;
};

} // namespace

TEST_F(RangeDeleteTest, DeletesTheRowsBetweenThePaddedBounds)
{
    const struct {
        const char *inf;
        const char *sup;
        int32_t lngCle; // what the caller measured
        int16_t noCle;
        std::vector<std::string> restent;
        // One positioning for each row deleted, plus a last one that finds nothing left in the
        // range: two deletes give 3, six give 7.
        int recherches;
    } cas[] = {
        // Equal bounds: every key that begins with them.
        {"AB0", "AB0", 8, 0, {"AB100001", "ab000003", "AC000001", "ZZ999999"}, 3},
        // Empty bounds: the whole file.
        {"", "", 8, 0, {}, 7},
        // Over-long bounds are cut to the key's length.
        {"AB000002XYZ", "AB100001XYZ", 8, 0, {"AB000001", "ab000003", "AC000001", "ZZ999999"}, 3},
        // A range without rows: one positioning, nothing deleted.
        {"B", "B", 8, 0, {"AB000001", "AB000002", "AB100001", "ab000003", "AC000001", "ZZ999999"}, 1},
        // Key 1 spans two segments; its length (8) comes from the catalogue,
        // not from the caller's segment length.
        {"K001AB", "K001AB", 4, 1, {"AB100001", "AC000001", "ZZ999999"}, 4},
    };
    // The deletes change the rows and the calls add up, so both start afresh for each case.
    for (const auto &c : cas) {
        store.Rows(30, 2).clear();
        for (const char *r : {"AB000001  K001      ", "AB000002  K001      ", "AB100001  K002      ",
                              "ab000003  K001      ", "AC000001  K001      ", "ZZ999999  K003      "})
            store.Rows(30, 2).push_back(r);
        store.calls.clear();
        EXPECT_TRUE(GLIMxxxDelete(2, c.inf, c.sup, c.lngCle, c.noCle, 30, "Test"));
        EXPECT_EQ(Cles(), c.restent) << c.inf << ".." << c.sup;
        EXPECT_EQ(store.Count(btrop::LireSupOuEgal), c.recherches) << c.inf;
        EXPECT_TRUE(store.errors.empty());
    }
}

// The function positions itself again after each delete, so going on after a failed one could meet
// the same row again. It stops at the first failure, reports it once, and all six rows remain.
TEST_F(RangeDeleteTest, StopsAtTheFirstDeleteThatFails)
{
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t { return c.op == btrop::Supprimer ? 80 : 0; };
    EXPECT_FALSE(GLIMxxxDelete(2, "AB", "AB", 8, 0, 30, "Test"));
    EXPECT_EQ(store.Count(btrop::Supprimer), 1);
    EXPECT_EQ(store.errors.size(), 1u);
    EXPECT_EQ(Cles().size(), 6u);
}

TEST_F(RangeDeleteTest, PositioningFailureAndUnknownKeyAreReported)
{
    store.failWith = [](const testing_codec::FakeCall &c) -> int16_t {
        return c.op == btrop::LireSupOuEgal ? 85 : 0;
    };
    EXPECT_FALSE(GLIMxxxDelete(2, "AB", "AB", 8, 0, 30, "Test"));
    EXPECT_EQ(store.errors.size(), 1u);
    store.failWith = nullptr;
    // With failures switched off, the refusal comes from the key number alone: the file has keys 0
    // and 1, not 5.
    EXPECT_FALSE(GLIMxxxDelete(2, "AB", "AB", 8, 5, 30, "Test"));
    EXPECT_EQ(store.Count(btrop::Supprimer), 0);
}

// The order is logged with the bounds as the caller gave them, before any padding. The log is
// shared between tests, so it is emptied first.
TEST_F(RangeDeleteTest, LogsTheOrderWhateverTheOptions)
{
    testing_codec::ViderLog();
    GLIMxxxDelete(2, "AB0", "AB1", 8, 0, 30, "Test");
    const auto lignes = testing_codec::LignesLog();
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes.front(), "GLIMxxxDelete: NoStation: 2 |NoFic: 30 |CleInf: AB0 |CleSup: AB1");
}
