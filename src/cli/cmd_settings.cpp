/*
 * Implements the settings command. A table maps four names to a settings-window check box and a
 * stored-settings field, both through member pointers. All arguments are parsed into Change
 * records first, so a bad name or value ends the command before any folder check or write. With no
 * changes it reads the stored settings and prints them. With changes it builds the form, runs its
 * show step so the window's load happens first, then sets each requested box and prints every
 * box's state; prepareContext must run before the form is used.
 */
#include <array>
#include <string>
#include <vector>

#include "app/context.h"
#include "cli/command.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/autostart.h"
#include "platform/error.h"
#include "platform/files.h"
#include "settings/settings_form.h"
#include "settings/stored_settings.h"

namespace zr::cli {
namespace {

// One row of the name table: the command-line name, the form's check box as a member pointer
// applied to a form object, and the matching boolean in the stored settings, so both output paths
// share one list.
struct Setting {
    const char* name;
    ui::CheckBox settings::TSettingsForm::*box;
    bool settings::StoredSettings::*stored;
};

// The order of this table is the print order of both outputs, and lookup keeps the last row whose
// name matches.
const std::array<Setting, 4> kSettings = {{
    {"autostart", &settings::TSettingsForm::CheckBox1, &settings::StoredSettings::autostart},
    {"closetotray", &settings::TSettingsForm::CheckBox2, &settings::StoredSettings::closeToTray},
    {"notifications", &settings::TSettingsForm::CheckBox6,
     &settings::StoredSettings::notifications},
    {"automatic", &settings::TSettingsForm::CheckBox3, &settings::StoredSettings::automaticCheck},
}};

// A requested change; it points into kSettings, which lives for the whole program.
struct Change {
    const Setting* setting;
    bool on;
};

// The settings window's rules need its context: the application folder, and the autostart
// entry that starts the tray program beside this command, never the command itself.
void prepareContext(const std::string& appFolder) {
    app::Context& context = app::context();
    context.appFolder = appFolder;
    context.exePath = data::executablePath();
    context.autostart = &platform::systemAutostart();
    context.autostartTarget = data::programFolder() + app::kProgramFileName;
}

int runSettings(const std::vector<std::string>& args, Options& options) {
    std::vector<Change> changes;
    for (const std::string& arg : args) {
        // Without '=', equals is npos and substr takes the whole argument as the name: "autostart"
        // gives the name "autostart" and an empty value, which is rejected below.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Setting* found = nullptr;
        for (const Setting& setting : kSettings) {
            if (name == setting.name) found = &setting;
        }
        if (found == nullptr) {
            return usageError(options, "Unknown setting \"" + name +
                                           "\": use autostart, closetotray, notifications or "
                                           "automatic");
        }
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        // Only the exact texts "0" and "1" pass; "01", "true" or "autostart=" are errors.
        if (value != "0" && value != "1") {
            return usageError(options,
                              "The value of " + name + " must be 0 or 1, as in " + name + "=1");
        }
        changes.push_back({found, value == "1"});
    }

    const std::string& folder = options.appFolder;
    // Checked only after every argument has parsed, so bad arguments give a usage error and never
    // reach this exception.
    if (!platform::directoryExists(folder)) {
        throw Error("The application folder " + folder + " does not exist");
    }
    // An unreadable settings file ends the command here instead of being read as a missing one.
    data::IniFile(data::settingsPath(folder)).checkReadable();
    prepareContext(folder);

    // The read-only path: values come from the stored settings and the system autostart, printed
    // as 1 or 0.
    if (changes.empty()) {
        const settings::StoredSettings stored =
            settings::readStoredSettings(folder, platform::systemAutostart());
        for (const Setting& setting : kSettings) {
            options.out << setting.name << '=' << (stored.*setting.stored ? 1 : 0) << '\n';
        }
        return kExitOk;
    }

    // The load first, as every showing of the window does; then each box set as asked,
    // which writes exactly the settings whose state changes.
    settings::TSettingsForm form;
    // FormShow loads the current settings into the boxes before any change, so each setChecked
    // starts from the loaded state.
    form.FormShow();
    // Changes apply in argument order, so for a repeated name the last value wins.
    for (const Change& change : changes) {
        (form.*change.setting->box).setChecked(change.on);
    }
    // Prints the boxes' states after the changes, read from the form rather than from the files.
    for (const Setting& setting : kSettings) {
        options.out << setting.name << '=' << ((form.*setting.box).checked() ? 1 : 0) << '\n';
    }
    return kExitOk;
}

// Registers the command at help order 60, after status, where and ini.
const Registration registration({
    "settings",
    "settings\n"
    "settings NAME=0|1 [NAME=0|1 ...]",
    "Without arguments, prints the four settings as the settings window loads\n"
    "them, one a line as NAME=0|1, and writes nothing: autostart (Start with\n"
    "Windows: the autostart entry exists), closetotray (Close to tray),\n"
    "notifications (Show update notifications) and automatic (Check for\n"
    "blocklists updates automatically: interval 1 or more). With NAME=0|1\n"
    "arguments, loads the settings as the window does (writing what its load\n"
    "writes), then sets each as given: a setting whose state changes is\n"
    "written at once (automatic=1 writes interval 5, automatic=0 interval 0;\n"
    "autostart=1 writes the autostart entry, which always starts the tray\n"
    "program zodaraziz in this program's folder; autostart=0 removes it);\n"
    "then prints the four. An unknown name or a value other than 0 or 1 is an\n"
    "error and writes nothing.",
    60,
    runSettings,
});

}  // namespace
}  // namespace zr::cli
