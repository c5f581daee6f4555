#pragma once

#include <cstdint>
#include <functional>

#include "ui/control.h"

namespace zr::ui {

// A timer of the GUI thread. Interval in milliseconds as an unsigned 32-bit count; 0
// never ticks although the timer may count as enabled. Changing the interval or enabling
// starts the period anew. Ticks are delivered by every loop, nested ones included; a
// tick that is still running does not stop the next one from being due (a nested loop
// in the handler may deliver it).
class Timer : public Component {
  public:
    Timer(Form& owner, std::string name, std::uint32_t interval = 1000, bool enabled = true);
    ~Timer() override;

    std::uint32_t interval() const { return interval_; }
    void setInterval(std::uint32_t interval);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // One tick, as the loop delivers it (backends call this through Application::dispatch).
    void tick();
    std::function<void()> onTimer;

  private:
    std::uint32_t interval_;
    bool enabled_;
};

}  // namespace zr::ui
