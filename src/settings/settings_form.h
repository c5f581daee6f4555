#pragma once

#include "ui/ui.h"

namespace zr::settings {

// "Application settings": the four boxes are the live settings and write through.
class TSettingsForm : public ui::Form {
  public:
    TSettingsForm();
    ~TSettingsForm() override;

    ui::GroupBox GroupBox1;  // "General"
    ui::CheckBox CheckBox1;  // "Start with Windows"
    ui::CheckBox CheckBox2;  // "Close to tray"
    ui::CheckBox CheckBox6;  // "Show update notifications"
    ui::GroupBox GroupBox2;  // "Security"
    ui::CheckBox CheckBox3;  // "Check for blocklists updates automatically"
    ui::Button Button1;      // "Devodazir settings"
    ui::Label Label1;        // "Restore defaults"
    ui::Button Button2;      // "Save"

    // The settings load (also run directly without showing the window).
    void FormShow();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox6Click();
    void CheckBox3Click();
    void Label1Click();
    void Button2Click();
    void Button1Click();

  private:
    void design();
};

extern TSettingsForm* SettingsForm;

// The name of the autostart entry, as the failure text of "Start with Windows" quotes it.
inline constexpr const char* kAutostartValueName = "Zu Rodidaziz Uzovavu";

}  // namespace zr::settings
