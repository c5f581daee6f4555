/*
 * Runs HTTP GET requests with libcurl. httpGet starts the library once and runs one HttpTransfer,
 * which checks the address with refuseUrl and configures an easy handle. The transfer then drives
 * that handle through its own multi handle, in a loop that enforces the stall, low-speed and
 * cancel rules and calls the sink's onRound. The callbacks onHeader, onWrite and onConnected
 * update the transfer's shared timing, counters and abort state, and the first body bytes trigger
 * the accept decision in beginBody. finish turns curl's result and that state into an HttpResult.
 * HttpCancel shares a locked Waker with the running transfer, so a cancel from another thread cuts
 * the current wait short.
 */
#include "platform/http.h"
#include "platform/http_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace zr::platform {

namespace {

using http_text::seconds;
using http_text::sizeText;
using http_text::trim;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The schemes allowed for the first request and for redirects of a transfer that began on plain
// http.
constexpr const char* kAllowedSchemes = "http,https";
// Once on https, the transfer stays there: a redirect may not drop the encryption.
constexpr const char* kSecureSchemes = "https";

// std::call_once marks the flag done only when the lambda returns normally, so after a failed init
// that threw, the next call tries again.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("The network library could not be initialised");
        }
    });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Like curl, another store of trusted certificates may be named by CURL_CA_BUNDLE or
// else by SSL_CERT_FILE; without either the system's store is used.
const char* certificateStore() {
    // CURL_CA_BUNDLE wins over SSL_CERT_FILE, and a variable set to an empty value counts as
    // unset.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return nullptr;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Checks the address before anything touches the network: only absolute http and https
// addresses with a host are fetched.
std::optional<std::string> refuseUrl(const std::string& url) {
    // Returns no value when the address is accepted. A missing scheme reads as "" and is refused
    // like any other scheme that is not http or https.
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return "out of memory";
    std::optional<std::string> refusal;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        refusal = "\"" + url + "\" is not a valid web address";
    } else {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        const std::string schemeText = scheme != nullptr ? scheme : "";
        if (schemeText != "http" && schemeText != "https") {
            refusal = "\"" + url + "\" is not an http or https address";
        } else if (host == nullptr || *host == '\0') {
            refusal = "\"" + url + "\" names no host";
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return refusal;
}

}  // namespace

// Shared by the HttpCancel and its running transfer. multi is set only while drive runs, and the
// mutex keeps cancel from waking a handle at the moment it is swapped out.
struct HttpCancel::Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;
};

HttpCancel::HttpCancel() : waker_(std::make_shared<Waker>()) {}
HttpCancel::~HttpCancel() = default;

// The flag is stored before the wakeup, so the loop that curl_multi_poll releases already sees it.
void HttpCancel::cancel() {
    cancelled_.store(true);
    std::lock_guard lock(waker_->mutex);
    if (waker_->multi != nullptr) curl_multi_wakeup(waker_->multi);
}

// One GET on one easy handle driven by its own multi handle, so that the calling thread
// gets control back after every round of the transfer.
class HttpTransfer {
  public:
    // Keeps references, so request and sink must outlive the transfer; httpGet runs it at once on
    // a temporary.
    HttpTransfer(const HttpRequest& request, const HttpSink& sink)
        : request_(request), sink_(sink) {}

    // The address and an early cancel are checked before any handle is made. The waker is
    // unregistered before cleanup, so cancel never wakes a freed multi handle. finish reads curl's
    // messages and info, so it runs before the handle is removed.
    HttpResult run() {
        if (auto refusal = refuseUrl(request_.url)) {
            return fail(HttpOutcome::BadUrl, *refusal);
        }
        if (request_.cancel != nullptr && request_.cancel->cancelled()) {
            return fail(HttpOutcome::Cancelled, "the transfer was cancelled");
        }
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (easy_ == nullptr || multi_ == nullptr) {
            cleanup();
            return fail(HttpOutcome::Failed, "the network library could not start a transfer");
        }
        if (!configure()) {
            cleanup();
            // Without the scheme limits a redirect could read local files: no transfer.
            return fail(HttpOutcome::Failed,
                        "the network library cannot limit addresses to http and https");
        }
        curl_multi_add_handle(multi_, easy_);
        registerWaker(multi_);
        drive();
        registerWaker(nullptr);
        HttpResult result = finish();
        curl_multi_remove_handle(multi_, easy_);
        cleanup();
        return result;
    }

  private:
    // Returns false only when the scheme limits cannot be set; failures of the other options are
    // not checked. secure_ chooses whether redirects may also go to http.
    bool configure() {
        errorText_[0] = '\0';
        secure_ = startsWithNoCase(request_.url, "https:");
        if (curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kAllowedSchemes) != CURLE_OK ||
            curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR,
                             secure_ ? kSecureSchemes : kAllowedSchemes) != CURLE_OK) {
            return false;
        }
        // The peer's certificate and name are verified (libcurl's default, stated here so
        // that no later change loses it).
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* store = certificateStore()) curl_easy_setopt(easy_, CURLOPT_CAINFO, store);
        curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBufferSize));
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request_.timeouts.connect.count()));
        if (request_.http10) {
            curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        }
        if (!request_.userAgent.empty()) {
            curl_easy_setopt(easy_, CURLOPT_USERAGENT, request_.userAgent.c_str());
        }
        for (const std::string& header : request_.headers) {
            // curl_slist_append returns null on failure and leaves the old list intact, so a
            // header that fails is dropped and the rest are kept.
            curl_slist* grown = curl_slist_append(headers_, header.c_str());
            if (grown != nullptr) headers_ = grown;
        }
        if (headers_ != nullptr) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        // Each callback receives this as its user data, so the object must stay at one address
        // while the handle is in use, as it does inside run.
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        // libcurl calls this once a connection is made or reused, before the request is sent.
        curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &HttpTransfer::onConnected);
        curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
        return true;
    }

    // Each pass runs one curl_multi_perform round, then reports delivered data, checks cancel and
    // abort, resumes a paused transfer, enforces the time limits, and waits until the next
    // deadline or socket event.
    void drive() {
        lastRound_ = Clock::now();
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi_, &running) != CURLM_OK) {
                abort(HttpOutcome::Failed, "the network library failed");
                return;
            }
            const auto now = Clock::now();
            if (deliveredThisRound_) {
                deliveredThisRound_ = false;
                lastRound_ = now;
                if (sink_.onRound) sink_.onRound(received_);
            }
            if (cancelRequested()) {
                abort(HttpOutcome::Cancelled, "the transfer was cancelled");
                return;
            }
            // A callback that called abort also returned an error to curl. The outcome it recorded
            // is read later by finish.
            if (aborted_) return;
            if (paused_) {
                // The round ended after one receive buffer; the rest of it is handed
                // over again as soon as the transfer goes on.
                paused_ = false;
                roundBytes_ = 0;
                if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) {
                    abort(HttpOutcome::Failed, "the network library failed");
                    return;
                }
                // The resumed transfer is performed again at once without waiting, since curl is
                // already holding data for it.
                continue;
            }
            // No transfer is running any more: curl has finished, and finish reads how.
            if (running == 0) return;
            // The stall limit applies only after connecting; before that,
            // CURLOPT_CONNECTTIMEOUT_MS governs.
            if (connected_ && now - lastActivity_ >= request_.timeouts.stall) {
                abort(HttpOutcome::Timeout, stallText());
                return;
            }
            // Header and body bytes both count. With lowSpeedTime 30 s and lowSpeedBytes 1000,
            // fewer than 1000 bytes within a 30 s period ends the transfer; otherwise a new period
            // starts.
            if (lowSpeedLimited() && now - speedPeriodStart_ >= request_.timeouts.lowSpeedTime) {
                if (speedPeriodBytes_ < request_.timeouts.lowSpeedBytes) {
                    abort(HttpOutcome::Timeout, "the server is too slow");
                    return;
                }
                speedPeriodStart_ = now;
                speedPeriodBytes_ = 0;
            }
            // The sink gets control at least once every idleRound even when no data arrives, and a
            // cancel made during that call is honoured at once.
            if (request_.idleRound.count() > 0 && now - lastRound_ >= request_.idleRound) {
                lastRound_ = now;
                if (sink_.onRound) sink_.onRound(received_);
                if (cancelRequested()) {
                    abort(HttpOutcome::Cancelled, "the transfer was cancelled");
                    return;
                }
            }
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitTime().count()), nullptr);
        }
    }

    // The shortest time until the stall, idle-round or low-speed deadline, capped at 1 s. ceil
    // avoids waking just before a deadline, and the 1 ms floor keeps an overdue, negative deadline
    // from turning into a busy loop. For example, 0.4 ms left gives 1 ms.
    milliseconds waitTime() const {
        auto wait = milliseconds(1000);
        const auto now = Clock::now();
        if (connected_) {
            wait = std::min(wait, std::chrono::ceil<milliseconds>(lastActivity_ +
                                                                  request_.timeouts.stall - now));
        }
        if (request_.idleRound.count() > 0) {
            wait = std::min(wait,
                            std::chrono::ceil<milliseconds>(lastRound_ + request_.idleRound - now));
        }
        if (lowSpeedLimited()) {
            wait = std::min(wait, std::chrono::ceil<milliseconds>(
                                      speedPeriodStart_ + request_.timeouts.lowSpeedTime - now));
        }
        return std::max(wait, milliseconds(1));
    }

    // Applies only once connected, and only when a low-speed period is set.
    bool lowSpeedLimited() const {
        return connected_ && request_.timeouts.lowSpeedTime.count() > 0;
    }

    // Refuses a final answer whose announced length is above the limit; false then.
    bool acceptAnnouncedLength(std::int64_t length) {
        // Accepted when there is no limit or the length is within it. With a limit of 1000, an
        // announced 1001 is refused as TooLarge.
        if (!request_.maxBodyBytes || length <= *request_.maxBodyBytes) return true;
        abort(HttpOutcome::TooLarge, "the server announced " + std::to_string(length) +
                                         " bytes, more than " + sizeText(*request_.maxBodyBytes));
        return false;
    }

    bool cancelRequested() const {
        return request_.cancel != nullptr && request_.cancel->cancelled();
    }

    // For example, "no data arrived for 20 s after 4096 bytes", with the seconds text coming from
    // seconds().
    std::string stallText() const {
        std::string text = "no data arrived for " + seconds(request_.timeouts.stall);
        if (bodyStarted_) {
            text += " after " + std::to_string(received_) + " bytes";
        } else {
            text += " while waiting for the response";
        }
        return text;
    }

    // The first abort wins: later calls are ignored, so a cancel after a TooLarge refusal keeps
    // the TooLarge reason.
    void abort(HttpOutcome outcome, std::string reason) {
        if (aborted_) return;
        aborted_ = true;
        abortOutcome_ = outcome;
        abortReason_ = std::move(reason);
    }

    // The final response has begun: decide whether its body goes to the sink at all.
    bool beginBody() {
        bodyStarted_ = true;
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        status_ = static_cast<int>(code);
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) contentLength_ = static_cast<std::int64_t>(length);
        char* url = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
        if (url != nullptr) finalUrl_ = url;

        if (status_ < 200 || status_ > 299) {
            abort(HttpOutcome::HttpStatus, "the server answered " + statusText());
            return false;
        }
        if (request_.requireContentLength && !contentLength_) {
            abort(HttpOutcome::LengthMissing, "the server announced no Content-Length");
            return false;
        }
        if (contentLength_ && !acceptAnnouncedLength(*contentLength_)) return false;
        accepted_ = true;
        if (sink_.onResponse &&
            !sink_.onResponse(HttpResponseInfo{status_, contentLength_, finalUrl_})) {
            abort(HttpOutcome::WriteFailed, "the received data could not be stored");
            return false;
        }
        return true;
    }

    // For example, "404 Not Found", or just "404" when there was no reason phrase.
    std::string statusText() const {
        std::string text = std::to_string(status_);
        if (!reasonPhrase_.empty()) text += " " + reasonPhrase_;
        return text;
    }

    // Called once per header line, the blank line that ends each response included. Returning
    // anything but bytes makes curl fail the transfer, so returning 0 at the blank line stops an
    // over-long final answer before its body.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<HttpTransfer*>(self);
        const std::size_t bytes = size * count;
        t.lastActivity_ = Clock::now();
        t.speedPeriodBytes_ += static_cast<std::int64_t>(bytes);
        const std::string_view line(data, bytes);
        if (trim(line).empty() && !t.headersEndAccepted()) return 0;
        if (startsWithNoCase(line, "HTTP/")) {
            // A new response (after a redirect or an interim 1xx): its status line.
            t.reasonPhrase_.clear();
            // In "HTTP/1.1 404 Not Found", the reason is the trimmed text after the second space.
            // A status line with no second space leaves it empty.
            const auto firstSpace = line.find(' ');
            if (firstSpace != std::string_view::npos) {
                const auto secondSpace = line.find(' ', firstSpace + 1);
                if (secondSpace != std::string_view::npos) {
                    t.reasonPhrase_ = std::string(trim(line.substr(secondSpace + 1)));
                }
            }
        } else if (startsWithNoCase(line, "Location:")) {
            // 9 is the length of "Location:". The last response that carried one wins.
            t.location_ = std::string(trim(line.substr(9)));
        }
        return bytes;
    }

    // The end of a response's headers: a final answer that announces more than the limit
    // is refused here, before its body is waited for.
    bool headersEndAccepted() {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || code > 299) return true;  // interim, redirect or error page
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0) return true;
        status_ = static_cast<int>(code);
        contentLength_ = static_cast<std::int64_t>(length);
        return acceptAnnouncedLength(*contentLength_);
    }

    // Order matters: the body is accepted first, then the round may pause, then the limit and the
    // sink are checked, and only delivered bytes are counted.
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self) {
        auto& t = *static_cast<HttpTransfer*>(self);
        const std::size_t bytes = size * count;
        t.lastActivity_ = Clock::now();
        t.speedPeriodBytes_ += static_cast<std::int64_t>(bytes);
        if (!t.bodyStarted_ && !t.beginBody()) return CURL_WRITEFUNC_ERROR;
        // Once a response has been refused, every later chunk is refused as well.
        if (!t.accepted_) return CURL_WRITEFUNC_ERROR;
        // curl_multi_perform reads on as long as data is waiting; the caller wants
        // control back after every receive buffer, so the round ends here.
        if (t.roundBytes_ >= kReceiveBufferSize) {
            t.paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        const std::optional<std::int64_t>& limit = t.request_.maxBodyBytes;
        // With a limit of 100, 90 bytes received and a chunk of 20, the total of 110 is over the
        // limit, so none of the 20 bytes is delivered.
        if (limit && t.received_ + static_cast<std::int64_t>(bytes) > *limit) {
            // Nothing past the limit reaches the sink.
            t.abort(HttpOutcome::TooLarge, "more than " + sizeText(*limit) + " arrived");
            return CURL_WRITEFUNC_ERROR;
        }
        if (bytes > 0 && t.sink_.onData && !t.sink_.onData(data, bytes)) {
            t.abort(HttpOutcome::WriteFailed, "the received data could not be stored");
            return CURL_WRITEFUNC_ERROR;
        }
        t.received_ += static_cast<std::int64_t>(bytes);
        t.roundBytes_ += bytes;
        t.deliveredThisRound_ = true;
        return bytes;
    }

    // The low-speed period starts at the first connection only. Later connections, such as after a
    // redirect, only refresh the activity time.
    static int onConnected(void* self, char*, char*, int, int) {
        auto& t = *static_cast<HttpTransfer*>(self);
        if (!t.connected_) t.speedPeriodStart_ = Clock::now();
        t.connected_ = true;
        t.lastActivity_ = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Reads every message but keeps only the DONE message for this handle. Results take this
    // priority: an abort, then curl's error, then a length mismatch, then Ok.
    HttpResult finish() {
        CURLcode code = CURLE_OK;
        bool done = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                code = message->data.result;
                done = true;
            }
        }
        // A successful bodiless response still goes through the same checks and onResponse call; a
        // 404 with an empty body ends as HttpStatus.
        if (!aborted_ && done && code == CURLE_OK && !bodyStarted_) {
            // A response without a body: the decision is made now.
            beginBody();
        }
        // drive stopped without curl reporting completion and without an abort.
        if (!done && !aborted_) abort(HttpOutcome::Failed, "the transfer ended unexpectedly");

        HttpResult result;
        result.received = received_;
        result.contentLength = contentLength_;
        // status_ is still 0 when no final response was examined, for example after a redirect
        // refusal. The last code curl saw is used then, which is 0 if nothing was received.
        if (status_ == 0) {
            long lastCode = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &lastCode);
            status_ = static_cast<int>(lastCode);
        }
        result.status = status_;
        if (finalUrl_.empty()) {
            char* url = nullptr;
            curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
            if (url != nullptr) finalUrl_ = url;
        }
        result.finalUrl = finalUrl_;

        if (aborted_) {
            result.outcome = abortOutcome_;
            result.reason = abortReason_;
        } else if (code != CURLE_OK) {
            describeFailure(code, result);
        } else if (contentLength_ && received_ != *contentLength_) {
            result.outcome = HttpOutcome::Truncated;
            result.reason = "only " + std::to_string(received_) + " of " +
                            std::to_string(*contentLength_) + " bytes arrived";
        } else {
            result.outcome = HttpOutcome::Ok;
            result.reason = "ok";
        }
        return result;
    }

    void describeFailure(CURLcode code, HttpResult& result) const {
        // The text curl wrote into errorText_ is more specific than the generic text for the code,
        // so it is preferred.
        const std::string detail = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                result.outcome = HttpOutcome::NotResolved;
                result.reason = "the host name could not be resolved (" + detail + ")";
                break;
            case CURLE_COULDNT_CONNECT:
                result.outcome = HttpOutcome::ConnectFailed;
                result.reason = "no connection to the server (" + detail + ")";
                break;
            case CURLE_OPERATION_TIMEDOUT:
                result.outcome = HttpOutcome::Timeout;
                // connected_ tells a timeout after connecting from one during the connection
                // attempt.
                result.reason = connected_ ? "the server did not answer in time (" + detail + ")"
                                           : "no connection to the server within " +
                                                 seconds(request_.timeouts.connect);
                break;
            case CURLE_TOO_MANY_REDIRECTS:
                result.outcome = HttpOutcome::TooManyRedirects;
                result.reason = "more than " + std::to_string(kMaxRedirects) + " redirects";
                break;
            case CURLE_UNSUPPORTED_PROTOCOL:
                // The address itself was checked before: this is a redirect.
                result.outcome = HttpOutcome::RedirectRefused;
                result.reason = secure_ ? "the server redirected from https to \"" + location_ +
                                              "\", which is not an https address"
                                        : "the server redirected to \"" + location_ +
                                              "\", which is not an http or https address";
                break;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
                result.outcome = HttpOutcome::CertificateRefused;
                result.reason = "the server's certificate could not be verified (" + detail + ")";
                break;
            case CURLE_SSL_CONNECT_ERROR:
                result.outcome = HttpOutcome::Failed;
                result.reason = "no secure connection to the server (" + detail + ")";
                break;
            case CURLE_PARTIAL_FILE:
            case CURLE_RECV_ERROR:
            case CURLE_GOT_NOTHING:
            case CURLE_SEND_ERROR:
                // Once the body has begun, a broken connection is reported as Truncated with the
                // byte counts; before that, it is a plain failure.
                if (bodyStarted_) {
                    result.outcome = HttpOutcome::Truncated;
                    result.reason = contentLength_ ? "the connection broke off after " +
                                                         std::to_string(received_) + " of " +
                                                         std::to_string(*contentLength_) + " bytes"
                                                   : "the connection broke off after " +
                                                         std::to_string(received_) + " bytes";
                    result.reason += " (" + detail + ")";
                } else {
                    result.outcome = HttpOutcome::Failed;
                    result.reason = "the server sent no complete response (" + detail + ")";
                }
                break;
            default:
                result.outcome = HttpOutcome::Failed;
                result.reason = detail;
                break;
        }
    }

    // For refusals before any transfer: status, counts and final address keep their defaults.
    HttpResult fail(HttpOutcome outcome, std::string reason) const {
        HttpResult result;
        result.outcome = outcome;
        result.reason = std::move(reason);
        return result;
    }

    // Takes the same lock as cancel, so a cancel sees either this multi handle or none.
    void registerWaker(CURLM* multi) {
        if (request_.cancel == nullptr) return;
        std::lock_guard lock(request_.cancel->waker_->mutex);
        request_.cancel->waker_->multi = multi;
    }

    // Nulls each pointer after freeing it, so a second call frees nothing twice. The header list
    // is freed together with the easy handle that uses it.
    void cleanup() {
        if (headers_ != nullptr) curl_slist_free_all(headers_);
        if (easy_ != nullptr) curl_easy_cleanup(easy_);
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        headers_ = nullptr;
        easy_ = nullptr;
        multi_ = nullptr;
    }

    const HttpRequest& request_;
    const HttpSink& sink_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    // curl fills this with its own failure text; configure empties it first.
    char errorText_[CURL_ERROR_SIZE] = {};

    // Refreshed by every callback; the stall limit and waitTime measure from it.
    Clock::time_point lastActivity_{};
    Clock::time_point lastRound_{};
    bool connected_ = false;
    bool deliveredThisRound_ = false;
    // The least speed: bytes since the start of the current period.
    Clock::time_point speedPeriodStart_{};
    std::int64_t speedPeriodBytes_ = 0;
    // Body bytes delivered since the last resume; reaching kReceiveBufferSize pauses the round.
    std::size_t roundBytes_ = 0;
    bool paused_ = false;

    bool secure_ = false;  // the request began on https
    std::string reasonPhrase_;
    std::string location_;
    int status_ = 0;
    std::optional<std::int64_t> contentLength_;
    std::string finalUrl_;
    // bodyStarted_ means beginBody has run; accepted_ means its checks passed, and only then does
    // body data reach the sink.
    bool bodyStarted_ = false;
    bool accepted_ = false;
    std::int64_t received_ = 0;

    // Set once by abort; finish reports abortOutcome_ and abortReason_ instead of curl's code.
    bool aborted_ = false;
    HttpOutcome abortOutcome_ = HttpOutcome::Failed;
    std::string abortReason_;
};

// Blocks the calling thread for the whole transfer, and the sink's callbacks run on that same
// thread.
HttpResult httpGet(const HttpRequest& request, const HttpSink& sink) {
    initCurlOnce();
    return HttpTransfer(request, sink).run();
}

}  // namespace zr::platform
