#include "update/httpget.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

namespace zr::update {

// One fetch, shared by the component and its worker. The component may be destroyed
// while the worker still runs; `abandoned` tells the worker (and the call it posted to
// the GUI thread) that nobody is there any more.
struct THTTPGet::Fetch {
    THTTPGet* owner = nullptr;  // touched on the GUI thread only, and only if !abandoned
    platform::HttpRequest request;
    std::string fileName;
    platform::HttpCancel cancel;

    std::mutex mutex;
    std::condition_variable changed;
    bool abandoned = false;
    bool handingOver = false;  // the worker waits for the GUI thread to run its call
    bool finished = false;
    // Keeps the event loop waiting for the worker in real time; taken on the GUI thread
    // before the worker starts, let go when the fetch ends.
    std::unique_ptr<ui::ExternalWork> externalWork;
    // The fetch has ended for the component: its handler returned, or the worker is out
    // of its hand-over (a handler that threw), or nobody was there to hand over to.
    std::atomic<bool> ended{false};

    // Marks the fetch ended and lets the event loop stop waiting for it, in this order,
    // so that a loop woken by the end of the external work finds the component idle.
    void end() {
        std::unique_ptr<ui::ExternalWork> work;
        std::lock_guard lock(mutex);
        ended.store(true);
        work = std::move(externalWork);
    }
    // The worker will post nothing more: it waits for the call that runs now.
    void workerDone() {
        std::unique_ptr<ui::ExternalWork> work;
        std::lock_guard lock(mutex);
        work = std::move(externalWork);
    }
};

namespace {

std::string systemError() {
    return std::strerror(errno);
}

// Writes the body into the target file, which is created when the body begins.
class ManifestFile {
  public:
    explicit ManifestFile(std::string path) : path_(std::move(path)) {}
    ~ManifestFile() { close(); }
    ManifestFile(const ManifestFile&) = delete;
    ManifestFile& operator=(const ManifestFile&) = delete;

    bool open() {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) {
            error_ = "cannot create " + path_ + ": " + systemError();
            return false;
        }
        created_ = true;
        return true;
    }

    bool write(const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, file_) == size) return true;
        error_ = "cannot write " + path_ + ": " + systemError();
        return false;
    }

    // Closes the file; false when the last bytes could not be written.
    bool close() {
        if (file_ == nullptr) return true;
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok && error_.empty()) error_ = "cannot write " + path_ + ": " + systemError();
        return ok;
    }

    void discard() {
        close();
        if (created_) std::remove(path_.c_str());
    }

    const std::string& error() const { return error_; }

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    std::string error_;
};

}  // namespace

THTTPGet::THTTPGet() = default;

THTTPGet::~THTTPGet() {
    if (fetch_ != nullptr && worker_.joinable()) {
        {
            std::lock_guard lock(fetch_->mutex);
            fetch_->abandoned = true;
        }
        fetch_->cancel.cancel();
        std::unique_lock lock(fetch_->mutex);
        while (!fetch_->finished) {
            if (fetch_->handingOver) {
                // The worker waits for the GUI thread, which is here: let its call run;
                // it sees the fetch abandoned and does nothing.
                lock.unlock();
                if (ui::Application::exists()) ui::Application::instance().processMessages();
                lock.lock();
                fetch_->changed.wait_for(lock, std::chrono::milliseconds(5));
            } else {
                fetch_->changed.wait(lock);
            }
        }
    }
    if (worker_.joinable()) worker_.join();
}

bool THTTPGet::busy() const {
    return fetch_ != nullptr && !fetch_->ended.load();
}

void THTTPGet::StartDownload() {
    // A fetch whose handler threw stays busy while its error box is open: its worker
    // still waits for the GUI thread, and joining it from here would never return.
    if (busy()) return;
    finishPreviousWorker();
    lastError_.clear();

    auto fetch = std::make_shared<Fetch>();
    fetch->owner = this;
    fetch->fileName = FileName;
    platform::HttpRequest& request = fetch->request;
    request.url = URL;
    request.userAgent = Agent;
    request.http10 = true;
    request.requireContentLength = true;
    request.maxBodyBytes = MaxSize;
    request.headers.push_back("Accept: " + AcceptTypes);
    if (!UseCache) {
        request.headers.emplace_back("Pragma: no-cache");
        request.headers.emplace_back("Cache-Control: no-cache");
    }
    request.timeouts = timeouts.value_or(platform::defaultHttpTimeouts());
    // Nobody waits for rounds on the worker.
    request.idleRound = std::chrono::milliseconds(0);
    request.cancel = &fetch->cancel;

    fetch->externalWork = std::make_unique<ui::ExternalWork>();
    fetch_ = fetch;
    try {
        worker_ = std::thread(&THTTPGet::work, std::move(fetch));
    } catch (...) {
        fetch_.reset();
        throw;
    }
}

void THTTPGet::finishPreviousWorker() {
    // The previous fetch has ended: its worker is out of its hand-over and at most about
    // to return.
    if (worker_.joinable()) worker_.join();
    fetch_.reset();
}

void THTTPGet::work(std::shared_ptr<Fetch> fetch) {
    ManifestFile file(fetch->fileName);
    platform::HttpSink sink;
    sink.onResponse = [&file](const platform::HttpResponseInfo&) { return file.open(); };
    sink.onData = [&file](const char* data, std::size_t size) { return file.write(data, size); };
    const platform::HttpResult result = platform::httpGet(fetch->request, sink);

    Outcome outcome;
    outcome.fileName = fetch->fileName;
    outcome.size = result.received;
    outcome.ok = result.ok() && file.close();
    if (!outcome.ok) {
        outcome.error = !file.error().empty() ? file.error() : result.reason;
        file.discard();
    }

    bool handOver = false;
    {
        std::lock_guard lock(fetch->mutex);
        handOver = !fetch->abandoned && ui::Application::exists();
        fetch->handingOver = handOver;
    }
    if (handOver) {
        ui::Application::instance().invokeAndWait([fetch, outcome] {
            THTTPGet* owner = nullptr;
            {
                std::lock_guard lock(fetch->mutex);
                if (!fetch->abandoned) owner = fetch->owner;
            }
            if (owner != nullptr) owner->deliver(*fetch, outcome);
        });
    }
    {
        std::lock_guard lock(fetch->mutex);
        fetch->handingOver = false;
        fetch->finished = true;
        fetch->changed.notify_all();
    }
    // Without a hand-over, or after a handler left by something other than an error,
    // the fetch ends here.
    fetch->end();
}

void THTTPGet::deliver(Fetch& fetch, const Outcome& outcome) {
    lastError_ = outcome.error;
    try {
        if (outcome.ok) {
            if (OnDoneFile) OnDoneFile(outcome.fileName, outcome.size);
        } else if (OnError) {
            OnError();
        }
    } catch (const std::exception& error) {
        // The error box is shown here rather than by the loop that runs this call, so
        // that the fetch ends only after it has been closed: while it is open the worker
        // still waits for this call, and a start from the box's loop (a timer tick, a
        // tray command) must find the component busy instead of waiting for the worker.
        fetch.workerDone();
        ui::Application::instance().showException(error);
    }
    // The handler is done: the worker is released as soon as this call returns, so a
    // start from here on may wait for it.
    fetch.end();
}

}  // namespace zr::update
