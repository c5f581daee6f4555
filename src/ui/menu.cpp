/*
 * MenuItem forms a tree in which each item owns its children and points to its parent, and only a
 * menu's root item points to the MainMenu or PopupMenu holding it. Every setter and add walks up
 * to that root and, when a backend exists, reports a Menu change on the menu's form. Both menu
 * types forward add and find to their root. PopupMenu also picks a default item, derives captions
 * with automatic accelerators and asks the backend to show it.
 */
#include "ui/menu.h"

#include "ui/backend_access.h"
#include "ui/form.h"

#include <cctype>

namespace zr::ui {

MenuItem::MenuItem(std::string name, std::string caption)
    : name_(std::move(name)), caption_(std::move(caption)) {}

// A tree whose root has no menu_ yields nullptr, and changes inside it notify nobody.
Component* MenuItem::menu() const {
    const MenuItem* item = this;
    while (item->parent_ != nullptr) {
        item = item->parent_;
    }
    return item->menu_;
}

void MenuItem::changed() {
    Component* owner = menu();
    if (owner == nullptr) return;
    if (Backend* backend = detail::backend()) {
        backend->formChanged(owner->owner(), Property::Menu);
    }
}

void MenuItem::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    changed();
}

void MenuItem::setDefault(bool on) {
    if (default_ == on) return;
    default_ = on;
    changed();
}

void MenuItem::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed();
}

void MenuItem::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    changed();
}

MenuItem& MenuItem::add(std::string name, std::string caption) {
    auto item = std::make_unique<MenuItem>(std::move(name), std::move(caption));
    item->parent_ = this;
    items_.push_back(std::move(item));
    changed();
    return *items_.back();
}

// Depth-first: each child is tested before its own sub-items, so with repeated names the first in
// that order wins.
MenuItem* MenuItem::find(const std::string& name) {
    for (const auto& item : items_) {
        if (item->name() == name) return item.get();
        if (MenuItem* found = item->find(name)) return found;
    }
    return nullptr;
}

void MenuItem::click() {
    if (onClick) onClick();
}

// name is copied, not moved, because it still has to name root_.
MainMenu::MainMenu(Form& owner, std::string name) : Component(owner, name), root_(name, {}) {
    root_.menu_ = this;
}

MenuItem& MainMenu::add(std::string name, std::string caption) {
    return root_.add(std::move(name), std::move(caption));
}

MenuItem* MainMenu::find(const std::string& name) {
    return root_.find(name);
}

PopupMenu::PopupMenu(Form& owner, std::string name) : Component(owner, name), root_(name, {}) {
    root_.menu_ = this;
}

MenuItem& PopupMenu::add(std::string name, std::string caption) {
    return root_.add(std::move(name), std::move(caption));
}

MenuItem* PopupMenu::find(const std::string& name) {
    return root_.find(name);
}

// Only top-level items are searched.
MenuItem* PopupMenu::defaultItem() {
    for (const auto& item : root_.items()) {
        if (item->isDefault()) return item.get();
    }
    return nullptr;
}

std::string PopupMenu::displayCaption(const MenuItem& item) const {
    const std::string& caption = item.caption();
    // Separators, captions that already contain an '&', and menus without automatic hot keys keep
    // the caption as it is.
    if (!autoHotkeys_ || item.isSeparator() || caption.find('&') != std::string::npos) {
        return caption;
    }
    // The accelerator goes before the first letter or digit.
    for (size_t i = 0; i < caption.size(); ++i) {
        if (std::isalnum(static_cast<unsigned char>(caption[i])) != 0) {
            // "  Open" becomes "  &Open"; a caption with no letter or digit is returned unchanged.
            return caption.substr(0, i) + "&" + caption.substr(i);
        }
    }
    return caption;
}

void PopupMenu::popup() {
    if (onPopup) onPopup();
    if (Backend* backend = detail::backend()) {
        backend->popupMenuOpened(*this);
    }
}

}  // namespace zr::ui
