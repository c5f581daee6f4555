/*
 * Implements push buttons and check boxes on top of Control: each setter stores its value and,
 * only when it differs, reports it to the backend through Control::changed, while click() is what
 * a backend calls for the user's click.
 */
#include "ui/controls.h"
#include "ui/form.h"

namespace zr::ui {

Button::Button(Form& owner, std::string name, bool bitmapButton)
    : Control(owner, std::move(name), ControlKind::Button), bitmapButton_(bitmapButton) {
    setTabStop(true);
}

void Button::setDefault(bool isDefault) {
    if (default_ == isDefault) return;
    default_ = isDefault;
    changed(Property::Style);
}

void Button::setCancel(bool isCancel) {
    if (cancel_ == isCancel) return;
    cancel_ = isCancel;
    changed(Property::Style);
}

void Button::setModalResult(ModalResult result) {
    modalResult_ = result;
}

void Button::click() {
    if (onClick) onClick();
    // onClick runs first, so a handler can still change the result; it ends a showing only while
    // the owner is modal.
    if (modalResult_ != ModalResult::None && owner().isModal()) {
        owner().setModalResult(modalResult_);
    }
}

CheckBox::CheckBox(Form& owner, std::string name)
    : Control(owner, std::move(name), ControlKind::CheckBox) {
    setTabStop(true);
}

void CheckBox::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    changed(Property::Checked);
    if (onClick) onClick();
}

// Toggling goes through setChecked, so onClick runs just as for a change made by code.
void CheckBox::click() {
    setChecked(!checked_);
}

}  // namespace zr::ui
