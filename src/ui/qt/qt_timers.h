#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

#include "ui/timer.h"

namespace zr::ui::qt {

class QtBackend;

// Runs one model timer on a Qt timer. Qt takes a signed 32-bit interval, the model an
// unsigned one: a period is waited for in pieces of at most 2^31-1 ms towards its
// deadline. A tick is handed to the loop as a posted call rather than run inside Qt's
// timer event, so that a handler that opens a nested loop lets the next tick of the
// same timer through, as the model promises; ticks that are due while one still waits
// to be delivered are merged into it.
class TimerDriver {
  public:
    TimerDriver(QtBackend& backend, Timer& timer);
    TimerDriver(const TimerDriver&) = delete;
    TimerDriver& operator=(const TimerDriver&) = delete;

    // Interval or enabled state changed: start the period anew (or stop).
    void rearm();

    bool running() const { return qtimer_.isActive(); }
    // Milliseconds until the next tick is due (0 when stopped).
    std::uint64_t remainingMs() const;
    // The piece of the period that the Qt timer waits for now.
    int pieceMs() const { return qtimer_.interval(); }

  private:
    void waitForDeadline();
    void expired();

    QtBackend& backend_;
    Timer& timer_;
    QObject context_;  // owns the posted ticks: they die with the driver
    QTimer qtimer_;
    std::uint64_t deadline_ = 0;
    bool tickPosted_ = false;
};

}  // namespace zr::ui::qt
