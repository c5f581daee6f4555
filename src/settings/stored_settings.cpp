/*
 * Reads the four stored settings into a StoredSettings without writing anything: autostart from
 * whether the entry exists, close-to-tray and notifications with their defaults, and the automatic
 * check from a stored interval of 1 or more.
 */
#include "settings/stored_settings.h"

#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/autostart.h"

namespace zr::settings {

StoredSettings readStoredSettings(const std::string& appFolder, platform::Autostart& autostart) {
    const data::IniFile file(data::settingsPath(appFolder));
    StoredSettings stored;
    stored.autostart = autostart.exists();
    stored.closeToTray =
        file.readBool(data::kSectionGeneral, data::kKeyCloseToTray, data::kDefaultCloseToTray);
    stored.notifications =
        file.readBool(data::kSectionGeneral, data::kKeyNotifications, data::kDefaultNotifications);
    stored.automaticCheck =
        file.readInteger(data::kSectionSecurity, data::kKeyInterval, data::kDefaultInterval) >= 1;
    return stored;
}

}  // namespace zr::settings
