#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// HTTP GET for the update check: the manifest fetch and the blocklist downloads.
//
// One request runs to its end on the calling thread. The body streams to the caller in
// the pieces the network delivers (receive buffer of up to 64 KiB), so memory stays the
// same whatever the size of the file. After every round of the transfer that delivered
// data, and while a server keeps us waiting, the caller gets control back (onRound) to
// handle pending window messages.
//
// The policy lives here and in the implementation only: http and https only (for the
// address and for every redirect; a request that begins on https follows https redirects
// only), certificates and host names verified against the system's store of trusted
// certificates, or the file named by CURL_CA_BUNDLE or else SSL_CERT_FILE as curl does,
// at most kMaxRedirects redirects, a connect timeout, a
// stall timeout and a least speed, an optional size limit, proxies from the usual environment
// variables (http_proxy, https_proxy, all_proxy, no_proxy), no cookies, no referrer, no
// credentials, no content decoding: the body is stored byte for byte as the server sent it.
// On Windows (WinINet) the proxy is the one of the user's Internet settings and the trusted
// certificates are the system's store only; the environment variables above play no part.
namespace zr::platform {

inline constexpr int kMaxRedirects = 5;
inline constexpr std::size_t kReceiveBufferSize = 64 * 1024;

struct HttpTimeouts {
    // Name lookup and connection (TLS included) must be done within this time.
    std::chrono::milliseconds connect{20'000};
    // Once connected, a transfer fails when no byte (header or body) arrives for this long.
    std::chrono::milliseconds stall{30'000};
    // Once connected, a transfer fails ("the server is too slow") when fewer than
    // lowSpeedBytes (header and body) arrive in one of the back-to-back periods of
    // lowSpeedTime that start at the connection, so that a server that drips a byte now
    // and then cannot hold it for ever. Zero time: no such limit.
    std::chrono::milliseconds lowSpeedTime{60'000};
    std::int64_t lowSpeedBytes = 1024;
};

// The timeouts every request starts with. Set once at start (a command-line option, a
// test); not meant to change while requests run.
HttpTimeouts defaultHttpTimeouts();
void setDefaultHttpTimeouts(HttpTimeouts timeouts);

// Ends a running request from any thread (or from inside one of its callbacks): the
// request returns HttpOutcome::Cancelled soon after. A token can serve one request at a
// time; cancelling before the request starts makes it return at once.
class HttpCancel {
  public:
    HttpCancel();
    ~HttpCancel();
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    struct Waker;  // how the implementation wakes a request that waits for the network

  private:
    friend class HttpTransfer;
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<Waker> waker_;
};

// What the final response said, known before the first byte of its body.
struct HttpResponseInfo {
    int status = 0;                             // e.g. 200
    std::optional<std::int64_t> contentLength;  // as announced; none when not sent
    std::string finalUrl;                       // after redirects
};

struct HttpRequest {
    std::string url;  // http:// or https://, host may carry :port
    std::string userAgent;
    // Extra request headers, each "Name: value" (e.g. "Accept: */*", "Pragma: no-cache").
    std::vector<std::string> headers;
    bool http10 = false;
    // The manifest must arrive with its announced length; blocklists may come without
    // one (chunked or ended by the close of the connection) when the transfer ends cleanly.
    bool requireContentLength = false;
    HttpTimeouts timeouts = defaultHttpTimeouts();
    // The most body bytes taken: a response that announces more is refused when its
    // headers have arrived, before any of its body; one without an announced length is
    // cut off where it passes the limit (HttpOutcome::TooLarge). None: no limit.
    std::optional<std::int64_t> maxBodyBytes;
    // onRound also runs when nothing has arrived for this long, so a slow or stalled
    // server does not freeze the caller's window. Zero: only after rounds with data.
    std::chrono::milliseconds idleRound{50};
    HttpCancel* cancel = nullptr;
};

// The receiver of a response. Every callback runs on the thread that called httpGet.
// onResponse and onData run inside the network library: they store, they do not handle
// window messages (that is onRound's place).
struct HttpSink {
    // The final response is 2xx (and has a length when one is required): the body starts
    // now, possibly empty. Runs at most once, before the first onData. Return false when
    // the body cannot be taken (the target cannot be created): the request fails with
    // HttpOutcome::WriteFailed.
    std::function<bool(const HttpResponseInfo&)> onResponse;
    // A piece of the body (usually up to 16 KiB). Return false to fail with WriteFailed.
    std::function<bool(const char* data, std::size_t size)> onData;
    // After every receive buffer (about 64 KiB) that delivered body bytes, however fast
    // they come, with the total so far; and every idleRound while nothing arrives. Never
    // from inside the network library: the place to handle pending window messages.
    std::function<void(std::int64_t received)> onRound;
};

enum class HttpOutcome {
    Ok,
    BadUrl,         // malformed, or a scheme other than http/https: refused before connecting
    NotResolved,    // the host name could not be resolved
    ConnectFailed,  // refused, unreachable
    Timeout,        // connect timeout, no byte for the stall timeout, or below the least speed
    TooManyRedirects,
    RedirectRefused,     // a redirect to a scheme other than http/https, or from https to http
    CertificateRefused,  // the server's certificate could not be verified
    HttpStatus,          // final status not 2xx
    LengthMissing,       // no Content-Length where one is required
    Truncated,           // fewer bytes than announced, or the connection broke off
    TooLarge,            // the body is longer than the request's maxBodyBytes
    WriteFailed,         // the sink refused the response or a piece of the body
    Cancelled,
    Failed,  // anything else (TLS, protocol errors)
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Failed;
    int status = 0;  // status of the last response seen, 0 when there was none
    std::optional<std::int64_t> contentLength;
    std::int64_t received = 0;  // body bytes handed to the sink
    std::string finalUrl;
    // What happened, in words for the log, e.g. "the server answered 404 Not Found" or
    // "only 1000 of 4096 bytes arrived".
    std::string reason;

    bool ok() const { return outcome == HttpOutcome::Ok; }
};

// Runs one GET to its end on the calling thread. Succeeds only with a 2xx final status
// whose body arrived whole: the announced length, or without one a transfer that ended
// cleanly (and only when no length is required). The body of any other response is
// never handed to the sink.
HttpResult httpGet(const HttpRequest& request, const HttpSink& sink);

}  // namespace zr::platform
