#pragma once

#include <functional>
#include <string>

#include "ui/control.h"
#include "ui/types.h"

namespace zr::ui {

class PopupMenu;

// The notification-area icon service. The backend shows it; this records what it shows.
class TrayIcon : public Component {
  public:
    TrayIcon(Form& owner, std::string name);
    ~TrayIcon() override;

    // Icon image (ICO or PNG bytes with 16, 32 and 48 px images).
    const std::string& iconData() const { return iconData_; }
    void setIconData(std::string bytes);
    const std::string& hint() const { return hint_; }
    void setHint(std::string hint);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    PopupMenu* popupMenu() const { return popupMenu_; }
    void setPopupMenu(PopupMenu* menu);

    // Whether the desktop offers a notification area right now.
    bool available() const;
    // Shows a balloon on the icon; false when not accepted (icon not shown, no tray).
    bool showBalloon(const std::string& title, const std::string& text, BalloonIcon icon,
                     unsigned timeoutMs);
    void hideBalloon();

    // The user's double-click on the icon: runs onDblClick.
    void doubleClick();
    std::function<void()> onDblClick;

  private:
    std::string iconData_;
    std::string hint_;
    bool visible_ = false;
    PopupMenu* popupMenu_ = nullptr;
};

}  // namespace zr::ui
