#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/control.h"

namespace zr::ui {

// A menu item: caption with "&" marking the accelerator ("-" makes a separator).
class MenuItem {
  public:
    MenuItem(std::string name, std::string caption);
    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    bool isSeparator() const { return caption_ == "-"; }
    bool isDefault() const { return default_; }  // shown bold
    void setDefault(bool on);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool visible() const { return visible_; }
    void setVisible(bool on);

    MenuItem& add(std::string name, std::string caption);
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }
    MenuItem* find(const std::string& name);

    // The user's click: runs onClick.
    void click();
    std::function<void()> onClick;

    // The item this one is a sub-item of (nullptr for a menu's top level items).
    MenuItem* parent() const { return parent_; }
    // The MainMenu or PopupMenu the item belongs to (nullptr for a free-standing item).
    Component* menu() const;

  private:
    friend class MainMenu;
    friend class PopupMenu;
    void changed();

    MenuItem* parent_ = nullptr;
    Component* menu_ = nullptr;  // set on a menu's root item only
    std::string name_;
    std::string caption_;
    bool default_ = false;
    bool enabled_ = true;
    bool visible_ = true;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class MainMenu : public Component {
  public:
    MainMenu(Form& owner, std::string name);
    MenuItem& add(std::string name, std::string caption);
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return root_.items(); }
    MenuItem* find(const std::string& name);

  private:
    MenuItem root_;
};

class PopupMenu : public Component {
  public:
    PopupMenu(Form& owner, std::string name);
    MenuItem& add(std::string name, std::string caption);
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return root_.items(); }
    MenuItem* find(const std::string& name);
    MenuItem* defaultItem();
    // Gives items without an "&" the first letter of their caption as accelerator each
    // time the menu opens (the platform's automatic hot keys).
    bool autoHotkeys() const { return autoHotkeys_; }
    void setAutoHotkeys(bool on) { autoHotkeys_ = on; }
    // Caption as shown when the menu opens (with automatic hot keys applied).
    std::string displayCaption(const MenuItem& item) const;
    // The user opens the menu (right click); runs onPopup.
    void popup();
    std::function<void()> onPopup;

  private:
    MenuItem root_;
    bool autoHotkeys_ = false;
};

}  // namespace zr::ui
