#include "ui/qt/qt_timers.h"

#include <algorithm>
#include <limits>

#include "ui/application.h"
#include "ui/qt/qt_backend_impl.h"

namespace zr::ui::qt {

namespace {
constexpr std::uint64_t kLongestPiece = std::numeric_limits<int>::max();
}

TimerDriver::TimerDriver(QtBackend& backend, Timer& timer) : backend_(backend), timer_(timer) {
    qtimer_.setSingleShot(true);
    qtimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&qtimer_, &QTimer::timeout, &context_, [this] { expired(); });
}

void TimerDriver::rearm() {
    qtimer_.stop();
    if (!timer_.enabled() || timer_.interval() == 0) {
        return;
    }
    deadline_ = backend_.nowMs() + timer_.interval();
    waitForDeadline();
}

std::uint64_t TimerDriver::remainingMs() const {
    if (!qtimer_.isActive()) {
        return 0;
    }
    const std::uint64_t now = backend_.nowMs();
    return deadline_ > now ? deadline_ - now : 0;
}

void TimerDriver::waitForDeadline() {
    const std::uint64_t now = backend_.nowMs();
    const std::uint64_t remaining = deadline_ > now ? deadline_ - now : 0;
    qtimer_.start(static_cast<int>(std::min(remaining, kLongestPiece)));
}

void TimerDriver::expired() {
    const std::uint64_t now = backend_.nowMs();
    if (now < deadline_) {
        waitForDeadline();  // one piece of a long period is over
        return;
    }
    // The next period counts from this deadline, so that ticks keep their rhythm; after
    // a long stall (a blocked loop) it counts from now instead of firing a burst.
    deadline_ += timer_.interval();
    if (deadline_ <= now) {
        deadline_ = now + timer_.interval();
    }
    waitForDeadline();
    if (tickPosted_) {
        return;
    }
    tickPosted_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            tickPosted_ = false;
            if (!timer_.enabled() || timer_.interval() == 0) {
                return;
            }
            // The handler may destroy this driver (its form goes): nothing of `this` is
            // touched afterwards.
            Timer& timer = timer_;
            backend_.deliver([&timer] { timer.tick(); });
        },
        Qt::QueuedConnection);
}

}  // namespace zr::ui::qt
