/*
 * Runs the event loop without windows, on a virtual millisecond clock now_, with scheduled timers,
 * scripted rules and a queue of calls posted by worker threads. One step, runOnePending, tries a
 * posted call, then a ready rule, then a timer already due; waitForEvents adds a bounded real-time
 * wait while external work is alive and otherwise jumps the clock to the next timer, throwing
 * Stuck when nothing can happen within the budget. advance, runUntil and settle drive these steps
 * from tests, and messageBox spins them until an answer arrives. Worker threads touch posted_,
 * externalWork_, woken_ and failed_ only under mutex_.
 */
#include "ui/headless/headless_backend.h"

#include "ui/application.h"
#include "ui/dialogs.h"
#include "ui/form.h"
#include "ui/timer.h"
#include "ui/tray_icon.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace zr::ui::headless {

namespace {

// Clamps at the uint64 maximum instead of wrapping, e.g. max - 5 plus 10 gives max, so a huge
// advance or budget never yields a time earlier than its start.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::string describeTimer(const Timer& timer) {
    return timer.name() + " of " + timer.owner().name();
}

// None is always accepted; an Ok box takes only Ok, and every other button set is treated as
// offering exactly Yes and No.
bool offers(MessageButtons buttons, MessageButton answer) {
    if (answer == MessageButton::None) return true;
    if (buttons == MessageButtons::Ok) return answer == MessageButton::Ok;
    return answer == MessageButton::Yes || answer == MessageButton::No;
}

}  // namespace

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend::~HeadlessBackend() {
    // Workers still waiting for their call are released without it.
    std::lock_guard lock(mutex_);
    // As in fail: failed_ makes later invokeAndWait calls return at once, and marking queued calls
    // done lets blocked workers leave without them.
    failed_ = true;
    for (auto& call : posted_) {
        call->done = true;
    }
    posted_.clear();
    workerWakes_.notify_all();
}

bool HeadlessBackend::terminated() {
    // False when no Application exists, so loops can still run without one.
    return Application::exists() && Application::instance().terminated();
}

// --- loop -------------------------------------------------------------------------

void HeadlessBackend::processMessages() {
    // Drains every pending step; never waits and never moves the clock past a due timer.
    while (runOnePending()) {
    }
}

void HeadlessBackend::waitForEvents(std::string_view loopOwner) {
    // At most one step per call; callers loop on it.
    if (runOnePending()) return;
    if (externalWorkAlive()) {
        waitRealTime(loopOwner);
        return;
    }
    const Scheduled* next = nextScheduled();
    if (next == nullptr) {
        // fail never returns, so next is not dereferenced when null.
        fail(loopOwner,
             "no timer is enabled, no work runs outside the loop and no scripted action is "
             "ready");
    }
    // e.g. after advance to 60000 with the 48 h default budget, the horizon is 172860000 ms; a
    // timer due later makes the loop Stuck.
    if (next->due > horizon()) {
        fail(loopOwner,
             "the next tick (" + describeTimer(*next->timer) + " at " + std::to_string(next->due) +
                 " ms) lies beyond the virtual time budget (" + std::to_string(budgetMs_) +
                 " ms after " + std::to_string(requestedUntil_) + " ms)");
    }
    // The clock jumps straight to the due time; nothing between now and then runs.
    now_ = next->due;
    fire(next->timer);
}

void HeadlessBackend::wakeUp() {
    std::lock_guard lock(mutex_);
    // Ends the current or next real-time wait early; waitRealTime clears the flag.
    woken_ = true;
    guiWakes_.notify_all();
}

bool HeadlessBackend::runOnePending() {
    // Short-circuit order: posted calls beat rules, rules beat due timers, and only one of them
    // runs per step.
    return runPostedCall() || runReadyRule() || fireDueTimer();
}

bool HeadlessBackend::runPostedCall() {
    std::shared_ptr<Posted> call;
    {
        // The call is popped under the lock but run without it, so fn may itself call methods that
        // take mutex_.
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return false;
        call = posted_.front();
        posted_.pop_front();
    }
    auto release = [&] {
        std::lock_guard lock(mutex_);
        call->done = true;
        workerWakes_.notify_all();
    };
    // The worker is released whether fn returns or throws; an exception then leaves the loop.
    try {
        call->fn();
    } catch (...) {
        release();
        throw;
    }
    release();
    return true;
}

bool HeadlessBackend::runReadyRule() {
    for (size_t i = 0; i < rules_.size(); ++i) {
        // A shared_ptr copy keeps the rule alive after it is erased, even if its action clears
        // rules_.
        std::shared_ptr<Rule> rule = rules_[i];
        // Rules are tried in registration order and the first whose condition holds wins.
        if (rule->condition()) {
            // Gone before it runs: the action may run loops that look at the rules again.
            rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(i));
            rule->action();
            return true;
        }
    }
    return false;
}

bool HeadlessBackend::fireDueTimer() {
    const Scheduled* next = nextScheduled();
    // Fires only timers already due; the clock is never moved here.
    if (next == nullptr || next->due > now_) return false;
    fire(next->timer);
    return true;
}

void HeadlessBackend::fire(Timer* timer) {
    // The next period starts before the handler runs, so that a loop inside the handler
    // can deliver the next tick.
    for (auto& entry : timers_) {
        if (entry.timer == timer) {
            // e.g. interval 1000 fired at now 5000 is next due 6000; a fresh order puts it after
            // other timers due at the same time.
            entry.due = now_ + timer->interval();
            entry.order = scheduleOrder_++;
        }
    }
    if (Application::exists()) {
        Application::instance().dispatch([timer] { timer->tick(); });
    } else {
        // Without an Application the tick runs directly.
        timer->tick();
    }
}

const HeadlessBackend::Scheduled* HeadlessBackend::nextScheduled() const {
    const Scheduled* next = nullptr;
    for (const auto& entry : timers_) {
        // Earliest due wins, ties go to the entry scheduled or rescheduled first; the pointer into
        // timers_ is valid only until timers_ changes.
        if (next == nullptr || entry.due < next->due ||
            (entry.due == next->due && entry.order < next->order)) {
            next = &entry;
        }
    }
    return next;
}

std::optional<std::uint64_t> HeadlessBackend::nextTickMs() const {
    const Scheduled* next = nextScheduled();
    if (next == nullptr) return std::nullopt;
    return next->due;
}

std::uint64_t HeadlessBackend::horizon() const {
    // Measured from the furthest target any advance asked for, not from now_.
    return saturatingAdd(std::max(requestedUntil_, std::uint64_t{0}), budgetMs_);
}

bool HeadlessBackend::externalWorkAlive() {
    std::lock_guard lock(mutex_);
    return externalWork_ > 0;
}

void HeadlessBackend::waitRealTime(std::string_view loopOwner) {
    std::unique_lock lock(mutex_);
    const bool ready = guiWakes_.wait_for(
        lock, realTimeBound_, [this] { return !posted_.empty() || externalWork_ == 0 || woken_; });
    woken_ = false;
    if (!ready) {
        // The lock is released first because fail takes mutex_ again.
        lock.unlock();
        fail(loopOwner, "work outside the loop posted nothing for " +
                            std::to_string(realTimeBound_.count()) + " ms of real time");
    }
}

void HeadlessBackend::fail(std::string_view loopOwner, const std::string& why) {
    std::string message =
        "headless: the loop of '" + std::string(loopOwner) + "' can never end: " + why;
    std::cerr << message << std::endl;
    {
        // Releases queued calls before throwing, so workers blocked in invokeAndWait return
        // without waiting out realTimeBound_.
        std::lock_guard lock(mutex_);
        failed_ = true;
        for (auto& call : posted_) {
            call->done = true;
        }
        posted_.clear();
        workerWakes_.notify_all();
    }
    throw Stuck{std::move(message)};
}

void HeadlessBackend::advance(std::uint64_t ms) {
    const std::uint64_t target = saturatingAdd(now_, ms);
    // requestedUntil_ only grows, so a shorter later advance never shrinks the horizon.
    requestedUntil_ = std::max(requestedUntil_, target);
    // Once terminated, no step runs and only the clock moves to target.
    while (!terminated()) {
        if (runOnePending()) continue;
        if (externalWorkAlive()) {
            waitRealTime("advance");
            continue;
        }
        const Scheduled* next = nextScheduled();
        // Timers due after target stay scheduled for a later advance.
        if (next == nullptr || next->due > target) break;
        now_ = next->due;
        fire(next->timer);
    }
    // e.g. now 0, advance(60000) with a 60000 ms timer: the tick fires at 60000 and the clock
    // reads 60000; a nested loop that went further keeps its later time.
    now_ = std::max(now_, target);
}

void HeadlessBackend::runUntil(const std::function<bool()>& done, std::string_view what) {
    // done is checked before each step, so a condition already true runs nothing.
    while (!done()) {
        waitForEvents(what);
    }
}

void HeadlessBackend::settle() {
    while (true) {
        // Unlike advance, never fires a timer not yet due, and ignores termination.
        if (runOnePending()) continue;
        if (externalWorkAlive()) {
            waitRealTime("settle");
            continue;
        }
        break;
    }
}

// --- threads -------------------------------------------------------------------------

void HeadlessBackend::invokeAndWait(std::function<void()> fn) {
    auto call = std::make_shared<Posted>();
    call->fn = std::move(fn);
    std::unique_lock lock(mutex_);
    // After a failure or destruction the call is dropped without running.
    if (failed_) return;
    posted_.push_back(call);
    guiWakes_.notify_all();
    if (workerWakes_.wait_for(lock, realTimeBound_, [&] { return call->done || failed_; })) {
        return;
    }
    // Nobody ran the call in time (the test body is not in a loop, e.g. it joins this
    // thread): give up on it rather than hang for ever. A call already running is waited for.
    auto queued = std::find(posted_.begin(), posted_.end(), call);
    // Still queued means nobody took it; removing it ensures it never runs later.
    if (queued != posted_.end()) {
        posted_.erase(queued);
        std::cerr << "headless: a call posted by a worker thread was not run within "
                  << realTimeBound_.count() << " ms; the worker goes on without it" << std::endl;
        return;
    }
    // Not queued means the GUI thread is running it, so this wait has no bound.
    workerWakes_.wait(lock, [&] { return call->done || failed_; });
}

void HeadlessBackend::externalWorkChanged(int alive) {
    std::lock_guard lock(mutex_);
    // Stores the count as given, not a delta; 0 ends any real-time wait.
    externalWork_ = alive;
    guiWakes_.notify_all();
}

// --- model notifications ---------------------------------------------------------------

void HeadlessBackend::formVisibilityChanged(Form& form) {
    // Only showings are recorded; hiding leaves counts and history untouched.
    if (form.visible()) {
        ++shows_[&form];
        // The name is copied so the record stays readable after the form is destroyed.
        formsShown_.push_back({&form, form.name(), form.isModal(), now_});
    }
}

void HeadlessBackend::formBroughtToFront(Form& form) {
    ++broughtToFront_[&form];
}

void HeadlessBackend::formDestroyed(Form& form) {
    // Counts are dropped so a new form at the same address starts at zero; history entries keep
    // their name but lose the pointer.
    shows_.erase(&form);
    broughtToFront_.erase(&form);
    for (auto& shown : formsShown_) {
        if (shown.form == &form) shown.form = nullptr;
    }
}

int HeadlessBackend::timesBroughtToFront(const Form& form) const {
    auto found = broughtToFront_.find(&form);
    return found == broughtToFront_.end() ? 0 : found->second;
}

int HeadlessBackend::timesShown(const Form& form) const {
    auto found = shows_.find(&form);
    return found == shows_.end() ? 0 : found->second;
}

void HeadlessBackend::timerChanged(Timer& timer) {
    // Removes any earlier entry first, so each timer has at most one; a change restarts its period
    // from now, e.g. interval 500 at 1200 is due 1700.
    timerDestroyed(timer);
    // A disabled or zero-interval timer stays unscheduled.
    if (timer.enabled() && timer.interval() > 0) {
        timers_.push_back({&timer, now_ + timer.interval(), scheduleOrder_++});
    }
}

void HeadlessBackend::timerDestroyed(Timer& timer) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Scheduled& entry) { return entry.timer == &timer; }),
                  timers_.end());
}

// --- rules -------------------------------------------------------------------------------

void HeadlessBackend::when(std::function<bool()> condition, Action action) {
    rules_.push_back(std::make_shared<Rule>(Rule{std::move(condition), std::move(action)}));
}

void HeadlessBackend::whenShown(const Form& form, Action action) {
    // Snapshots the current count so only a later showing triggers, e.g. count 2 fires at 3; form
    // is captured by reference and must outlive the rule.
    const int seen = timesShown(form);
    when([this, &form, seen] { return timesShown(form) > seen; }, std::move(action));
}

int HeadlessBackend::pendingRules() const {
    return static_cast<int>(rules_.size());
}

// --- dialogs -----------------------------------------------------------------------------

MessageButton HeadlessBackend::messageBox(const MessageBoxSpec& spec) {
    // An index is kept, not a reference, because nested boxes may grow boxes_ while this one
    // waits.
    const size_t index = boxes_.size();
    boxes_.push_back({spec, MessageButton::None, now_});
    const std::string owner = "message box '" + spec.caption + "' (" + spec.text + ")";
    while (!terminated()) {
        std::optional<MessageButton> answer;
        // Queued answers are used before the answerer is asked, one per box.
        if (!queuedAnswers_.empty()) {
            answer = queuedAnswers_.front();
            queuedAnswers_.pop_front();
        } else if (answerer_) {
            answer = answerer_(spec);
        }
        if (answer) {
            // An answer the box cannot offer throws ScriptError instead of being returned.
            if (!offers(spec.buttons, *answer)) {
                std::string message = "headless: " + owner + " has no such button";
                std::cerr << message << std::endl;
                throw ScriptError{std::move(message)};
            }
            boxes_[index].answer = *answer;
            return *answer;
        }
        // No answer yet: one loop step runs, which may itself throw Stuck.
        waitForEvents(owner);
    }
    // Reached only after termination; the recorded answer stays None.
    return MessageButton::None;
}

std::optional<std::string> HeadlessBackend::executeSaveDialog(SaveDialog& dialog) {
    ShownSaveDialog shown{dialog.title, dialog.fileName, dialog.defaultExt, dialog.filter, {}};
    if (saveAnswerer_) {
        // Without an answerer the answer stays nullopt, i.e. cancelled.
        shown.answer = saveAnswerer_(dialog);
    }
    saveDialogs_.push_back(shown);
    return shown.answer;
}

bool HeadlessBackend::trayShowBalloon(TrayIcon& icon, const std::string& title,
                                      const std::string& text, BalloonIcon kind,
                                      unsigned timeoutMs) {
    // A balloon that cannot show is not recorded.
    if (!icon.visible() || !trayAvailable_) {
        return false;
    }
    balloons_.push_back({title, text, kind, timeoutMs, now_});
    return true;
}

}  // namespace zr::ui::headless
