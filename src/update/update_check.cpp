#include <exception>
#include <string>

#include "app/context.h"
#include "app/main_form.h"
#include "build_settings.h"
#include "data/paths.h"
#include "platform/files.h"
#include "platform/partial_file.h"
#include "ui/application.h"
#include "update/form4.h"
#include "update/manifest_compare.h"

namespace zr::update {

namespace {

const char* const kNewBlocklistText =
    "Support for a new blocklist has been added!\r"
    "You may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!";

std::string sizeLine(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes downloaded!";
    return std::to_string(bytes / 1024) + " KB downloaded!";
}

void setMainCheckButton(bool enabled) {
    if (app::MainForm != nullptr) app::MainForm->BitBtn1.setEnabled(enabled);
}

}  // namespace

// The start of a check. It runs in full also while a fetch is running; only the fetch
// itself is not started again then.
void TForm4::Button1Click() {
    const std::string folder = appFolder();
    platform::createDirectory(data::tempFolder(folder));
    setMainCheckButton(false);
    const std::string& host = app::context().updateHost;
    HTTPGet1.URL = "http://" + (host.empty() ? std::string(build::kUpdateHost) : host) +
                   "/blocklists/versions.zusf";
    HTTPGet1.FileName = data::downloadedManifestPath(folder);
    lastOutcome = CheckOutcome::Running;
    HTTPGet1.StartDownload();
    addLogLine("Downloaded update token...");
    StatusBar1.setText("Downloaded update token...");
    Timer2.setEnabled(false);
    CloseCountdown = 6;
    Label1.setCaption("");
    Button1.setEnabled(false);
}

// The manifest has arrived whole: compare, fetch the outdated selected blocklists one
// after another, then finish. A blocklist that cannot be fetched is logged and the check
// goes on; the local manifest is then kept, so that the next check fetches it again.
void TForm4::HTTPGet1DoneFile(const std::string& /*fileName*/, std::int64_t /*size*/) {
    const std::string folder = appFolder();
    platform::removeAbandonedPartialFiles(data::blocklistsFolder(folder));
    platform::removeAbandonedPartialFiles(folder);  // of the settings and manifest writes

    const OutdatedList outdated = compareManifests(
        folder, HTTPGet1.FileName,
        [] {
            if (app::MainForm == nullptr) return;
            app::MainForm->CoolTrayIcon1.ShowBalloon("Zu Rodidaziz Uzovavu", kNewBlocklistText,
                                                     ui::BalloonIcon::Info, 10);
        },
        [this](const std::string& line) { addLogLine(line); });
    const int count = static_cast<int>(outdated.names.size());
    addLogLine("Outdated files: " + std::to_string(count));

    ProgressBar2.setMax(count);
    int failures = 0;
    if (count == 0) {
        addLogLine("No updates available. Please check again in the future.");
        Button1.setEnabled(true);
        setMainCheckButton(true);
    } else {
        for (int i = 0; i < count; ++i) {
            const std::string& name = outdated.names[static_cast<std::size_t>(i)];
            if (ui::Application::instance().terminated()) {
                // The program is ending: what is left is not fetched now.
                failures += count - i;
                addLogLine("The remaining files were not downloaded: the program is ending.");
                break;
            }
            StatusBar1.setText("Downloading file " + name + " (" + std::to_string(i + 1) + "/" +
                               std::to_string(count) + ")");
            addLogLine(std::string(62, '-'));
            addLogLine("Downloading file " + name);
            const DownloadResult result = DownloadFile(outdated.urls[static_cast<std::size_t>(i)],
                                                       data::blocklistPath(folder, name));
            if (result.ok) {
                addLogLine(sizeLine(result.length));
            } else {
                ++failures;
                addLogLine("Downloading file " + name + " failed: " + result.reason);
            }
            ProgressBar2.stepBy(1);
        }
        addLogLine("");
        if (failures == 0) {
            addLogLine("Update sucessfully performed!");
        } else {
            addLogLine("Update finished with errors: " + std::to_string(failures) + " of " +
                       std::to_string(count) + " files could not be downloaded.");
            addLogLine("The local update token was kept, so the next check tries them again.");
        }
    }
    finishCheck(failures > 0);
}

// The finishing steps. The local manifest is replaced in one step (a copy beside it,
// renamed over it), so it is never left half written; after a failed download it is not
// replaced at all. A check that met any error does not count down to close the window,
// so that the user sees what happened.
void TForm4::finishCheck(bool failed) {
    const std::string folder = appFolder();
    if (!failed) {
        try {
            platform::copyFileAtomic(data::downloadedManifestPath(folder),
                                     data::manifestPath(folder));
        } catch (const std::exception& error) {
            addLogLine(std::string("The update token could not be saved: ") + error.what());
            addLogLine("Update finished with errors.");
            failed = true;
        }
    }
    Button1.setEnabled(true);
    if (app::MainForm != nullptr) {
        app::MainForm->BitBtn1.setEnabled(true);
        app::MainForm->BitBtn1.setCaption("Check for updates");
    }
    if (failed) {
        StatusBar1.setText("Finished with errors!");
        lastOutcome = CheckOutcome::FinishedWithErrors;
    } else {
        Timer2.setEnabled(true);
        StatusBar1.setText("Finished!");
        lastOutcome = CheckOutcome::Completed;
    }
    if (app::MainForm != nullptr) app::MainForm->FormShow();
}

// The manifest could not be fetched: the local manifest, the blocklists and the selection
// stay as they were. The main window's check button stays disabled until a later check
// completes.
void TForm4::HTTPGet1Error() {
    manifestFailed(HTTPGet1.lastError());
}

void TForm4::manifestFailed(const std::string& reason) {
    addLogLine("An error has occured: could connect to web server!");
    if (!reason.empty()) addLogLine("Reason: " + reason);
    Button1.setEnabled(true);
    lastOutcome = CheckOutcome::ManifestFailed;
}

}  // namespace zr::update
