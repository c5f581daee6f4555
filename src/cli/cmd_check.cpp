#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "app/window_set.h"
#include "build_settings.h"
#include "cli/command.h"
#include "cli/escape.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "ui/application.h"
#include "ui/headless/headless_backend.h"
#include "update/form4.h"
#include "update/manifest_signature.h"

namespace zr::cli {
namespace {

// The headless loop of the command line: balloons go to stderr as they are shown, and
// message boxes (the error box, a question) are printed there and answered as a user who
// is not there would: OK, or No. Their texts may carry names and reasons from the
// server: control characters are escaped, line breaks kept.
class CheckBackend : public ui::headless::HeadlessBackend {
  public:
    explicit CheckBackend(std::ostream& err) : err_(err) {
        answerBoxes([this](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
            err_ << escapeControlsKeepLines(spec.caption) << ": "
                 << escapeControlsKeepLines(spec.text) << '\n'
                 << std::flush;
            errorShown_ = errorShown_ || spec.type == ui::MessageType::Error;
            return spec.buttons == ui::MessageButtons::YesNo ? ui::MessageButton::No
                                                             : ui::MessageButton::Ok;
        });
    }

    bool trayShowBalloon(ui::TrayIcon& icon, const std::string& title, const std::string& text,
                         ui::BalloonIcon kind, unsigned timeoutMs) override {
        // The carriage return between two sentences shows as a line break.
        err_ << escapeControlsKeepLines(title) << ": " << escapeControlsKeepLines(text) << '\n'
             << std::flush;
        return HeadlessBackend::trayShowBalloon(icon, title, text, kind, timeoutMs);
    }

    // An error box was shown: the program met a failure of its own (a file it could not
    // write), whatever became of the check.
    bool errorShown() const { return errorShown_; }

  private:
    std::ostream& err_;
    bool errorShown_ = false;
};

// "N of M KB" on one line of stderr, redrawn at most ten times a second; erased before
// the next log line.
class ProgressLine {
  public:
    explicit ProgressLine(std::ostream& err) : err_(err) {}

    void show(std::int64_t received, std::int64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        err_ << "\r\033[K  " << received / 1024 << " KB";
        if (total >= 0) err_ << " of " << total / 1024 << " KB";
        err_ << std::flush;
    }

    void erase() {
        if (!shown_) return;
        shown_ = false;
        err_ << "\r\033[K" << std::flush;
    }

  private:
    std::ostream& err_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// [http:// or https://]HOST[:PORT]: a host name or address with an optional scheme, no
// path or blanks.
bool plausibleHost(std::string host) {
    for (const char* scheme : {"https://", "http://"}) {
        if (host.starts_with(scheme)) {
            host.erase(0, std::string_view(scheme).size());
            break;
        }
    }
    if (host.empty()) return false;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' ||
            c == '@') {
            return false;
        }
    }
    return true;
}

int runCheck(const std::vector<std::string>& args, Options& options) {
    std::string server = build::kUpdateHost;
    std::vector<std::string> publicKeys = update::splitKeyList(build::kManifestPublicKeys);
    bool waitForFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--wait") {
            waitForFolder = true;
            continue;
        }
        if (arg == "--public-key" || arg.starts_with("--public-key=")) {
            std::string key;
            if (arg == "--public-key") {
                if (i + 1 >= args.size()) return usageError(options, "--public-key needs KEY");
                key = args[++i];
            } else {
                key = arg.substr(13);
            }
            if (!update::isPublicKey(key)) {
                return usageError(options,
                                  "--public-key takes a minisign public key (the "
                                  "base64 line of its .pub file), not \"" +
                                      key + "\"");
            }
            publicKeys.push_back(key);
            continue;
        }
        if (arg == "--server") {
            if (i + 1 >= args.size())
                return usageError(options, "--server needs [https://]HOST[:PORT]");
            server = args[++i];
        } else if (arg.starts_with("--server=")) {
            server = arg.substr(9);
        } else {
            return usageError(options, "check does not take \"" + arg + "\"");
        }
        if (!plausibleHost(server)) {
            return usageError(
                options,
                "--server takes a host name with an optional https:// or http:// and :PORT, "
                "not \"" +
                    server + "\"");
        }
    }
    if (!platform::directoryExists(options.appFolder)) {
        options.err << "The application folder " << options.appFolder << " does not exist\n";
        return kExitFailure;
    }

    app::Context& context = app::context();
    context.appFolder = options.appFolder;
    context.exePath = platform::executablePath();
    context.updateHost = server;
    context.manifestPublicKeys = publicKeys;
    context.shell = &platform::systemShell();

    CheckBackend backend(options.err);
    // The network's own timeouts end every fetch; the loop only waits for them.
    backend.setRealTimeBound(std::chrono::hours(24));
    ui::Application application(backend);
    application.setTitle("Zu Rodidaziz Uzovavu");
    app::WindowSet windows;
    // Only this one check runs: the main window's automatic checks stay off.
    app::MainForm->Timer1.setEnabled(false);
    app::MainForm->Timer2.setEnabled(false);

    update::TForm4& form = *update::Form4;
    ProgressLine progress(options.err);
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    form.onLogLine = [&](const std::string& line) {
        progress.erase();
        options.out << escapeControls(line) << '\n' << std::flush;
    };
    if (terminal) {
        form.onDownloadProgress = [&](std::int64_t received, std::int64_t total) {
            progress.show(received, total);
        };
    }

    // The folder is taken before the check starts, so that a busy folder is told on stderr
    // only; the check then uses the lock as its own.
    if (form.folderLock.lock(update::TForm4::folderLockPath(options.appFolder), waitForFolder) ==
        platform::LockResult::busy) {
        options.err << update::TForm4::kFolderBusyLine << '\n';
        return kExitCheckRunning;
    }

    using Outcome = update::TForm4::CheckOutcome;
    try {
        // The preparation, as when the update window is shown: it starts the check.
        application.dispatch([&] { form.FormShow(); });
        backend.runUntil([&] { return form.lastOutcome != Outcome::Running; }, "the update check");
        progress.erase();
        application.dispatch([&] { form.Button2Click(); });
    } catch (const ui::headless::Stuck& stuck) {
        options.err << "The check did not end: " << stuck.message << '\n';
        return kExitFailure;
    }

    if (backend.errorShown()) return kExitFailure;
    switch (form.lastOutcome) {
        case Outcome::Completed:
            return kExitOk;
        case Outcome::ManifestFailed:
            return kExitManifestFailed;
        case Outcome::FinishedWithErrors:
            return kExitBlocklistFailed;
        default:
            return kExitFailure;
    }
}

const Registration registration({
    "check",
    "check [--server [https://]HOST[:PORT]] [--public-key KEY] [--wait]",
    "Runs an update check as the update window does: fetches the manifest,\n"
    "downloads the selected blocklists that are outdated or missing, prints the\n"
    "update log on stdout and balloons on stderr. --server overrides the update\n"
    "server (plain http unless it starts with https://). --public-key adds a\n"
    "minisign public key to those of the build: with any key, the manifest must\n"
    "come with a valid signature (versions.zusf.minisig). One check at a time\n"
    "works on an application folder: while another one runs (the tray program's,\n"
    "say), check says so and ends with status 3, or with --wait waits for it to\n"
    "end first. Exit status: 0 done, 1 the manifest could not be fetched, 2 a\n"
    "blocklist could not be downloaded, 3 another check is running on the\n"
    "application folder, 4 another failure (an error message on stderr); see the\n"
    "table below.",
    30,
    runCheck,
});

}  // namespace
}  // namespace zr::cli
