#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/http.h"
#include "ui/application.h"

namespace zr::update {

// The HTTP download component of the update window: fetches the manifest into a file on
// a worker thread of its own and reports on the GUI thread.
//
// - StartDownload() returns at once. While a fetch runs, which lasts until its
//   completion or error handler has returned, a further StartDownload() does nothing.
//   An error that leaves a handler is shown in the error box; the fetch lasts until
//   that box has been closed, because the worker waits for the handler's call until
//   then: a start from inside the box's loop (a timer tick, a tray command) does
//   nothing and never waits for that worker.
// - Each fetch raises exactly one of OnDoneFile and OnError, on the GUI thread, while the
//   worker waits for the handler to return.
// - OnDoneFile means: the final response was 2xx, announced its Content-Length, and
//   exactly that many bytes, no more than MaxSize, are now in FileName. Everything else
//   raises OnError and lastError() says why; an error page never reaches FileName.
// - The request: HTTP/1.0 GET of URL (http or https, the host may carry :port), user
//   agent Agent, "Accept: " AcceptTypes, and with UseCache off "Pragma: no-cache" and
//   "Cache-Control: no-cache"; no referrer, credentials or body.
// - FileName is created (or truncated) when the body begins; it is removed again when
//   the fetch fails after that, so a half manifest never lies around.
//
// URL, FileName and the other settings are read by StartDownload; changing them while
// a fetch runs affects only the next one. Use it from the GUI thread only. Destroying it
// while a fetch runs abandons the fetch (no handler runs) and waits for the worker; it
// must not be destroyed from inside its own handler.
class THTTPGet {
  public:
    THTTPGet();
    ~THTTPGet();
    THTTPGet(const THTTPGet&) = delete;
    THTTPGet& operator=(const THTTPGet&) = delete;

    std::string URL;
    std::string FileName;
    std::string Agent = "Zo Daraziz";
    std::string AcceptTypes = "*/*";
    bool UseCache = false;
    // The most bytes a manifest may have. A manifest lists a few thousand blocklists in
    // well under a megabyte; anything near this size is not one, and reading it would
    // take the program's memory many times over. A larger announced length fails when
    // the headers arrive, and nothing of such a body is stored.
    std::int64_t MaxSize = 32 << 20;
    std::function<void(const std::string& fileName, std::int64_t size)> OnDoneFile;
    std::function<void()> OnError;

    // Connect and stall limits; when unset, the process-wide defaults at the start of
    // each fetch.
    std::optional<platform::HttpTimeouts> timeouts;

    void StartDownload();

    // True from StartDownload until the handler of that fetch has returned (after an
    // error in the handler: until its error box has been closed).
    bool busy() const;
    // Why the last fetch failed, for a log line; empty after a fetch that succeeded.
    std::string lastError() const { return lastError_; }

  private:
    struct Fetch;
    struct Outcome {
        bool ok = false;
        std::string fileName;
        std::int64_t size = 0;
        std::string error;
    };

    static void work(std::shared_ptr<Fetch> fetch);
    void deliver(Fetch& fetch, const Outcome& outcome);
    void finishPreviousWorker();

    std::string lastError_;
    std::shared_ptr<Fetch> fetch_;
    std::thread worker_;
};

}  // namespace zr::update
