#include "fault_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace zr::test {

namespace {

// The largest single send when a route does not drip.
constexpr std::size_t kPieceSize = 64 * 1024;

// The sockets are kept as int, as on POSIX. A Winsock SOCKET is a kernel handle, and
// those hold 32-bit values on 64-bit Windows too, so the round trip through int keeps it.
#ifdef _WIN32
SOCKET sock(int fd) {
    // -1 and INVALID_SOCKET map onto each other in both directions, so failure checks stay `fd <
    // 0`.
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned int>(fd));
}

int fromSocket(SOCKET s) {
    return s == INVALID_SOCKET ? -1 : static_cast<int>(static_cast<unsigned int>(s));
}

void closeSocket(int fd) {
    ::closesocket(sock(fd));
}

// Winsock works only after WSAStartup; once per process, never undone (servers may live
// in static objects of tests).
void startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("FaultServer: Winsock could not be started");
}

// A socket that a child process (nginx, the program under test) does not inherit.
int openSocket() {
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return fromSocket(s);
}

std::string socketError() {
    return "Winsock error " + std::to_string(::WSAGetLastError());
}

long receive(int fd, char* buffer, std::size_t size) {
    return ::recv(sock(fd), buffer, static_cast<int>(size), 0);
}

long sendSome(int fd, const char* data, std::size_t size) {
    // Capped at 1 GiB so the length fits the int that send takes; sendAll sends the rest.
    const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    return ::send(sock(fd), data, piece, 0);
}

bool interrupted() {
    // Winsock has no EINTR, so no call here is retried.
    return false;
}

void shutdownBoth(int fd) {
    ::shutdown(sock(fd), SD_BOTH);
    // A thread blocked in recv or send on it returns now.
    ::CancelIoEx(reinterpret_cast<HANDLE>(sock(fd)), nullptr);
}
#else
void closeSocket(int fd) {
    ::close(fd);
}

int openSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

std::string socketError() {
    return std::strerror(errno);
}

long receive(int fd, char* buffer, std::size_t size) {
    return static_cast<long>(::recv(fd, buffer, size, 0));
}

long sendSome(int fd, const char* data, std::size_t size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the test program.
    return static_cast<long>(::send(fd, data, size, MSG_NOSIGNAL));
}

bool interrupted() {
    return errno == EINTR;
}

void shutdownBoth(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}
#endif
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// Codes not listed get "Status", so a 418 route answers "HTTP/1.1 418 Status".
std::string reasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Characters go through unsigned char because tolower on a negative char is
               // undefined.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The trailing '\r' is dropped too, for lines that kept it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Reads the request head; false when the client went away first.
bool readHead(int fd, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        // The limit is checked before each read, so a head may reach about kMaxRequestHead + 4096
        // bytes before it is refused. Body bytes read past the blank line stay in head and are
        // ignored.
        if (head.size() > kMaxRequestHead) return false;
        const long got = receive(fd, buffer, sizeof buffer);
        if (got < 0 && interrupted()) continue;
        if (got <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The request line splits at its first and last space: "GET /a?b=1 HTTP/1.1" gives method GET,
// target /a?b=1, version HTTP/1.1 and path /a. With fewer than two spaces, all four stay empty.
RecordedRequest parseHead(const std::string& head) {
    RecordedRequest request;
    std::string_view rest(head);
    auto nextLine = [&rest]() {
        const auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        return line;
    };
    const std::string_view requestLine = nextLine();
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace != std::string_view::npos && lastSpace > firstSpace) {
        request.method = std::string(requestLine.substr(0, firstSpace));
        request.target =
            std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
        request.version = std::string(requestLine.substr(lastSpace + 1));
    }
    request.path = request.target.substr(0, request.target.find('?'));
    // Headers stop at the first empty line, the one ending the head. Lines without a colon are
    // skipped, and duplicate names are all kept in order.
    for (std::string_view line = nextLine(); !line.empty(); line = nextLine()) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }
    return request;
}

void closeWithReset(int fd) {
    // Lingering on with a zero timeout makes the next close send RST instead of FIN.
    linger hard{};
    hard.l_onoff = 1;
    hard.l_linger = 0;
#ifdef _WIN32
    ::setsockopt(sock(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                 sizeof hard);
#else
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
#endif
}

}  // namespace

FaultRoute FaultRoute::text(std::string body, std::string contentType) {
    FaultRoute route;
    route.body = std::move(body);
    route.headers.emplace_back("Content-Type", std::move(contentType));
    return route;
}

FaultRoute FaultRoute::page(int code) {
    FaultRoute route;
    route.status = code;
    route.body = "<html><head><title>" + std::to_string(code) + " " + reasonFor(code) +
                 "</title></head><body><h1>" + reasonFor(code) + "</h1></body></html>\n";
    route.headers.emplace_back("Content-Type", "text/html");
    return route;
}

FaultRoute FaultRoute::redirect(std::string location, int code) {
    FaultRoute route = page(code);
    route.headers.emplace_back("Location", std::move(location));
    return route;
}

// The body comes from pattern() when it is sent, so a large size costs no memory.
FaultRoute FaultRoute::generated(std::int64_t size) {
    FaultRoute route;
    route.generatedSize = size;
    return route;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Names compare without case; the first match wins.
        if (equalNoCase(key, name)) return value;
    }
    return std::nullopt;
}

char FaultServer::patternByte(std::int64_t offset) {
    // Every byte depends on its offset, so a client's data can be checked at any position. For
    // offset 300: 300 % 251 = 49, 300 / 251 = 1, and 49 ^ 1 = 48.
    return static_cast<char>((offset % 251) ^ ((offset / 251) & 0x3f));
}

std::string FaultServer::pattern(std::int64_t offset, std::size_t size) {
    // The pattern repeats every 251 * 64 bytes: copy from one period, so that serving a
    // body of hundreds of MB costs little more than sending it.
    constexpr std::int64_t kPeriod = 251 * 64;
    static const std::string period = [] {
        std::string bytes(static_cast<std::size_t>(kPeriod), '\0');
        for (std::int64_t i = 0; i < kPeriod; ++i) {
            bytes[static_cast<std::size_t>(i)] = patternByte(i);
        }
        return bytes;
    }();
    std::string bytes;
    bytes.reserve(size);
    // Only the first copy can start mid-period. For offset 16000 and size 100, 64 bytes come from
    // the end of the period and 36 from its start.
    auto at = static_cast<std::size_t>(offset % kPeriod);
    while (bytes.size() < size) {
        const std::size_t count = std::min(size - bytes.size(), period.size() - at);
        bytes.append(period, at, count);
        at = 0;
    }
    return bytes;
}

FaultServer::FaultServer() {
#ifdef _WIN32
    startWinsock();
#endif
    listenFd_ = openSocket();
    if (listenFd_ < 0) throw std::runtime_error("FaultServer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports.
    address.sin_port = 0;
    socklen_t length = sizeof address;
#ifdef _WIN32
    // Another process may not take the port over while this one listens on it.
    BOOL exclusive = TRUE;
    ::setsockopt(sock(listenFd_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    // The accept loop is woken by a connection of its own (see the destructor).
    const bool listening =
        ::bind(sock(listenFd_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(sock(listenFd_), 64) == 0 &&
        ::getsockname(sock(listenFd_), reinterpret_cast<sockaddr*>(&address), &length) == 0;
#else
    const bool listening =
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listenFd_, 64) == 0 &&
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::pipe2(wakeFd_, O_CLOEXEC) == 0;
#endif
    if (!listening) {
        const std::string error = socketError();
        closeSocket(listenFd_);
        throw std::runtime_error("FaultServer: cannot listen on 127.0.0.1: " + error);
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set and the socket listens, so a failed constructor
    // leaves no thread behind.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FaultServer::~FaultServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Under the lock, so no connection is added between setting stopping_ and shutting the
        // open ones down. Their serve threads return from blocked reads and sends.
        for (int fd : openFds_) shutdownBoth(fd);
    }
    // Wakes stalls and drips, whose predicates see stopping_.
    changed_.notify_all();
#ifdef _WIN32
    // A connection of its own wakes the accept loop, which then sees stopping_.
    const int wake = openSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    if (wake >= 0) {
        ::connect(sock(wake), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    acceptThread_.join();
    if (wake >= 0) closeSocket(wake);
#else
    const char wake = 'x';
    // One byte makes the pipe readable, and the accept loop returns.
    [[maybe_unused]] const auto written = ::write(wakeFd_[1], &wake, 1);
    acceptThread_.join();
#endif
    // No new connection thread starts once the accept loop has ended.
    for (std::thread& connection : connections_) connection.join();
    closeSocket(listenFd_);
#ifndef _WIN32
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
#endif
}

std::string FaultServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string FaultServer::url(const std::string& path) const {
    return "http://" + host() + path;
}

// Replaces any route for the path. Requests already being answered keep the copy they took.
void FaultServer::route(const std::string& path, FaultRoute route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void FaultServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    // Stalls end for every waiting and later connection until stall() is called.
    changed_.notify_all();
}

void FaultServer::stall() {
    std::lock_guard lock(mutex_);
    // No notify is needed: waiters wait for released_ to become true, not false.
    released_ = false;
}

std::vector<RecordedRequest> FaultServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FaultServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const auto& r) { return r.path == path; }));
}

bool FaultServer::waitForRequests(const std::string& path, std::size_t count,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is taken again on each notification, and serve notifies after recording each
    // request. This returns false when the timeout passes with fewer requests.
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(requests_.begin(), requests_.end(),
                                 [&](const auto& r) { return r.path == path; })) >= count;
    });
}

void FaultServer::acceptLoop() {
    for (;;) {
#ifdef _WIN32
        // Blocks until a client, or the destructor's own connection, comes.
        const int fd = fromSocket(::accept(sock(listenFd_), nullptr, nullptr));
        if (fd < 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        ::SetHandleInformation(reinterpret_cast<HANDLE>(sock(fd)), HANDLE_FLAG_INHERIT, 0);
#else
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        // Any poll error other than EINTR ends the loop.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // A wake takes precedence even when a connection is also pending.
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
#endif
        std::lock_guard lock(mutex_);
        // stopping_ is read under the same lock the destructor set it with. A connection accepted
        // after the shutdown pass is closed here, because nothing would shut it down later.
        if (stopping_) {
            closeSocket(fd);
            return;
        }
        // Registered before its thread starts, so the destructor can always shut it down.
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FaultServer::serve(int fd) {
    std::string head;
    bool resetAtEnd = false;
    if (readHead(fd, head)) {
        RecordedRequest request = parseHead(head);
        FaultRoute route;
        {
            std::lock_guard lock(mutex_);
            // Recorded and announced before answering, so waitForRequests sees a request even
            // while its response stalls. The route is copied, so a later route() call does not
            // change this response.
            requests_.push_back(request);
            const auto found = routes_.find(request.path);
            route = found != routes_.end() ? found->second : FaultRoute::page(404);
        }
        changed_.notify_all();
        resetAtEnd = route.reset;
        // A reset route with no cut sends nothing and only resets.
        if (!(route.reset && route.cutAfter < 0)) respond(fd, route, request);
    }
    // The erase and the close happen under the lock, so the destructor never shuts down a closed
    // fd whose number may be reused.
    std::lock_guard lock(mutex_);
    if (resetAtEnd) closeWithReset(fd);
    openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
    closeSocket(fd);
}

void FaultServer::respond(int fd, const FaultRoute& route, const RecordedRequest& request) {
    // A stall before the headers sends nothing when the server is stopping.
    if (route.stallBeforeHeaders && !waitStall(route.stallFor)) return;

    const std::int64_t size = route.generatedSize >= 0
                                  ? route.generatedSize
                                  : static_cast<std::int64_t>(route.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " +
                       (route.reason.empty() ? reasonFor(route.status) : route.reason) + "\r\n";
    switch (route.length) {
        case FaultRoute::Length::Right:
            head += "Content-Length: " + std::to_string(size) + "\r\n";
            break;
        case FaultRoute::Length::Wrong:
            // With Length::Wrong, e.g. announcedLength 10 for a 5-byte body, the client is told 10
            // and receives 5.
            head += "Content-Length: " + std::to_string(route.announcedLength) + "\r\n";
            break;
        case FaultRoute::Length::Chunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        case FaultRoute::Length::Missing:
            break;
    }
    bool typed = false;
    for (const auto& [name, value] : route.headers) {
        head += name + ": " + value + "\r\n";
        typed = typed || equalNoCase(name, "Content-Type");
    }
    // A Content-Type is added only if the route set none, in any letter case.
    if (!typed) head += "Content-Type: application/octet-stream\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size())) return;
    // A HEAD request still gets the Content-Length of the full body, but no body.
    if (request.method == "HEAD") return;
    sendBody(fd, route, size, route.length == FaultRoute::Length::Chunked);
}

bool FaultServer::sendBody(int fd, const FaultRoute& route, std::int64_t size, bool chunked) {
    // With size 1000 and cutAfter 300, only bytes 0–299 are sent. For chunked bodies the final
    // zero chunk is then left out.
    const std::int64_t end = route.cutAfter >= 0 ? std::min(route.cutAfter, size) : size;
    const std::size_t pieceSize = route.dripBytes > 0 ? route.dripBytes : kPieceSize;
    std::string piece;
    bool hookDone = false;
    bool stallDone = false;
    std::int64_t offset = 0;
    for (;;) {
        // The hook and the stall are checked before the end test, so one at offset == end still
        // runs; one beyond the end never does. The hook runs without the lock.
        if (!hookDone && offset == route.hookAt && route.hook) {
            hookDone = true;
            route.hook();
        }
        if (!stallDone && offset == route.stallAtByte) {
            stallDone = true;
            if (!waitStall(route.stallFor)) return false;
        }
        if (offset >= end) break;
        std::int64_t stop = std::min(end, offset + static_cast<std::int64_t>(pieceSize));
        // A piece stops at the hook or stall offset so that each fires at exactly its byte. With
        // stallAtByte 100, the first piece is bytes 0–99.
        if (route.hookAt > offset && route.hookAt < stop) stop = route.hookAt;
        if (route.stallAtByte > offset && route.stallAtByte < stop) stop = route.stallAtByte;
        const auto count = static_cast<std::size_t>(stop - offset);
        if (route.generatedSize >= 0) {
            piece = pattern(offset, count);
        } else {
            piece.assign(route.body, static_cast<std::size_t>(offset), count);
        }
        if (chunked) {
            char sizeLine[32];
            // The chunk size is in hex: 4096 bytes give "1000\r\n".
            const int n = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", count);
            piece.insert(0, sizeLine, static_cast<std::size_t>(n));
            piece += "\r\n";
        }
        if (!sendAll(fd, piece.data(), piece.size())) return false;
        offset = stop;
        if (route.dripBytes > 0 && offset < end) {
            std::unique_lock lock(mutex_);
            // Between drips, a wait that ends early only when the server is stopping.
            if (changed_.wait_for(lock, route.dripEvery, [this] { return stopping_; }))
                return false;
        }
    }
    if (chunked && route.cutAfter < 0) return sendAll(fd, "0\r\n\r\n", 5);
    return true;
}

bool FaultServer::waitStall(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const auto over = [this] { return stopping_ || released_; };
    // A positive duration stalls until release, stop or timeout, then goes on. Zero waits until
    // release or stop. When released_ is already set, nothing waits.
    if (duration.count() > 0) {
        changed_.wait_for(lock, duration, over);
    } else {
        changed_.wait(lock, over);
    }
    return !stopping_;
}

bool FaultServer::sendAll(int fd, const char* data, std::size_t size) {
    // send may take fewer bytes than offered, so this loops. A zero or failed send gives false.
    while (size > 0) {
        const long sent = sendSome(fd, data, size);
        if (sent < 0 && interrupted()) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace zr::test
