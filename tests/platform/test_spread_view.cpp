/*
 * Checks the Qt side of the grid, in which SpreadView shows each sheet as a tab with a table and a
 * SheetModel, and then two smaller widgets, TabControl and FramePanel. Changes to the Spread do
 * not reach the models at once but in a batch, run by syncNow() or later from the event loop, so
 * the tests change the grid, sync and then read the models. Between a change and its batch, model
 * and grid disagree, and reads in that gap have to give blanks. Sheets and grid rows count from 1,
 * model rows, columns and tabs from 0: cell(1, 0, 2) is sheet 1, row 1, column 3.
 */
#include "platform/ui/FramePanel.h"
#include "platform/ui/SpreadView.h"
#include "platform/ui/TabControl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QEventLoop>
#include <QTimer>
#include <QTabWidget>
#include <QTableView>

using namespace platform::ui;

namespace {

// Counts a signal's emissions.
struct Count {
    template <class Sender, class Signal>
    Count(Sender *s, Signal signal)
    {
        // The slot takes no arguments, which Qt allows for a signal with any. With context as
        // receiver the connection ends when the counter is destroyed, so the lambda cannot write
        // to a dead n.
        QObject::connect(s, signal, &context, [this] { ++n; });
    }
    QObject context;
    int n = 0;
};

// A grid of two sheets of three columns, column 2 indexed, and its view.
class SpreadViewTest : public ::testing::Test {
protected:
    SpreadViewTest()
    {
        grid.setSheetCount(2);
        for (int s = 1; s <= 2; ++s) {
            SpreadSheet &sheet = grid.sheet(s);
            sheet.setColumnCount(3);
            sheet.setTitle(1, "Sta.");
            sheet.setTitle(2, "GUID");
            sheet.setTitle(3, "Data");
            sheet.setColumnWidth(1, 3);
            sheet.setColumnWidth(2, 28);
            sheet.setColumnWidth(3, 100);
            sheet.setAlignment(1, Align::Centre);
            sheet.setIndexColumn(2);
        }
        grid.sheet(1).setName("Morceau");
        // The byte E9 is é in Latin-1. Grid texts hold single bytes, and the view has to turn them
        // into Unicode.
        grid.sheet(2).setName("Cat\xe9gorie");
        // The view was built before this body filled the grid, so without a sync it would still
        // lack the second tab and the titles.
        view.syncNow();
    }
    // Dereferenced unchecked: the sheet must already have a model, which a new sheet gets only at
    // a sync.
    SheetModel &model(int s) { return *view.model(s); }
    QString cell(int s, int row, int col) { return model(s).index(row, col).data().toString(); }

    Spread grid;
    // Declared after the grid it refers to, so that it is built later and destroyed first.
    SpreadView view{grid};
};

} // namespace

TEST_F(SpreadViewTest, ATabPerSheetWithItsNameAndTitledColumns)
{
    ASSERT_EQ(view.sheetTabs(), 2);
    EXPECT_EQ(view.tabs()->tabText(0), QStringLiteral("Morceau"));
    EXPECT_EQ(view.tabs()->tabText(1), QStringLiteral("Catégorie"));
    EXPECT_EQ(model(1).columnCount(), 3);
    EXPECT_EQ(model(1).headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("GUID"));
    EXPECT_EQ(model(1).headerData(4, Qt::Vertical, Qt::DisplayRole).toInt(), 5); // rows from 1
    // Widths in character units of the sheet's font.
    const int w3 = view.table(1)->columnWidth(0);
    const int w28 = view.table(1)->columnWidth(1);
    const int w100 = view.table(1)->columnWidth(2);
    EXPECT_EQ(w28, SpreadView::pixelWidth(grid.sheet(1).look(), 28));
    EXPECT_LT(w3, w28);
    // Taking differences cancels any fixed margin in the widths: 100 - 28 = 72 units against 28 -
    // 3 = 25, a ratio of 2.88. The tolerance covers rounding to whole pixels.
    EXPECT_NEAR(double(w100 - w28) / double(w28 - w3), 72.0 / 25.0, 0.05);
}

TEST_F(SpreadViewTest, CellsShowTheirTextAlignmentFontAndColours)
{
    grid.sheet(1).appendRow({"12", "G1", "caf\xe9"});
    SheetLook look = grid.sheet(1).look();
    look.fontSize = 11;
    // Odd and even follow the grid's numbering from 1, so model row 0 is odd and gets the white
    // background, model row 1 the blue one.
    look.oddEven = true;
    look.oddBackground = Rgb(255, 255, 255);
    look.evenBackground = Rgb(203, 229, 254);
    grid.sheet(1).setLook(look);
    grid.sheet(1).appendRow({"13"});
    view.syncNow();
    EXPECT_EQ(cell(1, 0, 2), QStringLiteral("café"));
    const QModelIndex a = model(1).index(0, 0);
    // The role also carries the vertical alignment; the mask leaves the horizontal part for the
    // comparison.
    EXPECT_EQ(a.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(model(1).index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    EXPECT_EQ(a.data(Qt::FontRole).value<QFont>().family(), QStringLiteral("Arial"));
    EXPECT_EQ(a.data(Qt::FontRole).value<QFont>().pointSizeF(), 11.0);
    EXPECT_EQ(a.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255));
    EXPECT_EQ(model(1).index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(203, 229, 254));
}

TEST_F(SpreadViewTest, AppendedRowsReachTheTableInOneInsertion)
{
    // Connected after the fixture's own sync, so the signals of the set-up are not counted.
    Count inserted(&model(1), &QAbstractItemModel::rowsInserted);
    Count reset(&model(1), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 1000; ++i)
        grid.sheet(1).appendRow({std::to_string(i), "G"});
    EXPECT_EQ(model(1).rowCount(), 0); // not yet
    view.syncNow();
    EXPECT_EQ(model(1).rowCount(), 1000);
    // A thousand appends give one rowsInserted and no modelReset. A reset would make an attached
    // table drop its selection.
    EXPECT_EQ(inserted.n, 1);
    EXPECT_EQ(reset.n, 0);
    EXPECT_EQ(cell(1, 999, 0), QStringLiteral("999"));
    EXPECT_EQ(model(2).rowCount(), 0);
}

TEST_F(SpreadViewTest, RemovedRowsAndNewSheetsAreShownAfterTheBatch)
{
    for (const char *g : {"A", "B", "A", "C"})
        grid.sheet(2).appendRow({g, g});
    view.syncNow();
    grid.sheet(2).removeRows("A");
    // Until the batch runs the table still counts four rows; the rows gone
    // read as blank, never as another row's text or a crash.
    EXPECT_EQ(cell(2, 3, 0), QString());
    // The batch runs from the event loop.
    QEventLoop loop;
    QObject::connect(&model(2), &QAbstractItemModel::modelReset, &loop, &QEventLoop::quit);
    // Ends the wait with 1 if no reset has come after ten batch periods, so a missing batch fails
    // the assertion instead of hanging the test. quit() gives 0.
    QTimer::singleShot(10 * SpreadView::kBatchMs, &loop, [&] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0);
    EXPECT_EQ(model(2).rowCount(), 2);
    EXPECT_EQ(cell(2, 1, 0), QStringLiteral("C"));

    grid.setSheetCount(3);
    grid.sheet(3).setName("Artiste");
    view.syncNow();
    ASSERT_EQ(view.sheetTabs(), 3);
    EXPECT_EQ(view.tabs()->tabText(2), QStringLiteral("Artiste"));
}

TEST_F(SpreadViewTest, AGridResetBeforeTheBatchNeverBreaksAPaint)
{
    grid.sheet(2).appendRow({"1", "G"});
    view.syncNow();
    view.resize(400, 300);
    // Brings the table of sheet 2 to the front, so that the grab below paints the very sheet that
    // the reset removes.
    view.tabs()->setCurrentIndex(1);
    grid.reset(); // as the shutdown does
    // The model of sheet 2 lives on until the next batch although its sheet is gone. It has to
    // answer blank, since asking the grid for sheet 2 would throw.
    EXPECT_EQ(cell(2, 0, 0), QString());
    EXPECT_FALSE(model(2).headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(view.grab().isNull());
    view.syncNow();
    EXPECT_EQ(view.sheetTabs(), 1);
    EXPECT_EQ(model(1).rowCount(), 0);
}

TEST(TabControlTest, MarksATabAndSaysWhenThePageChanges)
{
    TabControl tabs;
    for (const char *caption : {"Source", "Cible", "Incidents"})
        tabs.addTab(new QLabel(caption), caption);
    std::vector<int> switched;
    // Connected once the tabs exist, so the first tab becoming current is not recorded.
    QObject::connect(&tabs, &TabControl::switched, [&](int i) { switched.push_back(i); });
    tabs.setTabMark(2, true);
    // An unknown tab is ignored, and its mark reads back as false.
    tabs.setTabMark(7, true); // no such tab
    EXPECT_TRUE(tabs.tabMark(2));
    EXPECT_FALSE(tabs.tabMark(0));
    EXPECT_FALSE(tabs.tabMark(7));
    EXPECT_FALSE(tabs.tabIcon(2).isNull());
    tabs.setCurrentIndex(1);
    // Choosing the page already shown gives no second signal, so only one entry is recorded.
    tabs.setCurrentIndex(1);
    EXPECT_EQ(switched, std::vector<int>{1});
    tabs.setTabMark(2, false);
    EXPECT_FALSE(tabs.tabMark(2));
    EXPECT_TRUE(tabs.tabIcon(2).isNull());
}

TEST(FramePanelTest, TheCaptionSitsInAHeaderAboveTheContents)
{
    FramePanel frame(QStringLiteral("Emission vers les Tools Tandrel distants"));
    frame.resize(300, 120);
    QPalette p = frame.palette();
    // A known grey for the Mid role lets the header be recognised by colour in the picture.
    p.setColor(QPalette::Mid, QColor(160, 160, 160));
    frame.setPalette(p);
    const QImage image = frame.grab().toImage();
    EXPECT_EQ(frame.title(), QStringLiteral("Emission vers les Tools Tandrel distants"));
    EXPECT_GT(frame.headerHeight(), 0);
    // A point near the top right corner: the header's fill has to reach across the frame, not just
    // behind the caption.
    EXPECT_EQ(QColor(image.pixel(image.width() - 4, 3)), QColor(160, 160, 160));
}
