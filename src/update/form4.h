#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "ui/ui.h"
#include "update/httpget.h"

namespace zr::update {

// The update window, "Update log": the update check reports here, whether the window
// is visible or not.
class TForm4 : public ui::Form {
  public:
    TForm4();
    ~TForm4() override;

    ui::PopupMenu PopupMenu1;
    ui::MenuItem* Savelogfile1 = nullptr;
    ui::Memo Memo1;
    ui::Button Button1;
    ui::Button Button2;
    ui::Label Label1;
    ui::Label Label4;
    ui::ProgressBar ProgressBar1;
    ui::Label Label3;
    ui::ProgressBar ProgressBar2;
    ui::StatusBar StatusBar1;
    ui::Timer Timer2;
    ui::SaveDialog SaveDialog1;
    THTTPGet HTTPGet1;

    std::int32_t CloseCountdown = 0;
    std::int32_t ContentLength = 0;

    // The preparation of a check (also run directly without showing the window).
    void FormShow();
    // The start of a check (runs also while Button1 is disabled).
    void Button1Click();
    void HTTPGet1DoneFile(const std::string& fileName, std::int64_t size);
    void HTTPGet1Error();
    void Button2Click();
    void Timer2Timer();
    void Memo1Click();
    void Savelogfile1Click();

    static bool RecycleFolder(const std::string& path);

    // --- added to the design ---

    // How the latest check ended, for callers that wait for it (the command line, tests).
    enum class CheckOutcome {
        None,                // no check yet
        Running,             // started, not ended
        Completed,           // everything fetched, the local manifest replaced
        FinishedWithErrors,  // a blocklist or the manifest copy failed
        ManifestFailed,      // the manifest could not be fetched
    };
    CheckOutcome lastOutcome = CheckOutcome::None;

    // The result of one blocklist download. `length` is the announced length, or the
    // bytes received when the server announced none; `reason` says why a download failed.
    struct DownloadResult {
        bool ok = false;
        std::string reason;
        std::int64_t length = 0;
    };
    // Fetches one blocklist file into `target`, on the GUI thread. The previous
    // file stays byte for byte as it was unless the new one arrived whole and, when the
    // manifest gives its SHA-256 (`sha256`, 64 hexadecimal digits of either case), has
    // that hash. A `sha256` that is not 64 hexadecimal digits fails the download unfetched.
    DownloadResult DownloadFile(const std::string& url, const std::string& target,
                                const std::optional<std::string>& sha256 = std::nullopt);

    // One check at a time per application folder, across processes: held from a start
    // that fetches until the check has ended (its handler returned). A start that cannot
    // take it logs kFolderBusyLine and ends as a failed manifest fetch. A caller may take
    // it before the start (the command line's wait); the start then uses it as its own.
    platform::FileLock folderLock;
    static constexpr const char* kFolderBusyLine =
        "Another update check is running for this folder.";
    static std::string folderLockPath(const std::string& appFolder);
    // Whether the latest start found another check running on the folder.
    bool folderWasBusy = false;
    // Whether the temp folder may be emptied now: always during this program's own check,
    // never during another process's, whose downloaded manifest it holds. When the folder
    // is free, `quiet` holds it until the caller is done, so that no check starts meanwhile.
    bool mayClearTempFolder(platform::FileLock& quiet);

    // The update server's address from its host setting: "https://host[:port]" and
    // "http://host[:port]" as they stand, a bare "host[:port]" on http. No trailing slash.
    static std::string serverAddress(const std::string& host);

    // Adds a line to the log and tells onLogLine.
    void addLogLine(const std::string& line);
    // Every line added to the log, as it is added.
    std::function<void(const std::string&)> onLogLine;
    // Progress of the current blocklist download: bytes so far and the announced length
    // (-1 when none was announced).
    std::function<void(std::int64_t received, std::int64_t total)> onDownloadProgress;

  private:
    void designControls();
    // `fetched` blocklists were to be fetched; `failed` names those that were not.
    void finishCheck(int fetched, const std::vector<std::string>& failed);
    void manifestFailed(const std::string& reason);
    // With public keys configured: fetches the manifest's signature and verifies the
    // downloaded manifest with it. Nothing when it holds (the signature is kept for the
    // finishing steps), else why not.
    std::optional<std::string> verifyDownloadedManifest();
    // The signature that vouched for the downloaded manifest; empty when none was asked for.
    std::string verifiedSignature_;
    std::string appFolder() const;
};

extern TForm4* Form4;

}  // namespace zr::update
