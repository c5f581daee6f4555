#pragma once

#include <functional>
#include <string>

#include "ui/tray_icon.h"
#include "ui/types.h"

namespace zr::tray {

// The main window's notification-area icon with the operations the program relies on.
class TCoolTrayIcon : public ui::TrayIcon {
  public:
    TCoolTrayIcon(ui::Form& owner, std::string name);
    ~TCoolTrayIcon() override;

    // The tooltip; cut to 127 characters.
    const std::string& Hint() const { return hint(); }
    void SetHint(const std::string& hint);
    bool IconVisible() const { return visible(); }
    void SetIconVisible(bool visible);

    // Minimizing the owner form hides it to the tray (HideMainWindow).
    bool MinimizeToTray() const { return minimizeToTray_; }
    void SetMinimizeToTray(bool on);

    // Withdraws any balloon, then shows this one (title cut to 63, text to 255
    // characters). Not accepted while the icon is not shown.
    bool ShowBalloon(const std::string& title, const std::string& text, ui::BalloonIcon icon,
                     unsigned timeoutSeconds);
    void RestoreMainWindow();
    void HideMainWindow();

    // A double-click runs OnDblClick, then the popup menu's default item.
    std::function<void()> OnDblClick;

  private:
    // The application's main window (the owner form when no application exists).
    ui::Form& mainWindow() const;

    bool minimizeToTray_ = false;
};

}  // namespace zr::tray
