// The limits of the update check's transfers, seen in the update window: a manifest that
// announces more than the size limit, and a blocklist server too slow to ever finish.

#include <gmock/gmock.h>

#include <chrono>

#include "platform/http.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zr::test::FaultRoute;
using Outcome = TForm4::CheckOutcome;

const std::string kOldManifest = "[list]\r\nversion=1\r\n";

TEST_F(UpdateTest, ManifestAnnouncedAboveTheLimitFailsAtItsHeadersAndNothingIsStored) {
    // The body would only come after the stall timeout: the headers must be enough.
    FaultRoute big = FaultRoute::generated((32 << 20) + 1);
    big.stallAtByte = 0;
    server.route("/blocklists/versions.zusf", big);
    folder.write("versions.zusf", kOldManifest);
    select({"list"});

    prepareAndWait();

    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...",
                                   "An error has occured: could connect to web server!",
                                   "Reason: the server announced 33554433 bytes, more than 32 MB"));
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));
    EXPECT_EQ(folder.read("versions.zusf"), kOldManifest);
    server.release();
}

TEST_F(UpdateTest, BlocklistServerBelowTheLeastSpeedFailsAsTooSlowAndTheCheckGoesOn) {
    platform::HttpTimeouts timeouts = platform::defaultHttpTimeouts();
    timeouts.lowSpeedTime = 400ms;
    platform::setDefaultHttpTimeouts(timeouts);
    FaultRoute drip = FaultRoute::generated(100'000);
    drip.dripBytes = 10;
    drip.dripEvery = 50ms;  // well inside the stall timeout
    server.route("/files/slow", drip);
    server.route("/files/fast", FaultRoute::text("fast list"));
    server.route(
        "/blocklists/versions.zusf",
        FaultRoute::text("[slow]\r\nversion=2\r\nurl=" + server.url("/files/slow") +
                         "\r\n[fast]\r\nversion=2\r\nurl=" + server.url("/files/fast") + "\r\n"));
    folder.write("versions.zusf", "[slow]\r\nversion=1\r\n[fast]\r\nversion=1\r\n");
    folder.write("blocklists/slow", "old slow list");
    select({"slow", "fast"});

    prepareAndWait();

    EXPECT_THAT(log(), testing::Contains(HasSubstr("Downloading file slow failed: the server is "
                                                   "too slow")));
    EXPECT_EQ(folder.read("blocklists/slow"), "old slow list");
    EXPECT_EQ(folder.read("blocklists/fast"), "fast list");
}

}  // namespace
}  // namespace zr::update::test
