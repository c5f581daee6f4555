// The event loop on Qt: timers, the message pump, calls from worker threads, the end of
// the session.

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <limits>
#include <thread>

#include "qt_fixture.h"
#include "ui/qt/qt_timers.h"

namespace zr::ui::qt::testing {
namespace {

using LoopTest = QtTest;

// One row of the interval table: the interval given to the Timer, whether it is enabled, and
// whether its driver is expected to be running as a result.
struct IntervalCase {
    const char* name;
    std::uint32_t interval;
    bool enabled;
    bool running;
};

// gtest prints a failing case through this, so it shows by its name and not as raw bytes.
void PrintTo(const IntervalCase& c, std::ostream* os) {
    *os << c.name;
}

class TimerIntervalTest : public QtTest, public ::testing::WithParamInterface<IntervalCase> {};

// Qt's timers take a signed 32-bit interval: longer periods are waited for in pieces.
TEST_P(TimerIntervalTest, EveryUnsignedIntervalIsScheduledWhole) {
    const IntervalCase& c = GetParam();
    TestForm form("Form1");
    Timer timer(form, "Timer1", c.interval, c.enabled);
    TimerDriver* driver = qt.timer(timer);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->running(), c.running);
    if (c.running) {
        // The driver waits in pieces that fit Qt's signed int interval, and each piece must be
        // positive or the wait would never advance.
        EXPECT_LE(driver->pieceMs(), std::numeric_limits<int>::max());
        EXPECT_GT(driver->pieceMs(), 0);
        // The remaining time counts the whole interval, not one piece: for 4294967295 it must lie
        // between 4294966295 and 4294967295, allowing up to a second to pass before the check.
        EXPECT_LE(driver->remainingMs(), c.interval);
        EXPECT_GE(driver->remainingMs() + 1000, c.interval);
    }
}

// A zero interval and a disabled timer never run; 2147483648 is one above INT_MAX, and 4294967295
// is the largest value the uint32_t field holds.
INSTANTIATE_TEST_SUITE_P(
    Intervals, TimerIntervalTest,
    ::testing::Values(IntervalCase{"ZeroNeverTicks", 0, true, false},
                      IntervalCase{"Disabled", 60000, false, false},
                      IntervalCase{"OneMinute", 60000, true, true},
                      IntervalCase{"FiveHours", 18000000u, true, true},
                      IntervalCase{"LargestSignedProduct", 2145600000u, true, true},
                      IntervalCase{"JustAboveSigned", 2147483648u, true, true},
                      IntervalCase{"LargestUnsigned", 4294967295u, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A remaining time above 3590000 ms shows the period was restarted from the new interval, because
// the old 60000 ms period could never leave that much.
TEST_F(LoopTest, ChangingTheIntervalOrEnablingStartsThePeriodAnew) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 60000);
    TimerDriver& driver = *qt.timer(timer);
    timer.setInterval(3600000);
    EXPECT_GT(driver.remainingMs(), 3590000u);
    timer.setEnabled(false);
    EXPECT_FALSE(driver.running());
    timer.setEnabled(true);
    EXPECT_GT(driver.remainingMs(), 3590000u);
    // An interval of zero stops the timer even while it is enabled, as in the ZeroNeverTicks case.
    timer.setInterval(0);
    EXPECT_FALSE(driver.running());
}

TEST_F(LoopTest, TicksComeAtTheirIntervalAndStopWhenDisabled) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 20);
    int ticks = 0;
    // The third tick disables its own timer from inside its handler, so the driver must stop while
    // one of its ticks is still being handled.
    timer.onTimer = [&] {
        if (++ticks == 3) timer.setEnabled(false);
    };
    ASSERT_TRUE(runUntil([&] { return ticks == 3; }));
    EXPECT_FALSE(qt.timer(timer)->running());
    // A timer of the same period, started now, ticks three times: the disabled one would
    // have been due before each of those ticks, however slowly the loop runs.
    Timer witness(form, "Timer2", 20);
    int witnessTicks = 0;
    witness.onTimer = [&] {
        if (++witnessTicks == 3) witness.setEnabled(false);
    };
    ASSERT_TRUE(runUntil([&] { return witnessTicks == 3; }));
    // Still three ticks means no tick came after the timer was disabled.
    EXPECT_EQ(ticks, 3);
}

// The first tick enters a nested loop through showModal; later ticks are handled inside that loop,
// so depth reaches 2. Only the first tick opens the modal, so nesting never goes deeper than 2.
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
        if (ticks == 1) {
            // The first tick opens a modal window; later ticks run inside its loop.
            when([&] { return ticks >= 4; }, [&] { modal.close(); });
            modal.showModal();
            // Disabling only after showModal returns lets ticks keep coming during the nested
            // loop, and none come after it ends.
            timer.setEnabled(false);
        }
        --depth;
    };
    ASSERT_TRUE(runUntil([&] { return ticks >= 4 && !modal.visible(); }));
    EXPECT_EQ(deepest, 2);
}

// The click is posted as a queued call, so it has not run yet at the first check; processMessages
// must run that pending event before it returns.
TEST_F(LoopTest, ProcessMessagesRunsPendingUserInputAtOnce) {
    TestForm form("Form1");
    form.show();
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    QMetaObject::invokeMethod(
        qApp, [&] { click(widget(form.Button1)); }, Qt::QueuedConnection);
    EXPECT_EQ(clicks, 0);
    app.processMessages();
    EXPECT_EQ(clicks, 1);
}

TEST_F(LoopTest, WorkerCallsRunOnTheGuiThreadAndTheWorkerWaitsForThem) {
    TestForm form("Form1");
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> ran{0};
    // Both flags start true and any one failing call sets them false, so a single fault in the 50
    // calls remains visible at the end.
    std::atomic<bool> sawGuiThread{true};
    std::atomic<bool> returnedAfterRun{true};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            app.invokeAndWait([&] {
                if (std::this_thread::get_id() != gui) sawGuiThread = false;
                ++ran;
            });
            // ran must already include this call when invokeAndWait returns, which shows the
            // worker waited for the GUI thread to run it.
            if (ran.load() != i + 1) returnedAfterRun = false;
        }
    });
    // The calls arrive while a modal box waits, as the update check's do.
    when([&] { return openMessageBox() != nullptr && ran.load() == 50; },
         [] { openMessageBox()->button(QMessageBox::Ok)->click(); });
    // messageBox blocks the GUI thread in the box's own loop; the worker's calls must be served
    // from that loop, and the box is closed only after all 50 have run.
    MessageBoxSpec box;
    box.caption = "Wait";
    box.text = "Calls from a worker";
    app.messageBox(box);
    worker.join();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_TRUE(sawGuiThread.load());
    EXPECT_TRUE(returnedAfterRun.load());
}

TEST_F(LoopTest, FailureInAWorkerCallIsShownOnTheGuiThread) {
    QString text;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             text = openMessageBox()->text();
             openMessageBox()->button(QMessageBox::Ok)->click();
         });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The worker sets done only if invokeAndWait returns normally, so the exception must stay
        // on the GUI thread, where it is shown as the error box.
        app.invokeAndWait([] { throw std::runtime_error("could connect to web server!"); });
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(text, "could connect to web server!");
}

// Called on the GUI thread itself, invokeAndWait runs the call immediately: ran is 1 without the
// loop ever being run, so no wait on itself is left hanging.
TEST_F(LoopTest, WaitingWorkersAreReleasedWhenTheirCallIsRunOnTheGuiThreadItself) {
    int ran = 0;
    app.invokeAndWait([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

// The query handler returns true, which allows the session to end; the test expects the query to
// come first and the end second.
TEST_F(LoopTest, SigtermAsksTheProgramAndThenEndsIt) {
    std::vector<std::string> steps;
    app.onQueryEndSession = [&] {
        steps.push_back("query");
        return true;
    };
    app.onEndSession = [&] { steps.push_back("end"); };
    // routeSessionEnd has to be set up before the signal is raised, so that SIGTERM arrives as a
    // session end and does not end the process.
    routeSessionEnd(qt);
    std::raise(SIGTERM);
    ASSERT_TRUE(runUntil([&] { return app.terminated(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"query", "end"}));
}

}  // namespace
}  // namespace zr::ui::qt::testing
