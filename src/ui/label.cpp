/*
 * Each Label setter stores its value and reports a Style change only when the value differs, and
 * click runs onClick when one is set.
 */
#include "ui/controls.h"

namespace zr::ui {

Label::Label(Form& owner, std::string name) : Control(owner, std::move(name), ControlKind::Label) {}

void Label::setAlignment(Alignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    changed(Property::Style);
}

void Label::setWordWrap(bool wrap) {
    if (wordWrap_ == wrap) return;
    wordWrap_ = wrap;
    changed(Property::Style);
}

void Label::setAutoSize(bool autoSize) {
    if (autoSize_ == autoSize) return;
    autoSize_ = autoSize;
    changed(Property::Style);
}

void Label::click() {
    if (onClick) onClick();
}

}  // namespace zr::ui
