#include "tray/cool_tray_icon.h"

#include <cstddef>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/menu.h"

namespace zr::tray {

namespace {

constexpr std::size_t kHintLimit = 127;
constexpr std::size_t kBalloonTitleLimit = 63;
constexpr std::size_t kBalloonTextLimit = 255;

// The first `limit` characters of a UTF-8 text; a character is never split.
std::string firstCharacters(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool startsCharacter = (byte & 0xC0U) != 0x80U;
        if (startsCharacter) {
            if (characters == limit) return text.substr(0, i);
            ++characters;
        }
    }
    return text;
}

}  // namespace

TCoolTrayIcon::TCoolTrayIcon(ui::Form& owner, std::string name)
    : ui::TrayIcon(owner, std::move(name)) {
    // The icon's own double-click first runs the program's handler, then the tray menu's
    // default item, as a shell double-click on a tray icon with a default menu item does.
    onDblClick = [this] {
        if (OnDblClick) OnDblClick();
        if (ui::PopupMenu* menu = popupMenu()) {
            if (ui::MenuItem* item = menu->defaultItem()) item->click();
        }
    };
}

TCoolTrayIcon::~TCoolTrayIcon() {
    if (minimizeToTray_) owner().onMinimize = nullptr;
}

void TCoolTrayIcon::SetHint(const std::string& hint) {
    setHint(firstCharacters(hint, kHintLimit));
}

void TCoolTrayIcon::SetIconVisible(bool visible) {
    setVisible(visible);
}

void TCoolTrayIcon::SetMinimizeToTray(bool on) {
    minimizeToTray_ = on;
    if (on) {
        owner().onMinimize = [this] { HideMainWindow(); };
    } else {
        owner().onMinimize = nullptr;
    }
}

bool TCoolTrayIcon::ShowBalloon(const std::string& title, const std::string& text,
                                ui::BalloonIcon icon, unsigned timeoutSeconds) {
    hideBalloon();
    if (!visible()) return false;
    return showBalloon(firstCharacters(title, kBalloonTitleLimit),
                       firstCharacters(text, kBalloonTextLimit), icon, timeoutSeconds * 1000U);
}

ui::Form& TCoolTrayIcon::mainWindow() const {
    if (ui::Application::exists()) {
        if (ui::Form* main = ui::Application::instance().mainForm()) return *main;
    }
    return owner();
}

void TCoolTrayIcon::RestoreMainWindow() {
    ui::Form& form = mainWindow();
    if (form.windowState() == ui::WindowState::Minimized) {
        form.setWindowState(ui::WindowState::Normal);
    }
    // Showing a hidden window runs its on-show handler (the refresh); a visible one is
    // only brought to the front.
    form.show();
    form.bringToFront();
}

void TCoolTrayIcon::HideMainWindow() {
    mainWindow().hide();
}

}  // namespace zr::tray
