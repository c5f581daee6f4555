#include "update/httpget.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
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
    externalWork_.reset();
}

void THTTPGet::StartDownload() {
    if (busy_.load()) return;
    finishPreviousWorker();
    busy_.store(true);
    lastError_.clear();

    auto fetch = std::make_shared<Fetch>();
    fetch->owner = this;
    fetch->fileName = FileName;
    platform::HttpRequest& request = fetch->request;
    request.url = URL;
    request.userAgent = Agent;
    request.http10 = true;
    request.requireContentLength = true;
    request.headers.push_back("Accept: " + AcceptTypes);
    if (!UseCache) {
        request.headers.emplace_back("Pragma: no-cache");
        request.headers.emplace_back("Cache-Control: no-cache");
    }
    request.timeouts = timeouts.value_or(platform::defaultHttpTimeouts());
    // Nobody waits for rounds on the worker.
    request.idleRound = std::chrono::milliseconds(0);
    request.cancel = &fetch->cancel;

    externalWork_.emplace();
    fetch_ = fetch;
    try {
        worker_ = std::thread(&THTTPGet::work, std::move(fetch));
    } catch (...) {
        externalWork_.reset();
        fetch_.reset();
        busy_.store(false);
        throw;
    }
}

void THTTPGet::finishPreviousWorker() {
    // The previous worker has handed over its result; it is at most about to return.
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
            if (owner != nullptr) owner->deliver(outcome);
        });
    }
    std::lock_guard lock(fetch->mutex);
    fetch->handingOver = false;
    fetch->finished = true;
    fetch->changed.notify_all();
}

void THTTPGet::deliver(const Outcome& outcome) {
    // Busy until the handler has returned, also when it leaves by an exception.
    struct Done {
        THTTPGet& self;
        ~Done() {
            self.busy_.store(false);
            self.externalWork_.reset();
        }
    } done{*this};
    lastError_ = outcome.error;
    if (outcome.ok) {
        if (OnDoneFile) OnDoneFile(outcome.fileName, outcome.size);
    } else if (OnError) {
        OnError();
    }
}

}  // namespace zr::update
