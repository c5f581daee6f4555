#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "build_settings.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/partial_file.h"
#include "ui/application.h"
#include "update/form4.h"
#include "update/manifest_compare.h"
#include "update/manifest_signature.h"

namespace zr::update {

namespace {

const char* const kNewBlocklistText =
    "Support for a new blocklist has been added!\r"
    "You may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!";

// A signature file is four short lines; anything much longer is no signature.
constexpr std::int64_t kMaxSignatureBytes = 16 * 1024;

std::string sizeLine(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes downloaded!";
    return std::to_string(bytes / 1024) + " KB downloaded!";
}

// Lets the folder go when the completion handler is left, so that a check that ended
// by an error does not keep other processes from checking.
class FolderRelease {
  public:
    explicit FolderRelease(platform::FileLock& lock) : lock_(lock) {}
    ~FolderRelease() { lock_.unlock(); }
    FolderRelease(const FolderRelease&) = delete;
    FolderRelease& operator=(const FolderRelease&) = delete;

  private:
    platform::FileLock& lock_;
};

void setMainCheckButton(bool enabled) {
    if (app::MainForm != nullptr) app::MainForm->BitBtn1.setEnabled(enabled);
}

}  // namespace

std::string TForm4::serverAddress(const std::string& host) {
    const auto hasScheme = [&](std::string_view scheme) {
        if (host.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(host[i])) != scheme[i]) return false;
        }
        return true;
    };
    std::string address = hasScheme("https://") || hasScheme("http://") ? host : "http://" + host;
    while (address.ends_with('/')) address.pop_back();
    return address;
}

std::optional<std::string> TForm4::verifyDownloadedManifest() {
    ui::Application& application = ui::Application::instance();
    std::string signature;
    platform::HttpCancel cancel;
    platform::HttpRequest request;
    request.url = HTTPGet1.URL + ".minisig";
    request.userAgent = "Zo Daraziz";
    request.headers = {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
    request.maxBodyBytes = kMaxSignatureBytes;
    request.cancel = &cancel;
    platform::HttpSink sink;
    sink.onData = [&](const char* data, std::size_t size) {
        signature.append(data, size);
        return true;
    };
    sink.onRound = [&](std::int64_t) {
        application.processMessages();
        if (application.terminated()) cancel.cancel();
    };
    const platform::HttpResult fetched = platform::httpGet(request, sink);
    if (!fetched.ok()) return "no signature: " + fetched.reason;
    if (auto why =
            verifyManifest(HTTPGet1.FileName, signature, app::context().manifestPublicKeys)) {
        return why;
    }
    verifiedSignature_ = std::move(signature);
    return std::nullopt;
}

std::string TForm4::folderLockPath(const std::string& appFolder) {
    return data::joinPath(appFolder, ".zr-check.lock");
}

bool TForm4::mayClearTempFolder(platform::FileLock& quiet) {
    if (folderLock.locked()) return true;
    return quiet.lock(folderLockPath(appFolder()), false) != platform::LockResult::busy;
}

// The start of a check. It runs in full also while a fetch is running; only the fetch
// itself is not started again then, and the folder is already this check's. A start that
// would fetch takes the folder first: while another process checks it (the tray program
// and the command line from cron), this one does not start; the temporary manifest and
// the blocklists are that check's.
void TForm4::Button1Click() {
    const std::string folder = appFolder();
    folderWasBusy = false;
    if (!HTTPGet1.busy() && !folderLock.locked() &&
        folderLock.lock(folderLockPath(folder), false) == platform::LockResult::busy) {
        // A folder that cannot hold the lock file (read-only) is checked unlocked: the
        // check then meets the folder's refusal itself, as it always has.
        setMainCheckButton(false);
        folderWasBusy = true;
        addLogLine(kFolderBusyLine);
        manifestFailed("");
        return;
    }
    platform::createDirectory(data::tempFolder(folder));
    setMainCheckButton(false);
    const std::string& host = app::context().updateHost;
    HTTPGet1.URL = serverAddress(host.empty() ? std::string(build::kUpdateHost) : host) +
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
// goes on; the new local manifest then records what is on disk for it, so that the next
// check fetches it again.
void TForm4::HTTPGet1DoneFile(const std::string& /*fileName*/, std::int64_t /*size*/) {
    const FolderRelease releaseFolder(folderLock);  // on every way out, an error included
    const std::string folder = appFolder();
    // With a public key, nothing of the manifest is used before its signature holds.
    verifiedSignature_.clear();
    if (!app::context().manifestPublicKeys.empty()) {
        if (const auto why = verifyDownloadedManifest()) {
            platform::deleteFile(HTTPGet1.FileName);
            manifestFailed(std::string(kSignatureInvalid) + " (" + *why + ")");
            return;
        }
        addLogLine("The update token's signature is valid.");
    }
    // An answer without a single section (a captive portal's page, an empty body) is no
    // update token: made the local manifest, it would empty the table and the selection.
    if (data::IniFile(HTTPGet1.FileName).sections().empty()) {
        platform::deleteFile(HTTPGet1.FileName);
        manifestFailed("the server sent no update token (the answer names no blocklist)");
        return;
    }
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
    std::vector<std::string> failed;
    if (count == 0) {
        addLogLine("No updates available. Please check again in the future.");
        Button1.setEnabled(true);
        setMainCheckButton(true);
    } else {
        for (int i = 0; i < count; ++i) {
            const std::string& name = outdated.names[static_cast<std::size_t>(i)];
            if (ui::Application::instance().terminated()) {
                // The program is ending: what is left is not fetched now.
                failed.insert(failed.end(), outdated.names.begin() + i, outdated.names.end());
                addLogLine("The remaining files were not downloaded: the program is ending.");
                break;
            }
            StatusBar1.setText("Downloading file " + name + " (" + std::to_string(i + 1) + "/" +
                               std::to_string(count) + ")");
            addLogLine(std::string(62, '-'));
            addLogLine("Downloading file " + name);
            const DownloadResult result = DownloadFile(
                outdated.urls[static_cast<std::size_t>(i)], data::blocklistPath(folder, name),
                outdated.checksums[static_cast<std::size_t>(i)]);
            if (result.ok) {
                addLogLine(sizeLine(result.length));
            } else {
                failed.push_back(name);
                addLogLine("Downloading file " + name + " failed: " + result.reason);
            }
            ProgressBar2.stepBy(1);
        }
        addLogLine("");
        if (!failed.empty()) {
            addLogLine("Update finished with errors: " + std::to_string(failed.size()) + " of " +
                       std::to_string(count) + " files could not be downloaded.");
        }
    }
    finishCheck(count, failed);
}

// The finishing steps. The local manifest is replaced in one step (a copy beside it,
// renamed over it), so it is never left half written; for the blocklists in `failed` it
// records what is on disk. A check that met any error does not count down to close the
// window, so that the user sees what happened.
void TForm4::finishCheck(int fetched, const std::vector<std::string>& failed) {
    const std::string folder = appFolder();
    bool hadErrors = !failed.empty();
    try {
        // The local manifest counts as verified only once it is in place, and never longer
        // than the manifest that was verified.
        const std::string signaturePath = data::manifestSignaturePath(folder);
        if (platform::fileExists(signaturePath) && !platform::deleteFile(signaturePath)) {
            throw Error("Unable to delete " + signaturePath);
        }
        storeLocalManifest(folder, data::downloadedManifestPath(folder), failed);
        if (!verifiedSignature_.empty()) {
            if (const int error = platform::writeFileAtomic(signaturePath, verifiedSignature_)) {
                throw Error("Unable to write to " + signaturePath + ": " +
                            platform::errorText(error));
            }
        }
        if (fetched > 0 && !hadErrors) addLogLine("Update sucessfully performed!");
    } catch (const std::exception& error) {
        addLogLine(std::string("The update token could not be saved: ") + error.what());
        if (!hadErrors) addLogLine("Update finished with errors.");
        hadErrors = true;
    }
    Button1.setEnabled(true);
    if (app::MainForm != nullptr) {
        app::MainForm->BitBtn1.setEnabled(true);
        app::MainForm->BitBtn1.setCaption("Check for updates");
    }
    if (hadErrors) {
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
    if (!folderWasBusy) {
        addLogLine("An error has occured: could connect to web server!");
        if (!reason.empty()) addLogLine("Reason: " + reason);
    }
    Button1.setEnabled(true);
    lastOutcome = CheckOutcome::ManifestFailed;
    folderLock.unlock();
}

}  // namespace zr::update
