#include "platform/http.h"
#include "platform/http_text.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

// HTTP on the Windows Internet functions (WinINet).
//
// WinINet's synchronous calls block until the network has something, so they run on a
// worker thread of the request; the calling thread waits for what the worker hands over,
// and meanwhile keeps its rounds, its timers and the cancel token. When the caller gives
// up (cancelled, a limit reached, the sink refused) it closes the request's handles,
// which ends a call that blocks on them. Every callback of the sink runs on the calling
// thread; the worker never touches the sink.
//
// Redirects are followed here, not by WinINet, so that every hop is checked: http and
// https only, none from https to http once a request began on https, at most
// kMaxRedirects. The proxy is the system's (the user's Internet settings); no cookies,
// no credentials, no cache, no content decoding.
namespace zr::platform {

namespace {

using http_text::seconds;
using http_text::sizeText;
using http_text::trim;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A piece handed from the worker to the caller: at most this many bytes per read.
constexpr std::size_t kPieceSize = 16 * 1024;
// The worker reads ahead at most this much while the caller is busy.
constexpr std::size_t kMaxQueued = 2 * kReceiveBufferSize;

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              size);
    }
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                              size, nullptr, nullptr);
    }
    return utf8;
}

// The system's words for an error of WinINet or of Windows, e.g. "error 12029: A
// connection with the server could not be established".
std::string errorDetail(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = 0;
    if (error >= INTERNET_ERROR_BASE && error <= INTERNET_ERROR_LAST) {
        length = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  ::GetModuleHandleW(L"wininet.dll"), error, 0,
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    }
    if (length == 0) {
        length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    }
    std::string detail = "error " + std::to_string(error);
    if (length > 0 && text != nullptr) {
        const std::string words(trim(narrow(std::wstring_view(text, length))));
        if (!words.empty()) detail += ": " + words;
    }
    if (text != nullptr) ::LocalFree(text);
    return detail;
}

// --- addresses ----------------------------------------------------------------------------

struct Url {
    bool secure = false;
    std::string scheme;  // "http" or "https"
    std::string host;    // as written; an IPv6 address without its brackets
    INTERNET_PORT port = 0;
    std::string authority;  // host and port as written, e.g. "127.0.0.1:8080"
    std::string target;     // path and query, percent-encoded where needed
    std::string text() const { return scheme + "://" + authority + target; }
};

// The scheme of an absolute address ("http" of "http://..."), none for a relative one.
std::optional<std::string> schemeOf(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return lower(text.substr(0, i));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return {};
        }
    }
    return {};
}

// What WinINet is given as the object: spaces, control characters and bytes beyond ASCII
// percent-encoded (UTF-8), the fragment dropped.
std::string encodeTarget(std::string_view target) {
    target = target.substr(0, target.find('#'));
    std::string encoded;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            static const char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xf];
        } else {
            encoded += c;
        }
    }
    if (encoded.empty() || encoded.front() != '/') encoded.insert(0, "/");
    return encoded;
}

// Parses an absolute http or https address; the refusal in words otherwise.
std::optional<Url> parseUrl(const std::string& text, std::string& refusal) {
    const auto scheme = schemeOf(text);
    const std::string quoted = "\"" + text + "\"";
    if (!scheme) {
        refusal = quoted + " is not a valid web address";
        return {};
    }
    if (*scheme != "http" && *scheme != "https") {
        refusal = quoted + " is not an http or https address";
        return {};
    }
    std::string_view rest(text);
    rest.remove_prefix(scheme->size() + 1);
    if (!rest.starts_with("//")) {
        refusal = quoted + " is not a valid web address";
        return {};
    }
    rest.remove_prefix(2);
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    // Credentials in the address are never sent.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    Url url;
    url.scheme = *scheme;
    url.secure = *scheme == "https";
    url.port = url.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            refusal = quoted + " is not a valid web address";
            return {};
        }
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                refusal = quoted + " is not a valid web address";
                return {};
            }
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        refusal = quoted + " names no host";
        return {};
    }
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '%') {
            refusal = quoted + " is not a valid web address";
            return {};
        }
    }
    if (!port.empty()) {
        long number = 0;
        for (const char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || number > 65535) {
                number = -1;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (number <= 0 || number > 65535) {
            refusal = quoted + " is not a valid web address";
            return {};
        }
        url.port = static_cast<INTERNET_PORT>(number);
    }
    url.host = std::string(host);
    url.authority = std::string(authority);
    url.target = encodeTarget(rest.substr(authorityEnd));
    return url;
}

// Removes the "." and ".." segments of a path.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            if (end == path.size()) segments.emplace_back();
        } else if (segment == ".") {
            if (end == path.size()) segments.emplace_back();
        } else {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string_view segment : segments) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

// The address a Location header names, taken relative to the address that answered.
std::string resolveLocation(const Url& base, std::string_view location) {
    if (schemeOf(location)) return std::string(location);
    if (location.starts_with("//")) return base.scheme + ":" + std::string(location);
    const std::string origin = base.scheme + "://" + base.authority;
    if (location.starts_with("/")) {
        const std::size_t pathEnd = std::min(location.find_first_of("?#"), location.size());
        return origin + removeDotSegments(location.substr(0, pathEnd)) +
               std::string(location.substr(pathEnd));
    }
    const std::string_view basePath =
        std::string_view(base.target).substr(0, base.target.find('?'));
    if (location.empty() || location.starts_with("#")) return origin + base.target;
    if (location.starts_with("?")) return origin + std::string(basePath) + std::string(location);
    const std::string_view folder = basePath.substr(0, basePath.rfind('/') + 1);
    const std::size_t pathEnd = std::min(location.find_first_of("?#"), location.size());
    return origin +
           removeDotSegments(std::string(folder) + std::string(location.substr(0, pathEnd))) +
           std::string(location.substr(pathEnd));
}

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// --- what the worker and the caller share -------------------------------------------------

std::int64_t ticks(Clock::time_point at) {
    return at.time_since_epoch().count();
}

Clock::time_point fromTicks(std::int64_t count) {
    return Clock::time_point(Clock::duration(count));
}

// What the network did, as WinINet reports it to the status callback and as the worker
// sees it: read by the caller for the connect, stall and least-speed limits.
struct Activity {
    Activity() : hopStart(ticks(Clock::now())) {}

    std::atomic<bool> connected{false};      // the current hop has a connection
    std::atomic<bool> everConnected{false};  // any hop had one
    std::atomic<std::int64_t> hopStart;      // ticks
    std::atomic<std::int64_t> connectedAt{0};
    std::atomic<std::int64_t> last{0};   // ticks of the last sign of life after connecting
    std::atomic<std::int64_t> bytes{0};  // header and body bytes seen

    void markConnected() {
        const auto now = ticks(Clock::now());
        if (!everConnected.exchange(true)) connectedAt.store(now);
        connected.store(true);
        last.store(now);
    }
    void markAlive() { last.store(ticks(Clock::now())); }
};

// The status callback finds the activity of a request by its context number; a callback
// that comes after the request has ended finds nothing.
struct Activities {
    std::mutex mutex;
    std::map<DWORD_PTR, std::shared_ptr<Activity>> byContext;
    DWORD_PTR next = 1;
};

// Never destroyed: a worker that is still blocked when the program ends may report to it.
Activities& activities() {
    static Activities* const all = new Activities;
    return *all;
}

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != INTERNET_STATUS_CONNECTED_TO_SERVER && status != INTERNET_STATUS_REQUEST_SENT &&
        status != INTERNET_STATUS_RESPONSE_RECEIVED) {
        return;
    }
    std::shared_ptr<Activity> activity;
    {
        Activities& all = activities();
        std::lock_guard lock(all.mutex);
        const auto found = all.byContext.find(context);
        if (found != all.byContext.end()) activity = found->second;
    }
    if (!activity) return;
    if (status == INTERNET_STATUS_RESPONSE_RECEIVED) {
        activity->markAlive();
    } else {
        activity->markConnected();
    }
}

// How the worker's part ended.
struct Ending {
    // A decision of the worker's own (too many redirects, a refused redirect).
    std::optional<HttpOutcome> outcome;
    std::string reason;
    DWORD error = 0;      // the failed WinINet call's error; 0 for a clean end of the body
    bool inBody = false;  // the failure came while reading the body
};

struct ResponseHead {
    int status = 0;
    std::string reasonPhrase;
    std::optional<std::int64_t> contentLength;
    std::string url;
};

struct Shared {
    Shared() {
        Activities& all = activities();
        std::lock_guard lock(all.mutex);
        context = all.next++;
        all.byContext[context] = activity;
    }
    ~Shared() {
        Activities& all = activities();
        std::lock_guard lock(all.mutex);
        all.byContext.erase(context);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    std::shared_ptr<Activity> activity = std::make_shared<Activity>();
    DWORD_PTR context = 0;

    std::mutex mutex;
    std::condition_variable changed;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    bool aborted = false;     // the caller gave up: the worker stops
    bool workerDone = false;  // the worker has returned its handles
    std::optional<ResponseHead> response;
    std::deque<std::string> pieces;
    std::size_t queued = 0;
    std::optional<Ending> ending;
    // The last status line seen, for a request that ends before a final response.
    int lastStatus = 0;
    std::string lastUrl;
};

// Closes the handles that are still open, children first.
void closeHandles(HINTERNET request, HINTERNET connection, HINTERNET session) {
    for (HINTERNET handle : {request, connection, session}) {
        if (handle != nullptr) ::InternetCloseHandle(handle);
    }
}

// --- the worker ---------------------------------------------------------------------------

struct WorkOrder {
    std::string url;
    std::string userAgent;
    std::vector<std::string> headers;
    bool http10 = false;
    HttpTimeouts timeouts;
};

class Worker {
  public:
    Worker(std::shared_ptr<Shared> shared, WorkOrder order)
        : shared_(std::move(shared)), order_(std::move(order)) {}

    void run() {
        finish(work());
        HINTERNET request = nullptr;
        HINTERNET connection = nullptr;
        HINTERNET session = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            std::swap(request, shared_->request);
            std::swap(connection, shared_->connection);
            std::swap(session, shared_->session);
        }
        closeHandles(request, connection, session);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->workerDone = true;
        }
        shared_->changed.notify_all();
    }

  private:
    Ending failed(DWORD error, bool inBody = false) const {
        Ending ending;
        ending.error = error != 0 ? error : ERROR_INTERNET_INTERNAL_ERROR;
        ending.inBody = inBody;
        return ending;
    }

    static Ending decided(HttpOutcome outcome, std::string reason) {
        Ending ending;
        ending.outcome = outcome;
        ending.reason = std::move(reason);
        return ending;
    }

    bool aborted() {
        std::lock_guard lock(shared_->mutex);
        return shared_->aborted;
    }

    // Hands a new handle to the shared state, where the caller can close it; false (and
    // the handle closed) when the caller has given up meanwhile.
    bool keep(HINTERNET handle, HINTERNET Shared::*slot) {
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->aborted) {
                (*shared_).*slot = handle;
                return true;
            }
        }
        ::InternetCloseHandle(handle);
        return false;
    }

    // Closes the handles of one hop (the caller may have done so already).
    void dropHop() {
        HINTERNET request = nullptr;
        HINTERNET connection = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            std::swap(request, shared_->request);
            std::swap(connection, shared_->connection);
        }
        closeHandles(request, connection, nullptr);
    }

    void setTimeouts(HINTERNET handle) {
        auto set = [handle](DWORD option, milliseconds value) {
            DWORD ms = static_cast<DWORD>(
                std::clamp<std::int64_t>(value.count(), 1, std::int64_t{0x7fffffff}));
            ::InternetSetOptionW(handle, option, &ms, sizeof ms);
        };
        // The caller measures the stall itself, to the millisecond; WinINet's own limit
        // comes later and only ends a call that nobody ends otherwise.
        const milliseconds stall =
            order_.timeouts.stall + std::max(order_.timeouts.stall / 2, milliseconds(1000));
        set(INTERNET_OPTION_CONNECT_TIMEOUT, order_.timeouts.connect);
        set(INTERNET_OPTION_SEND_TIMEOUT, stall);
        set(INTERNET_OPTION_RECEIVE_TIMEOUT, stall);
        set(INTERNET_OPTION_DATA_SEND_TIMEOUT, stall);
        set(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, stall);
    }

    std::optional<std::wstring> queryText(HINTERNET request, DWORD what) {
        std::wstring text(256, L'\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
            DWORD index = 0;
            if (::HttpQueryInfoW(request, what, text.data(), &size, &index)) {
                text.resize(size / sizeof(wchar_t));
                return text;
            }
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
            text.assign(size / sizeof(wchar_t) + 1, L'\0');
        }
        return {};
    }

    Ending work() {
        Activity& activity = *shared_->activity;
        const std::wstring agent = widen(order_.userAgent);
        HINTERNET session = ::InternetOpenW(agent.empty() ? nullptr : agent.c_str(),
                                            INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (session == nullptr) return failed(::GetLastError());
        if (!keep(session, &Shared::session)) return failed(ERROR_INTERNET_OPERATION_CANCELLED);
        ::InternetSetStatusCallbackW(session, &onStatus);
        setTimeouts(session);
        BOOL off = FALSE;
        ::InternetSetOptionW(session, INTERNET_OPTION_HTTP_DECODING, &off, sizeof off);

        std::string refusal;
        Url url = *parseUrl(order_.url, refusal);  // checked by the caller
        const bool beganSecure = url.secure;
        std::vector<std::wstring> extraHeaders;
        for (const std::string& header : order_.headers) {
            extraHeaders.push_back(widen(header) + L"\r\n");
        }

        for (int hop = 0;; ++hop) {
            activity.connected.store(false);
            activity.hopStart.store(ticks(Clock::now()));
            {
                std::lock_guard lock(shared_->mutex);
                shared_->lastUrl = url.text();
            }
            HINTERNET connection =
                ::InternetConnectW(session, widen(url.host).c_str(), url.port, nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, shared_->context);
            if (connection == nullptr) return failed(::GetLastError());
            if (!keep(connection, &Shared::connection)) {
                return failed(ERROR_INTERNET_OPERATION_CANCELLED);
            }
            DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                          INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_RELOAD |
                          INTERNET_FLAG_NO_CACHE_WRITE;
            if (url.secure) flags |= INTERNET_FLAG_SECURE;
            HINTERNET request = ::HttpOpenRequestW(connection, L"GET", widen(url.target).c_str(),
                                                   order_.http10 ? L"HTTP/1.0" : L"HTTP/1.1",
                                                   nullptr, nullptr, flags, shared_->context);
            if (request == nullptr) return failed(::GetLastError());
            if (!keep(request, &Shared::request)) return failed(ERROR_INTERNET_OPERATION_CANCELLED);
            setTimeouts(request);
            // One at a time: WinINet replaces only one header per call.
            for (const std::wstring& header : extraHeaders) {
                if (!::HttpAddRequestHeadersW(request, header.c_str(),
                                              static_cast<DWORD>(header.size()),
                                              HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
                    return failed(::GetLastError());
                }
            }
            if (!::HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
                return failed(::GetLastError());
            }
            activity.markConnected();

            ResponseHead head;
            head.url = url.text();
            DWORD status = 0;
            DWORD size = sizeof status;
            if (!::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                  &size, nullptr)) {
                return failed(::GetLastError());
            }
            head.status = static_cast<int>(status);
            if (auto text = queryText(request, HTTP_QUERY_STATUS_TEXT)) {
                head.reasonPhrase = std::string(trim(narrow(*text)));
            }
            if (auto raw = queryText(request, HTTP_QUERY_RAW_HEADERS_CRLF)) {
                activity.bytes.fetch_add(static_cast<std::int64_t>(raw->size()));
            }
            if (auto length = queryText(request, HTTP_QUERY_CONTENT_LENGTH)) {
                const std::string digits(trim(narrow(*length)));
                std::int64_t value = 0;
                bool valid = !digits.empty() && digits.size() < 19;
                for (const char c : digits) {
                    if (!std::isdigit(static_cast<unsigned char>(c))) valid = false;
                    value = value * 10 + (c - '0');
                }
                if (valid) head.contentLength = value;
            }
            {
                std::lock_guard lock(shared_->mutex);
                shared_->lastStatus = head.status;
            }

            const auto location = queryText(request, HTTP_QUERY_LOCATION);
            if (isFollowedRedirect(head.status) && location) {
                const std::string target(trim(narrow(*location)));
                if (hop >= kMaxRedirects) {
                    return decided(HttpOutcome::TooManyRedirects,
                                   "more than " + std::to_string(kMaxRedirects) + " redirects");
                }
                const std::string next = resolveLocation(url, target);
                const auto nextScheme = schemeOf(next);
                if (beganSecure && nextScheme != "https") {
                    return decided(HttpOutcome::RedirectRefused,
                                   "the server redirected from https to \"" + target +
                                       "\", which is not an https address");
                }
                if (nextScheme != "http" && nextScheme != "https") {
                    return decided(HttpOutcome::RedirectRefused,
                                   "the server redirected to \"" + target +
                                       "\", which is not an http or https address");
                }
                auto parsed = parseUrl(next, refusal);
                if (!parsed) {
                    return decided(HttpOutcome::Failed, "the server redirected to \"" + target +
                                                            "\", which is not a valid web address");
                }
                dropHop();
                if (aborted()) return failed(ERROR_INTERNET_OPERATION_CANCELLED);
                url = std::move(*parsed);
                continue;
            }

            {
                std::lock_guard lock(shared_->mutex);
                shared_->response = head;
            }
            shared_->changed.notify_all();
            return readBody(request);
        }
    }

    // Reads the body a piece at a time. The wait for more is a read of one byte, not
    // InternetQueryDataAvailable: a read reports a connection that was reset, where the
    // query (Wine's at least) takes the failure for the end of the body, and a body without
    // a length would then look whole. Only once a byte has come does the query say how much
    // more can be read without waiting.
    Ending readBody(HINTERNET request) {
        std::string buffer(kPieceSize, '\0');
        for (;;) {
            {
                std::unique_lock lock(shared_->mutex);
                shared_->changed.wait(
                    lock, [this] { return shared_->aborted || shared_->queued < kMaxQueued; });
                if (shared_->aborted) return failed(ERROR_INTERNET_OPERATION_CANCELLED, true);
            }
            DWORD got = 0;
            if (!read(request, buffer.data(), 1, got)) {
                const DWORD error = ::GetLastError();
                hand(buffer, got);
                return failed(error, true);
            }
            if (got == 0) return Ending{{}, {}, 0, true};
            DWORD available = 0;
            if (!::InternetQueryDataAvailable(request, &available, 0, 0)) {
                const DWORD error = ::GetLastError();
                hand(buffer, got);
                return failed(error, true);
            }
            if (available > 0) {
                DWORD more = 0;
                const auto size =
                    static_cast<DWORD>(std::min<std::size_t>(available, kPieceSize - 1));
                const bool ok = read(request, buffer.data() + 1, size, more);
                const DWORD error = ::GetLastError();
                hand(buffer, got + more);
                if (!ok) return failed(error, true);
            } else {
                hand(buffer, got);
            }
        }
    }

    // InternetReadFile; false (the error for GetLastError) when it failed. A failed read may
    // still report bytes that arrived before the failure (Wine's does): `got` keeps them.
    static bool read(HINTERNET request, char* data, DWORD size, DWORD& got) {
        got = 0;
        const bool ok = ::InternetReadFile(request, data, size, &got) != FALSE;
        const DWORD error = ::GetLastError();
        if (got > size) got = 0;
        ::SetLastError(error);
        return ok;
    }

    // Hands the first `count` bytes of the buffer to the caller.
    void hand(const std::string& buffer, DWORD count) {
        if (count == 0) return;
        Activity& activity = *shared_->activity;
        activity.bytes.fetch_add(count);
        activity.markAlive();
        {
            std::lock_guard lock(shared_->mutex);
            shared_->pieces.emplace_back(buffer.data(), count);
            shared_->queued += count;
        }
        shared_->changed.notify_all();
    }

    void finish(Ending ending) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->ending = std::move(ending);
        }
        shared_->changed.notify_all();
    }

    std::shared_ptr<Shared> shared_;
    WorkOrder order_;
};

}  // namespace

struct HttpCancel::Waker {
    std::mutex mutex;
    std::shared_ptr<Shared> shared;  // of the request that runs, if any
};

HttpCancel::HttpCancel() : waker_(std::make_shared<Waker>()) {}
HttpCancel::~HttpCancel() = default;

void HttpCancel::cancel() {
    cancelled_.store(true);
    std::lock_guard lock(waker_->mutex);
    if (waker_->shared != nullptr) {
        // Taken and dropped, so that the waiting caller cannot miss the news.
        { std::lock_guard sharedLock(waker_->shared->mutex); }
        waker_->shared->changed.notify_all();
    }
}

// The caller's side of one GET: waits for the worker, hands the body to the sink, keeps
// the rounds and the limits, and ends the worker's calls when it gives up.
class HttpTransfer {
  public:
    HttpTransfer(const HttpRequest& request, const HttpSink& sink)
        : request_(request), sink_(sink) {}

    HttpResult run() {
        std::string refusal;
        if (!parseUrl(request_.url, refusal)) return fail(HttpOutcome::BadUrl, refusal);
        if (cancelRequested()) return fail(HttpOutcome::Cancelled, "the transfer was cancelled");

        shared_ = std::make_shared<Shared>();
        WorkOrder order{request_.url, request_.userAgent, request_.headers, request_.http10,
                        request_.timeouts};
        try {
            worker_ = std::thread([shared = shared_, order = std::move(order)]() mutable {
                Worker(std::move(shared), std::move(order)).run();
            });
        } catch (const std::exception&) {
            return fail(HttpOutcome::Failed, "the network functions could not start a transfer");
        }
        registerWaker(shared_);
        drive();
        registerWaker(nullptr);
        HttpResult result = finish();
        endWorker();
        return result;
    }

  private:
    struct Taken {
        std::optional<ResponseHead> response;
        std::deque<std::string> pieces;
        std::optional<Ending> ending;
        bool more = false;  // pieces left for the next round
    };

    void drive() {
        lastRound_ = Clock::now();
        for (;;) {
            Taken taken = take();
            if (taken.response && !beginBody(*taken.response)) return;
            bool delivered = false;
            for (const std::string& piece : taken.pieces) {
                if (!deliver(piece)) return;
                delivered = true;
            }
            const auto now = Clock::now();
            if (delivered) {
                lastRound_ = now;
                if (sink_.onRound) sink_.onRound(received_);
            }
            if (cancelRequested()) {
                abort(HttpOutcome::Cancelled, "the transfer was cancelled");
                return;
            }
            if (aborted_) return;
            if (taken.more) continue;
            if (taken.ending) {
                ending_ = std::move(taken.ending);
                return;
            }
            if (checkLimits(now)) return;
            if (request_.idleRound.count() > 0 && now - lastRound_ >= request_.idleRound) {
                lastRound_ = now;
                if (sink_.onRound) sink_.onRound(received_);
                if (cancelRequested()) {
                    abort(HttpOutcome::Cancelled, "the transfer was cancelled");
                    return;
                }
            }
        }
    }

    // Waits for the worker's news (or for a limit or a round to come due) and takes up to
    // one receive buffer of body.
    Taken take() {
        Taken taken;
        std::unique_lock lock(shared_->mutex);
        const bool news = shared_->changed.wait_for(lock, waitTime(), [this] {
            return (shared_->response && !responseTaken_) || !shared_->pieces.empty() ||
                   shared_->ending || cancelRequested();
        });
        if (!news) return taken;
        if (shared_->response && !responseTaken_) {
            responseTaken_ = true;
            taken.response = shared_->response;
        }
        std::size_t bytes = 0;
        while (!shared_->pieces.empty() && bytes < kReceiveBufferSize) {
            bytes += shared_->pieces.front().size();
            shared_->queued -= shared_->pieces.front().size();
            taken.pieces.push_back(std::move(shared_->pieces.front()));
            shared_->pieces.pop_front();
        }
        taken.more = !shared_->pieces.empty();
        if (!taken.more && shared_->ending) taken.ending = shared_->ending;
        lock.unlock();
        if (bytes > 0) shared_->changed.notify_all();  // room for the worker
        return taken;
    }

    milliseconds untilDue(Clock::time_point due, Clock::time_point now) const {
        return std::chrono::ceil<milliseconds>(due - now);
    }

    milliseconds waitTime() const {
        const Activity& activity = *shared_->activity;
        const auto now = Clock::now();
        auto wait = milliseconds(1000);
        if (activity.connected.load()) {
            wait = std::min(
                wait, untilDue(fromTicks(activity.last.load()) + request_.timeouts.stall, now));
        } else {
            wait = std::min(
                wait,
                untilDue(fromTicks(activity.hopStart.load()) + request_.timeouts.connect, now));
        }
        if (lowSpeedLimited()) {
            wait =
                std::min(wait, untilDue(speedPeriodStart() + request_.timeouts.lowSpeedTime, now));
        }
        if (request_.idleRound.count() > 0) {
            wait = std::min(wait, untilDue(lastRound_ + request_.idleRound, now));
        }
        return std::max(wait, milliseconds(1));
    }

    bool lowSpeedLimited() const {
        return shared_->activity->everConnected.load() &&
               request_.timeouts.lowSpeedTime.count() > 0;
    }

    Clock::time_point speedPeriodStart() const {
        if (!periodStarted_) return fromTicks(shared_->activity->connectedAt.load());
        return periodStart_;
    }

    // The connect, stall and least-speed limits; true when one of them ended the transfer.
    bool checkLimits(Clock::time_point now) {
        const Activity& activity = *shared_->activity;
        if (!activity.connected.load()) {
            if (now - fromTicks(activity.hopStart.load()) >= request_.timeouts.connect) {
                abort(HttpOutcome::Timeout,
                      "no connection to the server within " + seconds(request_.timeouts.connect));
                return true;
            }
        } else if (now - fromTicks(activity.last.load()) >= request_.timeouts.stall) {
            abort(HttpOutcome::Timeout, stallText());
            return true;
        }
        if (lowSpeedLimited() && now - speedPeriodStart() >= request_.timeouts.lowSpeedTime) {
            const std::int64_t bytes = activity.bytes.load();
            if (bytes - periodBytesAtStart_ < request_.timeouts.lowSpeedBytes) {
                abort(HttpOutcome::Timeout, "the server is too slow");
                return true;
            }
            periodStarted_ = true;
            periodStart_ = now;
            periodBytesAtStart_ = bytes;
        }
        return false;
    }

    // Refuses a final answer whose announced length is above the limit; false then.
    bool acceptAnnouncedLength(std::int64_t length) {
        if (!request_.maxBodyBytes || length <= *request_.maxBodyBytes) return true;
        abort(HttpOutcome::TooLarge, "the server announced " + std::to_string(length) +
                                         " bytes, more than " + sizeText(*request_.maxBodyBytes));
        return false;
    }

    // The final response has arrived: decide whether its body goes to the sink at all.
    bool beginBody(const ResponseHead& head) {
        bodyStarted_ = true;
        status_ = head.status;
        reasonPhrase_ = head.reasonPhrase;
        contentLength_ = head.contentLength;
        finalUrl_ = head.url;
        if (status_ < 200 || status_ > 299) {
            abort(HttpOutcome::HttpStatus, "the server answered " + statusText());
            return false;
        }
        if (request_.requireContentLength && !contentLength_) {
            abort(HttpOutcome::LengthMissing, "the server announced no Content-Length");
            return false;
        }
        if (contentLength_ && !acceptAnnouncedLength(*contentLength_)) return false;
        if (sink_.onResponse &&
            !sink_.onResponse(HttpResponseInfo{status_, contentLength_, finalUrl_})) {
            abort(HttpOutcome::WriteFailed, "the received data could not be stored");
            return false;
        }
        return true;
    }

    bool deliver(const std::string& piece) {
        const std::optional<std::int64_t>& limit = request_.maxBodyBytes;
        const auto size = static_cast<std::int64_t>(piece.size());
        if (limit && received_ + size > *limit) {
            // Nothing past the limit reaches the sink.
            abort(HttpOutcome::TooLarge, "more than " + sizeText(*limit) + " arrived");
            return false;
        }
        if (!piece.empty() && sink_.onData && !sink_.onData(piece.data(), piece.size())) {
            abort(HttpOutcome::WriteFailed, "the received data could not be stored");
            return false;
        }
        received_ += size;
        return true;
    }

    std::string statusText() const {
        std::string text = std::to_string(status_);
        if (!reasonPhrase_.empty()) text += " " + reasonPhrase_;
        return text;
    }

    std::string stallText() const {
        std::string text = "no data arrived for " + seconds(request_.timeouts.stall);
        if (bodyStarted_) {
            text += " after " + std::to_string(received_) + " bytes";
        } else {
            text += " while waiting for the response";
        }
        return text;
    }

    bool cancelRequested() const {
        return request_.cancel != nullptr && request_.cancel->cancelled();
    }

    // Gives up: the worker's calls end as their handles are closed.
    void abort(HttpOutcome outcome, std::string reason) {
        if (aborted_) return;
        aborted_ = true;
        abortOutcome_ = outcome;
        abortReason_ = std::move(reason);
        HINTERNET request = nullptr;
        HINTERNET connection = nullptr;
        HINTERNET session = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->aborted = true;
            std::swap(request, shared_->request);
            std::swap(connection, shared_->connection);
            std::swap(session, shared_->session);
        }
        shared_->changed.notify_all();
        closeHandles(request, connection, session);
    }

    HttpResult finish() {
        HttpResult result;
        result.received = received_;
        result.contentLength = contentLength_;
        {
            std::lock_guard lock(shared_->mutex);
            if (status_ == 0) status_ = shared_->lastStatus;
            if (finalUrl_.empty()) finalUrl_ = shared_->lastUrl;
        }
        result.status = status_;
        result.finalUrl = finalUrl_;

        if (aborted_) {
            result.outcome = abortOutcome_;
            result.reason = abortReason_;
        } else if (!ending_) {
            result.outcome = HttpOutcome::Failed;
            result.reason = "the transfer ended unexpectedly";
        } else if (ending_->outcome) {
            result.outcome = *ending_->outcome;
            result.reason = ending_->reason;
        } else if (ending_->error != 0) {
            describeFailure(ending_->error, result);
        } else if (contentLength_ && received_ < *contentLength_) {
            // The body ended before its announced length: the connection broke off, by an
            // orderly close or by a reset. WinINet does not always tell the two apart (a
            // reset met by InternetQueryDataAvailable reads as an end), so both are said
            // alike, as the connection's end they are.
            result.outcome = HttpOutcome::Truncated;
            result.reason = "the connection broke off after " + std::to_string(received_) + " of " +
                            std::to_string(*contentLength_) + " bytes";
        } else if (contentLength_ && received_ != *contentLength_) {
            result.outcome = HttpOutcome::Truncated;
            result.reason = std::to_string(received_) + " bytes arrived, more than the " +
                            std::to_string(*contentLength_) + " announced";
        } else {
            result.outcome = HttpOutcome::Ok;
            result.reason = "ok";
        }
        return result;
    }

    void describeFailure(DWORD error, HttpResult& result) const {
        const std::string detail = errorDetail(error);
        const Activity& activity = *shared_->activity;
        if (activity.connected.load() &&
            Clock::now() - fromTicks(activity.last.load()) >= request_.timeouts.stall) {
            // Whatever WinINet calls it: the server was silent for too long.
            result.outcome = HttpOutcome::Timeout;
            result.reason = stallText();
            return;
        }
        switch (error) {
            case ERROR_INTERNET_NAME_NOT_RESOLVED:
                result.outcome = HttpOutcome::NotResolved;
                result.reason = "the host name could not be resolved (" + detail + ")";
                return;
            case ERROR_INTERNET_CANNOT_CONNECT:
                result.outcome = HttpOutcome::ConnectFailed;
                result.reason = "no connection to the server (" + detail + ")";
                return;
            case ERROR_INTERNET_TIMEOUT:
            case WSAETIMEDOUT:
                result.outcome = HttpOutcome::Timeout;
                result.reason = shared_->activity->connected.load()
                                    ? stallText()
                                    : "no connection to the server within " +
                                          seconds(request_.timeouts.connect);
                return;
            case ERROR_INTERNET_INVALID_CA:
            case ERROR_INTERNET_SEC_CERT_CN_INVALID:
            case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
            case ERROR_INTERNET_SEC_CERT_ERRORS:
            case ERROR_INTERNET_SEC_CERT_REV_FAILED:
            case ERROR_INTERNET_SEC_CERT_NO_REV:
            case ERROR_INTERNET_SEC_CERT_REVOKED:
            case ERROR_INTERNET_SEC_INVALID_CERT:
                result.outcome = HttpOutcome::CertificateRefused;
                result.reason = "the server's certificate could not be verified (" + detail + ")";
                return;
            case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
                result.outcome = HttpOutcome::Failed;
                result.reason = "no secure connection to the server (" + detail + ")";
                return;
            default:
                break;
        }
        if (ending_->inBody) {
            result.outcome = HttpOutcome::Truncated;
            result.reason =
                contentLength_
                    ? "the connection broke off after " + std::to_string(received_) + " of " +
                          std::to_string(*contentLength_) + " bytes"
                    : "the connection broke off after " + std::to_string(received_) + " bytes";
            result.reason += " (" + detail + ")";
            return;
        }
        switch (error) {
            case ERROR_INTERNET_CONNECTION_RESET:
            case ERROR_INTERNET_CONNECTION_ABORTED:
            case ERROR_HTTP_INVALID_SERVER_RESPONSE:
            case ERROR_INTERNET_INVALID_OPERATION:
                result.outcome = HttpOutcome::Failed;
                result.reason = "the server sent no complete response (" + detail + ")";
                return;
            default:
                result.outcome = HttpOutcome::Failed;
                result.reason = detail;
                return;
        }
    }

    HttpResult fail(HttpOutcome outcome, std::string reason) const {
        HttpResult result;
        result.outcome = outcome;
        result.reason = std::move(reason);
        return result;
    }

    void registerWaker(std::shared_ptr<Shared> shared) {
        if (request_.cancel == nullptr) return;
        std::lock_guard lock(request_.cancel->waker_->mutex);
        request_.cancel->waker_->shared = std::move(shared);
    }

    // The worker has ended or is about to: its handles are closed. A call that does not
    // return soon although its handle was closed (Wine's WinINet lets a blocked read run
    // to its own timeout) is left to end on its own; it touches nothing but what it shares
    // with this request.
    void endWorker() {
        if (!aborted_) {
            worker_.join();
            return;
        }
        std::unique_lock lock(shared_->mutex);
        const bool done = shared_->changed.wait_for(lock, milliseconds(100),
                                                    [this] { return shared_->workerDone; });
        lock.unlock();
        if (done) {
            worker_.join();
        } else {
            worker_.detach();
        }
    }

    const HttpRequest& request_;
    const HttpSink& sink_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;

    Clock::time_point lastRound_{};
    bool periodStarted_ = false;
    Clock::time_point periodStart_{};
    std::int64_t periodBytesAtStart_ = 0;

    bool responseTaken_ = false;
    std::optional<Ending> ending_;
    std::string reasonPhrase_;
    int status_ = 0;
    std::optional<std::int64_t> contentLength_;
    std::string finalUrl_;
    bool bodyStarted_ = false;
    std::int64_t received_ = 0;

    bool aborted_ = false;
    HttpOutcome abortOutcome_ = HttpOutcome::Failed;
    std::string abortReason_;
};

HttpResult httpGet(const HttpRequest& request, const HttpSink& sink) {
    return HttpTransfer(request, sink).run();
}

}  // namespace zr::platform
