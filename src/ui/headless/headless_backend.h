#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/backend.h"
#include "ui/types.h"

namespace zr::ui::headless {

// Thrown when a loop can never end (nothing scripted, no work outside the loop, no timer
// within the virtual time budget). Not derived from std::exception, so the error box
// does not swallow it: it leaves every loop and fails the test.
struct Stuck {
    std::string message;
};

// Thrown when a script does something a user could not (e.g. answers a box with a
// button it does not have). Not derived from std::exception either.
struct ScriptError {
    std::string message;
};

struct ShownBox {
    MessageBoxSpec spec;
    MessageButton answer = MessageButton::None;  // None while open or ended by terminate
    std::uint64_t atMs = 0;
};

struct ShownBalloon {
    std::string title;
    std::string text;
    BalloonIcon icon = BalloonIcon::None;
    unsigned timeoutMs = 0;
    std::uint64_t atMs = 0;
};

struct ShownForm {
    const Form* form = nullptr;  // nullptr once the form is destroyed
    std::string name;
    bool modal = false;
    std::uint64_t atMs = 0;
};

struct ShownSaveDialog {
    std::string title;
    std::string fileName;
    std::string defaultExt;
    std::string filter;
    std::optional<std::string> answer;
};

// The headless backend: no windows, a deterministic loop on a virtual clock, scripted
// answers. It is the executable definition of the ui kit's loop contract.
//
// One step of a loop (waitForEvents) does the first of:
//   1. run a call posted by a worker thread (invokeAndWait);
//   2. run a scripted rule whose condition holds (when, whenShown);
//   3. fire a timer that is due now;
//   4. while ExternalWork is alive: wait in real time (bounded) for a posted call;
//   5. move the clock to the next timer due and fire it.
// When none is possible, or step 5 would pass the virtual time budget, the loop can
// never end: it fails with Stuck naming the loop.
class HeadlessBackend : public Backend {
  public:
    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // --- Backend -------------------------------------------------------------------
    void processMessages() override;
    void waitForEvents(std::string_view loopOwner) override;
    void wakeUp() override;
    void invokeAndWait(std::function<void()> fn) override;
    void externalWorkChanged(int alive) override;
    std::uint64_t nowMs() const override { return now_; }
    void formVisibilityChanged(Form& form) override;
    void formBroughtToFront(Form& form) override;
    void formDestroyed(Form& form) override;
    void timerChanged(Timer& timer) override;
    void timerDestroyed(Timer& timer) override;
    MessageButton messageBox(const MessageBoxSpec& spec) override;
    std::optional<std::string> executeSaveDialog(SaveDialog& dialog) override;
    bool trayAvailable() const override { return trayAvailable_; }
    bool trayShowBalloon(TrayIcon& icon, const std::string& title, const std::string& text,
                         BalloonIcon kind, unsigned timeoutMs) override;

    // --- the clock -----------------------------------------------------------------
    // Runs the loop for `ms` of virtual time: posted calls, rules and every tick due up
    // to now + ms, in due order; then the clock reads now + ms (or later, when a nested
    // loop in a handler went further). Work outside the loop is waited for in real time
    // before the clock moves. Does nothing but move the clock once the application is
    // terminated.
    void advance(std::uint64_t ms);
    // Runs the loop (as a modal loop would) until `done` holds; Stuck if it never can.
    void runUntil(const std::function<bool()>& done, std::string_view what);
    // Runs what is pending and waits in real time while ExternalWork is alive; does not
    // move the clock. Also after terminate: it drains the calls of workers still running.
    void settle();
    // The virtual time a loop may run beyond the latest point a test advanced to
    // (default 48 h). A loop that would need more fails with Stuck.
    void setBudget(std::uint64_t ms) { budgetMs_ = ms; }
    std::uint64_t budget() const { return budgetMs_; }
    // How long a loop waits in real time for a posted call while ExternalWork is alive
    // (default 30 s) before it fails with Stuck; also how long a worker waits for its
    // posted call to be run before it goes on without it (so that a test that ends
    // while a worker is waiting cannot hang in a join).
    void setRealTimeBound(std::chrono::milliseconds bound) { realTimeBound_ = bound; }
    // When the next tick is due (nothing when no timer would tick).
    std::optional<std::uint64_t> nextTickMs() const;

    // --- scripted user ---------------------------------------------------------------
    using Action = std::function<void()>;
    // Runs `action` once, at the first loop step where `condition` holds.
    void when(std::function<bool()> condition, Action action);
    // Runs `action` once, the next time `form` is made visible (after its onShow, inside
    // the loop that follows; for a modal form, inside its own modal loop).
    void whenShown(const Form& form, Action action);
    // Rules registered and not yet run.
    int pendingRules() const;
    void clearRules() { rules_.clear(); }

    // Answers message boxes: queued answers first (one per box, in order), then the
    // answerer; std::nullopt leaves the box open for now (the loop goes on with ticks
    // and rules and asks again). A box nobody answers makes its loop Stuck.
    using BoxAnswerer = std::function<std::optional<MessageButton>(const MessageBoxSpec&)>;
    void answerBoxes(BoxAnswerer answerer) { answerer_ = std::move(answerer); }
    void queueAnswer(MessageButton answer) { queuedAnswers_.push_back(answer); }
    // Every box shown, in order, with the answer it got.
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    void clearBoxes() { boxes_.clear(); }

    // The save dialog's answer (default: cancelled).
    using SaveAnswerer = std::function<std::optional<std::string>(const SaveDialog&)>;
    void answerSaveDialogs(SaveAnswerer answerer) { saveAnswerer_ = std::move(answerer); }
    const std::vector<ShownSaveDialog>& saveDialogs() const { return saveDialogs_; }

    // --- records -------------------------------------------------------------------
    // Balloons that were shown (icon visible, tray available), in order.
    const std::vector<ShownBalloon>& balloons() const { return balloons_; }
    void clearBalloons() { balloons_.clear(); }
    void setTrayAvailable(bool available) { trayAvailable_ = available; }
    // How many times a form was made visible.
    int timesShown(const Form& form) const;
    // Every showing of a form (hidden -> visible), in order.
    const std::vector<ShownForm>& formsShown() const { return formsShown_; }
    // How many times show() found a form visible and brought it to the front.
    int timesBroughtToFront(const Form& form) const;

  private:
    struct Scheduled {
        Timer* timer;
        std::uint64_t due;
        std::uint64_t order;
    };
    struct Rule {
        std::function<bool()> condition;
        Action action;
    };
    struct Posted {
        std::function<void()> fn;
        bool done = false;
    };

    bool runOnePending();
    bool runPostedCall();
    bool runReadyRule();
    bool fireDueTimer();
    void fire(Timer* timer);
    const Scheduled* nextScheduled() const;
    std::uint64_t horizon() const;
    bool externalWorkAlive();
    // Waits in real time for a posted call, the end of the external work or a wake-up.
    void waitRealTime(std::string_view loopOwner);
    [[noreturn]] void fail(std::string_view loopOwner, const std::string& why);
    static bool terminated();

    std::uint64_t now_ = 0;
    std::uint64_t requestedUntil_ = 0;
    std::uint64_t budgetMs_ = 48ull * 60 * 60 * 1000;
    std::chrono::milliseconds realTimeBound_{30000};
    std::uint64_t scheduleOrder_ = 0;
    std::vector<Scheduled> timers_;
    std::vector<std::shared_ptr<Rule>> rules_;
    std::map<const Form*, int> shows_;
    std::map<const Form*, int> broughtToFront_;
    std::vector<ShownForm> formsShown_;

    std::deque<MessageButton> queuedAnswers_;
    BoxAnswerer answerer_;
    std::vector<ShownBox> boxes_;
    SaveAnswerer saveAnswerer_;
    std::vector<ShownSaveDialog> saveDialogs_;
    std::vector<ShownBalloon> balloons_;
    bool trayAvailable_ = true;

    // Shared with worker threads.
    mutable std::mutex mutex_;
    std::condition_variable guiWakes_;     // posted call, work ended, wake-up
    std::condition_variable workerWakes_;  // a posted call has run
    std::deque<std::shared_ptr<Posted>> posted_;
    int externalWork_ = 0;
    bool woken_ = false;
    bool failed_ = false;  // after Stuck: workers are released without their call
};

}  // namespace zr::ui::headless
