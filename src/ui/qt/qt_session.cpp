// The end of the desktop session reaches the program the way the design's session
// messages do: first the question whether it may end (answered at once), then the end.

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ui/application.h"
#include "ui/qt/qt_backend_impl.h"

namespace zr::ui::qt {

namespace {

// SIGTERM (logout, shutdown, `kill`), SIGINT (Ctrl+C) and SIGHUP (the terminal went)
// are written into a pipe by the handler and read by the event loop, where it is safe
// to act on them.
int signalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void QtBackend::routeSessionEnd() {
    if (sessionRouted_) {
        return;
    }
    sessionRouted_ = true;
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, this,
                     [this](QSessionManager& manager) {
                         bool mayEnd = true;
                         deliver([&mayEnd] {
                             if (Application::exists()) {
                                 mayEnd = Application::instance().queryEndSession();
                             }
                         });
                         if (!mayEnd) {
                             manager.cancel();
                         }
                     });
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        sessionEnds();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void QtBackend::sessionEnds() {
    deliver([] {
        if (!Application::exists()) return;
        Application& application = Application::instance();
        application.queryEndSession();
        application.endSession();
    });
}

}  // namespace zr::ui::qt
