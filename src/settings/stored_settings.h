#pragma once

#include <string>

namespace zr::platform {
class Autostart;
}

namespace zr::settings {

// The four settings as the settings load would set the boxes from what is stored now,
// read without writing anything.
struct StoredSettings {
    bool autostart = false;      // "Start with Windows": the autostart entry exists
    bool closeToTray = true;     // "Close to tray"
    bool notifications = true;   // "Show update notifications"
    bool automaticCheck = true;  // "Check for blocklists updates automatically": interval >= 1
};

StoredSettings readStoredSettings(const std::string& appFolder, platform::Autostart& autostart);

}  // namespace zr::settings
