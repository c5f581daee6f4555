/*
 * Drives httpGet against a local FaultServer that misbehaves on purpose, and checks both the
 * result the client reports and what reached its sink. fetch wraps each request in a sink that
 * records the response info, the body, the number of pieces and rounds, and whether data came
 * before the response. realRequest and stallRequest fix the timeouts. Most server faults are rows
 * of the Case table, run by one parameterised test under /case/<name>. The other tests cover
 * redirects, refused or unreachable addresses, the request exactly as the server recorded it, and
 * the caller's side: refusing data, rounds and cancelling. Several tests make the server stall at
 * a byte offset until release is called from a client callback, so the client's state at that
 * moment is known.
 */
#include "platform/http.h"

#include "support/fault_server.h"
#include "support/temp_app_folder.h"
#include "support/wine.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
// After winsock2.h.
#include <windows.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace zr::platform {
namespace {

using namespace std::chrono_literals;
using test::FaultRoute;
using test::FaultServer;

// Everything a request handed to its sink, in order.
struct Fetch {
    HttpResult result;
    std::optional<HttpResponseInfo> info;
    std::string body;
    // Number of onResponse calls. The parameterised test expects 0 when the body is refused and 1
    // otherwise.
    int responses = 0;
    int writes = 0;
    // Number of onRound calls. roundTotals holds the received total passed to each call, in call
    // order.
    int rounds = 0;
    // Set when onData runs while responses is still 0, which means body bytes arrived before the
    // response was announced.
    bool dataBeforeResponse = false;
    std::vector<std::int64_t> roundTotals;
};

// The program's own timeouts: a healthy transfer on a loaded machine never meets them, and
// a fault that does not end the request by itself shows as a test that takes 30 s.
HttpRequest realRequest(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.userAgent = "Fast Download";
    // A value-initialised HttpTimeouts gives the type's built-in values. A default-constructed
    // HttpRequest would instead take the process-wide defaults, which setDefaultHttpTimeouts can
    // change.
    request.timeouts = HttpTimeouts{};
    return request;
}

// Only the cases about a stalled server wait for the stall timeout, so they get a short
// one; the server stalls for good there, so no amount of load makes it fire late or early.
constexpr auto kShortStall = 1s;

// Same request as realRequest except for the stall timeout. Only rows expecting Timeout use it, so
// they end after about 1 s.
HttpRequest stallRequest(std::string url) {
    HttpRequest request = realRequest(std::move(url));
    request.timeouts.stall = kShortStall;
    return request;
}

// Well below the real stall timeout: a request that ended before it ended by the fault.
constexpr auto kEndsByTheFault = 15s;

// `onRead` runs after every piece with the number of body bytes read so far.
Fetch fetch(const HttpRequest& request, const std::function<void(std::int64_t)>& onRead = nullptr) {
    Fetch f;
    HttpSink sink;
    sink.onResponse = [&](const HttpResponseInfo& info) {
        ++f.responses;
        f.info = info;
        return true;
    };
    sink.onData = [&](const char* data, std::size_t size) {
        // onResponse increments responses before returning, so a count of 0 here can only mean
        // onData ran first.
        if (f.responses == 0) f.dataBeforeResponse = true;
        ++f.writes;
        f.body.append(data, size);
        // Passes the running body length, not the piece size. Pieces of 4000 and then 1000 bytes
        // give 4000, then 5000.
        if (onRead) onRead(static_cast<std::int64_t>(f.body.size()));
        return true;
    };
    sink.onRound = [&](std::int64_t received) {
        ++f.rounds;
        f.roundTotals.push_back(received);
    };
    f.result = httpGet(request, sink);
    return f;
}

// Each test gets a fresh temporary app folder and a fresh fault server, so routes and recorded
// requests never carry over between tests.
class HttpTest : public ::testing::Test {
  protected:
    test::TempAppFolder app_;
    FaultServer server_;
};

// --- how the server behaves, and what the client makes of it -----------------------------

struct Case {
    const char* name;
    FaultRoute route;
    HttpOutcome outcome;
    // Expected result.status. It is 0 where no status line ever arrived, as for a reset before the
    // response or a stall before the headers.
    int status = 200;
    std::int64_t bodySize = -1;  // -1: the body must not reach the sink at all
    // Copied into request.requireContentLength. With it set, a chunked or close-delimited answer
    // becomes LengthMissing instead of Ok.
    bool requireLength = false;
    // The server's stall ends (FaultServer::release) once the client has read this many
    // body bytes; -1: never.
    std::int64_t releaseWhenRead = -1;
};

// Takes the route by value, applies the change and returns the copy, so a table row can be built
// in one expression. Captureless lambdas convert to the function pointer.
FaultRoute with(FaultRoute route, void (*change)(FaultRoute&)) {
    change(route);
    return route;
}

// Each row gives the expected outcome, status and body size. For example, LengthTooLong sends 1000
// bytes while announcing 5000; the client must report Truncated with exactly 1000 bytes in the
// sink.
std::vector<Case> cases() {
    using L = FaultRoute::Length;
    return {
        {"LengthRight", FaultRoute::generated(300'000), HttpOutcome::Ok, 200, 300'000},
        {"LengthRightRequired", FaultRoute::generated(5000), HttpOutcome::Ok, 200, 5000, true},
        {"EmptyBody", FaultRoute::text(""), HttpOutcome::Ok, 200, 0, true},
        {"Chunked",
         with(FaultRoute::generated(200'000), [](FaultRoute& r) { r.length = L::Chunked; }),
         HttpOutcome::Ok, 200, 200'000},
        {"ChunkedWhenLengthRequired",
         with(FaultRoute::generated(2000), [](FaultRoute& r) { r.length = L::Chunked; }),
         HttpOutcome::LengthMissing, 200, -1, true},
        {"CloseDelimited",
         with(FaultRoute::generated(150'000), [](FaultRoute& r) { r.length = L::Missing; }),
         HttpOutcome::Ok, 200, 150'000},
        {"CloseDelimitedWhenLengthRequired",
         with(FaultRoute::generated(2000), [](FaultRoute& r) { r.length = L::Missing; }),
         HttpOutcome::LengthMissing, 200, -1, true},
        {"LengthTooLong",
         with(FaultRoute::generated(1000),
              [](FaultRoute& r) {
                  // Wrong framing, with announcedLength set above the bytes actually sent.
                  r.length = L::Wrong;
                  r.announcedLength = 5000;
              }),
         HttpOutcome::Truncated, 200, 1000},
        {"CutShort",
         with(FaultRoute::generated(100'000), [](FaultRoute& r) { r.cutAfter = 30'000; }),
         HttpOutcome::Truncated, 200, 30'000},
        {"CutShortWhenLengthRequired",
         with(FaultRoute::generated(100'000), [](FaultRoute& r) { r.cutAfter = 30'000; }),
         HttpOutcome::Truncated, 200, 30'000, true},
        {"ChunkedCutShort",
         with(FaultRoute::generated(100'000),
              [](FaultRoute& r) {
                  r.length = L::Chunked;
                  r.cutAfter = 20'000;
              }),
         HttpOutcome::Truncated, 200, 20'000},
        {"ResetMidBody",
         with(FaultRoute::generated(100'000),
              [](FaultRoute& r) {
                  // The server holds the reset until the client has read the bytes:
                  // a reset throws away whatever is still in flight.
                  r.stallAtByte = 5000;
                  r.cutAfter = 5000;
                  // The row's releaseWhenRead of 5000 lets the test release the stall only once
                  // fetch holds all 5000 bytes. Only then does the server send the reset.
                  r.reset = true;
              }),
         HttpOutcome::Truncated, 200, 5000, false, 5000},
        {"ResetBeforeResponse",
         with(FaultRoute::generated(10), [](FaultRoute& r) { r.reset = true; }),
         HttpOutcome::Failed, 0, -1},
        {"StallBeforeHeaders",
         with(FaultRoute::generated(10), [](FaultRoute& r) { r.stallBeforeHeaders = true; }),
         HttpOutcome::Timeout, 0, -1},
        {"StallMidBody",
         with(FaultRoute::generated(100'000), [](FaultRoute& r) { r.stallAtByte = 10'000; }),
         HttpOutcome::Timeout, 200, 10'000},
        {"SlowDripCompletes",
         with(FaultRoute::generated(4000),
              [](FaultRoute& r) {
                  // 4000 bytes arrive in 10 drips of 400, about 200 ms in all. That is slow, but
                  // far inside every timeout, so the transfer must end Ok.
                  r.dripBytes = 400;
                  r.dripEvery = 20ms;
              }),
         HttpOutcome::Ok, 200, 4000, true},
        {"NotFoundPage", FaultRoute::page(404), HttpOutcome::HttpStatus, 404, -1},
        {"ServerErrorPage", FaultRoute::page(500), HttpOutcome::HttpStatus, 500, -1},
        {"UnavailablePage", FaultRoute::page(503), HttpOutcome::HttpStatus, 503, -1},
        {"RedirectWithoutLocation", FaultRoute::page(302), HttpOutcome::HttpStatus, 302, -1},
        {"RedirectToFile", FaultRoute::redirect("file:///etc/passwd"), HttpOutcome::RedirectRefused,
         302, -1},
        {"RedirectToFtp", FaultRoute::redirect("ftp://127.0.0.1/x"), HttpOutcome::RedirectRefused,
         302, -1},
        {"RedirectLoop", FaultRoute::redirect("/case/RedirectLoop"), HttpOutcome::TooManyRedirects,
         302, -1},
    };
}

// Combines the fixture with the Case parameter, so each row gets its own server and app folder.
class HttpCaseTest : public HttpTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HttpCaseTest, EndsAsExpected) {
    const Case& c = GetParam();
    // Skipped only for this one row when running under Wine; every other row runs there as usual.
    if (std::string_view(c.name) == "ChunkedCutShort" && zr::test::underWine()) {
        GTEST_SKIP() << "Wine's WinINet cannot tell a chunked body cut short from a whole one";
    }
    const std::string path = std::string("/case/") + c.name;
    server_.route(path, c.route);
    // Timeout rows use the 1 s stall. All others keep the real timeouts, so a fault that does not
    // end the request by itself shows up as a slow test.
    HttpRequest request = c.outcome == HttpOutcome::Timeout ? stallRequest(server_.url(path))
                                                            : realRequest(server_.url(path));
    request.requireContentLength = c.requireLength;

    const auto started = std::chrono::steady_clock::now();
    // Releases the server's stall once the body reaches releaseWhenRead. A value of -1 never
    // releases. For ResetMidBody, reaching 5000 bytes lets the reset go out.
    const Fetch f = fetch(request, [&](std::int64_t read) {
        if (c.releaseWhenRead >= 0 && read >= c.releaseWhenRead) server_.release();
    });
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(f.result.outcome, c.outcome) << f.result.reason;
    EXPECT_EQ(f.result.status, c.status) << f.result.reason;
    // Every outcome must carry a reason text, Ok included.
    EXPECT_FALSE(f.result.reason.empty());
    EXPECT_EQ(f.result.ok(), c.outcome == HttpOutcome::Ok);
    EXPECT_FALSE(f.dataBeforeResponse);
    EXPECT_LT(took, kEndsByTheFault) << "the fault did not end the request by itself";

    // With bodySize -1, the sink must have seen neither a response nor any bytes.
    if (c.bodySize == -1) {
        EXPECT_EQ(f.responses, 0) << "the body of a refused response reached the sink";
        EXPECT_TRUE(f.body.empty());
    } else {
        EXPECT_EQ(f.responses, 1);
        EXPECT_EQ(f.result.received, static_cast<std::int64_t>(f.body.size()));
        EXPECT_EQ(f.body.size(), static_cast<std::size_t>(c.bodySize));
        // Whatever arrived is the server's bytes, in order.
        const std::string expected = c.route.generatedSize >= 0
                                         ? FaultServer::pattern(0, f.body.size())
                                         : c.route.body.substr(0, f.body.size());
        // Compares against the first body.size() bytes of what the route serves: the generated
        // pattern for generated routes, otherwise the route's text. A cut-short body must
        // therefore be an exact prefix.
        EXPECT_TRUE(f.body == expected) << "the stored bytes differ from the server's";
    }
    // Only Ok rows whose route keeps the Right framing announce a length that can be checked
    // against the body. Chunked and close-delimited rows are skipped.
    if (c.outcome == HttpOutcome::Ok && c.route.length == FaultRoute::Length::Right) {
        ASSERT_TRUE(f.info.has_value());
        EXPECT_EQ(f.info->contentLength, static_cast<std::int64_t>(f.body.size()));
        EXPECT_EQ(f.info->status, 200);
    }
}

// Each instance is named after its row, so a failure reads
// Faults/HttpCaseTest.EndsAsExpected/CutShort.
INSTANTIATE_TEST_SUITE_P(Faults, HttpCaseTest, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// /loop redirects to itself. The server must see the first request plus kMaxRedirects followed
// hops, and no more, before the client gives up.
TEST_F(HttpTest, RedirectLoopIsBounded) {
    server_.route("/loop", FaultRoute::redirect("/loop"));
    const Fetch f = fetch(realRequest(server_.url("/loop")));
    EXPECT_EQ(f.result.outcome, HttpOutcome::TooManyRedirects);
    EXPECT_EQ(server_.requestCount("/loop"), static_cast<std::size_t>(kMaxRedirects + 1));
}

// An absolute 301 to the same server is followed, and the new address is reported both in the
// response info and in the result.
TEST_F(HttpTest, RedirectToHttpIsFollowed) {
    server_.route("/old", FaultRoute::redirect(server_.url("/new"), 301));
    server_.route("/new", FaultRoute::text("moved content"));
    const Fetch f = fetch(realRequest(server_.url("/old")));
    ASSERT_TRUE(f.result.ok()) << f.result.reason;
    EXPECT_EQ(f.body, "moved content");
    ASSERT_TRUE(f.info.has_value());
    EXPECT_EQ(f.info->finalUrl, server_.url("/new"));
    EXPECT_EQ(f.result.finalUrl, server_.url("/new"));
}

// The Location names a real local file. The reason must name it, and not one byte of it may reach
// the sink.
TEST_F(HttpTest, RedirectToFileNamesTheTargetAndReadsNothing) {
    app_.write("secret.txt", "local secret");
    server_.route("/evil", FaultRoute::redirect("file://" + app_.file("secret.txt").string()));
    const Fetch f = fetch(realRequest(server_.url("/evil")));
    EXPECT_EQ(f.result.outcome, HttpOutcome::RedirectRefused);
    EXPECT_NE(f.result.reason.find("secret.txt"), std::string::npos) << f.result.reason;
    EXPECT_TRUE(f.body.empty());
}

// Each hop's target route serves its own target as text, so the body tells which request answered.
// For example, "./x/./y/../z.txt?v=2" from /r/c/name starts from directory /r/c/ and drops the dot
// segments, giving /r/c/x/z.txt?v=2.
TEST_F(HttpTest, RelativeRedirectsAreResolvedAgainstTheAddressThatAnswered) {
    struct Hop {
        const char* from;
        std::string location;
        const char* to;  // the target of the request that follows
    };
    const Hop hops[] = {
        {"/r/a/name", "other.txt", "/r/a/other.txt"},
        {"/r/b/sub/name", "../up.txt", "/r/b/up.txt"},
        {"/r/c/name", "./x/./y/../z.txt?v=2", "/r/c/x/z.txt?v=2"},
        {"/r/d/name", "//" + server_.host() + "/top.txt", "/top.txt"},
        {"/r/e/name", "/r/e/absolute.txt", "/r/e/absolute.txt"},
    };
    for (const Hop& hop : hops) {
        server_.route(hop.from, FaultRoute::redirect(hop.location));
        const std::string to(hop.to);
        // Registered without the query. The server matches on the path, and the recorded target
        // still carries the query.
        server_.route(to.substr(0, to.find('?')), FaultRoute::text(to));
    }
    for (const Hop& hop : hops) {
        SCOPED_TRACE(hop.location);
        // Each fetch must add exactly two requests, the redirect and its target; counting from
        // before keeps earlier hops out.
        const std::size_t before = server_.requests().size();
        const Fetch f = fetch(realRequest(server_.url(hop.from)));
        ASSERT_TRUE(f.result.ok()) << f.result.reason;
        EXPECT_EQ(f.body, hop.to);
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests.back().target, hop.to);
        EXPECT_EQ(f.result.finalUrl, server_.url(hop.to));
    }
}

// The reason must carry both the status code and its phrase.
TEST_F(HttpTest, StatusReasonIsInTheReasonText) {
    server_.route("/missing", FaultRoute::page(404));
    const Fetch f = fetch(realRequest(server_.url("/missing")));
    EXPECT_NE(f.result.reason.find("404 Not Found"), std::string::npos) << f.result.reason;
}

// Announces 4096 bytes but closes after 1000. The reason reports received against announced.
TEST_F(HttpTest, TruncationReasonSaysHowMuchArrived) {
    FaultRoute route = FaultRoute::generated(4096);
    route.cutAfter = 1000;
    server_.route("/cut", route);
    const Fetch f = fetch(realRequest(server_.url("/cut")));
    EXPECT_EQ(f.result.outcome, HttpOutcome::Truncated);
    EXPECT_NE(f.result.reason.find("1000 of 4096"), std::string::npos) << f.result.reason;
}

// --- addresses refused or unreachable ------------------------------------------------------

TEST_F(HttpTest, OtherSchemesAndMalformedAddressesAreRefusedBeforeConnecting) {
    // Covers a local file, other schemes aimed at the fault server's own port, no scheme at all,
    // an empty address, a scheme with no host, and an uppercase FILE scheme.
    app_.write("local.txt", "must not be read");
    const std::string port = std::to_string(server_.port());
    for (const std::string& url : std::vector<std::string>{
             "file://" + app_.file("local.txt").string(), "ftp://127.0.0.1:" + port + "/x",
             "gopher://127.0.0.1:" + port + "/", "ERROR", "", "127.0.0.1:" + port + "/x", "http://",
             "FILE://" + app_.file("local.txt").string()}) {
        const Fetch f = fetch(realRequest(url));
        EXPECT_EQ(f.result.outcome, HttpOutcome::BadUrl) << url << ": " << f.result.reason;
        EXPECT_EQ(f.responses, 0) << url;
        EXPECT_TRUE(f.body.empty()) << url;
    }
    // Not even the ftp and gopher addresses, which point at this server's port, may reach it.
    EXPECT_TRUE(server_.requests().empty());
}

// Binding to port 0 lets the system pick a free port; getsockname reads which one. Closing the
// socket without ever listening leaves a port where a connect is refused.
TEST_F(HttpTest, ConnectionRefused) {
    // A port that was free a moment ago and has no listener (Winsock is started by the
    // fault server).
#ifdef _WIN32
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int length = sizeof(sockaddr_in);
#else
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof(sockaddr_in);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // address.sin_port is still 0 from value-initialisation, which asks the system for any free
    // port.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
    const Fetch f =
        fetch(realRequest("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x"));
    EXPECT_EQ(f.result.outcome, HttpOutcome::ConnectFailed) << f.result.reason;
    // No response ever arrived, so the status stays 0.
    EXPECT_EQ(f.result.status, 0);
}

// Names under the reserved .invalid top-level domain never resolve, so the lookup itself must
// fail.
TEST_F(HttpTest, NameNotResolved) {
    const Fetch f = fetch(realRequest("http://update.zodaraziz.invalid/blocklists/versions.zusf"));
    EXPECT_EQ(f.result.outcome, HttpOutcome::NotResolved) << f.result.reason;
    EXPECT_EQ(f.responses, 0);
}

// --- the request as the server sees it --------------------------------------------------

TEST_F(HttpTest, ManifestStyleRequest) {
    // Sets HTTP/1.0, a required length and three extra headers, then checks from the server's
    // recording the request line, those headers, and that nothing else went out.
    server_.route("/blocklists/versions.zusf", FaultRoute::text("[a]\r\nversion=1\r\n"));
    HttpRequest request = realRequest(server_.url("/blocklists/versions.zusf"));
    request.userAgent = "Zo Daraziz";
    request.http10 = true;
    request.requireContentLength = true;
    request.headers = {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
    const Fetch f = fetch(request);
    ASSERT_TRUE(f.result.ok()) << f.result.reason;

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/blocklists/versions.zusf");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.header("User-Agent"), "Zo Daraziz");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    // Host is still sent even though the request line says HTTP/1.0.
    EXPECT_EQ(r.header("Host"), server_.host());
    // None of these headers may appear, since the request never set them.
    for (const char* absent :
         {"Referer", "Authorization", "Cookie", "Accept-Encoding", "Content-Length", "Range"}) {
        EXPECT_FALSE(r.header(absent).has_value()) << absent;
    }
}

TEST_F(HttpTest, CookiesAreNeverSentBack) {
    // A cookie set by one answer, then a request to the same server and a redirect within
    // it: neither carries the cookie (the system may keep a cookie store of its own).
    FaultRoute setter = FaultRoute::redirect("/second");
    setter.headers.emplace_back("Set-Cookie", "session=abc123; Path=/; Max-Age=3600");
    server_.route("/first", setter);
    server_.route("/second", FaultRoute::text("second"));
    // The first fetch follows the redirect, so it makes two requests. The second fetch makes one
    // more, for three in all.
    EXPECT_TRUE(fetch(realRequest(server_.url("/first"))).result.ok());
    EXPECT_TRUE(fetch(realRequest(server_.url("/second"))).result.ok());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const test::RecordedRequest& r : requests) {
        EXPECT_FALSE(r.header("Cookie").has_value()) << r.target << ": " << *r.header("Cookie");
    }
}

// The 401 lists three schemes. The client must end with HttpStatus 401 after a single request,
// without retrying with credentials.
TEST_F(HttpTest, AnAuthenticationChallengeIsNotAnswered) {
    // No credentials of the user go out, whatever the server asks for.
    FaultRoute challenge = FaultRoute::page(401);
    challenge.reason = "Unauthorized";
    challenge.headers.emplace_back("WWW-Authenticate", "Negotiate");
    challenge.headers.emplace_back("WWW-Authenticate", "NTLM");
    challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"lists\"");
    server_.route("/private.p2p", challenge);
    const Fetch f = fetch(realRequest(server_.url("/private.p2p")));
    EXPECT_EQ(f.result.outcome, HttpOutcome::HttpStatus) << f.result.reason;
    EXPECT_EQ(f.result.status, 401);
    EXPECT_EQ(f.responses, 0);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
}

TEST_F(HttpTest, AnEncodedBodyIsStoredAsItCame) {
    // The start of a gzip stream that is not one: a client that decodes would fail or
    // change the bytes.
    const std::string bytes("\x1f\x8b\x08\x00not really compressed\x00\xff", 27);
    FaultRoute route = FaultRoute::text(bytes, "application/octet-stream");
    route.headers.emplace_back("Content-Encoding", "gzip");
    server_.route("/list.p2p.gz", route);
    const Fetch f = fetch(realRequest(server_.url("/list.p2p.gz")));
    ASSERT_TRUE(f.result.ok()) << f.result.reason;
    // std::string equality compares all 27 bytes, embedded NULs included.
    EXPECT_TRUE(f.body == bytes);
    // The client must not ask for an encoding, so the server's gzip label must leave the body
    // untouched.
    EXPECT_FALSE(server_.requests()[0].header("Accept-Encoding").has_value());
}

// The defaults for a blocklist fetch: HTTP/1.1, the query kept in the target, the user agent from
// realRequest, and no extra headers.
TEST_F(HttpTest, BlocklistStyleRequest) {
    server_.route("/lists/a.p2p", FaultRoute::text("range"));
    const Fetch f = fetch(realRequest(server_.url("/lists/a.p2p?build=7")));
    ASSERT_TRUE(f.result.ok()) << f.result.reason;
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/lists/a.p2p?build=7");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(requests[0].header("User-Agent"), "Fast Download");
    EXPECT_FALSE(requests[0].header("Pragma").has_value());
}

#ifndef _WIN32
// On Windows the proxy is the system's, whatever the environment says (wininet_test.cpp).
TEST_F(HttpTest, ProxyFromTheEnvironment) {
    // The fault server plays the proxy: it gets the request with the full address.
    server_.route("http://lists.example.invalid/a.p2p", FaultRoute::text("via proxy"));
    ::setenv("http_proxy", server_.url("").c_str(), 1);
    // Runs while http_proxy points at the fault server; the variable is removed right after, so
    // later tests connect directly. The route key is the full address because a proxy receives the
    // absolute form as the target.
    const Fetch f = fetch(realRequest("http://lists.example.invalid/a.p2p"));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(f.result.ok()) << f.result.reason;
    EXPECT_EQ(f.body, "via proxy");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].target, "http://lists.example.invalid/a.p2p");
}
#endif

// --- the caller's side: refusing, rounds, cancelling ----------------------------------------

TEST_F(HttpTest, SinkThatCannotTakeTheBodyFailsTheRequest) {
    server_.route("/f", FaultRoute::generated(100'000));
    HttpSink refuseAtStart;
    // Refusing at the response fails the request before any byte is counted.
    refuseAtStart.onResponse = [](const HttpResponseInfo&) { return false; };
    HttpResult result = httpGet(realRequest(server_.url("/f")), refuseAtStart);
    EXPECT_EQ(result.outcome, HttpOutcome::WriteFailed);
    EXPECT_EQ(result.received, 0);

    std::int64_t taken = 0;
    HttpSink refuseLater;
    refuseLater.onData = [&](const char*, std::size_t size) {
        // Accepts pieces until at least 20,000 bytes are taken, then refuses the next one. With
        // 8000-byte pieces it would take three (24,000) and refuse the fourth, and received must
        // equal 24,000, without the refused piece.
        if (taken >= 20'000) return false;
        taken += static_cast<std::int64_t>(size);
        return true;
    };
    result = httpGet(realRequest(server_.url("/f")), refuseLater);
    EXPECT_EQ(result.outcome, HttpOutcome::WriteFailed) << result.reason;
    EXPECT_EQ(result.received, taken);
}

TEST_F(HttpTest, RoundsComeOncePerReceiveNotPerPiece) {
    constexpr std::int64_t size = 8 << 20;
    server_.route("/big", FaultRoute::generated(size));
    HttpRequest request = realRequest(server_.url("/big"));
    request.idleRound = 0ms;
    const Fetch f = fetch(request);
    ASSERT_TRUE(f.result.ok()) << f.result.reason;
    EXPECT_EQ(f.result.received, size);
    ASSERT_FALSE(f.roundTotals.empty());
    EXPECT_EQ(f.roundTotals.back(), size);
    // Totals never go down, and the last one equals the whole size.
    EXPECT_TRUE(std::is_sorted(f.roundTotals.begin(), f.roundTotals.end()));
    // A round may cover several pieces, but there is never more than one round per piece.
    EXPECT_LE(f.rounds, f.writes);
    // The caller gets control back after every receive buffer, however fast the data
    // comes: a timer tick is never held up by more than one block.
    std::int64_t previous = 0;
    std::int64_t largest = 0;
    // Finds the largest step between successive totals. Totals of 30,000 and then 95,000 give a
    // step of 65,000, which must not exceed twice kReceiveBufferSize.
    for (std::int64_t total : f.roundTotals) {
        largest = std::max(largest, total - previous);
        previous = total;
    }
    EXPECT_LE(largest, static_cast<std::int64_t>(2 * kReceiveBufferSize));
}

TEST_F(HttpTest, CallerKeepsControlWhileTheServerStalls) {
    // The server stays silent after 1000 bytes until the caller, called back while nothing
    // arrives, releases it from its fifth idle round: the window stays alive meanwhile.
    FaultRoute route = FaultRoute::generated(50'000);
    route.stallAtByte = 1000;
    server_.route("/stall", route);
    HttpRequest request = realRequest(server_.url("/stall"));
    request.idleRound = 20ms;
    int roundsWhileStalled = 0;
    HttpSink sink;
    sink.onRound = [&](std::int64_t received) {
        // A round reporting exactly 1000 bytes comes while the server is silent; the fifth such
        // round releases it.
        if (received == 1000 && ++roundsWhileStalled == 5) server_.release();
    };
    const HttpResult result = httpGet(request, sink);
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.received, 50'000);
    // At least five, because more rounds at 1000 can come before the released data arrives.
    EXPECT_GE(roundsWhileStalled, 5);
}

TEST_F(HttpTest, EveryCallbackRunsOnTheCallingThread) {
    // Body, rounds with data and idle rounds while the server waits for the caller.
    FaultRoute route = FaultRoute::generated(300'000);
    route.stallAtByte = 100'000;
    server_.route("/threads", route);
    HttpRequest request = realRequest(server_.url("/threads"));
    request.idleRound = 10ms;
    const std::thread::id caller = std::this_thread::get_id();
    int elsewhere = 0;
    int calls = 0;
    auto check = [&] {
        ++calls;
        if (std::this_thread::get_id() != caller) ++elsewhere;
    };
    HttpSink sink;
    sink.onResponse = [&](const HttpResponseInfo&) {
        check();
        return true;
    };
    sink.onData = [&](const char*, std::size_t) {
        check();
        return true;
    };
    sink.onRound = [&](std::int64_t received) {
        check();
        // Releases once a round reports the 100,000 bytes sent before the stall, so the rest can
        // arrive.
        if (received == 100'000) server_.release();
    };
    const HttpResult result = httpGet(request, sink);
    EXPECT_TRUE(result.ok()) << result.reason;
    // More than three calls at least: the response, data, and rounds.
    EXPECT_GT(calls, 3);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(HttpTest, CancelFromTheRoundCallback) {
    server_.route("/big", FaultRoute::generated(50 << 20));
    HttpCancel cancel;
    HttpRequest request = realRequest(server_.url("/big"));
    request.cancel = &cancel;
    HttpSink sink;
    sink.onRound = [&](std::int64_t received) {
        // Cancels once more than 100,000 bytes are in, far before the 50 MB the server would send.
        if (received > 100'000) cancel.cancel();
    };
    const HttpResult result = httpGet(request, sink);
    EXPECT_EQ(result.outcome, HttpOutcome::Cancelled);
    EXPECT_LT(result.received, 50 << 20);
}

TEST_F(HttpTest, CancelFromAnotherThreadWakesAWaitingRequest) {
    FaultRoute route = FaultRoute::generated(10);
    route.stallBeforeHeaders = true;
    server_.route("/hang", route);
    HttpCancel cancel;
    HttpRequest request = realRequest(server_.url("/hang"));
    request.timeouts.stall = 60s;
    request.idleRound = 0ms;
    request.cancel = &cancel;
    std::thread canceller([&] {
        // Waits until the server has the request, so the cancel lands while the client waits for
        // headers. The 60 s stall means only the cancel can end it within 10 s.
        ASSERT_TRUE(server_.waitForRequests("/hang", 1, 10s));
        cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = httpGet(request, HttpSink{});
    canceller.join();
    EXPECT_EQ(result.outcome, HttpOutcome::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // Cancelled before it starts: no request at all.
    const HttpResult again = httpGet(request, HttpSink{});
    EXPECT_EQ(again.outcome, HttpOutcome::Cancelled);
    // Still the count from the first call: the same HttpCancel stays cancelled, and the second
    // call sent nothing.
    EXPECT_EQ(server_.requestCount("/hang"), 1u);
}

TEST_F(HttpTest, CancelFromAnotherThreadEndsAReadThatWaitsForTheBody) {
    // The server cancels from its own thread once it has sent part of the body, and then
    // says nothing more: the request is waiting in the middle of the body.
    HttpCancel cancel;
    FaultRoute route = FaultRoute::generated(100'000);
    // The hook runs on the server's thread at 30,000 bytes and cancels. stallAtByte at the same
    // offset then keeps the server silent, so only the cancel can end the read.
    route.hookAt = 30'000;
    route.hook = [&cancel] { cancel.cancel(); };
    route.stallAtByte = 30'000;
    server_.route("/stuck", route);
    HttpRequest request = realRequest(server_.url("/stuck"));
    request.timeouts.stall = 60s;
    request.idleRound = 0ms;
    request.cancel = &cancel;
    const auto started = std::chrono::steady_clock::now();
    const Fetch f = fetch(request);
    EXPECT_EQ(f.result.outcome, HttpOutcome::Cancelled) << f.result.reason;
    // No more than the bytes sent before the stall, and every one of them matches the pattern from
    // offset 0.
    EXPECT_LE(f.result.received, 30'000);
    EXPECT_EQ(f.body, FaultServer::pattern(0, f.body.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kEndsByTheFault);
}

TEST_F(HttpTest, ServerServesConnectionsConcurrently) {
    FaultRoute stalled = FaultRoute::generated(10);
    stalled.stallBeforeHeaders = true;
    server_.route("/stalled", stalled);
    server_.route("/quick", FaultRoute::text("quick"));
    HttpRequest slow = realRequest(server_.url("/stalled"));
    slow.timeouts.stall = 60s;
    HttpResult slowResult;
    // The first request stalls before headers on another thread. While it is still open, the quick
    // fetch must be answered, which shows the server serves connections concurrently.
    std::thread first([&] { slowResult = httpGet(slow, HttpSink{}); });
    ASSERT_TRUE(server_.waitForRequests("/stalled", 1, 10s));
    const Fetch quick = fetch(realRequest(server_.url("/quick")));
    EXPECT_TRUE(quick.result.ok()) << quick.result.reason;
    EXPECT_EQ(quick.body, "quick");
    // Ends the stall so the first request finishes Ok and the thread can be joined.
    server_.release();
    first.join();
    EXPECT_TRUE(slowResult.ok()) << slowResult.reason;
}

TEST_F(HttpTest, HookRunsAtTheGivenOffset) {
    std::atomic<bool> hooked{false};
    FaultRoute route = FaultRoute::generated(200'000);
    route.hookAt = 70'000;
    route.hook = [&] { hooked = true; };
    // The server holds the rest until the client has seen a round after the hook: the
    // client can have seen only the bytes before it.
    route.stallAtByte = 70'000;
    server_.route("/hooked", route);
    HttpRequest request = realRequest(server_.url("/hooked"));
    std::int64_t receivedWhenHooked = -1;
    HttpSink sink;
    sink.onRound = [&](std::int64_t received) {
        // At the first round after the hook ran, records the total and releases the server. Since
        // the server stalled at the hook's offset, that total cannot exceed 70,000.
        if (hooked && receivedWhenHooked < 0) {
            receivedWhenHooked = received;
            server_.release();
        }
    };
    const HttpResult result = httpGet(request, sink);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_TRUE(hooked);
    EXPECT_GE(receivedWhenHooked, 0);
    EXPECT_LE(receivedWhenHooked, 70'000);
}

TEST_F(HttpTest, DefaultTimeoutsApplyToNewRequests) {
    const HttpTimeouts saved = defaultHttpTimeouts();
    // Sets only the connect and stall timeouts. A request constructed afterwards takes them, and
    // saved restores the originals so later tests see unchanged defaults.
    setDefaultHttpTimeouts({1500ms, 250ms});
    const HttpRequest request;
    EXPECT_EQ(request.timeouts.connect, 1500ms);
    EXPECT_EQ(request.timeouts.stall, 250ms);
    setDefaultHttpTimeouts(saved);
}

}  // namespace
}  // namespace zr::platform
