/*
 * Shows the sheets of a Spread as read-only Qt tables, one tab, table and model per sheet. A
 * change in the grid reaches the listener, which starts a one-shot timer. When it fires, syncNow
 * compares revision numbers: if the sheets themselves changed it rebuilds all tabs, otherwise each
 * model catches up and reshaped sheets get their fonts, widths and captions again. The models hold
 * their own row and column counts, because Qt must see these change between its begin and end
 * calls, while texts and colours are read from the sheet on demand.
 */
#include "platform/ui/SpreadView.h"

#include "platform/text/Cp1252.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace platform::ui {

namespace {

QColor colour(uint32_t rgb)
{
    // Takes the colour apart by bytes, red highest: 0xFF8000 becomes red 255, green 128, blue 0.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QFont fontOf(const SheetLook &look)
{
    QFont f(QString::fromStdString(look.fontName));
    // Qt rejects a point size of zero or less, so such a look falls back to 8, the default of
    // SheetLook.
    f.setPointSizeF(look.fontSize > 0 ? look.fontSize : 8);
    return f;
}

Qt::Alignment alignmentOf(Align a)
{
    switch (a) {
    case Align::Centre:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Align::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

} // namespace

// ---------------------------------------------------------------- model

SheetModel::SheetModel(Spread &spread, int sheet, QObject *parent)
    : QAbstractTableModel(parent), spread_(spread), sheet_(sheet)
{
    // Starting from the sheet's present counts and revisions means the first sync reports just
    // what came later. A sheet that does not exist leaves an empty model.
    if (const SpreadSheet *s = this->sheet()) {
        rows_ = s->rowCount();
        columns_ = s->columnCount();
        revision_ = s->revision();
        layoutRevision_ = s->layoutRevision();
    }
}

const SpreadSheet *SheetModel::sheet() const
{
    return sheet_ >= 1 && sheet_ <= spread_.sheetCount() ? &spread_.sheet(sheet_) : nullptr;
}

int SheetModel::rowCount(const QModelIndex &parent) const
{
    // Answers the count of the last sync, not the sheet's live one. A valid parent is a cell, and
    // cells in a table have no children.
    return parent.isValid() ? 0 : rows_;
}

int SheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant SheetModel::data(const QModelIndex &index, int role) const
{
    const SpreadSheet *sheet = this->sheet();
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    // Between a change of the grid and the next sync the model may be ahead
    // of the sheet, or the sheet gone.
    if (!sheet || !index.isValid() || row > sheet->rowCount() || col > sheet->columnCount())
        return {};
    const SpreadSheet &s = *sheet;
    const SheetLook &look = s.look();
    switch (role) {
    case Qt::DisplayRole:
        return text::toQString(s.text(row, col));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(s.column(col).align));
    case Qt::FontRole:
        return fontOf(look);
    case Qt::BackgroundRole:
        // Rows count from 1 here, so the first row (index 0, row 1) takes the odd colours and the
        // second the even ones.
        if (look.oddEven)
            return colour(row % 2 ? look.oddBackground : look.evenBackground);
        return colour(look.cellBackground);
    case Qt::ForegroundRole:
        if (look.oddEven)
            return colour(row % 2 ? look.oddText : look.evenText);
        // An empty answer leaves the text colour to the table's own palette.
        return {};
    default:
        return {};
    }
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const SpreadSheet *sheet = this->sheet();
    // Row numbers come from the section alone (section 0 reads 1), so they need no sheet.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (!sheet || section < 0 || section >= sheet->columnCount())
        return {};
    const SpreadSheet &s = *sheet;
    switch (role) {
    case Qt::DisplayRole:
        return text::toQString(s.column(section + 1).title);
    case Qt::FontRole:
        return fontOf(s.look());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(s.column(section + 1).align));
    default:
        return {};
    }
}

void SheetModel::sync()
{
    const SpreadSheet *s = sheet();
    if (!s) {
        beginResetModel();
        rows_ = columns_ = 0;
        endResetModel();
        return;
    }
    // Rows appended at the end can be announced as an insertion, which keeps selection and
    // scrolling. Anything that may have moved or removed rows or columns needs a reset, since the
    // indexes Qt holds would no longer fit.
    if (s->layoutRevision() != layoutRevision_ || s->rowCount() < rows_ || s->columnCount() != columns_) {
        beginResetModel();
        rows_ = s->rowCount();
        columns_ = s->columnCount();
        endResetModel();
    } else if (s->rowCount() > rows_) {
        // Qt wants the first and last new index, both inclusive: growing from 10 to 13 rows
        // announces 10 to 12.
        beginInsertRows({}, rows_, s->rowCount() - 1);
        rows_ = s->rowCount();
        endInsertRows();
    }
    // The revision says that something changed but not where, so the whole sheet is announced. An
    // empty sheet has no corner cells to name and is skipped.
    if (s->revision() != revision_ && rows_ > 0 && columns_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    revision_ = s->revision();
    layoutRevision_ = s->layoutRevision();
}

// ---------------------------------------------------------------- view

SpreadView::SpreadView(Spread &spread, QWidget *parent)
    : QWidget(parent), spread_(spread), tabs_(new QTabWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMs);
    connect(&batch_, &QTimer::timeout, this, &SpreadView::syncNow);
    // A running timer is not restarted, so a steady stream of changes cannot put the update off:
    // changes at 0, 20 and 40 ms are all shown by the one sync due at 50 ms.
    listener_ = spread_.addListener([this] {
        if (!batch_.isActive())
            batch_.start();
    });
    rebuild();
}

SpreadView::~SpreadView()
{
    // The listener holds a pointer to this view and the grid may outlive it, so it must be removed
    // here.
    spread_.removeListener(listener_);
}

int SpreadView::pixelWidth(const SheetLook &look, double characters)
{
    // With digits 5.5 pixels wide, 8 characters give 44 + 6 = 50 pixels.
    const QFontMetricsF m(fontOf(look));
    // A character unit is the width of a digit; the cell keeps a small margin.
    return static_cast<int>(std::lround(characters * m.horizontalAdvance(QLatin1Char('0')) + 6));
}

void SpreadView::applyShape(int sheet)
{
    const SpreadSheet &s = spread_.sheet(sheet);
    QTableView *t = tables_[static_cast<size_t>(sheet - 1)];
    const SheetLook &look = s.look();
    const QFont font = fontOf(look);
    t->setFont(font);
    t->horizontalHeader()->setFont(font);
    t->verticalHeader()->setFont(font);
    // The header ignores widths for sections it does not have, so the model must already hold the
    // sheet's columns when this runs.
    for (int c = 1; c <= s.columnCount(); ++c)
        t->setColumnWidth(c - 1, pixelWidth(look, s.column(c).width));
    t->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    t->setShowGrid(look.borderStyle != 0);
    t->setFrameShape(look.borderStyle != 0 ? QFrame::Box : QFrame::NoFrame);
    t->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(colour(look.gridColour).name()));
    tabs_->setTabText(sheet - 1, text::toQString(s.name()));
    // Remembering the revision applied here keeps syncNow from shaping the table again until the
    // next change of shape.
    shapeRevisions_[static_cast<size_t>(sheet - 1)] = s.shapeRevision();
}

void SpreadView::rebuild()
{
    const int shown = tabs_->currentIndex();
    // removeTab gives the page back without deleting it. The tables go before their models, so no
    // table is left showing a deleted model.
    while (tabs_->count() > 0) {
        QWidget *w = tabs_->widget(0);
        tabs_->removeTab(0);
        delete w;
    }
    for (SheetModel *m : models_)
        delete m;
    models_.clear();
    tables_.clear();
    shapeRevisions_.assign(static_cast<size_t>(spread_.sheetCount()), 0);
    for (int n = 1; n <= spread_.sheetCount(); ++n) {
        auto *model = new SheetModel(spread_, n, this);
        auto *table = new QTableView;
        table->setModel(model);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setWordWrap(false);
        // Fixed row heights keep a sheet of many rows quick to lay out.
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->horizontalHeader()->setHighlightSections(false);
        models_.push_back(model);
        tables_.push_back(table);
        tabs_->addTab(table, QString());
        applyShape(n);
    }
    // Returns to the tab shown before if it still exists. On the first build there was none and
    // `shown` is -1.
    if (shown >= 0 && shown < tabs_->count())
        tabs_->setCurrentIndex(shown);
    sheetsRevision_ = spread_.sheetsRevision();
}

void SpreadView::syncNow()
{
    // A direct call also covers the changes a pending batch was waiting for, so that batch is
    // dropped.
    batch_.stop();
    if (spread_.sheetsRevision() != sheetsRevision_) {
        rebuild();
        return;
    }
    for (int n = 1; n <= static_cast<int>(models_.size()); ++n) {
        // Compared before the sync but applied after it, because column widths need the columns
        // the sync brings in.
        const bool reshaped = spread_.sheet(n).shapeRevision() != shapeRevisions_[static_cast<size_t>(n - 1)];
        models_[static_cast<size_t>(n - 1)]->sync();
        if (reshaped)
            applyShape(n);
    }
}

int SpreadView::sheetTabs() const
{
    return tabs_->count();
}

QTableView *SpreadView::table(int sheet) const
{
    // Sheet 0 wraps to a huge index, so it throws std::out_of_range like a number past the end.
    return tables_.at(static_cast<size_t>(sheet - 1));
}

SheetModel *SpreadView::model(int sheet) const
{
    return models_.at(static_cast<size_t>(sheet - 1));
}

} // namespace platform::ui
