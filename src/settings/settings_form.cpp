#include "settings/settings_form.h"

// Skeleton: the owner of this file replaces it.
namespace zr::settings {

TSettingsForm* SettingsForm = nullptr;

TSettingsForm::TSettingsForm()
    : ui::Form("SettingsForm"),
      GroupBox1(*this, "GroupBox1"),
      CheckBox1(*this, "CheckBox1"),
      CheckBox2(*this, "CheckBox2"),
      CheckBox6(*this, "CheckBox6"),
      GroupBox2(*this, "GroupBox2"),
      CheckBox3(*this, "CheckBox3"),
      Button1(*this, "Button1"),
      Label1(*this, "Label1"),
      Button2(*this, "Button2") {}
TSettingsForm::~TSettingsForm() = default;
void TSettingsForm::FormShow() {}
void TSettingsForm::CheckBox1Click() {}
void TSettingsForm::CheckBox2Click() {}
void TSettingsForm::CheckBox6Click() {}
void TSettingsForm::CheckBox3Click() {}
void TSettingsForm::Label1Click() {}
void TSettingsForm::Button2Click() {}
void TSettingsForm::Button1Click() {}

}  // namespace zr::settings
