// The event loop on Win32: timers, calls from worker threads, the end of the session.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "win32_fixture.h"

namespace zr::ui::win32::testing {
namespace {

using LoopTest = Win32Test;

// The cases cover zero, disabled, ordinary intervals and the unsigned extremes. running says
// whether a timer should be scheduled.
struct IntervalCase {
    const char* name;
    std::uint32_t interval;
    bool enabled;
    bool running;
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << c.name;
}

class TimerIntervalTest : public Win32Test, public ::testing::WithParamInterface<IntervalCase> {};

// SetTimer takes at most 0x7FFFFFFF ms: longer periods are waited for in pieces.
TEST_P(TimerIntervalTest, EveryUnsignedIntervalIsScheduledWhole) {
    const IntervalCase& c = GetParam();
    TestForm form("Form1");
    Timer timer(form, "Timer1", c.interval, c.enabled);
    // timerState shows the scheduling: piece is the part handed to SetTimer, and deadline is the
    // absolute end in the clock used by nowMs.
    const TimerState* state = win.timerState(timer);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->running, c.running);
    if (c.running) {
        EXPECT_LE(state->piece, 0x7FFFFFFFu);
        EXPECT_GT(state->piece, 0u);
        // deadline - nowMs is unsigned, so a deadline already passed would wrap to a huge value
        // and fail the check below. The second check allows up to a second between creating the
        // timer and reading the clock. For 4294967295 the whole interval must remain, even though
        // each piece is capped.
        const std::uint64_t remaining = state->deadline - win.nowMs();
        EXPECT_LE(remaining, c.interval);
        EXPECT_GE(remaining + 1000, c.interval);
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, TimerIntervalTest,
                         ::testing::Values(IntervalCase{"ZeroNeverTicks", 0, true, false},
                                           IntervalCase{"Disabled", 60000, false, false},
                                           IntervalCase{"OneMinute", 60000, true, true},
                                           IntervalCase{"FiveHours", 18000000u, true, true},
                                           IntervalCase{"JustAboveSigned", 2147483648u, true, true},
                                           IntervalCase{"LargestUnsigned", 4294967295u, true,
                                                        true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LoopTest, TicksComeAtTheirIntervalStopWhenDisabledAndRestartWhenEnabled) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 20);
    int ticks = 0;
    timer.onTimer = [&] {
        // The handler disables its own timer on the third tick, which is why runUntil can wait for
        // exactly 3.
        if (++ticks == 3) timer.setEnabled(false);
    };
    ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
    EXPECT_FALSE(win.timerState(timer)->running);
    // A timer of the same period ticks three times meanwhile: the disabled one stays still.
    Timer witness(form, "Timer2", 20);
    int witnessTicks = 0;
    witness.onTimer = [&] {
        if (++witnessTicks == 3) witness.setEnabled(false);
    };
    ASSERT_TRUE(runUntil([&] { return witnessTicks == 3; }));
    // The witness ticked three times at the same period, yet the count is still 3, which proves
    // the disabled timer stayed silent.
    EXPECT_EQ(ticks, 3);
    timer.setInterval(3600000);
    timer.setEnabled(true);
    // Re-enabling with the new period must schedule from now, so more than 3590000 of the 3600000
    // ms remain.
    EXPECT_GT(win.timerState(timer)->deadline - win.nowMs(), 3590000u);
}

TEST_F(LoopTest, ATickHandlerInANestedLoopLetsTheSameTimerTickAgain) {
    TestForm form("Form1");
    TestForm modal("Modal");
    Timer timer(form, "Timer1", 15);
    int ticks = 0;
    int depth = 0;
    int deepest = 0;
    timer.onTimer = [&] {
        ++ticks;
        ++depth;
        deepest = std::max(deepest, depth);
        // Only the first tick opens the modal loop. Ticks 2 to 4 run inside it, at depth 2, and
        // none of them opens another, so the depth never reaches 3.
        if (ticks == 1) {
            when([&] { return ticks >= 4; }, [&] { modal.close(); });
            modal.showModal();
            // Disables the timer after the modal loop returns, so the runUntil wait can end.
            timer.setEnabled(false);
        }
        --depth;
    };
    ASSERT_TRUE(runUntil([&] { return ticks >= 4 && !modal.visible(); }));
    EXPECT_EQ(deepest, 2);
}

TEST_F(LoopTest, WorkerCallsRunOnTheGuiThreadAlsoWhileAMessageBoxWaits) {
    TestForm form("Form1");
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::atomic<bool> sawGuiThread{true};
    std::atomic<bool> returnedAfterRun{true};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            // Each call blocks the worker until the GUI thread has run it, even while the GUI
            // thread sits in the message box's loop. ran must equal i + 1 right after each return.
            // The atomics carry the results across threads.
            app.invokeAndWait([&] {
                if (std::this_thread::get_id() != gui) sawGuiThread = false;
                ++ran;
            });
            if (ran.load() != i + 1) returnedAfterRun = false;
        }
    });
    // The box is pressed only after all 50 calls have run, so every call ran while the box was
    // open.
    when([&] { return openMessageBox() != nullptr && ran.load() == 50; },
         [] { press(openMessageBox(), IDOK); });
    MessageBoxSpec box;
    box.caption = "Wait";
    box.text = "Calls from a worker";
    EXPECT_EQ(app.messageBox(box), MessageButton::Ok);
    worker.join();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_TRUE(sawGuiThread.load());
    EXPECT_TRUE(returnedAfterRun.load());
}

TEST_F(LoopTest, FailureInAWorkerCallIsShownInTheErrorBox) {
    app.setTitle("Zu Rodidaziz Uzovavu");
    std::string caption;
    std::string text;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             caption = windowText(openMessageBox());
             text = boxText(openMessageBox());
             press(openMessageBox(), IDOK);
         });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The exception must not reach the worker: done is set only if invokeAndWait returns
        // normally. The message text shows unchanged, and the box's caption is the program's
        // title.
        app.invokeAndWait([] { throw std::runtime_error("could connect to web server!"); });
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(caption, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(text, "could connect to web server!");
}

// Logoff and shutdown: the query is answered at once by the program's handler; the end
// of the session then ends the loop.
TEST_F(LoopTest, SessionQueryIsAnsweredByTheHandlerAndTheEndEndsTheProgram) {
    std::vector<std::string> steps;
    bool answer = false;
    app.onQueryEndSession = [&] {
        steps.push_back("query");
        return answer;
    };
    app.onEndSession = [&] { steps.push_back("end"); };
    // The result of WM_QUERYENDSESSION is the handler's answer, returned as FALSE or TRUE.
    EXPECT_EQ(SendMessageW(win.hiddenWindow(), WM_QUERYENDSESSION, 0, 0), FALSE);
    answer = true;
    EXPECT_EQ(SendMessageW(win.hiddenWindow(), WM_QUERYENDSESSION, 0, 0), TRUE);
    // A session end that was called off ends nothing.
    SendMessageW(win.hiddenWindow(), WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(app.terminated());
    SendMessageW(win.hiddenWindow(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(app.terminated());
    EXPECT_EQ(steps, (std::vector<std::string>{"query", "query", "end"}));
}

}  // namespace
}  // namespace zr::ui::win32::testing
