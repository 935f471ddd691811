#pragma once
// A thin view over a Spread: one tab per sheet (named after it), one table
// per sheet. Changes of the store reach the screen in batches: the view
// notes them and catches up at most every kBatchMs, so appending many rows
// costs the screen one update.
#include "platform/ui/Spread.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <vector>

class QTabWidget;
class QTableView;

namespace platform::ui {

// One sheet as a Qt table model. Its row count follows the sheet's only
// when sync() runs.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SheetModel(Spread &spread, int sheet, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Catches up with the sheet: rows appended since the last call are
    // inserted, any other change resets the model.
    void sync();

private:
    // nullptr once the grid no longer has the sheet (until the view rebuilds).
    const SpreadSheet *sheet() const;

    Spread &spread_;
    int sheet_;
    int rows_ = 0;
    int columns_ = 0;
    uint64_t revision_ = 0;
    uint64_t layoutRevision_ = 0;
};

class SpreadView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBatchMs = 50;

    explicit SpreadView(Spread &spread, QWidget *parent = nullptr);
    ~SpreadView() override;

    // Brings the screen up to date now.
    void syncNow();

    int sheetTabs() const;
    QTableView *table(int sheet) const; // sheets numbered from 1
    SheetModel *model(int sheet) const;
    QTabWidget *tabs() const { return tabs_; }

    // The width in pixels of a column of `characters` in the sheet's font.
    static int pixelWidth(const SheetLook &look, double characters);

private:
    void rebuild();
    void applyShape(int sheet);

    Spread &spread_;
    int listener_ = 0;
    QTabWidget *tabs_;
    QTimer batch_;
    uint64_t sheetsRevision_ = 0;
    std::vector<uint64_t> shapeRevisions_;
    std::vector<SheetModel *> models_;
    std::vector<QTableView *> tables_;
};

} // namespace platform::ui
