// DownloadFile on its own: the file, ContentLength, the current-file bar in whole KB, the
// log line, and what runs on the GUI thread while a transfer is in progress.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>

#include <filesystem>

#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zr::test::FaultRoute;
using zr::test::FaultServer;

class DownloadTest : public UpdateTest {
  protected:
    DownloadTest() { folder.makeFolder("blocklists"); }
    TForm4::DownloadResult download(const std::string& name = "list") {
        // Clears the memo first so that log() afterwards holds only the lines written by this one
        // DownloadFile call. The URL and the target share a name, so "list" maps /files/list to
        // blocklists/list.
        form().Memo1.clear();
        return form().DownloadFile(server.url("/files/" + name), target(name));
    }
    std::string target(const std::string& name = "list") const {
        return folder.path() + "blocklists/" + name;
    }
};

// One row of the size table: the body length, how the server frames it, and the maximum and
// position the current-file bar must show afterwards.
struct SizeCase {
    std::int64_t size;
    FaultRoute::Length framing;
    int barMax;
    int barPosition;
};

class DownloadSizeTest : public DownloadTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSizeTest, StoresTheBytesExactlyWithTheBarInWholeKb) {
    const SizeCase& c = GetParam();
    FaultRoute route = FaultRoute::generated(c.size);
    route.length = c.framing;
    server.route("/files/list", route);
    // The old file is longer than most bodies here, so a 1-byte download proves the file is
    // truncated and not just overwritten from the front.
    folder.write("blocklists/list", std::string(10000, 'o'));  // truncated and replaced
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // Records every progress call so the loop below can check two things. The total is the
    // announced length, or -1 when there is none, and the received count never goes backwards.
    form().onDownloadProgress = [&](std::int64_t received, std::int64_t total) {
        progress.emplace_back(received, total);
    };

    const TForm4::DownloadResult result = download();

    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.length, c.size);
    EXPECT_EQ(form().ContentLength, c.size);
    EXPECT_EQ(folder.read("blocklists/list"), FaultServer::pattern(0, c.size));
    EXPECT_THAT(log(), ElementsAre("Downloading started..."));
    // The bar works in whole KB, rounded down: 1023 bytes gives 0, 1025 gives 1, and 3 << 20 bytes
    // gives 3072.
    EXPECT_EQ(form().ProgressBar1.max(), c.barMax);
    EXPECT_EQ(form().ProgressBar1.position(), c.barPosition);
    EXPECT_THAT(partialFiles(), IsEmpty());
    // Only a correct Content-Length reaches the callback as the total; a missing length or a
    // chunked body reports -1.
    const std::int64_t announced = c.framing == FaultRoute::Length::Right ? c.size : -1;
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, announced);
        if (i > 0) {
            EXPECT_GE(progress[i].first, progress[i - 1].first);
        }
    }
}

// The sizes sit on both sides of the 1024-byte step. The last two cases send no length, so
// ContentLength still ends equal to the bytes received while the bar stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DownloadSizeTest,
    ::testing::Values(SizeCase{1, FaultRoute::Length::Right, 0, 0},
                      SizeCase{1023, FaultRoute::Length::Right, 0, 0},
                      SizeCase{1024, FaultRoute::Length::Right, 1, 1},
                      SizeCase{1025, FaultRoute::Length::Right, 1, 1},
                      SizeCase{3 << 20, FaultRoute::Length::Right, 3072, 3072},
                      // Without an announced length the bar has no maximum to fill.
                      SizeCase{5000, FaultRoute::Length::Missing, 0, 0},
                      SizeCase{700000, FaultRoute::Length::Chunked, 0, 0}));

TEST_F(DownloadTest, AnExistingFileKeepsItsPermissionsAndALinkIsReplacedNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: permission bits, and links that any user may make";
#else
    server.route("/files/list", FaultRoute::text("new content"));
    folder.write("blocklists/list", "old");
    ::chmod(target().c_str(), 0640);
    ASSERT_TRUE(download().ok);
    struct stat info {};
    ASSERT_EQ(::stat(target().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.read("blocklists/list"), "new content");

    server.route("/files/linked", FaultRoute::text("downloaded"));
    folder.write("outside", "must stay");
    // The target is a symlink pointing outside blocklists. The download must swap the link for a
    // regular file instead of writing through it into "outside".
    std::filesystem::create_symlink(folder.path() + "outside", target("linked"));
    ASSERT_TRUE(download("linked").ok);
    EXPECT_EQ(folder.read("outside"), "must stay");
    EXPECT_FALSE(std::filesystem::is_symlink(target("linked")));
    EXPECT_EQ(folder.read("blocklists/linked"), "downloaded");
#endif
}

// The body stops after its first block until a timer handler releases it: the transfer
// can only finish when the tick runs in the middle of it.
TEST_F(DownloadTest, ATimerTickRunsItsHandlerDuringATransfer) {
    // A 400 KB body held after 100 KB, so while it waits the bar stands between 1 and 399.
    FaultRoute route = FaultRoute::generated(400 * 1024);
    route.stallAtByte = 100 * 1024;
    server.route("/files/list", route);
    ui::Form probe("Probe");
    ui::Timer ticker(probe, "Ticker", 10, true);
    int ticks = 0;
    int positionAtTick = -1;
    // Records the bar only on the first tick, then releases the held body. If ticks did not run
    // inside DownloadFile, the transfer would never finish.
    ticker.onTimer = [&] {
        if (ticks++ == 0) positionAtTick = form().ProgressBar1.position();
        server.release();
    };
    // Time moves on once the first block has arrived.
    backend().when([this] { return form().ProgressBar1.position() > 0; },
                   [this] { backend().advance(10); });

    const TForm4::DownloadResult result = download();

    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_GE(ticks, 1);
    EXPECT_GT(positionAtTick, 0);
    // A position strictly between 0 and 400 shows the tick ran after the first block and before
    // the end.
    EXPECT_LT(positionAtTick, 400);
    EXPECT_EQ(folder.read("blocklists/list"), FaultServer::pattern(0, 400 * 1024));
}

TEST_F(DownloadTest, ClicksRunDuringATransfer) {
    FaultRoute route = FaultRoute::generated(300 * 1024);
    route.stallAtByte = 64 * 1024;
    server.route("/files/list", route);
    serve({});
    writeLocalManifest({});
    harness.app.dispatch([this] { form().show(); });
    waitForCheck();
    form().Memo1.setLines({"1", "2", "3", "4"});
    // Timer2 is checked on before the transfer, so its being off at the end shows the transfer
    // turned it off.
    ASSERT_TRUE(form().Timer2.enabled());
    backend().when([this] { return form().ProgressBar1.position() > 0; },
                   [this] {
                       // The click is made while the body is held, and only this handler releases
                       // it. A finished transfer therefore proves the click was handled
                       // mid-transfer.
                       EXPECT_TRUE(harness.user.click(form().Memo1));
                       server.release();
                   });
    const TForm4::DownloadResult result = form().DownloadFile(server.url("/files/list"), target());
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_FALSE(form().Timer2.enabled());
}

TEST_F(DownloadTest, TheProgramEndingCancelsATransferAndKeepsThePreviousFile) {
    FaultRoute route = FaultRoute::generated(300 * 1024);
    route.stallAtByte = 64 * 1024;
    server.route("/files/list", route);
    folder.write("blocklists/list", "previous");
    // Ends the program as soon as the first block has moved the bar, with the rest of the body
    // still held.
    backend().when([this] { return form().ProgressBar1.position() > 0; },
                   [this] { harness.app.terminate(); });

    const TForm4::DownloadResult result = download();

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr("cancel"));
    // The previous content survives and no partial file remains, so nothing of the cut transfer
    // reaches the target.
    EXPECT_EQ(folder.read("blocklists/list"), "previous");
    EXPECT_THAT(partialFiles(), IsEmpty());
}

// A 404 arrives before any body. Nothing is logged, ContentLength stays 0, and no file is created
// at the target.
TEST_F(DownloadTest, AFailureBeforeTheBodyLogsNoStartAndSaysWhy) {
    server.route("/files/list", FaultRoute::page(404));
    const TForm4::DownloadResult result = download();
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr("404"));
    EXPECT_THAT(log(), IsEmpty());
    EXPECT_EQ(form().ContentLength, 0);
    EXPECT_FALSE(folder.exists("blocklists/list"));
}

}  // namespace
}  // namespace zr::update::test
