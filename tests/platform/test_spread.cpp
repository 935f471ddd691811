/*
 * Checks the grid's data model without any window: texts in rows and columns counted from 1, an
 * index that finds rows by the text of one column, and change notices that can be held back. Rows
 * can also carry a key apart from their cells, and searches and removals go by the indexed text
 * alone or by key and text together. The fixture prepares sheet 1, and its column() reads a whole
 * column back so that the order of rows can be compared at once. One long random run applies the
 * same changes to a sheet and to a plain vector and expects both to agree.
 */
#include "platform/ui/Spread.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using platform::ui::Align;
using platform::ui::Spread;
using platform::ui::SpreadSheet;

namespace {

// One sheet of three columns, column 2 indexed.
class SpreadTest : public ::testing::Test {
protected:
    SpreadTest()
    {
        sheet().setColumnCount(3);
        // Set after the columns, because a sheet does not keep an index on a column beyond its
        // count. findRows() and removeRows() search this column.
        sheet().setIndexColumn(2);
    }
    // Asks the grid again on each call instead of keeping a reference, which a change in the
    // number of sheets could leave dangling.
    SpreadSheet &sheet() { return grid.sheet(1); }
    std::vector<std::string> column(int col)
    {
        std::vector<std::string> out;
        for (int r = 1; r <= sheet().rowCount(); ++r)
            out.push_back(sheet().text(r, col));
        return out;
    }
    Spread grid;
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(SpreadTest, RowsAreNumberedFromOneInTheOrderTheyCame)
{
    EXPECT_EQ(sheet().appendRow({"a", "G1", "x"}), 1);
    // A short row is filled up with blank cells and a long one is cut at the column count, so row
    // 2 reads "" in column 3 and "dropped" appears nowhere.
    EXPECT_EQ(sheet().appendRow({"b", "G2"}), 2);
    EXPECT_EQ(sheet().appendRow({"c", "G3", "z", "dropped"}), 3);
    EXPECT_EQ(column(1), (Texts{"a", "b", "c"}));
    EXPECT_EQ(sheet().text(2, 3), "");
    sheet().setText(2, 3, "y");
    EXPECT_EQ(column(3), (Texts{"x", "y", "z"}));
}

TEST_F(SpreadTest, InsertingDeletingAndSettingTheCountMoveTheRows)
{
    // Columns 1 and 2 get the same text, so the order seen in column 1 and the rows found through
    // column 2 can be compared directly.
    for (const char *t : {"a", "b", "c", "d"})
        sheet().appendRow({t, t});
    sheet().insertRow(2); // blank row before "b"
    EXPECT_EQ(column(1), (Texts{"a", "", "b", "c", "d"}));
    sheet().insertRow(6); // one past the last: appends
    EXPECT_EQ(sheet().rowCount(), 6);
    sheet().deleteRow(1);
    EXPECT_EQ(column(1), (Texts{"", "b", "c", "d", ""}));
    sheet().setRowCount(3); // the last rows go
    EXPECT_EQ(column(1), (Texts{"", "b", "c"}));
    sheet().setRowCount(4); // a blank row comes
    EXPECT_EQ(column(1), (Texts{"", "b", "c", ""}));
    // Rows cut off by setRowCount() must leave the index too, while blank rows are indexed under
    // the empty text like any other value.
    EXPECT_EQ(sheet().findRows("d"), std::vector<int>{});
    EXPECT_EQ(sheet().findRows("c"), std::vector<int>{3});
    EXPECT_EQ(sheet().findRows(""), (std::vector<int>{1, 4}));
}

TEST_F(SpreadTest, BadNumbersAreRefused)
{
    sheet().appendRow({"a"});
    // With one row, three columns and one sheet, these calls use numbers just outside the limits.
    // insertRow(2) would still be accepted as an append; insertRow(3) is not.
    const std::vector<std::function<void()>> calls = {
        [&] { (void)sheet().text(0, 1); },     // row 0 holds the titles
        [&] { (void)sheet().text(2, 1); },     // past the last row
        [&] { (void)sheet().text(1, 4); },     // past the last column
        [&] { sheet().setText(1, 0, "x"); },   //
        [&] { sheet().deleteRow(2); },         //
        [&] { sheet().insertRow(3); },         // more than one past the end
        [&] { grid.setCurrentSheet(2); },      // one sheet only
        [&] { (void)grid.sheet(0); },          //
        [&] { grid.setSheetCount(0); },        //
        [&] { sheet().setRowCount(-1); },      //
    };
    // The calls share one sheet, so a call that changed something before throwing would show in
    // the row count or current sheet checked afterwards.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_THROW(calls[i](), std::out_of_range) << "call " << i;
    EXPECT_EQ(sheet().rowCount(), 1);
    EXPECT_EQ(grid.currentSheet(), 1);
}

TEST_F(SpreadTest, TheIndexFollowsEveryChangeOfTheIndexedColumn)
{
    sheet().appendRow({"1", "G1"});
    sheet().appendRow({"2", "G2"});
    sheet().appendRow({"3", "G1"});
    EXPECT_EQ(sheet().findRows("G1"), (std::vector<int>{1, 3}));
    // Row 2 was indexed last under "G1" but is listed between 1 and 3: results come in row order,
    // not in the order of indexing.
    sheet().setText(2, 2, "G1");
    EXPECT_EQ(sheet().findRows("G1"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sheet().findRows("G2"), std::vector<int>{});
    sheet().setText(1, 3, "not indexed");
    // The rows below move up, so the former rows 2 and 3 must now be found as 1 and 2.
    sheet().deleteRow(1);
    EXPECT_EQ(sheet().findRows("G1"), (std::vector<int>{1, 2}));
    // Bytes compared: neither blanks nor case are forgiven.
    EXPECT_EQ(sheet().findRows(" G1"), std::vector<int>{});
    EXPECT_EQ(sheet().findRows("g1"), std::vector<int>{});
    // Another column indexed: the rows are indexed again by it.
    sheet().setIndexColumn(1);
    EXPECT_EQ(sheet().findRows("3"), std::vector<int>{2});
    // A column count below the indexed column drops the index.
    sheet().setColumnCount(0);
    // 0 means that no column is indexed. Searching then throws instead of returning an empty list,
    // which would look like "not found".
    EXPECT_EQ(sheet().indexColumn(), 0);
    EXPECT_THROW(sheet().findRows("3"), std::logic_error);
}

TEST_F(SpreadTest, RowsOfOneKeyAreFoundAndRemovedWithoutTheOthers)
{
    struct Row {
        const char *key;
        const char *guid;
    };
    const Row rows[] = {{"10.0.0.2", "G1"}, {"10.0.0.3", "G1"}, {"", "G1"},        {"10.0.0.2", "G2"},
                        {"10.0.0.2", "G1"}, {"10.0.0.20", "G1"}, {"10.0.0.2", "0G1"}};
    // The key goes in as the row's key and also as its first cell, so column(1) shows which rows a
    // removal left.
    for (const Row &r : rows)
        sheet().appendRow({r.key, r.guid}, r.key);
    EXPECT_EQ(sheet().findRows("10.0.0.2", "G1"), (std::vector<int>{1, 5}));
    // An empty key is a key like the others and matches row 3 alone; it does not stand for "any
    // key". The form with one argument does that.
    EXPECT_EQ(sheet().findRows("", "G1"), std::vector<int>{3});
    // The key's end and the text's start never run into each other.
    EXPECT_EQ(sheet().findRows("10.0.0.20", "G1"), std::vector<int>{6});
    EXPECT_EQ(sheet().findRows("10.0.0.2", "0G1"), std::vector<int>{7});

    // Rows 1 and 5 go. Row 4 has the same key but another text, and row 2 the same text but
    // another key, so both stay.
    EXPECT_EQ(sheet().removeRows("10.0.0.2", "G1"), 2);
    EXPECT_EQ(column(1), (Texts{"10.0.0.3", "", "10.0.0.2", "10.0.0.20", "10.0.0.2"}));
    EXPECT_EQ(sheet().removeRows("", "G1"), 1);
    EXPECT_EQ(sheet().removeRows("G1"), 2); // every key
    EXPECT_EQ(column(2), (Texts{"G2", "0G1"}));
    EXPECT_EQ(sheet().removeRows("G1"), 0);
    // A key given later counts as well.
    sheet().setRowKey(1, "10.0.0.9");
    EXPECT_EQ(sheet().findRows("10.0.0.9", "G2"), std::vector<int>{1});
    EXPECT_EQ(sheet().rowKey(1), "10.0.0.9");
}

// Random appends, inserts, deletes, writes, removals and count changes,
// checked step by step against a plain list; enough deletions to compact
// the slots several times.
TEST_F(SpreadTest, AgreesWithAPlainListOverManyRandomChanges)
{
    // The mirror of one row: a is column 1, guid the indexed column 2, key the row key. An
    // appended row gets its step number in a, which makes it unique and betrays rows that changed
    // places.
    struct Plain {
        std::string a, guid, key;
    };
    std::vector<Plain> plain;
    // The fixed seed gives the same sequence in every run, so a failure reported with its step can
    // be repeated.
    std::mt19937 rnd(1234);
    // Gives 0 to n - 1. n must be above 0, since a remainder by zero is undefined.
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    auto guid = [&] { return "G" + std::to_string(pick(300)); };
    // The empty key, "h1" and "h2" each come up about one time in three.
    auto key = [&] { return std::string(pick(3) == 0 ? "" : pick(2) ? "h1" : "h2"); };

    for (int step = 0; step < 40000; ++step) {
        const int n = static_cast<int>(plain.size());
        const int op = pick(100);
        // An empty list always gets an append, because the branches that pick an existing row need
        // n above 0.
        if (op < 55 || n == 0) {
            Plain p{std::to_string(step), guid(), key()};
            sheet().appendRow({p.a, p.guid}, p.key);
            plain.push_back(p);
        } else if (op < 60) {
            // The range is 1 to n + 1, so a row is sometimes inserted one past the end.
            const int r = 1 + pick(n + 1);
            sheet().insertRow(r);
            plain.insert(plain.begin() + (r - 1), Plain{});
        } else if (op < 75) {
            const int r = 1 + pick(n);
            sheet().deleteRow(r);
            plain.erase(plain.begin() + (r - 1));
        } else if (op < 82) {
            const int r = 1 + pick(n);
            plain[static_cast<size_t>(r - 1)].guid = guid();
            sheet().setText(r, 2, plain[static_cast<size_t>(r - 1)].guid);
        } else if (op < 92) {
            const std::string g = guid();
            const std::string k = key();
            const bool byKey = pick(2) == 0;
            const int removed = byKey ? sheet().removeRows(k, g) : sheet().removeRows(g);
            const size_t before = plain.size();
            // Without byKey the key is ignored, as in the removeRows() form that takes only the
            // text.
            std::erase_if(plain, [&](const Plain &p) { return p.guid == g && (!byKey || p.key == k); });
            ASSERT_EQ(removed, static_cast<int>(before - plain.size())) << "step " << step;
        } else if (op < 93) {
            // Gives 0 to n + 19: the count may fall to nothing or grow by up to 19 blank rows. On
            // a long list it cuts away about half on average, and it is drawn in about one step of
            // a hundred.
            const int c = pick(n + 20);
            sheet().setRowCount(c);
            plain.resize(static_cast<size_t>(c));
        } else {
            const std::string g = guid();
            const std::string k = key();
            std::vector<int> want;
            // A plain scan from the top yields ascending row numbers, so the order of findRows()
            // is checked along with its content.
            for (size_t i = 0; i < plain.size(); ++i)
                if (plain[i].guid == g && plain[i].key == k)
                    want.push_back(static_cast<int>(i + 1));
            ASSERT_EQ(sheet().findRows(k, g), want) << "step " << step;
        }
        ASSERT_EQ(sheet().rowCount(), static_cast<int>(plain.size())) << "step " << step;
        // Comparing all the rows costs time in proportion to the list, so it is done at 41 of the
        // 40000 steps; the row count is compared at each one.
        if (step % 997 == 0)
            for (size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(sheet().text(static_cast<int>(i + 1), 1), plain[i].a) << "step " << step;
                ASSERT_EQ(sheet().rowKey(static_cast<int>(i + 1)), plain[i].key) << "step " << step;
            }
    }
}

TEST_F(SpreadTest, ListenersHearOfChangesOnceRedrawingIsOnAgain)
{
    int calls = 0;
    const int id = grid.addListener([&] { ++calls; });
    sheet().appendRow({"a", "G"});
    EXPECT_EQ(calls, 1);
    grid.setRedraw(false);
    // Fifty appends and a removal while redrawing is off leave a single notice pending, delivered
    // when it is switched on: calls goes from 1 to 2, not to 52.
    for (int i = 0; i < 50; ++i)
        sheet().appendRow({"b", "G"});
    sheet().removeRows("G");
    EXPECT_EQ(calls, 1);
    grid.setRedraw(true);
    EXPECT_EQ(calls, 2);
    grid.setRedraw(false);
    grid.setRedraw(true); // nothing happened meanwhile
    EXPECT_EQ(calls, 2);
    grid.removeListener(id);
    sheet().appendRow({"c"});
    EXPECT_EQ(calls, 2);
}

TEST_F(SpreadTest, RevisionsTellAppendsFromOtherChanges)
{
    const uint64_t layout = sheet().layoutRevision();
    const uint64_t any = sheet().revision();
    sheet().appendRow({"a", "G"});
    // With one row present, row 2 is one past the end, so this insertion counts as an append and
    // leaves the layout revision alone.
    sheet().insertRow(2);
    sheet().setText(1, 1, "b");
    EXPECT_EQ(sheet().layoutRevision(), layout);
    EXPECT_GT(sheet().revision(), any);
    // Deleting even the last row moves the layout revision. Only growth is checked, not the size
    // of the step.
    sheet().deleteRow(2);
    EXPECT_GT(sheet().layoutRevision(), layout);
}

TEST_F(SpreadTest, ResetLeavesOneBlankSheetAndSheetsComeAndGo)
{
    grid.setSheetCount(3);
    grid.sheet(3).setName("Trois");
    grid.setCurrentSheet(3);
    const uint64_t sheets = grid.sheetsRevision();
    // The current sheet is the one dropped, so the last remaining sheet becomes current.
    grid.setSheetCount(2);
    EXPECT_EQ(grid.currentSheet(), 2);
    EXPECT_GT(grid.sheetsRevision(), sheets);
    sheet().appendRow({"a"});
    // Redrawing is left off on purpose: reset() has to switch it on again, besides blanking the
    // sheet.
    grid.setRedraw(false);
    grid.reset();
    EXPECT_EQ(grid.sheetCount(), 1);
    EXPECT_EQ(grid.currentSheet(), 1);
    EXPECT_TRUE(grid.redraw());
    EXPECT_EQ(grid.sheet(1).rowCount(), 0);
    EXPECT_EQ(grid.sheet(1).columnCount(), 0);
    EXPECT_EQ(grid.sheet(1).name(), "");
}
