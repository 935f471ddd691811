/*
 * Checks that journal rows are added to and removed from the right sheet of the shared spreadsheet
 * grids. Tests write through TableurAjoutLigne and TableurSupprimerLignes, then read the cells
 * back from state::fpSpreadMain with the fixture's helpers; refused calls are counted from the
 * lines Temp() returns. The grids are global, so the fixture resets them before and after a test.
 * Grids count from 0, but sheets, rows and columns from 1.
 */
#include "../foundation/FoundationFixture.h"

#include "codec/Lib_Tandrel.h"
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"

#include <gtest/gtest.h>

namespace {

// The two differ in their last character alone, so a match on a prefix would mix them up;
// substr(33) gives 001 and 002.
const std::string G1 = "0123456789ABCDEF0123456789ABCDEF0001";
const std::string G2 = "0123456789ABCDEF0123456789ABCDEF0002";

// The journal grids as start-up leaves them.
class JournalRows : public FoundationTest {
protected:
    JournalRows() { InitGeneral_01_Tableur(); }
    ~JournalRows() override { InitGeneral_01_Tableur(); }

    static platform::ui::SpreadSheet &Sheet(int grid, int sheet) { return state::fpSpreadMain[grid].sheet(sheet); }
    static std::vector<std::string> Row(int grid, int sheet, int row)
    {
        std::vector<std::string> out;
        for (int col = 1; col <= journal::NbColonnes; ++col)
            out.push_back(Sheet(grid, sheet).text(row, col));
        return out;
    }
    static std::vector<std::string> Column(int grid, int sheet, int col)
    {
        std::vector<std::string> out;
        for (int row = 1; row <= Sheet(grid, sheet).rowCount(); ++row)
            out.push_back(Sheet(grid, sheet).text(row, col));
        return out;
    }
    // Sums over all sheets of all grids, so a row written to the wrong place shows in the total.
    static int RowsEverywhere()
    {
        int n = 0;
        for (auto &grid : state::fpSpreadMain)
            for (int s = 1; s <= grid.sheetCount(); ++s)
                n += grid.sheet(s).rowCount();
        return n;
    }
    static int Reports()
    {
        int n = 0;
        for (const std::string &l : Temp())
            n += l.find("Lib_Tandrel:TableurAjoutLigne") != std::string::npos ||
                 l.find("Lib_Tandrel:TableurSupprimerLignes") != std::string::npos;
        return n;
    }
};

using Texts = std::vector<std::string>;

} // namespace

TEST_F(JournalRows, RowsAreAppendedInOrderWithTheirSixColumns)
{
    // The GUID is padded here and read back trimmed; the last argument has no column of its own.
    TableurAjoutLigne(0, 2, 3, 22, 3, "  " + G1 + " ", "20261214083000", "00000042Song", "Lib_Contexte:X:A");
    TableurAjoutLigne(0, 2, 12, 5, 19, G1, "20261214083001", "<Response:10.0.0.1:196>", "");
    TableurAjoutLigne(0, 2, 1, -1, 4, G2, "20261214083002", "<CleInf:A><CleSup:A><NoCle:0>", "");
    ASSERT_EQ(Sheet(0, 2).rowCount(), 3);
    EXPECT_EQ(Row(0, 2, 1), (Texts{"3", "22", "3", G1, "20261214083000", "00000042Song"}));
    EXPECT_EQ(Row(0, 2, 2), (Texts{"12", "5", "19", G1, "20261214083001", "<Response:10.0.0.1:196>"}));
    EXPECT_EQ(Row(0, 2, 3), (Texts{"1", "-1", "4", G2, "20261214083002", "<CleInf:A><CleSup:A><NoCle:0>"}));
    EXPECT_EQ(RowsEverywhere(), 3); // no other sheet touched
}

TEST_F(JournalRows, BothRowsOfAGuidGoAndTheOthersStay)
{
    // G1 lands in rows 2, 3 and 5: the adjacent pair catches a removal that steps past the row
    // moving up into a deleted one's place.
    for (const std::string &g : {G2, G1, G1, G2, G1})
        TableurAjoutLigne(1, 4, 1, 7, 2, g, "t", g.substr(33), "");
    TableurSupprimerLignes(1, 4, G1, "");
    EXPECT_EQ(Column(1, 4, journal::ColGUID), (Texts{G2, G2}));
    // Nothing of that GUID left: nothing changes.
    TableurSupprimerLignes(1, 4, G1, "");
    EXPECT_EQ(Sheet(1, 4).rowCount(), 2);
    // Redraw must be on again even after a removal that found no row.
    EXPECT_TRUE(state::fpSpreadMain[1].redraw());
    EXPECT_EQ(Reports(), 0);
}

TEST_F(JournalRows, AGuidIsMatchedOnlyAsWritten)
{
    // The GUID is trimmed when added but not when removed, so the padded and shortened forms below
    // match nothing.
    TableurAjoutLigne(2, 9, 1, 30, 2, " " + G1 + "  ", "t", "d", "");
    for (const std::string &g : {" " + G1, G1 + " ", G1.substr(1), std::string()})
        TableurSupprimerLignes(2, 9, g, "");
    EXPECT_EQ(Sheet(2, 9).rowCount(), 1);
    TableurSupprimerLignes(2, 9, G1, "");
    EXPECT_EQ(Sheet(2, 9).rowCount(), 0);
}

TEST_F(JournalRows, WithASenderOnlyThatSendersRowsGo)
{
    TableurAjoutLigne(3, 10, 1, 7, 2, G1, "t", "a", "", "127.0.0.2");
    TableurAjoutLigne(3, 10, 1, 7, 2, G1, "t", "b", "", "127.0.0.3");
    TableurAjoutLigne(3, 10, 1, 7, 2, G1, "t", "c", "", "127.0.0.2");
    EXPECT_EQ(Sheet(3, 10).findRows("127.0.0.2", G1), (std::vector<int>{1, 3}));
    TableurSupprimerLignes(3, 10, G1, "", "127.0.0.2");
    EXPECT_EQ(Column(3, 10, journal::ColData), Texts{"b"});
    // Without a sender the GUID alone decides, so the remaining row b goes too.
    TableurSupprimerLignes(3, 10, G1, "");
    EXPECT_EQ(Sheet(3, 10).rowCount(), 0);
}

TEST_F(JournalRows, AGridOrSheetThatDoesNotExistIsReportedAndNothingIsWritten)
{
    // The highest sheet depends on the grid: sheet 10 is refused on grid 0 but used on grid 3 in
    // the test above.
    const struct {
        int16_t grid, sheet;
    } cas[] = {{4, 1}, {-1, 1}, {0, 10}, {2, 0}, {1, 11}};
    for (const auto &c : cas) {
        const int before = Reports();
        TableurAjoutLigne(c.grid, c.sheet, 1, 22, 2, G1, "t", "d", "");
        TableurSupprimerLignes(c.grid, c.sheet, G1, "");
        EXPECT_EQ(Reports(), before + 2) << c.grid << "/" << c.sheet;
        EXPECT_EQ(PbTErreur.Numero, vberr::SubscriptOutOfRange);
    }
    EXPECT_EQ(RowsEverywhere(), 0);
}

TEST_F(JournalRows, RemovingRowsRepaintsOnce)
{
    for (int i = 0; i < 20; ++i)
        TableurAjoutLigne(0, 1, 1, 17, 2, i % 2 ? G1 : G2, "t", "d", "");
    int heard = 0;
    // Added after the twenty appends, so that only the removal of the ten G1 rows is heard.
    const int id = state::fpSpreadMain[0].addListener([&] { ++heard; });
    TableurSupprimerLignes(0, 1, G1, "");
    // The listener holds heard by reference and the grid outlives this test, so it must be removed
    // before heard is gone.
    state::fpSpreadMain[0].removeListener(id);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(Sheet(0, 1).rowCount(), 10);
}
