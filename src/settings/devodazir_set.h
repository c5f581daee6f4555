#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace zr::settings {

// "Devodazir settings": which blocklists of the local manifest are used.
class TDevodazirSet : public ui::Form {
  public:
    TDevodazirSet();
    ~TDevodazirSet() override;

    ui::PopupMenu PopupMenu1;
    ui::MenuItem* Selectall1 = nullptr;
    ui::MenuItem* Deselectall1 = nullptr;
    ui::Label Label1;  // "Select blocklists to use"
    ui::ListView ListView1;
    ui::Label Label2;    // "Supported blocklists:"
    ui::Label Label3;    // "Used blocklists:"
    ui::Button Button2;  // "Cancel"
    ui::Button Button1;  // "OK"

    void FormShow();
    void ListView1Change(ui::ListItem& item);
    void Selectall1Click();
    void Deselectall1Click();
    void Button1Click();
    void Button2Click();

  private:
    void design();
};

extern TDevodazirSet* DevodazirSet;

// Stores the selection as the window's OK does, for rows of (name, selected) in display
// order: the key of each name in section "security" written "1" or "0", all in one write
// of settings.dat, then for each "0" the blocklist's file deleted when the name is a
// plain file name. A name that is a setting's key ("interval") is no choice and is left
// alone. Throws zr::Error when the write fails; nothing is stored or deleted then.
void storeSelections(const std::string& appFolder,
                     const std::vector<std::pair<std::string, bool>>& rows);

}  // namespace zr::settings
