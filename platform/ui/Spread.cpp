/*
 * Holds the data of a grid of sheets, without drawing it. A Spread owns its sheets and listeners;
 * each SpreadSheet keeps its rows in slots, with a tree that converts row numbers and an optional
 * index on one column. A change updates slots, tree and index together, then goes through
 * SpreadSheet::changed, which raises the revision counters, to Spread::changed, which calls the
 * listeners or waits while redraw is off. Rows, columns and sheets count from 1, slots from 0, and
 * a number out of range throws std::out_of_range.
 */
#include "platform/ui/Spread.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace platform::ui {

namespace {

// Returned by reference for a cell its row does not store, so it must outlive the call.
const std::string kEmpty;

[[noreturn]] void outOfRange(const char *what, int n)
{
    throw std::out_of_range(std::string(what) + " " + std::to_string(n) + " does not exist");
}

} // namespace

// ---------------------------------------------------------------- sheet

// Rows live in slots in their order; a deleted row leaves a dead slot until
// the next compaction, and a Fenwick tree over the live flags turns row
// numbers into slots and back in logarithmic time. The index maps a text
// (and a key with a text) to its slots.

SpreadSheet::SpreadSheet(Spread &owner) : owner_(owner) {}

void SpreadSheet::setName(std::string name)
{
    name_ = std::move(name);
    ++owner_.sheetsRevision_;
    changed(Change::Shape);
}

void SpreadSheet::checkColumn(int col) const
{
    if (col < 1 || col > columnCount())
        outOfRange("Column", col);
}

void SpreadSheet::setColumnCount(int n)
{
    if (n < 0)
        outOfRange("Column count", n);
    // The index goes before the texts are cut, so no bucket keeps a text that its row has lost.
    const bool indexGone = indexColumn_ > n;
    if (indexGone)
        setIndexColumn(0);
    columns_.resize(static_cast<size_t>(n));
    // Rows are only cut here. After growth they stay short: text answers "" for the missing cells
    // and setText lengthens the row when it writes.
    for (Slot &s : slots_)
        if (s.texts.size() > columns_.size())
            s.texts.resize(columns_.size());
    changed(Change::Shape);
}

const SpreadColumn &SpreadSheet::column(int col) const
{
    checkColumn(col);
    return columns_[static_cast<size_t>(col - 1)];
}

void SpreadSheet::setTitle(int col, std::string title)
{
    checkColumn(col);
    columns_[static_cast<size_t>(col - 1)].title = std::move(title);
    changed(Change::Shape);
}

void SpreadSheet::setColumnWidth(int col, double characters)
{
    checkColumn(col);
    columns_[static_cast<size_t>(col - 1)].width = characters;
    changed(Change::Shape);
}

void SpreadSheet::setAlignment(int col, Align align)
{
    checkColumn(col);
    columns_[static_cast<size_t>(col - 1)].align = align;
    changed(Change::Shape);
}

void SpreadSheet::setLook(const SheetLook &look)
{
    look_ = look;
    changed(Change::Shape);
}

void SpreadSheet::addLive(uint32_t slot, int delta)
{
    // i & (~i + 1) is the lowest set bit of i. Tree indexes are slot + 1: a change to slot 4 in a
    // tree of 8 nodes updates nodes 5, 6 and 8.
    for (size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
    live_ += delta;
}

void SpreadSheet::pushSlot(Slot slot)
{
    // Node i counts the live slots in a range as long as its lowest set bit, ending at i. The loop
    // adds up the nodes already covering the rest of that range: for i = 4 it adds nodes 3 and 2,
    // then stops at 0. Node 0 is unused but must exist, so tree_ is one longer than slots_.
    const size_t i = tree_.size(); // its place in the tree
    int sum = slot.live ? 1 : 0;
    for (size_t j = i - 1, stop = i - (i & (~i + 1)); j > stop; j -= j & (~j + 1))
        sum += tree_[j];
    tree_.push_back(sum);
    if (slot.live)
        ++live_;
    slots_.push_back(std::move(slot));
    indexSlot(static_cast<uint32_t>(slots_.size() - 1));
}

uint32_t SpreadSheet::slotOfRow(int row) const
{
    // This bound ensures that the descent ends on a live slot.
    if (row < 1 || row > live_)
        outOfRange("Row", row);
    size_t pos = 0;
    int rest = row;
    size_t step = 1;
    while (step * 2 < tree_.size())
        step *= 2;
    // Finds the longest run of slots with fewer than row live ones; the next slot is the row's.
    // With live flags 1, 0, 1, 1 and row 2, node 4 (3) is too many, node 2 (1) is taken, leaving
    // rest 1, and node 3 (1) is not below it: the answer is slot 2.
    for (; step > 0; step /= 2) {
        if (pos + step < tree_.size() && tree_[pos + step] < rest) {
            pos += step;
            rest -= tree_[pos];
        }
    }
    return static_cast<uint32_t>(pos); // tree index pos + 1 is slot pos
}

// Counts the live slots up to and including this one, which is its row number only while the slot
// is live.
int SpreadSheet::rowOfSlot(uint32_t slot) const
{
    int sum = 0;
    for (size_t i = slot + 1; i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

const std::string &SpreadSheet::indexedText(const Slot &s) const
{
    const auto c = static_cast<size_t>(indexColumn_ - 1);
    return c < s.texts.size() ? s.texts[c] : kEmpty;
}

std::string SpreadSheet::pairKey(const std::string &key, const std::string &text)
{
    // The key's length in front keeps every (key, text) pair apart.
    return std::to_string(key.size()) + ':' + key + text;
}

void SpreadSheet::bucketInsert(Bucket &b, uint32_t slot)
{
    // Buckets stay in ascending slot order, which the binary searches need. A newly pushed slot
    // has the highest number, so it usually goes straight to the end.
    if (b.empty() || b.back() < slot)
        b.push_back(slot);
    else
        b.insert(std::lower_bound(b.begin(), b.end(), slot), slot);
}

void SpreadSheet::bucketErase(std::unordered_map<std::string, Bucket> &map, const std::string &k, uint32_t slot)
{
    auto it = map.find(k);
    if (it == map.end())
        return;
    Bucket &b = it->second;
    auto p = std::lower_bound(b.begin(), b.end(), slot);
    if (p != b.end() && *p == slot)
        b.erase(p);
    // Empty buckets are removed, so the maps hold only texts that some row has.
    if (b.empty())
        map.erase(it);
}

void SpreadSheet::indexSlot(uint32_t slot)
{
    const Slot &s = slots_[slot];
    // Only live slots are indexed. A row without a key is found through byText_ alone; a blank row
    // is indexed under the empty text.
    if (indexColumn_ == 0 || !s.live)
        return;
    bucketInsert(byText_[indexedText(s)], slot);
    if (!s.key.empty())
        bucketInsert(byKeyText_[pairKey(s.key, indexedText(s))], slot);
}

// Works out the bucket names from the slot's present contents, so it must run before the text, the
// key or the live flag changes.
void SpreadSheet::unindexSlot(uint32_t slot)
{
    const Slot &s = slots_[slot];
    if (indexColumn_ == 0 || !s.live)
        return;
    bucketErase(byText_, indexedText(s), slot);
    if (!s.key.empty())
        bucketErase(byKeyText_, pairKey(s.key, indexedText(s)), slot);
}

void SpreadSheet::killSlot(uint32_t slot)
{
    unindexSlot(slot);
    Slot &s = slots_[slot];
    s.live = false;
    s.texts = {};
    s.key = {};
    addLive(slot, -1);
}

// Copies the live rows into fresh slots, and pushSlot rebuilds tree and index on the way. Slot
// numbers held from before are void afterwards.
void SpreadSheet::rebuild(int insertBefore)
{
    std::vector<Slot> old;
    old.swap(slots_);
    // Room for the live rows only: a sheet emptied after a burst gives its
    // room back.
    tree_ = {0};
    tree_.reserve(static_cast<size_t>(live_) + 2);
    slots_.reserve(static_cast<size_t>(live_) + 1);
    live_ = 0;
    byText_ = {};
    byKeyText_ = {};
    int row = 0;
    for (Slot &s : old) {
        if (!s.live)
            continue;
        // row counts live rows from 1, so an insertBefore of 0 inserts nothing. With rows A and B
        // and insertBefore 2, the order becomes A, blank, B.
        if (++row == insertBefore)
            pushSlot(Slot{std::vector<std::string>(columns_.size()), {}, true});
        pushSlot(std::move(s));
    }
    if (insertBefore > row)
        pushSlot(Slot{std::vector<std::string>(columns_.size()), {}, true});
}

void SpreadSheet::maybeCompact()
{
    const size_t dead = slots_.size() - static_cast<size_t>(live_);
    // Both conditions keep compaction rare: 5000 dead slots beside 6000 live ones stay, beside
    // 4000 they go. Its cost is thus spread over at least as many deletions.
    if (dead > 4096 && dead > static_cast<size_t>(live_))
        rebuild();
}

void SpreadSheet::setRowCount(int n)
{
    if (n < 0)
        outOfRange("Row count", n);
    if (n == live_)
        return;
    if (n == 0) {
        clearRows();
        return;
    }
    while (live_ < n)
        pushSlot(Slot{std::vector<std::string>(columns_.size()), {}, true});
    // Takes rows from the end, so the remaining ones keep their numbers.
    while (live_ > n)
        killSlot(slotOfRow(live_));
    maybeCompact();
    changed(Change::Rows);
}

void SpreadSheet::insertRow(int row)
{
    if (row < 1 || row > live_ + 1)
        outOfRange("Row", row);
    // Only the end can take a slot directly; an insertion further up shifts the slots after it, so
    // the whole sheet is rebuilt, at a cost that grows with its rows.
    if (row == live_ + 1)
        pushSlot(Slot{std::vector<std::string>(columns_.size()), {}, true});
    else
        rebuild(row);
    // live_ already counts the new row. From 3 rows, inserting at 4 gives 4 <= 3, false, an append
    // that moves no row; inserting at 3 gives 3 <= 3, and Rows is reported.
    changed(row <= live_ - 1 ? Change::Rows : Change::Cells);
}

void SpreadSheet::deleteRow(int row)
{
    killSlot(slotOfRow(row));
    maybeCompact();
    changed(Change::Rows);
}

int SpreadSheet::appendRow(std::vector<std::string> texts, std::string key)
{
    // Missing cells become empty, and texts beyond the last column are dropped.
    texts.resize(columns_.size());
    pushSlot(Slot{std::move(texts), std::move(key), true});
    changed(Change::Cells);
    return live_;
}

void SpreadSheet::clearRows()
{
    // Columns, titles and the choice of indexed column stay; only the rows and their index entries
    // go.
    slots_ = {};
    tree_ = {0};
    live_ = 0;
    byText_ = {};
    byKeyText_ = {};
    changed(Change::Rows);
}

const std::string &SpreadSheet::text(int row, int col) const
{
    checkColumn(col);
    const Slot &s = slots_[slotOfRow(row)];
    const auto c = static_cast<size_t>(col - 1);
    return c < s.texts.size() ? s.texts[c] : kEmpty;
}

void SpreadSheet::setText(int row, int col, std::string text)
{
    checkColumn(col);
    const uint32_t slot = slotOfRow(row);
    const bool indexed = col == indexColumn_;
    // The old text names the bucket to leave, so the slot comes out of the index before the write
    // and goes back in after it.
    if (indexed)
        unindexSlot(slot);
    Slot &s = slots_[slot];
    if (s.texts.size() < columns_.size())
        s.texts.resize(columns_.size());
    s.texts[static_cast<size_t>(col - 1)] = std::move(text);
    if (indexed)
        indexSlot(slot);
    changed(Change::Cells);
}

const std::string &SpreadSheet::rowKey(int row) const
{
    return slots_[slotOfRow(row)].key;
}

void SpreadSheet::setRowKey(int row, std::string key)
{
    const uint32_t slot = slotOfRow(row);
    unindexSlot(slot);
    slots_[slot].key = std::move(key);
    indexSlot(slot);
    changed(Change::Cells);
}

void SpreadSheet::setIndexColumn(int col)
{
    if (col != 0)
        checkColumn(col);
    byText_.clear();
    byKeyText_.clear();
    indexColumn_ = col;
    // Indexes the existing rows afresh. Column 0 turns the index off, and indexSlot then returns
    // at once.
    for (uint32_t slot = 0; slot < slots_.size(); ++slot)
        indexSlot(slot);
}

std::vector<int> SpreadSheet::rowsOf(const Bucket &b) const
{
    std::vector<int> rows;
    rows.reserve(b.size());
    // Ascending live slots give ascending row numbers.
    for (uint32_t slot : b)
        rows.push_back(rowOfSlot(slot));
    return rows;
}

SpreadSheet::Bucket SpreadSheet::slotsOf(const std::string &text) const
{
    if (indexColumn_ == 0)
        throw std::logic_error("The sheet has no indexed column");
    auto it = byText_.find(text);
    // A copy, so that removeSlots can edit the bucket while it walks the list.
    return it == byText_.end() ? Bucket{} : it->second;
}

SpreadSheet::Bucket SpreadSheet::slotsOf(const std::string &key, const std::string &text) const
{
    if (!key.empty()) {
        if (indexColumn_ == 0)
            throw std::logic_error("The sheet has no indexed column");
        auto it = byKeyText_.find(pairKey(key, text));
        return it == byKeyText_.end() ? Bucket{} : it->second;
    }
    // An empty key means rows that have no key, not rows with whatever key; they have no pair
    // entry, so the keyed ones are filtered out of the text's bucket.
    Bucket slots = slotsOf(text);
    std::erase_if(slots, [this](uint32_t slot) { return !slots_[slot].key.empty(); });
    return slots;
}

std::vector<int> SpreadSheet::findRows(const std::string &text) const
{
    return rowsOf(slotsOf(text));
}

std::vector<int> SpreadSheet::findRows(const std::string &key, const std::string &text) const
{
    return rowsOf(slotsOf(key, text));
}

int SpreadSheet::removeSlots(const Bucket &slots)
{
    if (slots.empty())
        return 0;
    // Dead first, then each touched bucket filtered once: removing many rows
    // of one text costs as many steps as there are rows.
    std::unordered_set<std::string> texts, pairs;
    for (uint32_t slot : slots) {
        Slot &s = slots_[slot];
        // Names are gathered while the texts are still there. indexedText needs an indexed column,
        // which slotsOf has checked by throwing without one.
        texts.insert(indexedText(s));
        if (!s.key.empty())
            pairs.insert(pairKey(s.key, indexedText(s)));
        s.live = false;
        addLive(slot, -1);
    }
    auto filter = [this](std::unordered_map<std::string, Bucket> &map, const std::string &k) {
        auto it = map.find(k);
        if (it == map.end())
            return;
        std::erase_if(it->second, [this](uint32_t slot) { return !slots_[slot].live; });
        if (it->second.empty())
            map.erase(it);
    };
    for (const std::string &t : texts)
        filter(byText_, t);
    for (const std::string &k : pairs)
        filter(byKeyText_, k);
    for (uint32_t slot : slots) {
        slots_[slot].texts = {};
        slots_[slot].key = {};
    }
    // Last use of the slot numbers is above, since compaction may renumber them.
    maybeCompact();
    changed(Change::Rows);
    return static_cast<int>(slots.size());
}

int SpreadSheet::removeRows(const std::string &text)
{
    return removeSlots(slotsOf(text));
}

int SpreadSheet::removeRows(const std::string &key, const std::string &text)
{
    return removeSlots(slotsOf(key, text));
}

void SpreadSheet::changed(Change what)
{
    ++revision_;
    // The counters nest: Cells raises revision_ alone, Rows also layoutRevision_, Shape all three.
    if (what != Change::Cells)
        ++layoutRevision_;
    if (what == Change::Shape)
        ++shapeRevision_;
    owner_.changed();
}

// ---------------------------------------------------------------- grid

Spread::Spread()
{
    reset();
}

void Spread::reset()
{
    sheets_.clear();
    // The old sheets are destroyed, so references to them end here; listeners stay registered.
    sheets_.push_back(std::make_unique<SpreadSheet>(*this));
    current_ = 1;
    // Set before changed, so the reset is announced even if redraw was off.
    redraw_ = true;
    ++sheetsRevision_;
    changed();
}

void Spread::setSheetCount(int n)
{
    if (n < 1)
        outOfRange("Sheet count", n);
    // Growth makes real sheets one by one, as resize would add null pointers; the resize below
    // therefore only drops sheets from the end.
    while (sheetCount() < n)
        sheets_.push_back(std::make_unique<SpreadSheet>(*this));
    sheets_.resize(static_cast<size_t>(n));
    if (current_ > n)
        current_ = n;
    ++sheetsRevision_;
    changed();
}

SpreadSheet &Spread::sheet(int n)
{
    if (n < 1 || n > sheetCount())
        outOfRange("Sheet", n);
    return *sheets_[static_cast<size_t>(n - 1)];
}

const SpreadSheet &Spread::sheet(int n) const
{
    if (n < 1 || n > sheetCount())
        outOfRange("Sheet", n);
    return *sheets_[static_cast<size_t>(n - 1)];
}

void Spread::setCurrentSheet(int n)
{
    sheet(n); // checks the number
    current_ = n;
}

void Spread::setRedraw(bool on)
{
    redraw_ = on;
    // However many changes came while redraw was off, they give one call to the listeners.
    if (on && pending_)
        changed();
}

int Spread::addListener(std::function<void()> listener)
{
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void Spread::removeListener(int id)
{
    std::erase_if(listeners_, [id](const auto &l) { return l.first == id; });
}

void Spread::changed()
{
    if (!redraw_) {
        pending_ = true;
        return;
    }
    // Cleared before the calls, so a change that a listener makes with redraw off is still
    // remembered.
    pending_ = false;
    // The list is walked in place, so a listener must not add or remove listeners while it runs.
    for (const auto &l : listeners_)
        l.second();
}

} // namespace platform::ui
