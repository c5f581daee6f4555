/*
 * Records what the tray icon shows and passes each change to the backend, when there is one, as a
 * Property; creation and destruction are reported too. The availability and balloon questions are
 * left to the backend, and without one they answer false.
 */
#include "ui/tray_icon.h"

#include "ui/backend_access.h"

namespace zr::ui {

TrayIcon::TrayIcon(Form& owner, std::string name) : Component(owner, std::move(name)) {
    if (Backend* backend = detail::backend()) {
        backend->trayCreated(*this);
    }
}

TrayIcon::~TrayIcon() {
    if (Backend* backend = detail::backend()) {
        backend->trayDestroyed(*this);
    }
}

namespace {

// Without a backend nothing is reported, but the setter has already stored the new value.
void notify(TrayIcon& icon, Property property) {
    if (Backend* backend = detail::backend()) {
        backend->trayChanged(icon, property);
    }
}

}  // namespace

void TrayIcon::setIconData(std::string bytes) {
    // The comparison comes before the move, because the move empties bytes.
    if (iconData_ == bytes) return;
    iconData_ = std::move(bytes);
    notify(*this, Property::Picture);
}

void TrayIcon::setHint(std::string hint) {
    if (hint_ == hint) return;
    hint_ = std::move(hint);
    notify(*this, Property::Hint);
}

void TrayIcon::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    notify(*this, Property::Visible);
}

void TrayIcon::setPopupMenu(PopupMenu* menu) {
    if (popupMenu_ == menu) return;
    popupMenu_ = menu;
    notify(*this, Property::PopupMenu);
}

bool TrayIcon::available() const {
    Backend* backend = detail::backend();
    return backend != nullptr && backend->trayAvailable();
}

bool TrayIcon::showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                           unsigned timeoutMs) {
    Backend* backend = detail::backend();
    // A hidden icon refuses a balloon without asking the backend. The backend can still refuse,
    // for instance when no notification area shows the icon yet.
    if (!visible_ || backend == nullptr) {
        return false;
    }
    return backend->trayShowBalloon(*this, title, text, icon, timeoutMs);
}

void TrayIcon::hideBalloon() {
    if (Backend* backend = detail::backend()) {
        backend->trayHideBalloon(*this);
    }
}

// Backends call this for the icon's activation, which on a StatusNotifierItem is a single click.
void TrayIcon::doubleClick() {
    if (onDblClick) onDblClick();
}

}  // namespace zr::ui
