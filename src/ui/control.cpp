/*
 * Implements the base of every form-owned object and of visible controls. A Component adds itself
 * to its form's list when built and removes itself when destroyed, so the list holds the live
 * components. Each Control setter ignores an unchanged value and otherwise stores it and reports
 * one Property through changed(), which does nothing when no application exists.
 */
#include "ui/control.h"

#include "ui/backend_access.h"
#include "ui/form.h"

namespace zr::ui {

Component::Component(Form& owner, std::string name) : owner_(owner), name_(std::move(name)) {
    owner_.addComponent(this);
}

Component::~Component() {
    owner_.removeComponent(this);
}

Control::Control(Form& owner, std::string name, ControlKind kind)
    : Component(owner, std::move(name)), kind_(kind) {}

Control::~Control() {
    if (Backend* backend = detail::backend()) {
        backend->controlDestroyed(*this);
    }
}

void Control::changed(Property property, int index) {
    if (Backend* backend = detail::backend()) {
        backend->controlChanged(*this, property, index);
    }
}

void Control::setParent(Control* parent) {
    if (parent_ == parent) return;
    parent_ = parent;
    changed(Property::Geometry);
}

void Control::setGeometry(Rect geometry) {
    if (geometry_ == geometry) return;
    geometry_ = geometry;
    changed(Property::Geometry);
}

void Control::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    changed(Property::Caption);
}

// While parentFont_ is set the font comes from the parent control or, at top level, the form,
// recursively, so a child follows its group box's own font until it gets one itself.
const Font& Control::font() const {
    if (!parentFont_) {
        return font_;
    }
    return parent_ != nullptr ? parent_->font() : owner().font();
}

void Control::setFont(Font font) {
    // The equality test applies only once the control has its own font: the first setFont always
    // stores and notifies, even with a font equal to the inherited one, and from then on the
    // control stops following its parent.
    if (!parentFont_ && font_ == font) return;
    font_ = std::move(font);
    parentFont_ = false;
    changed(Property::Font);
}

void Control::setSystemColor(SystemColor color) {
    if (systemColor_ == color) return;
    systemColor_ = color;
    changed(Property::Color);
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    changed(Property::Enabled);
}

void Control::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    changed(Property::Visible);
}

bool Control::usable() const {
    for (const Control* control = this; control != nullptr; control = control->parent()) {
        if (!control->enabled() || !control->visible()) {
            return false;
        }
    }
    return owner().enabled() && owner().visible();
}

void Control::setTabOrder(int order) {
    if (tabOrder_ == order) return;
    tabOrder_ = order;
    changed(Property::TabOrder);
}

void Control::setTabStop(bool stop) {
    if (tabStop_ == stop) return;
    tabStop_ = stop;
    changed(Property::TabOrder);
}

void Control::setPopupMenu(PopupMenu* menu) {
    if (popupMenu_ == menu) return;
    popupMenu_ = menu;
    changed(Property::PopupMenu);
}

void Control::setCursor(Cursor cursor) {
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    changed(Property::Cursor);
}

}  // namespace zr::ui
