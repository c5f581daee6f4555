#pragma once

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
};

extern TDevodazirSet* DevodazirSet;

}  // namespace zr::settings
