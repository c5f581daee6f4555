// The timeouts every request starts with, the same on every system (platform/http.h).
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/http.h"

namespace zr::platform {

namespace {

// Each field has its own atomic, seeded from a default HttpTimeouts, so the struct's initialisers
// stay the only place where the starting values are written.
std::atomic<std::int64_t> gConnectTimeoutMs{HttpTimeouts{}.connect.count()};
std::atomic<std::int64_t> gStallTimeoutMs{HttpTimeouts{}.stall.count()};
std::atomic<std::int64_t> gLowSpeedTimeMs{HttpTimeouts{}.lowSpeedTime.count()};
std::atomic<std::int64_t> gLowSpeedBytes{HttpTimeouts{}.lowSpeedBytes};

}  // namespace

HttpTimeouts defaultHttpTimeouts() {
    using std::chrono::milliseconds;
    // The four loads are separate, so a call that races setDefaultHttpTimeouts can mix old and new
    // fields; setting them once at start avoids that.
    return HttpTimeouts{milliseconds(gConnectTimeoutMs.load()),
                        milliseconds(gStallTimeoutMs.load()), milliseconds(gLowSpeedTimeMs.load()),
                        gLowSpeedBytes.load()};
}

void setDefaultHttpTimeouts(HttpTimeouts timeouts) {
    gConnectTimeoutMs.store(timeouts.connect.count());
    gStallTimeoutMs.store(timeouts.stall.count());
    gLowSpeedTimeMs.store(timeouts.lowSpeedTime.count());
    gLowSpeedBytes.store(timeouts.lowSpeedBytes);
}

}  // namespace zr::platform
