/*
 * Holds a timer's interval and enabled flag and tells the backend, when there is one, at
 * construction and whenever either changes, so it can arm the timer. Destruction tells it to drop
 * the timer.
 */
#include "ui/timer.h"

#include "ui/backend_access.h"

namespace zr::ui {

Timer::Timer(Form& owner, std::string name, std::uint32_t interval, bool enabled)
    : Component(owner, std::move(name)), interval_(interval), enabled_(enabled) {
    if (Backend* backend = detail::backend()) {
        backend->timerChanged(*this);
    }
}

Timer::~Timer() {
    if (Backend* backend = detail::backend()) {
        backend->timerDestroyed(*this);
    }
}

void Timer::setInterval(std::uint32_t interval) {
    // Returning early here means setting the same interval again does not restart the period.
    if (interval_ == interval) return;
    interval_ = interval;
    if (Backend* backend = detail::backend()) {
        backend->timerChanged(*this);
    }
}

void Timer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (Backend* backend = detail::backend()) {
        backend->timerChanged(*this);
    }
}

void Timer::tick() {
    if (onTimer) onTimer();
}

}  // namespace zr::ui
