#pragma once

#include <string>

#include "ui/types.h"

namespace zr::ui {

class Form;
class PopupMenu;

// Anything a form owns: controls, timers, menus, dialogs, the tray icon. It is a member
// of its form's class, constructed after the form and destroyed before it.
class Component {
  public:
    Component(Form& owner, std::string name);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Form& owner() const { return owner_; }
    const std::string& name() const { return name_; }

  private:
    Form& owner_;
    std::string name_;
};

enum class ControlKind {
    Label,
    Button,
    CheckBox,
    Memo,
    ListView,
    ProgressBar,
    StatusBar,
    GroupBox,
    Panel,
    Bevel,
    Image,
};

// A visible control of a form. It records its design (geometry relative to its parent,
// caption, font, colours, tab order, cursor, popup menu) so that a backend can lay it
// out exactly and tests can read it.
class Control : public Component {
  public:
    Control(Form& owner, std::string name, ControlKind kind);
    ~Control() override;

    ControlKind kind() const { return kind_; }

    // The control inside which it sits (group box, panel); nullptr = the form's client area.
    Control* parent() const { return parent_; }
    void setParent(Control* parent);

    const Rect& geometry() const { return geometry_; }
    void setGeometry(Rect geometry);
    void setBounds(int left, int top, int width, int height) {
        setGeometry({left, top, width, height});
    }

    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);

    // Until setFont is called, a control uses its form's font (the platform's parent font).
    const Font& font() const;
    void setFont(Font font);
    bool parentFont() const { return parentFont_; }

    // Background colour; SystemColor::None = the parent's.
    SystemColor systemColor() const { return systemColor_; }
    void setSystemColor(SystemColor color);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    // Enabled and visible itself, in a form that is enabled and visible: what a user can click.
    bool usable() const;

    int tabOrder() const { return tabOrder_; }
    void setTabOrder(int order);
    bool tabStop() const { return tabStop_; }
    void setTabStop(bool stop);

    PopupMenu* popupMenu() const { return popupMenu_; }
    void setPopupMenu(PopupMenu* menu);

    Cursor cursor() const { return cursor_; }
    void setCursor(Cursor cursor);

  protected:
    void changed(Property property, int index = -1);

  private:
    ControlKind kind_;
    Control* parent_ = nullptr;
    Rect geometry_;
    std::string caption_;
    Font font_;
    bool parentFont_ = true;
    SystemColor systemColor_ = SystemColor::None;
    bool enabled_ = true;
    bool visible_ = true;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    PopupMenu* popupMenu_ = nullptr;
    Cursor cursor_ = Cursor::Default;
};

}  // namespace zr::ui
