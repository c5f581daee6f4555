// TEMPORARY: a placeholder until the WinINet implementation lands; every request fails.
// This file is replaced as a whole by the real one.
#include <mutex>

#include "platform/http.h"

namespace zr::platform {

namespace {
std::mutex gTimeoutsMutex;
HttpTimeouts gTimeouts;
}  // namespace

HttpTimeouts defaultHttpTimeouts() {
    std::lock_guard lock(gTimeoutsMutex);
    return gTimeouts;
}

void setDefaultHttpTimeouts(HttpTimeouts timeouts) {
    std::lock_guard lock(gTimeoutsMutex);
    gTimeouts = timeouts;
}

struct HttpCancel::Waker {};

HttpCancel::HttpCancel() : waker_(std::make_shared<Waker>()) {}
HttpCancel::~HttpCancel() = default;

void HttpCancel::cancel() {
    cancelled_.store(true);
}

HttpResult httpGet(const HttpRequest& request, const HttpSink&) {
    HttpResult result;
    result.outcome = HttpOutcome::Failed;
    result.finalUrl = request.url;
    result.reason = "HTTP is not available in this build";
    return result;
}

}  // namespace zr::platform
