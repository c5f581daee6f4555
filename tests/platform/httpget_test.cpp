/*
 * Tests THTTPGet against a local FaultServer, with a headless UI harness whose event loop must be
 * pumped for the fetch's handlers to run. The fixture points one THTTPGet at one server route and
 * one temp file, and records every OnDoneFile or OnError call, with its thread and busy() state,
 * into raised_. Each test routes a response, calls StartDownload, then runs the harness until
 * enough handlers are recorded before checking the file, lastError() and what the server saw. The
 * cases cover a plain success, starts while busy, a table of server faults, unreachable and
 * unwritable targets, a throwing handler, and destruction mid-fetch.
 */
#include "update/httpget.h"

#include "support/fault_server.h"
#include "support/temp_app_folder.h"
#include "ui/headless/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zr::update {
namespace {

using namespace std::chrono_literals;
using test::FaultRoute;
using test::FaultServer;

// Served as the manifest body; the success test expects the file to hold these exact bytes, CRLFs
// included, and OnDoneFile's size to equal its length.
const std::string kManifest = "[list.p2p]\r\nversion=7\r\nurl=http://127.0.0.1/list.p2p\r\n";

// One handler call as the fixture saw it; busyInside is busy() read from inside the handler, which
// the tests expect to still be true.
struct Raised {
    std::string kind;  // "done" or "error"
    std::string fileName;
    std::int64_t size = 0;
    std::thread::id thread;
    bool busyInside = false;
};

class THTTPGetTest : public ::testing::Test {
  protected:
    // The temp folder must exist before a fetch, since the target file is written inside it.
    THTTPGetTest() {
        app_.makeFolder("temp");
        fileName_ = app_.path() + "temp/versions.zusf";
        bind(get_);
    }

    // Also used to rebind a THTTPGet after a test changed its URL, and for a THTTPGet made outside
    // the fixture; the handlers capture get by reference, so busy() is read on the object that
    // raised them, and they capture this, so the object must not outlive the fixture.
    void bind(THTTPGet& get) {
        get.URL = server_.url("/blocklists/versions.zusf");
        get.FileName = fileName_;
        get.OnDoneFile = [this, &get](const std::string& name, std::int64_t size) {
            raised_.push_back({"done", name, size, std::this_thread::get_id(), get.busy()});
        };
        get.OnError = [this, &get] {
            raised_.push_back({"error", "", 0, std::this_thread::get_id(), get.busy()});
        };
    }

    // Handlers run only while the harness loop turns, so this pumps it until at least count calls
    // are recorded; count is cumulative over the test, not per fetch.
    void waitForHandlers(std::size_t count) {
        harness_.backend.runUntil([&] { return raised_.size() >= count; }, "the manifest fetch");
    }

    test::TempAppFolder app_;
    FaultServer server_;
    ui::headless::Harness harness_;
    std::string fileName_;
    std::vector<Raised> raised_;
    // Taken at construction on the thread running the test; every handler call is expected to
    // report this thread.
    const std::thread::id guiThread_ = std::this_thread::get_id();
    // Declared last so it is destroyed first, while the server, harness and raised_ that its
    // handlers and fetch use still exist.
    THTTPGet get_;  // last: destroyed first
};

TEST_F(THTTPGetTest, FetchWritesTheFileAndRaisesOnDoneFileOnTheGuiThread) {
    server_.route("/blocklists/versions.zusf", FaultRoute::text(kManifest));
    EXPECT_EQ(get_.Agent, "Zo Daraziz");
    EXPECT_EQ(get_.AcceptTypes, "*/*");
    EXPECT_FALSE(get_.UseCache);

    // busy() is true as soon as StartDownload returns, before any response arrives.
    get_.StartDownload();
    EXPECT_TRUE(get_.busy());
    waitForHandlers(1);

    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(raised_[0].kind, "done");
    EXPECT_EQ(raised_[0].thread, guiThread_);
    EXPECT_TRUE(raised_[0].busyInside);
    EXPECT_EQ(raised_[0].fileName, fileName_);
    EXPECT_EQ(raised_[0].size, static_cast<std::int64_t>(kManifest.size()));
    EXPECT_EQ(app_.read("temp/versions.zusf"), kManifest);
    EXPECT_FALSE(get_.busy());
    EXPECT_EQ(get_.lastError(), "");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // UseCache is false, so both no-cache headers are expected alongside the default agent and
    // accept type, and no Referer is sent.
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(requests[0].header("User-Agent"), "Zo Daraziz");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("Pragma"), "no-cache");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    EXPECT_FALSE(requests[0].header("Referer").has_value());
}

// The first response is held at the server until release(), so the fetch stays busy while the URL
// is changed and starts are tried; none of them may reach the server.
TEST_F(THTTPGetTest, StartsWhileBusyDoNothingUntilTheHandlerHasReturned) {
    FaultRoute held = FaultRoute::text(kManifest);
    held.stallBeforeHeaders = true;
    server_.route("/blocklists/versions.zusf", held);
    server_.route("/other", FaultRoute::text("other"));

    bool startedInsideHandler = false;
    // Replaces the fixture's done handler to start again from inside it; busy() is still true
    // there, so that start is ignored too.
    get_.OnDoneFile = [&](const std::string& name, std::int64_t size) {
        raised_.push_back({"done", name, size, std::this_thread::get_id(), get_.busy()});
        // The check starts again from inside its own handler (a timer tick during a
        // blocklist download): still busy, nothing is fetched.
        get_.StartDownload();
        startedInsideHandler = true;
    };

    get_.StartDownload();
    ASSERT_TRUE(server_.waitForRequests("/blocklists/versions.zusf", 1, 10s));
    get_.URL = server_.url("/other");
    get_.StartDownload();
    get_.StartDownload();
    server_.release();
    waitForHandlers(1);
    // Lets any queued work run, so a start accepted by mistake would have reached the server
    // before the counts below are checked.
    harness_.backend.settle();

    EXPECT_TRUE(startedInsideHandler);
    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requestCount("/other"), 0u);
    EXPECT_FALSE(get_.busy());

    // Once the handler has returned, a start fetches again, from the URL set now.
    get_.StartDownload();
    // Two, because raised_ already holds the first call; the file now holds "other", so FileName
    // stayed while the new URL was used.
    waitForHandlers(2);
    EXPECT_EQ(server_.requestCount("/other"), 1u);
    EXPECT_EQ(app_.read("temp/versions.zusf"), "other");
}

struct ErrorCase {
    const char* name;
    FaultRoute route;
    const char* reasonPart;
    // When true, a failed fetch must leave the file written before the start untouched.
    bool previousFileKept;  // false: the file was begun, and the half is removed
    // The server stalls for good: the fetch gets a short stall timeout. Every other case
    // runs with the program's own timeouts.
    bool stalls = false;
};

// Chunked and close-delimited bodies have no Content-Length and are refused before writing; cut
// closes the connection after 4000 of 10000 bytes and stall stops sending at byte 100, both after
// writing began, so the half file must be gone.
std::vector<ErrorCase> errorCases() {
    FaultRoute chunked = FaultRoute::text(kManifest);
    chunked.length = FaultRoute::Length::Chunked;
    FaultRoute closeDelimited = FaultRoute::text(kManifest);
    closeDelimited.length = FaultRoute::Length::Missing;
    FaultRoute cut = FaultRoute::generated(10'000);
    cut.cutAfter = 4000;
    FaultRoute stall = FaultRoute::generated(10'000);
    stall.stallAtByte = 100;
    FaultRoute silent = FaultRoute::text(kManifest);
    silent.stallBeforeHeaders = true;
    return {
        {"NotFound", FaultRoute::page(404), "404", true},
        {"ServerError", FaultRoute::page(500), "500", true},
        {"Chunked", chunked, "Content-Length", true},
        {"CloseDelimited", closeDelimited, "Content-Length", true},
        {"RedirectToFile", FaultRoute::redirect("file:///etc/passwd"), "file:///etc/passwd", true},
        {"CutShort", cut, "4000 of 10000", false},
        {"StallMidBody", stall, "no data", false, true},
        {"StallBeforeHeaders", silent, "no data", true, true},
    };
}

class THTTPGetErrorTest : public THTTPGetTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(THTTPGetErrorTest, RaisesOnErrorOnceAndNeverStoresAnErrorPage) {
    const ErrorCase& c = GetParam();
    // A known earlier file shows whether a failed fetch kept it, overwrote it, or removed it.
    app_.write("temp/versions.zusf", "previous");
    server_.route("/blocklists/versions.zusf", c.route);
    // Keeps the default connect timeout and sets the second timeout to one second, so the stalling
    // cases fail quickly.
    if (c.stalls) get_.timeouts = platform::HttpTimeouts{platform::HttpTimeouts{}.connect, 1s};

    get_.StartDownload();
    waitForHandlers(1);
    harness_.backend.settle();

    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(raised_[0].kind, "error");
    EXPECT_EQ(raised_[0].thread, guiThread_);
    EXPECT_TRUE(raised_[0].busyInside);
    EXPECT_FALSE(get_.busy());
    // The streamed lastError() text shows in the failure message when the reason lacks the
    // expected part.
    EXPECT_NE(get_.lastError().find(c.reasonPart), std::string::npos) << get_.lastError();
    if (c.previousFileKept) {
        EXPECT_EQ(app_.read("temp/versions.zusf"), "previous");
    } else {
        EXPECT_FALSE(app_.exists("temp/versions.zusf"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, THTTPGetErrorTest, ::testing::ValuesIn(errorCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(THTTPGetTest, UnreachableServerAndUnwritableTargetRaiseOnError) {
    // The .invalid domain is reserved and never resolves, so the reason is expected to mention
    // resolving.
    get_.URL = "http://update.zodaraziz.invalid/blocklists/versions.zusf";
    get_.StartDownload();
    waitForHandlers(1);
    EXPECT_EQ(raised_.back().kind, "error");
    EXPECT_NE(get_.lastError().find("resolved"), std::string::npos) << get_.lastError();

    server_.route("/blocklists/versions.zusf", FaultRoute::text(kManifest));
    // The URL was changed above, so the handlers and the server URL are bound again before the
    // target is pointed into a folder that does not exist.
    bind(get_);
    get_.FileName = app_.path() + "no-such-folder/versions.zusf";
    get_.StartDownload();
    waitForHandlers(2);
    EXPECT_EQ(raised_.back().kind, "error");
    EXPECT_NE(get_.lastError().find("no-such-folder"), std::string::npos) << get_.lastError();
}

TEST_F(THTTPGetTest, HandlerThatThrowsStillEndsTheFetch) {
    server_.route("/blocklists/versions.zusf", FaultRoute::text(kManifest));
    // The harness answers every message box with Ok; the exception's text is expected in one box
    // with a full stop added.
    harness_.backend.answerBoxes([](const ui::MessageBoxSpec&) { return ui::MessageButton::Ok; });
    get_.OnDoneFile = [](const std::string&, std::int64_t) {
        throw std::runtime_error("Unable to write to somewhere");
    };
    get_.StartDownload();
    // Waits on busy() rather than raised_, because the replaced handler records nothing.
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the manifest fetch");
    harness_.backend.settle();
    ASSERT_EQ(harness_.backend.boxes().size(), 1u);
    EXPECT_EQ(harness_.backend.boxes()[0].spec.text, "Unable to write to somewhere.");

    // A second start must fetch, so the exception did not leave the object stuck busy.
    get_.StartDownload();
    EXPECT_TRUE(get_.busy());
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the second fetch");
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(THTTPGetTest, DestroyedWhileFetchingAbandonsTheFetch) {
    FaultRoute held = FaultRoute::text(kManifest);
    held.stallBeforeHeaders = true;
    server_.route("/blocklists/versions.zusf", held);
    auto get = std::make_unique<THTTPGet>();
    bind(*get);
    // A 60 second timeout with a stalled server: reset returning within 10 seconds shows
    // destruction does not wait for the fetch to time out.
    get->timeouts = platform::HttpTimeouts{5s, 60s};
    get->StartDownload();
    ASSERT_TRUE(server_.waitForRequests("/blocklists/versions.zusf", 1, 10s));

    const auto started = std::chrono::steady_clock::now();
    get.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    harness_.backend.settle();
    // No handler may run after the object is gone, even once queued events are drained.
    EXPECT_TRUE(raised_.empty());
}

}  // namespace
}  // namespace zr::update
