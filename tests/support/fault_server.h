#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A small HTTP/1.x server on 127.0.0.1 that misbehaves on request, for tests of
// everything that downloads. Each path gets a FaultRoute; unknown paths answer 404.
//
//   zr::test::FaultServer server;
//   server.route("/a.txt", zr::test::FaultRoute::text("hello"));
//   FaultRoute big; big.generatedSize = 200 << 20; big.cutAfter = 1000;
//   server.route("/big", big);
//   std::string url = server.url("/big");        // http://127.0.0.1:PORT/big
//   ... fetch ...
//   server.requests();                            // what the client sent
//
// Every connection is served on its own thread and closed after one response
// ("Connection: close"). The destructor stops everything, stalled connections included.
namespace zr::test {

struct FaultRoute {
    int status = 200;
    std::string reason;  // empty: the usual phrase for the status
    // Extra response headers, sent in this order after the status line.
    std::vector<std::pair<std::string, std::string>> headers;

    // The body: `body`, or, when generatedSize >= 0, that many bytes of
    // FaultServer::patternByte made on the fly (nothing held in memory).
    std::string body;
    std::int64_t generatedSize = -1;

    // How the body is framed.
    enum class Length {
        Right,    // Content-Length: the real size
        Missing,  // no Content-Length; the end of the body is the close of the connection
        Chunked,  // Transfer-Encoding: chunked
        Wrong,    // Content-Length: announcedLength (whatever the real size is)
    };
    Length length = Length::Right;
    std::int64_t announcedLength = 0;  // for Length::Wrong

    // Close the connection after this many body bytes (-1: send the whole body).
    std::int64_t cutAfter = -1;
    // Close by a reset (RST) instead of an orderly close, at the cut or, without a cut,
    // right after reading the request (no response at all).
    bool reset = false;

    // Stalls: before the status line, and before body byte stallAtByte. A stall lasts
    // stallFor, or until FaultServer::release() (or the server's end) when stallFor is 0.
    bool stallBeforeHeaders = false;
    std::int64_t stallAtByte = -1;
    std::chrono::milliseconds stallFor{0};

    // Slow drip: send the body dripBytes at a time with dripEvery between the pieces.
    std::size_t dripBytes = 0;
    std::chrono::milliseconds dripEvery{0};

    // Runs on the connection's thread once the first hookAt body bytes have been sent
    // (0: right after the headers), before any more are sent. Not run when the client
    // goes away earlier.
    std::int64_t hookAt = -1;
    std::function<void()> hook;

    // A plain 200 response with this body and Content-Length.
    static FaultRoute text(std::string body, std::string contentType = "text/plain");
    // A status page with an HTML body (e.g. 404, 500).
    static FaultRoute page(int code);
    // A redirect (302 by default) to `location`.
    static FaultRoute redirect(std::string location, int code = 302);
    // 200 with `size` bytes of the pattern.
    static FaultRoute generated(std::int64_t size);
};

struct RecordedRequest {
    std::string method;                                        // "GET"
    std::string target;                                        // "/path?query" as sent
    std::string path;                                          // without the query
    std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent

    // The value of the first header of that name (case-insensitive), if sent.
    std::optional<std::string> header(const std::string& name) const;
};

class FaultServer {
  public:
    // Binds 127.0.0.1 on a free port and starts serving at once.
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:PORT", as the update server's host setting takes it.
    std::string host() const;
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;

    // Sets (or replaces) the behaviour of a path; takes effect for the next request.
    void route(const std::string& path, FaultRoute route);
    // A path ending in versions.zusf.minisig that has no route of its own answers with the
    // demo key's signature of the manifest's route (a plain 200 body), as the demo server
    // publishes it, so that the default build, which trusts that key, verifies it. On by
    // default; off: such a path answers 404 like any unknown one.
    void signManifests(bool on);
    // Ends every stall that waits for release, now and (until stall() is called) later.
    void release();
    // Undoes release(): stalls wait again.
    void stall();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount(const std::string& path) const;
    // Waits until `count` requests for `path` have arrived; false after `timeout`.
    bool waitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds timeout) const;

    // Byte `offset` of every generated body: a pattern that repeats only after 251 bytes,
    // so that a shifted, repeated or dropped block shows.
    static char patternByte(std::int64_t offset);
    static std::string pattern(std::int64_t offset, std::size_t size);

  private:
    FaultRoute routeFor(const std::string& path) const;  // with mutex_ held
    void acceptLoop();
    void serve(int fd);
    void respond(int fd, const FaultRoute& route, const RecordedRequest& request);
    bool waitStall(std::chrono::milliseconds duration);
    bool sendAll(int fd, const char* data, std::size_t size);
    bool sendBody(int fd, const FaultRoute& route, std::int64_t size, bool chunked);

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool released_ = false;
    bool signManifests_ = true;
    std::map<std::string, FaultRoute> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> connections_;
};

}  // namespace zr::test
