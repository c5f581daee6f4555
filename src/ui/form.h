#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/types.h"

namespace zr::ui {

class Component;
class Control;
class MainMenu;
class PopupMenu;

// A top-level window. A form class derives from Form and holds its controls as public
// members named as in the design (Button1, Timer2...); its constructor sets the design.
//
// The contract (both backends):
// - Making a hidden form visible runs onShow first; an exception in onShow is shown in
//   the error box and the form still shows. Showing a visible form non-modally only
//   brings it to the front. onShow can also be called directly as a plain method.
// - showModal() on a visible form fails with "Cannot make a visible window modal".
//   While it runs, the forms that were visible and enabled are disabled; they are
//   enabled again afterwards. Timers and the tray keep working.
// - close(): onCloseQuery decides; a modal form then ends its modal showing with
//   ModalResult::Cancel, another form is hidden, and the main form ends the application.
class Form {
  public:
    explicit Form(std::string name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& name() const { return name_; }

    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);

    int clientWidth() const { return clientWidth_; }
    int clientHeight() const { return clientHeight_; }
    void setClientSize(int width, int height);

    BorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(BorderStyle style);
    const BorderIcons& borderIcons() const { return borderIcons_; }
    void setBorderIcons(BorderIcons icons);
    FormPosition position() const { return position_; }
    void setPosition(FormPosition position);

    // The form's font; controls that never had setFont use it.
    const Font& font() const { return font_; }
    void setFont(Font font);

    // Window icon (ICO or PNG bytes); empty = the application's.
    const std::string& iconData() const { return iconData_; }
    void setIconData(std::string bytes);

    MainMenu* menu() const { return menu_; }
    void setMenu(MainMenu* menu);
    PopupMenu* popupMenu() const { return popupMenu_; }
    void setPopupMenu(PopupMenu* menu);

    bool visible() const { return visible_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    WindowState windowState() const { return windowState_; }
    void setWindowState(WindowState state);

    // Makes the form visible (running onShow when it was hidden) or brings it to the front.
    void show();
    // Hides the form; a modal showing ends with the current modal result (Cancel if none).
    void hide();
    void setVisible(bool visible);
    ModalResult showModal();
    bool isModal() const { return modal_; }
    void close();
    void bringToFront();
    // The user minimized the window (title-bar button); runs onMinimize afterwards.
    void minimize();

    ModalResult modalResult() const { return modalResult_; }
    // Setting a result other than None ends a running modal showing.
    void setModalResult(ModalResult result);

    // Handlers, set by the derived form (e.g. onShow = [this] { FormShow(); }).
    std::function<void()> onShow;
    std::function<void(bool& canClose)> onCloseQuery;
    std::function<void()> onMinimize;

    // Every component the form owns, in creation order (controls first come first).
    const std::vector<Component*>& components() const { return components_; }
    std::vector<Control*> controls() const;
    Control* findControl(const std::string& name) const;
    Component* findComponent(const std::string& name) const;

    // --- used by Component ---
    void addComponent(Component* component);
    void removeComponent(Component* component);

  private:
    void notify(Property property);

    std::string name_;
    std::string caption_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    BorderStyle borderStyle_ = BorderStyle::Sizeable;
    BorderIcons borderIcons_;
    FormPosition position_ = FormPosition::Designed;
    Font font_;
    std::string iconData_;
    MainMenu* menu_ = nullptr;
    PopupMenu* popupMenu_ = nullptr;
    bool visible_ = false;
    bool enabled_ = true;
    bool modal_ = false;
    bool showing_ = false;  // onShow of a show() is running
    WindowState windowState_ = WindowState::Normal;
    ModalResult modalResult_ = ModalResult::None;
    std::vector<Component*> components_;
};

}  // namespace zr::ui
