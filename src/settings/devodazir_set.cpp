#include "settings/devodazir_set.h"

#include <string>
#include <utility>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/table.h"
#include "platform/files.h"
#include "settings/settings_form.h"

namespace zr::settings {

TDevodazirSet* DevodazirSet = nullptr;

void storeSelections(const std::string& appFolder,
                     const std::vector<std::pair<std::string, bool>>& rows) {
    data::IniFile::KeyValues values;
    values.reserve(rows.size());
    for (const auto& [name, selected] : rows) {
        if (data::isSettingsKeyName(name)) continue;
        // A name that cannot be a key of the settings file ("k=v", from a broken or hostile
        // manifest) reads as not selected whatever is written: an unticked row of that kind
        // has nothing to store. A ticked one fails the write.
        if (selected || data::IniFile::canStore(data::kSectionSecurity, name, "0")) {
            values.emplace_back(name, selected ? "1" : "0");
        }
    }
    data::IniFile(data::settingsPath(appFolder)).writeStrings(data::kSectionSecurity, values);
    for (const auto& [name, selected] : rows) {
        // Only a plain file name names a file: "..", "a/b" or "c:x" never reach the file
        // system.
        if (!selected && data::isPlainFileName(name) && !data::isSettingsKeyName(name)) {
            platform::deleteFile(data::blocklistPath(appFolder, name));
        }
    }
}

TDevodazirSet::TDevodazirSet()
    : ui::Form("DevodazirSet"),
      PopupMenu1(*this, "PopupMenu1"),
      Label1(*this, "Label1"),
      ListView1(*this, "ListView1"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Button2(*this, "Button2"),
      Button1(*this, "Button1") {
    design();
    onShow = [this] { FormShow(); };
    ListView1.onChange = [this](ui::ListItem& item) { ListView1Change(item); };
    Selectall1->onClick = [this] { Selectall1Click(); };
    Deselectall1->onClick = [this] { Deselectall1Click(); };
    Button1.onClick = [this] { Button1Click(); };
    Button2.onClick = [this] { Button2Click(); };
}

TDevodazirSet::~TDevodazirSet() = default;

void TDevodazirSet::design() {
    setCaption("Devodazir settings");
    setClientSize(314, 233);
    setBorderStyle(ui::BorderStyle::Single);
    setBorderIcons({.systemMenu = false, .minimize = false, .maximize = false});
    setPosition(ui::FormPosition::ScreenCenter);

    Selectall1 = &PopupMenu1.add("Selectall1", "Select all");
    Deselectall1 = &PopupMenu1.add("Deselectall1", "Deselect all");

    ui::Font bold = font();
    bold.bold = true;
    Label1.setFont(bold);
    Label1.setCaption("Select blocklists to use");
    Label1.setBounds(8, 8, 145, 13);

    ListView1.setBounds(8, 26, 298, 160);
    ListView1.setColumns({{.caption = "Name", .width = 294, .autoSize = true}});
    ListView1.setCheckBoxes(true);
    ListView1.setGridLines(true);
    ListView1.setReadOnly(true);
    ListView1.setRowSelect(true);
    ListView1.setColumnClick(false);
    ListView1.setCompare(
        [](const std::string& a, const std::string& b) { return data::compareNames(a, b); });
    ListView1.setSorted(true);
    ListView1.setPopupMenu(&PopupMenu1);
    ListView1.setTabOrder(0);

    Label2.setCaption("Supported blocklists:");
    Label2.setBounds(8, 192, 104, 13);
    Label3.setCaption("Used blocklists:");
    Label3.setBounds(8, 210, 80, 13);

    // Neither button is the default or the cancel button: Enter and Escape do nothing.
    Button2.setCaption("Cancel");
    Button2.setBounds(152, 200, 75, 25);
    Button2.setTabOrder(1);
    Button1.setCaption("OK");
    Button1.setBounds(231, 200, 75, 25);
    Button1.setTabOrder(2);
}

// Opening. When the local manifest is missing, the refresh below leads into the first-run
// configuration, whose walk-through asks for this very window; that request is answered
// by this opening, which then lists the blocklists of the manifest the walk-through
// fetched (the walk-through does not show a window whose showing is under way).
void TDevodazirSet::FormShow() {
    const std::string& folder = app::context().appFolder;
    if (!platform::fileExists(data::settingsPath(folder)) && SettingsForm != nullptr) {
        SettingsForm->FormShow();
    }
    if (app::MainForm != nullptr) {
        app::MainForm->FormShow();
    }

    ListView1.clear();
    // A copy: a refresh nested in this fill (none is expected) must not pull the list
    // from under the loop.
    const std::vector<std::string> names =
        app::MainForm != nullptr ? app::MainForm->SupportedDevodazirs : std::vector<std::string>{};
    const data::IniFile file(data::settingsPath(folder));
    for (const std::string& name : names) {
        // A name that is a setting's key ("interval") is no choice: it has no row.
        if (data::isSettingsKeyName(name)) continue;
        const bool selected = file.readBool(data::kSectionSecurity, name, false);
        ui::ListItem& row = ListView1.add(name);
        if (selected) {
            row.setChecked(true);
        }
    }
    Label2.setCaption("Supported blocklists  " + std::to_string(ListView1.count()));
}

void TDevodazirSet::ListView1Change(ui::ListItem& /*item*/) {
    int ticked = 0;
    for (int i = 0; i < ListView1.count(); ++i) {
        if (ListView1.item(i).checked()) {
            ++ticked;
        }
    }
    Label3.setCaption("Selected blocklists: " + std::to_string(ticked));
}

void TDevodazirSet::Selectall1Click() {
    for (int i = 0; i < ListView1.count(); ++i) {
        ListView1.item(i).setChecked(true);
    }
}

void TDevodazirSet::Deselectall1Click() {
    for (int i = 0; i < ListView1.count(); ++i) {
        ListView1.item(i).setChecked(false);
    }
}

// Every row is stored in one write of settings.dat. A failed write ends OK with nothing
// stored: no refresh runs and the window stays open.
void TDevodazirSet::Button1Click() {
    const std::string& folder = app::context().appFolder;
    std::vector<std::pair<std::string, bool>> rows;
    rows.reserve(static_cast<std::size_t>(ListView1.count()));
    for (int i = 0; i < ListView1.count(); ++i) {
        const ui::ListItem& row = ListView1.item(i);
        rows.emplace_back(row.caption(), row.checked());
    }
    storeSelections(folder, rows);
    if (app::MainForm != nullptr) {
        app::MainForm->FormShow();
    }
    close();
}

void TDevodazirSet::Button2Click() {
    close();
}

}  // namespace zr::settings
