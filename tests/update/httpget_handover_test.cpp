// The hand-over of a manifest fetch to a handler that fails: its error box runs a loop
// while the worker still waits for the handler's call, and whatever runs in that loop
// (a timer tick, a tray command) may start the next fetch.
#include "update/httpget.h"

#include "support/fault_server.h"
#include "support/temp_app_folder.h"
#include "ui/form.h"
#include "ui/headless/harness.h"
#include "ui/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace zr::update {
namespace {

using namespace std::chrono_literals;
using test::FaultRoute;
using test::FaultServer;

const std::string kManifest = "[list.p2p]\r\nversion=7\r\nurl=http://127.0.0.1/list.p2p\r\n";

class HandOverTest : public ::testing::Test {
  protected:
    HandOverTest() {
        app_.makeFolder("temp");
        server_.route("/blocklists/versions.zusf", FaultRoute::text(kManifest));
        get_.URL = server_.url("/blocklists/versions.zusf");
        get_.FileName = app_.path() + "temp/versions.zusf";
        get_.timeouts = platform::HttpTimeouts{5s, 10s};
    }

    test::TempAppFolder app_;
    FaultServer server_;
    ui::headless::Harness harness_;
    THTTPGet get_;  // last: destroyed first
};

// The box stays open while a timer ticks in its loop and starts the fetch again, as the
// automatic check does; the start must neither wait for the worker nor fetch.
TEST_F(HandOverTest, StartFromTheLoopOfAFailedHandlersErrorBoxDoesNothingAndBothEnd) {
    int done = 0;
    get_.OnDoneFile = [&](const std::string&, std::int64_t) {
        ++done;
        if (done == 1) throw std::runtime_error("Unable to write to /folder/settings.dat");
    };
    get_.OnError = [] { ADD_FAILURE() << "no error expected"; };

    ui::Form form("MainForm");
    ui::Timer tick(form, "Timer1", 1000, false);
    std::optional<bool> busyAtTick;
    tick.onTimer = [&] {
        tick.setEnabled(false);
        busyAtTick = get_.busy();
        // On a fetch that is not busy any more this would wait for the worker, which
        // waits for the box below it on this very thread.
        if (*busyAtTick) get_.StartDownload();
    };
    harness_.backend.answerBoxes(
        [&](const ui::MessageBoxSpec&) -> std::optional<ui::MessageButton> {
            if (!tick.enabled() && !busyAtTick) tick.setEnabled(true);
            if (!busyAtTick) return std::nullopt;  // open until the tick has run
            return ui::MessageButton::Ok;
        });

    get_.StartDownload();
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the first fetch");
    ASSERT_TRUE(busyAtTick.has_value());
    EXPECT_TRUE(*busyAtTick);
    ASSERT_EQ(harness_.backend.boxes().size(), 1u);
    EXPECT_EQ(harness_.backend.boxes()[0].spec.text, "Unable to write to /folder/settings.dat.");
    EXPECT_EQ(server_.requestCount("/blocklists/versions.zusf"), 1u);

    // The next start fetches again and ends normally.
    get_.StartDownload();
    EXPECT_TRUE(get_.busy());
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the second fetch");
    EXPECT_EQ(done, 2);
    EXPECT_EQ(server_.requestCount("/blocklists/versions.zusf"), 2u);
    EXPECT_EQ(harness_.backend.boxes().size(), 1u);
}

// The same with the error handler, and a start straight from the box (a tray command
// answered while the box is up).
TEST_F(HandOverTest, StartWhileTheErrorHandlersBoxIsOpenDoesNothingAndBothEnd) {
    server_.route("/blocklists/versions.zusf", FaultRoute::page(404));
    int errors = 0;
    get_.OnError = [&] {
        ++errors;
        if (errors == 1) throw std::runtime_error("Unable to write to /folder/settings.dat");
    };
    bool busyInBox = false;
    harness_.backend.answerBoxes([&](const ui::MessageBoxSpec&) {
        busyInBox = get_.busy();
        if (busyInBox) get_.StartDownload();
        return ui::MessageButton::Ok;
    });

    get_.StartDownload();
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the first fetch");
    EXPECT_TRUE(busyInBox);
    EXPECT_EQ(server_.requestCount("/blocklists/versions.zusf"), 1u);

    get_.StartDownload();
    harness_.backend.runUntil([&] { return !get_.busy(); }, "the second fetch");
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(server_.requestCount("/blocklists/versions.zusf"), 2u);
}

}  // namespace
}  // namespace zr::update
