#pragma once

#include <string>

#include "ui/ui.h"

namespace zr::ui::headless {

// Plays the user on the headless backend. Every action runs through
// Application::dispatch, as the loop runs user input, so an exception in a handler
// shows the error box. An action the user could not do (the control or its form
// disabled or hidden, the tray icon not shown...) is refused: it returns false,
// runs nothing and leaves the reason in lastRefusal().
class Driver {
  public:
    [[nodiscard]] bool click(Button& button);
    [[nodiscard]] bool click(CheckBox& box);
    [[nodiscard]] bool click(Label& label);
    [[nodiscard]] bool click(Image& image);
    [[nodiscard]] bool click(Memo& memo);
    // A main menu item: while its form is enabled and visible. A popup menu item: while
    // the tray icon showing that menu is visible (tray menu), or while the control or
    // form it belongs to is usable; the menu is opened first (its onPopup runs). The
    // item and the items above it must be enabled and visible, and not separators.
    [[nodiscard]] bool click(MenuItem& item);
    // The user opens a popup menu (right click on its control, form or tray icon).
    [[nodiscard]] bool openPopup(PopupMenu& menu);

    // The user edits row `row`'s caption in place (refused when read-only).
    [[nodiscard]] bool editCaption(ListView& view, int row, std::string text);
    // The user clicks row `row`'s check box (refused without check boxes).
    [[nodiscard]] bool toggleCheck(ListView& view, int row);
    [[nodiscard]] bool clickColumn(ListView& view, int column);

    // The title bar's close box (needs the system menu icon) and minimise button.
    [[nodiscard]] bool closeBox(Form& form);
    [[nodiscard]] bool minimize(Form& form);

    [[nodiscard]] bool doubleClickTray(TrayIcon& icon);

    // The session manager asks whether the session may end, then ends it.
    bool queryEndSession();
    void endSession();

    const std::string& lastRefusal() const { return lastRefusal_; }

  private:
    bool refuse(const std::string& what, const std::string& why);
    bool controlRefused(const Control& control);

    std::string lastRefusal_;
};

}  // namespace zr::ui::headless
