/*
 * Backs the "Application settings" window, whose four boxes are the live settings: loading sets
 * each box from the autostart entry and settings.dat, and each box's click handler writes that
 * box's setting at once. The constructor attaches the handlers only after giving the boxes their
 * first states, so those states write nothing. The automatic-check box also starts or stops the
 * main form's Timer2. Save closes the window and refreshes the main form, and the Devodazir button
 * opens the blocklist window modally.
 */
#include "settings/settings_form.h"

#include <string>

#include "app/context.h"
#include "app/main_form.h"
#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/autostart.h"
#include "platform/error.h"
#include "settings/devodazir_set.h"

namespace zr::settings {

TSettingsForm* SettingsForm = nullptr;

namespace {

using data::kDefaultInterval;
using data::kKeyCloseToTray;
using data::kKeyInterval;
using data::kKeyNotifications;
using data::kSectionGeneral;
using data::kSectionSecurity;

std::string settingsFile() {
    return data::settingsPath(app::context().appFolder);
}

// A service set in the application context takes precedence; without one the system's autostart is
// used.
platform::Autostart& autostart() {
    platform::Autostart* service = app::context().autostart;
    return service != nullptr ? *service : platform::systemAutostart();
}

// The tray program, also when the command line writes the entry.
std::string autostartTarget() {
    const app::Context& context = app::context();
    // Precedence: an explicit target in the context, then the context's executable path, then the
    // path of the running executable.
    if (!context.autostartTarget.empty()) {
        return context.autostartTarget;
    }
    return context.exePath.empty() ? data::executablePath() : context.exePath;
}

}  // namespace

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
      Button2(*this, "Button2") {
    design();
    // The states before the first load of a run; the handlers are attached afterwards so
    // that setting them writes nothing.
    CheckBox2.setChecked(true);
    CheckBox6.setChecked(true);
    CheckBox3.setChecked(true);

    onShow = [this] { FormShow(); };
    CheckBox1.onClick = [this] { CheckBox1Click(); };
    CheckBox2.onClick = [this] { CheckBox2Click(); };
    CheckBox6.onClick = [this] { CheckBox6Click(); };
    CheckBox3.onClick = [this] { CheckBox3Click(); };
    Label1.onClick = [this] { Label1Click(); };
    Button2.onClick = [this] { Button2Click(); };
    Button1.onClick = [this] { Button1Click(); };
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::design() {
    setCaption("Application settings");
    setClientSize(478, 233);
    setBorderStyle(ui::BorderStyle::Single);
    setBorderIcons({.systemMenu = true, .minimize = false, .maximize = false});
    setPosition(ui::FormPosition::ScreenCenter);

    GroupBox1.setCaption("General");
    GroupBox1.setBounds(10, 8, 458, 81);
    CheckBox1.setParent(&GroupBox1);
    CheckBox1.setCaption("Start with Windows");
    CheckBox1.setBounds(12, 22, 200, 17);
    CheckBox1.setTabOrder(0);
    CheckBox2.setParent(&GroupBox1);
    CheckBox2.setCaption("Close to tray");
    CheckBox2.setBounds(12, 48, 200, 17);
    CheckBox2.setTabOrder(1);
    CheckBox6.setParent(&GroupBox1);
    CheckBox6.setCaption("Show update notifications");
    CheckBox6.setBounds(236, 22, 210, 17);
    CheckBox6.setTabOrder(2);

    GroupBox2.setCaption("Security");
    GroupBox2.setBounds(10, 96, 458, 99);
    CheckBox3.setParent(&GroupBox2);
    CheckBox3.setCaption("Check for blocklists updates automatically");
    CheckBox3.setBounds(12, 22, 300, 17);
    CheckBox3.setTabOrder(0);
    Button1.setParent(&GroupBox2);
    Button1.setCaption("Devodazir settings");
    Button1.setBounds(12, 62, 121, 25);
    Button1.setTabOrder(1);

    ui::Font link = font();
    link.underline = true;
    Label1.setFont(link);
    Label1.setCaption("Restore defaults");
    Label1.setBounds(10, 207, 85, 13);
    Label1.setCursor(ui::Cursor::Hand);

    Button2.setCaption("Save");
    Button2.setBounds(393, 201, 75, 25);
    Button2.setTabOrder(2);
    GroupBox1.setTabOrder(0);
    GroupBox2.setTabOrder(1);
}

// The settings load. Each box that changes state writes through, so a load writes
// exactly the settings whose stored value differs from the box.
void TSettingsForm::FormShow() {
    // The box shows the entry as present only when the entry can be opened and exists; an entry
    // that fails to open reads as absent.
    platform::Autostart& entry = autostart();
    const bool opened = entry.open();
    CheckBox1.setChecked(opened && entry.exists());

    data::IniFile file(settingsFile());
    CheckBox2.setChecked(file.readBool(kSectionGeneral, kKeyCloseToTray, true));
    // Ticked when the stored interval is 1 or more, so the 0 that the unticked box writes reads
    // back as unticked; a missing key reads as kDefaultInterval.
    CheckBox3.setChecked(file.readInteger(kSectionSecurity, kKeyInterval, kDefaultInterval) >= 1);
    // Checked after the box is set, since a state change there has already written the key; when
    // the state did not change the key may still be missing, and the default is then stored.
    if (!file.valueExists(kSectionSecurity, kKeyInterval)) {
        file.writeInteger(kSectionSecurity, kKeyInterval, kDefaultInterval);
    }
    CheckBox6.setChecked(file.readBool(kSectionGeneral, kKeyNotifications, true));
}

void TSettingsForm::CheckBox1Click() {
    platform::Autostart& entry = autostart();
    if (CheckBox1.checked()) {
        // The entry is written with the current target each time the box turns on; a failed write
        // raises an error quoting the entry's name.
        if (!entry.write(autostartTarget())) {
            throw Error(std::string("Failed to set data for '") + kAutostartValueName + "'");
        }
    } else {
        entry.remove();
    }
}

void TSettingsForm::CheckBox2Click() {
    data::IniFile(settingsFile()).writeBool(kSectionGeneral, kKeyCloseToTray, CheckBox2.checked());
}

void TSettingsForm::CheckBox6Click() {
    data::IniFile(settingsFile())
        .writeBool(kSectionGeneral, kKeyNotifications, CheckBox6.checked());
}

// The periodic check follows the box at once: ticked, Timer2 runs with the interval just
// written; unticked, it stops. (Stopping it on a tick, as the old design did, would end
// the automatic checks exactly when the user asks for them.)
void TSettingsForm::CheckBox3Click() {
    const bool on = CheckBox3.checked();
    data::IniFile(settingsFile())
        .writeInteger(kSectionSecurity, kKeyInterval, on ? kDefaultInterval : 0);
    // Without a main form only the stored value changes.
    if (app::MainForm == nullptr) {
        return;
    }
    ui::Timer& timer = app::MainForm->Timer2;
    if (on) {
        // The timer runs at the default interval, converted to milliseconds.
        timer.setInterval(data::periodicCheckMilliseconds(kDefaultInterval));
        timer.setEnabled(true);
    } else {
        timer.setEnabled(false);
    }
}

void TSettingsForm::Label1Click() {
    // Each box whose state changes runs its click handler, so restoring defaults writes through at
    // once: the autostart entry is removed, close-to-tray and notifications are stored as on, and
    // the default interval is written with Timer2 started.
    CheckBox1.setChecked(false);
    CheckBox2.setChecked(true);
    CheckBox6.setChecked(true);
    CheckBox3.setChecked(true);
}

void TSettingsForm::Button2Click() {
    // After closing, the main form's on-show refresh runs so it picks up the settings just
    // written.
    close();
    if (app::MainForm != nullptr) {
        app::MainForm->FormShow();
    }
}

void TSettingsForm::Button1Click() {
    // The blocklist window is modal: this call returns once it closes.
    if (DevodazirSet != nullptr) {
        DevodazirSet->showModal();
    }
}

}  // namespace zr::settings
