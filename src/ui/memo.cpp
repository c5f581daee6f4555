/*
 * Memo keeps text lines and style flags. addLine reports the new line's index, clear and setLines
 * report LinesReset, and style setters notify only on a real change.
 */
#include "ui/controls.h"

namespace zr::ui {

Memo::Memo(Form& owner, std::string name) : Control(owner, std::move(name), ControlKind::Memo) {
    setTabStop(true);
}

void Memo::addLine(std::string line) {
    lines_.push_back(std::move(line));
    // lineCount() is read after push_back, so the index is that of the new last line, 0 for the
    // first line.
    changed(Property::LineAppended, lineCount() - 1);
}

void Memo::clear() {
    // Unlike the style setters, this notifies even when the memo is already empty.
    lines_.clear();
    changed(Property::LinesReset);
}

void Memo::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    changed(Property::LinesReset);
}

void Memo::setReadOnly(bool readOnly) {
    if (readOnly_ == readOnly) return;
    readOnly_ = readOnly;
    changed(Property::Style);
}

void Memo::setVerticalScrollBar(bool on) {
    if (vScroll_ == on) return;
    vScroll_ = on;
    changed(Property::Style);
}

void Memo::setWordWrap(bool wrap) {
    if (wordWrap_ == wrap) return;
    wordWrap_ = wrap;
    changed(Property::Style);
}

void Memo::click() {
    if (onClick) onClick();
}

}  // namespace zr::ui
