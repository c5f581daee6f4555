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
};

extern TSettingsForm* SettingsForm;

}  // namespace zr::settings
