/*
 * ListItem holds a caption, sub-items and a checked flag, and each of its setters reports to its
 * owning ListView through itemChanged. ListView owns its rows as unique_ptrs, in arrival order or
 * ordered by compare_ (byte order when it is empty). It keeps selected_ on the same item across
 * inserts, re-sorts and moves. Each item caches its last known row in indexHint_, so indexOf
 * usually needs no scan.
 */
#include "ui/controls.h"

#include <algorithm>

namespace zr::ui {

namespace {

// Only the sign of the result is read by callers; "b" against "a" gives 1.
int byteCompare(const std::string& left, const std::string& right) {
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::string ListItem::subItem(int index) const {
    // A negative index, or one past the highest sub-item ever set, yields an empty string.
    if (index < 0 || static_cast<size_t>(index) >= subItems_.size()) {
        return {};
    }
    return subItems_[static_cast<size_t>(index)];
}

void ListItem::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    // true marks a caption change, the only kind that can move a row in a sorted view.
    view_.itemChanged(*this, true);
}

void ListItem::setSubItem(int index, std::string text) {
    if (index < 0) return;
    const auto at = static_cast<size_t>(index);
    // Setting an unchanged sub-item does nothing. Past the end the vector grows first:
    // setSubItem(3, ...) on two sub-items leaves index 2 empty.
    if (at < subItems_.size() && subItems_[at] == text) return;
    if (at >= subItems_.size()) {
        subItems_.resize(at + 1);
    }
    subItems_[at] = std::move(text);
    // Sub-item text never affects the order, so the row stays where it is.
    view_.itemChanged(*this, false);
}

void ListItem::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    view_.itemChanged(*this, false);
}

ListView::ListView(Form& owner, std::string name)
    : Control(owner, std::move(name), ControlKind::ListView) {
    setTabStop(true);
}

ListView::~ListView() = default;

void ListView::setColumns(std::vector<ListColumn> columns) {
    columns_ = std::move(columns);
    changed(Property::Columns);
}

int ListView::indexOf(const ListItem& item) const {
    const size_t hint = item.indexHint_;
    // The hint goes stale when other rows are inserted or removed; the pointer check catches that
    // and falls back to a scan that refreshes it.
    if (hint < items_.size() && items_[hint].get() == &item) {
        return static_cast<int>(hint);
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) {
            item.indexHint_ = i;
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ListView::sortedPosition(const std::string& caption, const ListItem* skip) const {
    // After every item that sorts before or equal to it, so equal captions keep their order
    // of arrival. The other items are in order, so a binary search finds the place: filling
    // a table of many thousand rows stays n log n comparisons.
    const int skipIndex = skip != nullptr ? indexOf(*skip) : -1;
    const int others = count() - (skipIndex >= 0 ? 1 : 0);
    auto captionAt = [&](int i) -> const std::string& {
        // Positions are counted as if the skipped item were gone: with skipIndex 2, i = 2 reads
        // items_[3].
        const int index = skipIndex >= 0 && i >= skipIndex ? i + 1 : i;
        return items_[static_cast<size_t>(index)]->caption();
    };
    int low = 0;
    int high = others;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const std::string& other = captionAt(middle);
        const int order = compare_ ? compare_(other, caption) : byteCompare(other, caption);
        // Only a strictly greater caption lowers the bound. For captions a, b, b, c and new
        // caption b: middle 2 is equal, so low becomes 3; middle 3 is greater, so high becomes 3;
        // the result is 3.
        if (order > 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

ListItem& ListView::add(std::string caption) {
    auto item = std::unique_ptr<ListItem>(new ListItem(*this));
    item->caption_ = std::move(caption);
    const int position = sorted_ ? sortedPosition(item->caption_, nullptr) : count();
    ListItem& added = *item;
    added.indexHint_ = static_cast<size_t>(position);
    items_.insert(items_.begin() + position, std::move(item));
    // The selection follows its item: selected 4 with an insert at 2 becomes 5. -1 stays -1
    // because position is never negative.
    if (selected_ >= position) ++selected_;
    changed(Property::ItemInserted, position);
    if (onChange) onChange(added);
    return added;
}

void ListView::clear() {
    // An empty view sends no notification.
    if (items_.empty()) return;
    items_.clear();
    selected_ = -1;
    changed(Property::ItemsCleared);
}

void ListView::setSorted(bool sorted) {
    if (sorted_ == sorted) return;
    sorted_ = sorted;
    // Turning sorting off keeps the current order, and fewer than two rows need no reorder.
    if (!sorted_ || items_.size() < 2) {
        changed(Property::Style);
        return;
    }
    // The selected row is held by pointer because the sort moves it; indexOf finds its new row
    // afterwards.
    ListItem* selected = selected_ >= 0 ? items_[static_cast<size_t>(selected_)].get() : nullptr;
    // A stable sort keeps equal captions in their current order, matching the rule that
    // sortedPosition follows.
    std::stable_sort(items_.begin(), items_.end(), [this](const auto& left, const auto& right) {
        return (compare_ ? compare_(left->caption(), right->caption())
                         : byteCompare(left->caption(), right->caption())) < 0;
    });
    selected_ = selected != nullptr ? indexOf(*selected) : -1;
    changed(Property::Style);
    // Views are told to drop every row and then receive each one again, in the new order.
    changed(Property::ItemsCleared);
    for (int i = 0; i < count(); ++i) {
        changed(Property::ItemInserted, i);
    }
}

void ListView::setCompare(Compare compare) {
    compare_ = std::move(compare);
    if (sorted_) {
        // The flag is cleared first because setSorted returns early when the value does not
        // change.
        sorted_ = false;
        setSorted(true);
    }
}

void ListView::setCheckBoxes(bool on) {
    if (checkBoxes_ == on) return;
    checkBoxes_ = on;
    changed(Property::Style);
}

void ListView::setGridLines(bool on) {
    if (gridLines_ == on) return;
    gridLines_ = on;
    changed(Property::Style);
}

void ListView::setReadOnly(bool on) {
    if (readOnly_ == on) return;
    readOnly_ = on;
    changed(Property::Style);
}

void ListView::setRowSelect(bool on) {
    if (rowSelect_ == on) return;
    rowSelect_ = on;
    changed(Property::Style);
}

void ListView::setColumnClick(bool on) {
    if (columnClick_ == on) return;
    columnClick_ = on;
    changed(Property::Style);
}

void ListView::setSelectedIndex(int index) {
    // Any index outside -1..count()-1 becomes -1, which means no selection.
    if (index < -1 || index >= count()) index = -1;
    if (selected_ == index) return;
    const int previous = selected_;
    selected_ = index;
    // Both the old row and the new row get ItemChanged so that each can redraw its highlight.
    if (previous >= 0) changed(Property::ItemChanged, previous);
    if (selected_ >= 0) changed(Property::ItemChanged, selected_);
}

bool ListView::editCaption(int index, std::string caption) {
    // true means the edit was accepted, even when the caption was already equal.
    if (readOnly_ || index < 0 || index >= count()) {
        return false;
    }
    item(index).setCaption(std::move(caption));
    return true;
}

void ListView::toggleCheck(int index) {
    ListItem& row = item(index);
    // Going through setChecked notifies the view and fires onChange.
    row.setChecked(!row.checked());
}

void ListView::clickColumn(int column) {
    if (columnClick_ && onColumnClick) onColumnClick(column);
}

void ListView::itemChanged(ListItem& item, bool captionChanged) {
    const int index = indexOf(item);
    // An item that is no longer in this view is ignored.
    if (index < 0) return;
    if (captionChanged && sorted_) {
        const int position = sortedPosition(item.caption(), &item);
        // The position comes from the list without this item, so it matches items_ once the item
        // is erased.
        if (position != index) {
            // The selected item is held by pointer across the erase and insert, then found again.
            ListItem* selected =
                selected_ >= 0 ? items_[static_cast<size_t>(selected_)].get() : nullptr;
            auto owned = std::move(items_[static_cast<size_t>(index)]);
            items_.erase(items_.begin() + index);
            owned->indexHint_ = static_cast<size_t>(position);
            items_.insert(items_.begin() + position, std::move(owned));
            selected_ = selected != nullptr ? indexOf(*selected) : -1;
            // The notifications follow the order of the vector edits: removal at the old row, then
            // insertion at the new one.
            changed(Property::ItemRemoved, index);
            changed(Property::ItemInserted, position);
            if (onChange) onChange(item);
            return;
        }
    }
    changed(Property::ItemChanged, index);
    if (onChange) onChange(item);
}

}  // namespace zr::ui
