/*
 * Checks that the journal grids are rebuilt from scratch with the right sheets, columns and look.
 * The first test dirties one of the shared global grids, runs the general initialisation and
 * compares all four grids with expected tables. The second calls the look routine directly on a
 * local grid, varying the font size and the alternate row colours. Sheets and columns are numbered
 * from 1, while the expected tables start at 0, hence the index shifts.
 */
#include "foundation/JournalGrids.h"
#include "mainwindow/Frm_Main_Tableur.h"

#include <gtest/gtest.h>

using platform::ui::Align;
using platform::ui::Rgb;
using platform::ui::Spread;

namespace {

class JournalGrids : public ::testing::Test {
protected:
    // Runs after each test, even one stopped by a failed ASSERT, so the global grids are rebuilt
    // for whatever runs next.
    ~JournalGrids() override { InitGeneral_01_Tableur(); }
};

} // namespace

TEST_F(JournalGrids, EveryGridHasItsSheetsWithSixTitledColumnsAndNoRow)
{
    // Rows left by an earlier run go.
    state::fpSpreadMain[2].setSheetCount(3);
    // Sheet 3 is the last of the three just set. Its row gives the initialisation something to
    // remove, without which the zero row count checked below would prove little.
    state::fpSpreadMain[2].sheet(3).setColumnCount(6);
    state::fpSpreadMain[2].sheet(3).appendRow({"1"});
    InitGeneral_01_Tableur();

    // The escape is a single byte, and it ends there because g is not a hexadecimal digit. A
    // following letter from a to f would be absorbed into it.
    const std::vector<std::string> musique = {"Conducteur", "Morceau", "Artiste", "Cat\xe9gorie", "Sujet",
                                              "Horloge",    "Squelette", "Semaine", "Divers"};
    const std::vector<std::string> publicite = {"Planification", "Campagne",   "Message", "Spot",      "Client",
                                                "Produit",       "Commercial", "Secteur", "Promotion", "Canevas"};
    // Grids 0 and 2 share the nine music names, grids 1 and 3 the ten advertising names. The
    // entries hold references, so both vectors must outlive this table.
    const struct {
        int grid;
        const std::vector<std::string> &names;
    } grids[] = {{0, musique}, {1, publicite}, {2, musique}, {3, publicite}};
    const struct {
        const char *title;
        double width;
        Align align;
    } columns[] = {{"Sta.", 3, Align::Centre}, {"Fic", 3, Align::Centre},    {"OP", 3, Align::Centre},
                   {"GUID", 28, Align::Left},  {"Timing", 11, Align::Left}, {"Data", 100, Align::Left}};

    for (const auto &g : grids) {
        const Spread &grid = state::fpSpreadMain[g.grid];
        // Must stop the test on a mismatch, since the loop below runs to the grid's own sheet
        // count and an extra sheet would read past the end of the names.
        ASSERT_EQ(grid.sheetCount(), static_cast<int>(g.names.size())) << "grid " << g.grid;
        for (int s = 1; s <= grid.sheetCount(); ++s) {
            const auto &sheet = grid.sheet(s);
            EXPECT_EQ(sheet.name(), g.names[s - 1]);
            EXPECT_EQ(sheet.rowCount(), 0);
            EXPECT_EQ(sheet.indexColumn(), journal::ColGUID);
            // Also an ASSERT, because the loop below reads columns 1 to 6 without checking that
            // they exist.
            ASSERT_EQ(sheet.columnCount(), 6);
            for (int c = 1; c <= 6; ++c) {
                EXPECT_EQ(sheet.column(c).title, columns[c - 1].title);
                EXPECT_EQ(sheet.column(c).width, columns[c - 1].width);
                EXPECT_EQ(sheet.column(c).align, columns[c - 1].align);
            }
            EXPECT_EQ(sheet.look().fontName, "Arial");
            EXPECT_EQ(sheet.look().fontSize, 8);
            EXPECT_EQ(sheet.look().cellBackground, Rgb(255, 255, 255));
            EXPECT_EQ(sheet.look().gridColour, Rgb(197, 206, 217));
            EXPECT_FALSE(sheet.look().oddEven);
            EXPECT_EQ(sheet.look().borderStyle, 1);
        }
    }
}

TEST_F(JournalGrids, TheLookTakesItsSizeAndRowColours)
{
    // An asked size of 0 gives the default of 8, and any other size here is taken as is. 11.25 has
    // an exact binary form, so comparing floats for equality holds. Turning on alternate rows also
    // changes the cell background.
    const struct {
        float asked;
        bool oddEven;
        float size;
        uint32_t background;
    } cas[] = {
        {0, false, 8, Rgb(255, 255, 255)},
        {11.25f, false, 11.25f, Rgb(255, 255, 255)},
        {0, true, 8, Rgb(255, 204, 128)},
    };
    for (const auto &c : cas) {
        Spread grid;
        // Gives sheet 1 two columns and a row beforehand, so that the zero counts checked below
        // show that the call really cleared it.
        grid.sheet(1).setColumnCount(2);
        grid.sheet(1).appendRow({"x"});
        InitGeneral_01_Tableur_Look(grid, 2, c.oddEven, c.asked);
        ASSERT_EQ(grid.sheetCount(), 2);
        EXPECT_EQ(grid.currentSheet(), 1);
        for (int s = 1; s <= 2; ++s) {
            const auto &look = grid.sheet(s).look();
            EXPECT_EQ(look.fontSize, c.size);
            EXPECT_EQ(look.cellBackground, c.background);
            EXPECT_EQ(look.oddEven, c.oddEven);
            EXPECT_EQ(grid.sheet(s).rowCount(), 0);
            EXPECT_EQ(grid.sheet(s).columnCount(), 0); // the reset
            // The alternate row colours are checked only when that mode is on; the other cases set
            // no expectation for them.
            if (c.oddEven) {
                EXPECT_EQ(look.oddBackground, Rgb(255, 255, 255));
                EXPECT_EQ(look.evenBackground, Rgb(203, 229, 254));
                EXPECT_EQ(look.evenText, 0u);
            }
        }
    }
}
