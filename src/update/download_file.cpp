#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/partial_file.h"
#include "platform/sha256.h"
#include "ui/application.h"
#include "update/background_hash.h"
#include "update/form4.h"

namespace zr::update {

namespace {

int wholeKb(std::int64_t bytes) {
    if (bytes <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(bytes / 1024, std::numeric_limits<int>::max()));
}

std::int32_t asContentLength(std::int64_t bytes) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<std::int32_t>::max()));
}

// Puts the finished file in place on a thread of its own: flushing a large file to disk
// takes a noticeable time, and the window keeps handling its events meanwhile (every
// 10 ms at most), as it does between the blocks of the transfer.
int commitWhileHandlingEvents(platform::PartialFile& file, ui::Application& application) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    std::thread flusher([&] {
        const int result = file.commit();
        std::lock_guard lock(mutex);
        error = result;
        done = true;
        finished.notify_one();
    });
    try {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
            lock.unlock();
            application.processMessages();
            lock.lock();
        }
    } catch (...) {
        flusher.join();  // whatever escapes a handler, the flush ends before `file` goes
        throw;
    }
    flusher.join();
    std::lock_guard lock(mutex);
    return error;
}

// The digest that 64 hexadecimal digits of either case write; none for anything else.
std::optional<platform::Sha256::Digest> parseDigest(const std::string& text) {
    if (text.size() != 64) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    platform::Sha256::Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

}  // namespace

// Fetches one blocklist on the GUI thread. The body streams into a hidden file beside the
// target (libcurl's receive buffer of 64 KiB, written as it arrives, so memory does not
// grow with the file), and pending events are handled once after every receive round, so
// that timers and clicks run between blocks. Only a body that arrived whole (its
// announced length, or a clean end when none was announced) and is not empty replaces the
// target, in one rename (flushed to disk first, while events go on being handled), and
// only when its SHA-256, taken as the pieces pass by, is the one the manifest gives;
// otherwise the previous file stays as it was and the reason is returned.
TForm4::DownloadResult TForm4::DownloadFile(const std::string& url, const std::string& target,
                                            const std::optional<std::string>& sha256) {
    ui::Application& application = ui::Application::instance();
    application.processMessages();

    // A checksum that cannot be read protects nothing: the list is not fetched, and the
    // previous one stays, rather than taking a body that nothing vouches for.
    std::optional<platform::Sha256::Digest> expected;
    if (sha256) {
        expected = parseDigest(*sha256);
        if (!expected) {
            DownloadResult refused;
            refused.reason = "the manifest's sha256 value is not 64 hexadecimal digits";
            return refused;
        }
    }
    std::optional<BackgroundSha256> hash;
    if (expected) hash.emplace();

    platform::PartialFile file;
    int writeError = 0;
    std::int64_t announced = -1;
    platform::HttpCancel cancel;
    ContentLength = 0;

    platform::HttpRequest request;
    request.url = url;
    request.userAgent = "Fast Download";
    request.cancel = &cancel;

    platform::HttpSink sink;
    sink.onResponse = [&](const platform::HttpResponseInfo& response) {
        addLogLine("Downloading started...");
        announced = response.contentLength.value_or(-1);
        ContentLength = asContentLength(announced);
        ProgressBar1.setMax(wholeKb(announced));
        writeError = file.open(target);
        return writeError == 0;
    };
    sink.onData = [&](const char* data, std::size_t size) {
        if (hash) hash->update(data, size);
        writeError = file.write(data, size);
        return writeError == 0;
    };
    sink.onRound = [&](std::int64_t received) {
        application.processMessages();
        ProgressBar1.setPosition(wholeKb(received));
        if (onDownloadProgress) onDownloadProgress(received, announced);
        // The program is ending: a long transfer must not keep it alive.
        if (application.terminated()) cancel.cancel();
    };

    const platform::HttpResult fetched = platform::httpGet(request, sink);
    DownloadResult result;
    result.length = fetched.contentLength.value_or(fetched.received);
    if (fetched.ok() && fetched.received == 0) {
        // An empty answer (a 204, a 200 of length 0) is a glitch, not a list: the firewall
        // keeps the previous one.
        file.discard();
        result.reason = "the server sent an empty file";
        return result;
    }
    if (fetched.ok() && hash && hash->finish() != *expected) {
        file.discard();
        result.reason = "checksum mismatch";
        return result;
    }
    if (fetched.ok()) {
        // Without an announced length the size is what arrived.
        ContentLength = asContentLength(result.length);
        ProgressBar1.setPosition(wholeKb(fetched.received));
        writeError = commitWhileHandlingEvents(file, application);
        result.ok = writeError == 0;
        if (!result.ok) {
            result.reason = "cannot write " + target + ": " + platform::errorText(writeError);
        }
        return result;
    }
    file.discard();
    if (fetched.outcome == platform::HttpOutcome::WriteFailed && writeError != 0) {
        result.reason = "cannot write " + target + ": " + platform::errorText(writeError);
    } else {
        result.reason = fetched.reason;
    }
    return result;
}

}  // namespace zr::update
