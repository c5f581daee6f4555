/*
 * Checks timers on the backend's virtual clock and how loops that can never end are reported.
 * advance moves the clock and delivers each due tick in order; ticks due at the same moment come
 * in the order their periods began. Enabling a timer or changing its interval starts its period
 * anew, and modal loops opened inside a tick deliver ticks too. Stuck is thrown when a modal loop
 * or box has nothing that could end it, or would need more virtual time past the latest advance
 * than the budget allows.
 */
#include <cstdint>
#include <limits>

#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

using TimerTest = UiTest;

// At 2000 both timers are due. Slow's period began at 1000 and Fast's only at 1600, so Slow comes
// first.
TEST_F(TimerTest, TicksArriveInDueOrderOnTheVirtualClock) {
    TestForm form("MainForm");
    Timer fast(form, "Fast", 400);
    Timer slow(form, "Slow", 1000);
    std::vector<std::pair<std::string, std::uint64_t>> ticks;
    fast.onTimer = [&] { ticks.emplace_back("Fast", backend.nowMs()); };
    slow.onTimer = [&] { ticks.emplace_back("Slow", backend.nowMs()); };
    backend.advance(2000);
    // Ticks due at the same moment come in the order their periods started.
    const std::vector<std::pair<std::string, std::uint64_t>> expected{
        {"Fast", 400},  {"Fast", 800},  {"Slow", 1000}, {"Fast", 1200},
        {"Fast", 1600}, {"Slow", 2000}, {"Fast", 2000}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(backend.nowMs(), 2000u);
}

// One interval case: the interval, whether the timer starts enabled, how far to advance, and the
// ticks expected.
struct IntervalCase {
    const char* name;
    std::uint32_t interval;
    bool enabled;
    std::uint64_t advanceMs;
    int expectedTicks;
};

class TimerIntervalTest : public UiTest, public ::testing::WithParamInterface<IntervalCase> {};

// Each case runs with the largest budget, so the long advances, up to ten days, are checked only
// against the interval.
TEST_P(TimerIntervalTest, TicksAsTheIntervalSays) {
    const IntervalCase& c = GetParam();
    TestForm form("MainForm");
    Timer timer(form, "Timer1", c.interval, c.enabled);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    backend.setBudget(std::numeric_limits<std::uint64_t>::max());
    backend.advance(c.advanceMs);
    EXPECT_EQ(ticks, c.expectedTicks);
}

// The largest interval a uint32 holds. Two ticks over 2 × kMaxInterval ms show that due times do
// not wrap at 32 bits.
constexpr std::uint32_t kMaxInterval = std::numeric_limits<std::uint32_t>::max();

// A five-hour timer ticks at 5, 10, 15 and 20 h, while 25 h lies beyond the day, giving 4. A zero
// interval never ticks, even over ten days. The end of an advance counts, so 60000 ms gives one
// tick and 59999 gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerIntervalTest,
    ::testing::Values(IntervalCase{"OneMinute", 60000, true, 60000, 1},
                      IntervalCase{"OneMinuteNotYet", 60000, true, 59999, 0},
                      IntervalCase{"FiveHoursOverADay", 5 * 3600 * 1000, true, 24 * 3600 * 1000, 4},
                      IntervalCase{"ZeroNeverTicks", 0, true, 10ull * 24 * 3600 * 1000, 0},
                      IntervalCase{"DisabledNeverTicks", 1000, false, 100000, 0},
                      IntervalCase{"Uint32MaxNotBefore", kMaxInterval, true, kMaxInterval - 1, 0},
                      IntervalCase{"Uint32MaxTicks", kMaxInterval, true, kMaxInterval, 1},
                      IntervalCase{"Uint32MaxTwice", kMaxInterval, true, 2ull * kMaxInterval, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// The period restarts from the call, not from the last tick. The interval set at 700 gives 1200,
// and the re-enable at 2300 gives 2800 and then 3300, the end of the last advance.
TEST_F(TimerTest, EnablingOrChangingTheIntervalStartsThePeriodAnew) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    std::vector<std::uint64_t> ticks;
    timer.onTimer = [&] { ticks.push_back(backend.nowMs()); };
    backend.advance(700);
    timer.setInterval(500);  // due at 1200
    backend.advance(600);    // 1300
    timer.setEnabled(false);
    backend.advance(1000);   // 2300
    timer.setEnabled(true);  // due at 2800
    backend.advance(1000);   // 3300
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1200, 2800, 3300}));
}

// The new interval counts from the tick that set it: 1000, then 6000 and 11000. The next tick,
// 16000, lies past the 12000 advanced.
TEST_F(TimerTest, IntervalChangedInsideTheTickTakesEffectFromThatTick) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    std::vector<std::uint64_t> ticks;
    timer.onTimer = [&] {
        ticks.push_back(backend.nowMs());
        timer.setInterval(5000);
    };
    backend.advance(12000);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 6000, 11000}));
}

// A timer disabled from its own handler does not tick again over the remaining nine minutes.
TEST_F(TimerTest, TimerStoppedInsideItsTickTicksNoMore) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 60000);
    int ticks = 0;
    timer.onTimer = [&] {
        ++ticks;
        timer.setEnabled(false);
    };
    backend.advance(10 * 60000);
    EXPECT_EQ(ticks, 1);
}

// The tick at 1000 opens the dialog, and its loop goes on past the requested advance. Timer2 at
// 3000 sets Ok before Timer1's tick due at the same moment, because Timer1's period began later,
// at 2000. So the dialog closes first, and that tick arrives back at depth 0.
TEST_F(TimerTest, NestedLoopOfAModalFormOpenedByATickDeliversFurtherTicks) {
    TestForm main("MainForm");
    TestForm dialog("Form4", "Update log");
    Timer timer(main, "Timer1", 1000);
    Timer other(main, "Timer2", 1500);
    std::vector<std::string> ticks;
    int depth = 0;
    bool opened = false;
    timer.onTimer = [&] {
        ticks.push_back("Timer1@" + std::to_string(backend.nowMs()) + " depth " +
                        std::to_string(depth));
        if (!opened) {
            opened = true;
            ++depth;
            dialog.showModal();
            --depth;
        }
    };
    other.onTimer = [&] {
        ticks.push_back("Timer2@" + std::to_string(backend.nowMs()));
        if (backend.nowMs() >= 3000) dialog.setModalResult(ModalResult::Ok);
    };
    backend.advance(1000);
    // The modal loop went past the advance; the tick due when it closed comes next.
    const std::vector<std::string> expected{"Timer1@1000 depth 0", "Timer2@1500",
                                            "Timer1@2000 depth 1", "Timer2@3000",
                                            "Timer1@3000 depth 0"};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(backend.nowMs(), 3000u);
}

// Each throwing tick gives one error box and the loop carries on. atMs records the virtual time
// when each box appeared.
TEST_F(TimerTest, TickHandlerFailureShowsTheErrorBoxAndTheLoopGoesOn) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    int ticks = 0;
    timer.onTimer = [&] {
        ++ticks;
        throw std::runtime_error("Tick failed");
    };
    answerAllBoxes();
    backend.advance(3000);
    EXPECT_EQ(ticks, 3);
    ASSERT_EQ(backend.boxes().size(), 3u);
    EXPECT_EQ(backend.boxes()[0].spec.text, "Tick failed.");
    EXPECT_EQ(backend.boxes()[2].atMs, 3000u);
}

// Destroying a timer removes it from the clock: no further ticks, and no next tick is scheduled.
TEST_F(TimerTest, TimerDestroyedStopsTicking) {
    TestForm form("MainForm");
    int ticks = 0;
    {
        Timer timer(form, "Timer1", 1000);
        timer.onTimer = [&] { ++ticks; };
        backend.advance(1000);
    }
    backend.advance(5000);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(backend.nextTickMs().has_value());
}

// processMessages handles only what is already due. It never waits for a tick, so nothing fires at
// time 0.
TEST_F(TimerTest, ProcessMessagesNeverMovesTheClock) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    app.processMessages();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(backend.nowMs(), 0u);
}

// --- loops that can never end -----------------------------------------------------

TEST_F(TimerTest, ModalLoopThatNothingCanEndFailsNamingTheForm) {
    // The dialog has no timer, rule or outside work that could give it a result, so showModal
    // throws Stuck naming the caption and form name. It leaves the dialog hidden and no longer
    // modal.
    TestForm dialog("Form4", "Update log");
    try {
        dialog.showModal();
        FAIL() << "the modal loop returned";
    } catch (const headless::Stuck& stuck) {
        EXPECT_NE(stuck.message.find("Update log"), std::string::npos) << stuck.message;
        EXPECT_NE(stuck.message.find("Form4"), std::string::npos) << stuck.message;
        EXPECT_NE(stuck.message.find("can never end"), std::string::npos) << stuck.message;
    }
    EXPECT_FALSE(dialog.visible());
    EXPECT_FALSE(dialog.isModal());
}

// Stuck is not turned into an error box by the click's dispatch; it leaves through the handler.
// Main's disabled state is undone on the way out.
TEST_F(TimerTest, StuckPassesThroughHandlersAndTheErrorBox) {
    TestForm main("MainForm");
    TestForm dialog("Form4", "Update log");
    main.show();
    main.Button1.onClick = [&] { dialog.showModal(); };
    EXPECT_THROW((void)user.click(main.Button1), headless::Stuck);
    EXPECT_TRUE(backend.boxes().empty());
    EXPECT_TRUE(main.enabled());  // restored on the way out
}

// The only thing that could happen is a five-hour tick. With a one-day budget, four ticks are
// delivered, and the fifth, at 25 h, would exceed the budget, so Stuck names Timer2 and the
// budget.
TEST_F(TimerTest, ModalLoopWaitingOnlyForFarOffTicksFailsAtTheBudget) {
    TestForm main("MainForm");
    TestForm dialog("Form4", "Update log");
    Timer periodic(main, "Timer2", 5 * 3600 * 1000);
    int ticks = 0;
    periodic.onTimer = [&] { ++ticks; };
    backend.setBudget(24ull * 3600 * 1000);
    try {
        dialog.showModal();
        FAIL() << "the modal loop returned";
    } catch (const headless::Stuck& stuck) {
        EXPECT_NE(stuck.message.find("Timer2"), std::string::npos) << stuck.message;
        EXPECT_NE(stuck.message.find("budget"), std::string::npos) << stuck.message;
    }
    EXPECT_EQ(ticks, 4);  // 5, 10, 15, 20 h; 25 h is beyond the day
}

// The budget counts from the end of the latest advance. Ticks during the advance run no handler,
// since onTimer is set after it. The modal loop then needs the ticks at 11 and 12 h, which is
// exactly the two-hour budget.
TEST_F(TimerTest, BudgetCountsFromTheLatestAdvance) {
    TestForm main("MainForm");
    TestForm dialog("Dialog");
    Timer timer(main, "Timer1", 3600 * 1000);
    backend.setBudget(2 * 3600 * 1000);
    backend.advance(10ull * 3600 * 1000);  // asked for: not limited
    int ticks = 0;
    timer.onTimer = [&] {
        if (++ticks == 2) dialog.setModalResult(ModalResult::Ok);
    };
    EXPECT_EQ(dialog.showModal(), ModalResult::Ok);  // needs 2 h beyond 10 h: allowed
    EXPECT_EQ(backend.nowMs(), 12ull * 3600 * 1000);
}

// With no answer queued and no callback, the box can never close. Stuck names its caption and
// text.
TEST_F(TimerTest, UnansweredMessageBoxIsStuckNamingTheBox) {
    TestForm main("MainForm");
    try {
        app.messageDlg("Do you want to exit?", MessageType::Confirmation, MessageButtons::YesNo);
        FAIL() << "the box returned";
    } catch (const headless::Stuck& stuck) {
        EXPECT_NE(stuck.message.find("Confirm"), std::string::npos) << stuck.message;
        EXPECT_NE(stuck.message.find("Do you want to exit?"), std::string::npos) << stuck.message;
    }
}

// Nothing is scheduled and the condition is always false, so runUntil gives up with Stuck instead
// of spinning.
TEST_F(TimerTest, RunUntilFailsWhenTheConditionCanNeverHold) {
    EXPECT_THROW(backend.runUntil([] { return false; }, "the check"), headless::Stuck);
}

}  // namespace
}  // namespace zr::ui::testing
