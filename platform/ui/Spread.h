#pragma once
// The grid control with sheets, as a store the program reads back: sheets
// with a name, titled columns (width in character units, alignment), a look,
// and rows of texts numbered from 1. It has no screen; SpreadView shows it.
//
// Texts are Windows-1252 byte strings. Every row also carries a hidden key
// (the journal puts the sender's address there) that no view shows. A sheet
// can index one column: the rows holding a text, or a key and a text, are
// found and removed without walking the sheet.
//
// Bad sheet, row or column numbers throw std::out_of_range.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::ui {

enum class Align { Left, Centre, Right };

// Colours are 0xRRGGBB.
constexpr uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

struct SheetLook {
    std::string fontName = "Arial";
    float fontSize = 8;
    uint32_t cellBackground = Rgb(255, 255, 255);
    uint32_t gridColour = Rgb(192, 192, 192);
    int borderStyle = 1; // 0 none, 1 single line
    // Alternating rows (odd rows counted from 1).
    bool oddEven = false;
    uint32_t oddBackground = Rgb(255, 255, 255);
    uint32_t evenBackground = Rgb(255, 255, 255);
    uint32_t oddText = 0;
    uint32_t evenText = 0;
};

struct SpreadColumn {
    std::string title;  // shown on row 0
    double width = 8.0; // in character units of the sheet's font
    Align align = Align::Left;
};

class Spread;

class SpreadSheet {
public:
    explicit SpreadSheet(Spread &owner);
    SpreadSheet(const SpreadSheet &) = delete;
    SpreadSheet &operator=(const SpreadSheet &) = delete;

    const std::string &name() const { return name_; }
    void setName(std::string name);

    // Columns are numbered from 1. Rows keep their first n texts.
    int columnCount() const { return static_cast<int>(columns_.size()); }
    void setColumnCount(int n);
    const SpreadColumn &column(int col) const;
    void setTitle(int col, std::string title);
    void setColumnWidth(int col, double characters);
    void setAlignment(int col, Align align);

    const SheetLook &look() const { return look_; }
    void setLook(const SheetLook &look);

    int rowCount() const { return live_; }
    // Raising adds blank rows at the end; lowering drops the last rows.
    void setRowCount(int n);
    // A blank row before `row`; rowCount() + 1 appends. Inserting above the
    // last row renumbers the whole sheet (the journal only appends).
    void insertRow(int row);
    // Removes the row; the rows below move up and the count goes down by one.
    void deleteRow(int row);
    // Appends one row (texts beyond the column count are dropped) and
    // answers its number.
    int appendRow(std::vector<std::string> texts, std::string key = {});
    // Drops every row.
    void clearRows();

    const std::string &text(int row, int col) const;
    void setText(int row, int col, std::string text);
    const std::string &rowKey(int row) const;
    void setRowKey(int row, std::string key);

    // The indexed column (0: none). Set before the rows come, or the sheet
    // indexes the rows it holds.
    int indexColumn() const { return indexColumn_; }
    void setIndexColumn(int col);
    // Rows whose indexed column equals the text exactly (bytes compared),
    // in ascending order; with a key, only the rows carrying that key.
    std::vector<int> findRows(const std::string &text) const;
    std::vector<int> findRows(const std::string &key, const std::string &text) const;
    // Removes those rows and answers how many went.
    int removeRows(const std::string &text);
    int removeRows(const std::string &key, const std::string &text);

    // Views compare these to know what changed since they last looked: any
    // change; changes other than appending rows and writing cells; changes
    // of the name, the columns or the look.
    uint64_t revision() const { return revision_; }
    uint64_t layoutRevision() const { return layoutRevision_; }
    uint64_t shapeRevision() const { return shapeRevision_; }

private:
    struct Slot {
        std::vector<std::string> texts;
        std::string key;
        bool live = false;
    };
    using Bucket = std::vector<uint32_t>; // slots, ascending

    uint32_t slotOfRow(int row) const; // 1-based row -> slot
    int rowOfSlot(uint32_t slot) const;
    void checkColumn(int col) const;
    void pushSlot(Slot slot);
    void killSlot(uint32_t slot);
    void addLive(uint32_t slot, int delta);
    void indexSlot(uint32_t slot);
    void unindexSlot(uint32_t slot);
    const std::string &indexedText(const Slot &s) const;
    static std::string pairKey(const std::string &key, const std::string &text);
    static void bucketInsert(Bucket &b, uint32_t slot);
    static void bucketErase(std::unordered_map<std::string, Bucket> &map, const std::string &k, uint32_t slot);
    Bucket slotsOf(const std::string &text) const;
    Bucket slotsOf(const std::string &key, const std::string &text) const;
    std::vector<int> rowsOf(const Bucket &b) const;
    int removeSlots(const Bucket &slots);
    void rebuild(int insertBefore = 0); // compacts; optionally a blank row before `insertBefore`
    void maybeCompact();
    enum class Change { Cells, Rows, Shape };
    void changed(Change what);

    Spread &owner_;
    std::string name_;
    std::vector<SpreadColumn> columns_;
    SheetLook look_;
    std::vector<Slot> slots_;
    std::vector<int> tree_{0}; // live counts over slots, 1-based Fenwick tree
    int live_ = 0;
    int indexColumn_ = 0;
    std::unordered_map<std::string, Bucket> byText_;
    std::unordered_map<std::string, Bucket> byKeyText_; // rows with a key only
    uint64_t revision_ = 0;
    uint64_t layoutRevision_ = 0;
    uint64_t shapeRevision_ = 0;
};

class Spread {
public:
    Spread();
    Spread(const Spread &) = delete;
    Spread &operator=(const Spread &) = delete;

    // Back to the control's defaults: one unnamed sheet without columns or
    // rows, sheet 1 addressed, redrawing on.
    void reset();

    // Sheets are numbered from 1; new sheets are blank, extra sheets go.
    int sheetCount() const { return static_cast<int>(sheets_.size()); }
    void setSheetCount(int n);
    SpreadSheet &sheet(int n);
    const SpreadSheet &sheet(int n) const;

    // The sheet that settings apply to (not the one a view shows).
    int currentSheet() const { return current_; }
    void setCurrentSheet(int n);
    SpreadSheet &current() { return sheet(current_); }

    // While redrawing is off no view hears of changes; switching it on
    // tells them once.
    bool redraw() const { return redraw_; }
    void setRedraw(bool on);

    // Changes of the sheets themselves (count, names).
    uint64_t sheetsRevision() const { return sheetsRevision_; }

    // Listeners run after every change while redrawing is on; they should
    // only note that something changed.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    friend class SpreadSheet;
    void changed();

    std::vector<std::unique_ptr<SpreadSheet>> sheets_;
    int current_ = 1;
    bool redraw_ = true;
    bool pending_ = false;
    uint64_t sheetsRevision_ = 0;
    int nextListener_ = 1;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
};

} // namespace platform::ui
