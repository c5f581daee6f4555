#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/control.h"

namespace zr::ui {

class Label : public Control {
  public:
    Label(Form& owner, std::string name);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool wrap);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool autoSize);
    // The user's click (links); runs onClick.
    void click();
    std::function<void()> onClick;

  private:
    Alignment alignment_ = Alignment::Left;
    bool wordWrap_ = false;
    bool autoSize_ = true;
};

// A push button or a bitmap button (same behaviour; a bitmap button may carry a glyph).
class Button : public Control {
  public:
    Button(Form& owner, std::string name, bool bitmapButton = false);
    bool bitmapButton() const { return bitmapButton_; }
    bool isDefault() const { return default_; }
    void setDefault(bool isDefault);
    bool isCancel() const { return cancel_; }
    void setCancel(bool isCancel);
    // Closing result given to a modal form when clicked (None = none).
    ModalResult modalResult() const { return modalResult_; }
    void setModalResult(ModalResult result);
    // The user's click: runs onClick (then applies modalResult).
    void click();
    std::function<void()> onClick;

  private:
    bool bitmapButton_;
    bool default_ = false;
    bool cancel_ = false;
    ModalResult modalResult_ = ModalResult::None;
};

// onClick runs whenever the state changes, by the user or by code; setting the state
// the box already has runs nothing.
class CheckBox : public Control {
  public:
    CheckBox(Form& owner, std::string name);
    bool checked() const { return checked_; }
    void setChecked(bool checked);
    // The user's click: toggles the state.
    void click();
    std::function<void()> onClick;

  private:
    bool checked_ = false;
};

class Memo : public Control {
  public:
    Memo(Form& owner, std::string name);
    const std::vector<std::string>& lines() const { return lines_; }
    int lineCount() const { return static_cast<int>(lines_.size()); }
    const std::string& line(int index) const { return lines_.at(static_cast<size_t>(index)); }
    void addLine(std::string line);
    void clear();
    void setLines(std::vector<std::string> lines);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    bool verticalScrollBar() const { return vScroll_; }
    void setVerticalScrollBar(bool on);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool wrap);
    void click();
    std::function<void()> onClick;

  private:
    std::vector<std::string> lines_;
    bool readOnly_ = false;
    bool vScroll_ = false;
    bool wordWrap_ = true;
};

struct ListColumn {
    std::string caption;
    int width = 50;
    bool autoSize = false;
};

class ListView;

class ListItem {
  public:
    const std::string& caption() const { return caption_; }
    const std::vector<std::string>& subItems() const { return subItems_; }
    std::string subItem(int index) const;
    bool checked() const { return checked_; }

    // Caption changes re-sort a sorted list.
    void setCaption(std::string caption);
    // Sets sub-item `index` (0 = the second column), adding empty ones before it as needed.
    void setSubItem(int index, std::string text);
    void setChecked(bool checked);

  private:
    friend class ListView;
    explicit ListItem(ListView& view) : view_(view) {}
    ListView& view_;
    std::string caption_;
    std::vector<std::string> subItems_;
    bool checked_ = false;
    // Where the item was last found in its view: the item just added is changed next,
    // so finding it again costs nothing however long the list is.
    mutable std::size_t indexHint_ = 0;
};

// A report-style list view. Items are kept in display order; with sorting on, each item
// takes its place by `compare` when added and when its caption changes. onChange runs
// after every change to an item (added, captioned, sub-item set, tick set or cleared).
class ListView : public Control {
  public:
    using Compare = std::function<int(const std::string&, const std::string&)>;

    ListView(Form& owner, std::string name);
    ~ListView() override;

    const std::vector<ListColumn>& columns() const { return columns_; }
    void setColumns(std::vector<ListColumn> columns);

    int count() const { return static_cast<int>(items_.size()); }
    ListItem& item(int index) { return *items_.at(static_cast<size_t>(index)); }
    const ListItem& item(int index) const { return *items_.at(static_cast<size_t>(index)); }
    int indexOf(const ListItem& item) const;
    ListItem& add(std::string caption);
    void clear();

    bool sorted() const { return sorted_; }
    void setSorted(bool sorted);
    void setCompare(Compare compare);

    bool checkBoxes() const { return checkBoxes_; }
    void setCheckBoxes(bool on);
    bool gridLines() const { return gridLines_; }
    void setGridLines(bool on);
    bool readOnly() const { return readOnly_; }  // captions not editable in place
    void setReadOnly(bool on);
    bool rowSelect() const { return rowSelect_; }
    void setRowSelect(bool on);
    bool columnClick() const { return columnClick_; }  // headers react to clicks
    void setColumnClick(bool on);
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);

    // The user edits a caption in place (refused when read-only); re-sorts.
    bool editCaption(int index, std::string caption);
    // The user clicks a row's check box.
    void toggleCheck(int index);
    // The user clicks a column header.
    void clickColumn(int column);

    std::function<void(ListItem&)> onChange;
    std::function<void(int column)> onColumnClick;

  private:
    friend class ListItem;
    void itemChanged(ListItem& item, bool captionChanged);
    int sortedPosition(const std::string& caption, const ListItem* skip) const;

    std::vector<ListColumn> columns_;
    std::vector<std::unique_ptr<ListItem>> items_;
    Compare compare_;
    bool sorted_ = false;
    bool checkBoxes_ = false;
    bool gridLines_ = false;
    bool readOnly_ = false;
    bool rowSelect_ = false;
    bool columnClick_ = true;
    int selected_ = -1;
};

class ProgressBar : public Control {
  public:
    ProgressBar(Form& owner, std::string name);
    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    void setMin(int min);
    void setMax(int max);
    // Clamped to [min, max] as the platform's bar does.
    void setPosition(int position);
    void stepBy(int delta) { setPosition(position_ + delta); }
    bool smooth() const { return smooth_; }
    void setSmooth(bool smooth);

  private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    bool smooth_ = false;
};

// A status bar with one panel spanning it (its text is the caption).
class StatusBar : public Control {
  public:
    StatusBar(Form& owner, std::string name);
    const std::string& text() const { return caption(); }
    void setText(std::string text) { setCaption(std::move(text)); }
};

class GroupBox : public Control {
  public:
    GroupBox(Form& owner, std::string name);
};

class Panel : public Control {
  public:
    Panel(Form& owner, std::string name);
    bool bevelOuter() const { return bevelOuter_; }
    void setBevelOuter(bool raised);

  private:
    bool bevelOuter_ = true;
};

// A bevel drawn as a line along its top edge.
class Bevel : public Control {
  public:
    Bevel(Form& owner, std::string name);
};

class Image : public Control {
  public:
    Image(Form& owner, std::string name);
    // Encoded picture (GIF, ICO, PNG...); `format` names it ("gif", "ico", "png").
    const std::string& pictureData() const { return pictureData_; }
    const std::string& pictureFormat() const { return pictureFormat_; }
    void setPicture(std::string data, std::string format);
    void clearPicture() { setPicture({}, {}); }
    bool transparent() const { return transparent_; }
    void setTransparent(bool on);
    void click();
    std::function<void()> onClick;

  private:
    std::string pictureData_;
    std::string pictureFormat_;
    bool transparent_ = false;
};

}  // namespace zr::ui
