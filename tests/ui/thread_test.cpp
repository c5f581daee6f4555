#include <atomic>
#include <memory>
#include <thread>

#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

using ThreadTest = UiTest;

// Starts a worker the way the download component does: the guard is taken on the GUI
// thread before the thread starts, so no loop step can miss it.
std::thread startWorker(std::function<void()> work) {
    auto guard = std::make_shared<ExternalWork>();
    return std::thread([guard, work = std::move(work)]() mutable {
        work();
        guard.reset();
    });
}

TEST_F(ThreadTest, WorkerCallRunsOnTheGuiThreadInsideAModalLoop) {
    TestForm main("MainForm");
    TestForm dialog("Form4", "Update log");
    main.show();
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread worker;
    std::atomic<bool> workerReturned{false};
    dialog.onShow = [&] {
        worker = startWorker([&] {
            std::string result = "manifest fetched";  // the worker's own work
            app.invokeAndWait([&] {
                ranOn = std::this_thread::get_id();
                dialog.Label1.setCaption(result);
                dialog.setModalResult(ModalResult::Ok);
            });
            workerReturned = true;
        });
    };
    EXPECT_EQ(dialog.showModal(), ModalResult::Ok);
    worker.join();
    EXPECT_TRUE(workerReturned);
    EXPECT_EQ(ranOn, gui);
    EXPECT_EQ(dialog.Label1.caption(), "manifest fetched");
    EXPECT_EQ(backend.nowMs(), 0u);  // the virtual clock stood still while the worker ran
    EXPECT_EQ(app.externalWork(), 0);
}

TEST_F(ThreadTest, ManyCallsFromSeveralWorkersAllRunInOrderPerWorker) {
    TestForm main("MainForm");
    std::vector<std::pair<int, int>> calls;  // touched on the GUI thread only
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.push_back(startWorker([&, w] {
            for (int i = 0; i < 50; ++i) {
                app.invokeAndWait([&, w, i] { calls.emplace_back(w, i); });
            }
        }));
    }
    backend.settle();
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(calls.size(), 150u);
    std::vector<int> next(3, 0);
    for (const auto& [w, i] : calls) {
        EXPECT_EQ(i, next[static_cast<size_t>(w)]++);
    }
}

TEST_F(ThreadTest, FailureInAnInvokedCallIsShownOnTheGuiThreadAndTheWorkerGoesOn) {
    TestForm main("MainForm");
    answerAllBoxes();
    std::atomic<bool> after{false};
    std::thread worker = startWorker([&] {
        app.invokeAndWait([] { throw std::runtime_error("An error has occured"); });
        after = true;
    });
    backend.settle();
    worker.join();
    EXPECT_TRUE(after);
    ASSERT_EQ(backend.boxes().size(), 1u);
    EXPECT_EQ(backend.boxes()[0].spec.text, "An error has occured.");
}

TEST_F(ThreadTest, InvokeAndWaitOnTheGuiThreadRunsAtOnce) {
    int ran = 0;
    app.invokeAndWait([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST_F(ThreadTest, TicksDueDuringTheWaitArriveAfterTheWork) {
    TestForm main("MainForm");
    Timer timer(main, "Timer1", 1000);
    std::vector<std::string> events;
    timer.onTimer = [&] { events.push_back("tick@" + std::to_string(backend.nowMs())); };
    std::thread worker = startWorker([&] { app.invokeAndWait([&] { events.push_back("done"); }); });
    backend.advance(1000);  // the clock does not move while the worker is alive
    worker.join();
    EXPECT_EQ(events, (std::vector<std::string>{"done", "tick@1000"}));
}

TEST_F(ThreadTest, WorkThatNeverPostsFailsAfterTheRealTimeBound) {
    TestForm dialog("Form4", "Update log");
    backend.setRealTimeBound(std::chrono::milliseconds(50));
    ExternalWork stuckWork;  // nothing will ever be posted
    try {
        dialog.showModal();
        FAIL() << "the modal loop returned";
    } catch (const headless::Stuck& stuck) {
        EXPECT_NE(stuck.message.find("Update log"), std::string::npos) << stuck.message;
        EXPECT_NE(stuck.message.find("real time"), std::string::npos) << stuck.message;
    }
}

TEST_F(ThreadTest, WorkerWhoseCallNobodyRunsGoesOnAfterTheBound) {
    backend.setRealTimeBound(std::chrono::milliseconds(50));
    int ran = 0;
    std::thread worker([&] { app.invokeAndWait([&] { ++ran; }); });
    worker.join();  // the test body runs no loop: the call is given up
    backend.settle();
    EXPECT_EQ(ran, 0);
}

TEST_F(ThreadTest, WorkersWaitingAfterAFailedTestAreReleased) {
    TestForm dialog("Form4", "Update log");
    EXPECT_THROW(dialog.showModal(), headless::Stuck);
    int ran = 0;
    std::thread worker([&] { app.invokeAndWait([&] { ++ran; }); });
    worker.join();  // returns: the loop has failed, nobody would run the call
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace zr::ui::testing
