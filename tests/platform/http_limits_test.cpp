// The limits a transfer holds whatever the server does: the size limit of a request
// (refused at the headers when announced, cut off while streaming otherwise) and the
// least speed (a server that drips a few bytes now and then).
#include "platform/http.h"
#include "support/fault_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zr::platform {
namespace {

using namespace std::chrono_literals;
using test::FaultRoute;
using test::FaultServer;

constexpr std::int64_t kLimit = 1 << 20;

struct Received {
    HttpResult result;
    int responses = 0;
    std::int64_t bytes = 0;
    std::chrono::steady_clock::duration took{};
};

Received get(const HttpRequest& request) {
    Received r;
    HttpSink sink;
    sink.onResponse = [&](const HttpResponseInfo&) {
        ++r.responses;
        return true;
    };
    sink.onData = [&](const char*, std::size_t size) {
        r.bytes += static_cast<std::int64_t>(size);
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    r.result = httpGet(request, sink);
    r.took = std::chrono::steady_clock::now() - start;
    return r;
}

HttpRequest limited(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeouts.connect = 5s;
    request.timeouts.stall = 20s;
    request.maxBodyBytes = kLimit;
    return request;
}

FaultRoute framed(std::int64_t size, FaultRoute::Length length) {
    FaultRoute route = FaultRoute::generated(size);
    route.length = length;
    return route;
}

TEST(HttpLimitsTest, AnnouncedLengthAboveTheLimitIsRefusedWhenTheHeadersArrive) {
    FaultServer server;
    // The body never comes: only the headers can tell.
    FaultRoute route = framed(kLimit + 1, FaultRoute::Length::Right);
    route.stallAtByte = 0;
    server.route("/big", route);
    // A lie about the length is judged by what is announced.
    FaultRoute lying = framed(10, FaultRoute::Length::Wrong);
    lying.announcedLength = 40 << 20;
    lying.stallAtByte = 0;
    server.route("/lying", lying);
    // A redirect's own length does not count; the final answer's does.
    FaultRoute redirect = FaultRoute::redirect(server.url("/big"));
    server.route("/redirect", redirect);

    for (const char* path : {"/big", "/lying", "/redirect"}) {
        const Received r = get(limited(server.url(path)));
        EXPECT_EQ(r.result.outcome, HttpOutcome::TooLarge) << path << ": " << r.result.reason;
        EXPECT_NE(r.result.reason.find("more than 1 MB"), std::string::npos) << r.result.reason;
        EXPECT_NE(r.result.reason.find("announced"), std::string::npos) << r.result.reason;
        EXPECT_EQ(r.responses, 0) << path;
        EXPECT_EQ(r.bytes, 0) << path;
        EXPECT_LT(r.took, 10s) << path;  // not the stall timeout
        server.release();
        server.stall();
    }
}

TEST(HttpLimitsTest, BodyWithoutAnnouncedLengthIsCutOffAtTheLimit) {
    FaultServer server;
    server.route("/close", framed(3 * kLimit, FaultRoute::Length::Missing));
    server.route("/chunked", framed(3 * kLimit, FaultRoute::Length::Chunked));
    server.route("/exact-close", framed(kLimit, FaultRoute::Length::Missing));
    server.route("/exact-chunked", framed(kLimit, FaultRoute::Length::Chunked));
    server.route("/exact-length", framed(kLimit, FaultRoute::Length::Right));

    for (const char* path : {"/close", "/chunked"}) {
        const Received r = get(limited(server.url(path)));
        EXPECT_EQ(r.result.outcome, HttpOutcome::TooLarge) << path << ": " << r.result.reason;
        EXPECT_EQ(r.result.reason, "more than 1 MB arrived") << path;
        EXPECT_LE(r.bytes, kLimit) << path;
        EXPECT_EQ(r.result.received, r.bytes) << path;
    }
    // At the limit exactly: whole.
    for (const char* path : {"/exact-close", "/exact-chunked", "/exact-length"}) {
        const Received r = get(limited(server.url(path)));
        EXPECT_TRUE(r.result.ok()) << path << ": " << r.result.reason;
        EXPECT_EQ(r.bytes, kLimit) << path;
    }
    // Without a limit nothing is cut.
    HttpRequest unlimited = limited(server.url("/close"));
    unlimited.maxBodyBytes.reset();
    const Received whole = get(unlimited);
    EXPECT_TRUE(whole.result.ok()) << whole.result.reason;
    EXPECT_EQ(whole.bytes, 3 * kLimit);
}

TEST(HttpLimitsTest, TransferBelowTheLeastSpeedFailsAsTooSlow) {
    FaultServer server;
    // Ten bytes every 50 ms: far below 1024 bytes in 400 ms, yet never silent long
    // enough for the stall timeout.
    FaultRoute drip = FaultRoute::generated(100'000);
    drip.dripBytes = 10;
    drip.dripEvery = 50ms;
    server.route("/drip", drip);

    HttpRequest request = limited(server.url("/drip"));
    request.timeouts.stall = 5s;
    request.timeouts.lowSpeedTime = 400ms;
    request.timeouts.lowSpeedBytes = 1024;
    const Received slow = get(request);
    EXPECT_EQ(slow.result.outcome, HttpOutcome::Timeout) << slow.result.reason;
    EXPECT_EQ(slow.result.reason, "the server is too slow");
    EXPECT_GT(slow.bytes, 0);
    EXPECT_LT(slow.took, 5s);

    // Fast enough, in pieces: 8000 bytes every 50 ms is far above the least speed.
    FaultRoute steady = FaultRoute::generated(200'000);
    steady.dripBytes = 8000;
    steady.dripEvery = 50ms;
    server.route("/steady", steady);
    request.url = server.url("/steady");
    request.timeouts.lowSpeedTime = 1s;
    const Received fast = get(request);
    EXPECT_TRUE(fast.result.ok()) << fast.result.reason;
    EXPECT_EQ(fast.bytes, 200'000);
}

TEST(HttpLimitsTest, TheLeastSpeedIsADefaultAndCanBeSetForEveryRequest) {
    EXPECT_EQ(HttpTimeouts{}.lowSpeedTime, 60s);
    EXPECT_EQ(HttpTimeouts{}.lowSpeedBytes, 1024);
    const HttpTimeouts before = defaultHttpTimeouts();
    EXPECT_EQ(before.lowSpeedTime, 60s);
    setDefaultHttpTimeouts(HttpTimeouts{1s, 2s, 3s, 4});
    EXPECT_EQ(HttpRequest{}.timeouts.lowSpeedTime, 3s);
    EXPECT_EQ(HttpRequest{}.timeouts.lowSpeedBytes, 4);
    setDefaultHttpTimeouts(before);
}

}  // namespace
}  // namespace zr::platform
