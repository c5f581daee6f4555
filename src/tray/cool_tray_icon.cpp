#include "tray/cool_tray_icon.h"

// Skeleton: the owner of this file replaces it.
namespace zr::tray {

TCoolTrayIcon::TCoolTrayIcon(ui::Form& owner, std::string name)
    : ui::TrayIcon(owner, std::move(name)) {}
void TCoolTrayIcon::SetHint(const std::string&) {}
void TCoolTrayIcon::SetIconVisible(bool) {}
void TCoolTrayIcon::SetMinimizeToTray(bool) {}
bool TCoolTrayIcon::ShowBalloon(const std::string&, const std::string&, ui::BalloonIcon, unsigned) {
    return false;
}
void TCoolTrayIcon::RestoreMainWindow() {}
void TCoolTrayIcon::HideMainWindow() {}

}  // namespace zr::tray
