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

// Signals are written into a pipe by their handler and read by the event loop, where it
// is safe to act on them: SIGTERM (logout, shutdown, `kill`), SIGINT (Ctrl+C) and SIGHUP
// (the terminal went) end the session; SIGUSR1 asks for a snapshot and SIGUSR2 brings
// input (test builds).
int signalPipe[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void QtBackend::watchSignal(int signal) {
    if (signalPipe[0] < 0) {
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, this, [this] {
            char received[64];
            ssize_t count = 0;
            while ((count = read(signalPipe[0], received, sizeof received)) > 0) {
                for (ssize_t i = 0; i < count; ++i) {
                    signalArrived(received[i]);
                }
            }
        });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void QtBackend::signalArrived(int signal) {
    if (signal == SIGUSR1) {
        if (!snapshotPath_.empty()) writeSnapshot(snapshotPath_);
    } else if (signal == SIGUSR2) {
        if (!inputPath_.empty()) takeInput(inputPath_);
    } else if (sessionRouted_) {
        sessionEnds();
    }
}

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
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        watchSignal(signal);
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

void QtBackend::writeSnapshotsOnSignal(std::string path) {
    snapshotPath_ = std::move(path);
    watchSignal(SIGUSR1);
}

}  // namespace zr::ui::qt

namespace zr::ui::qt {

void QtBackend::takeInputOnSignal(std::string path) {
    inputPath_ = std::move(path);
    watchSignal(SIGUSR2);
}

}  // namespace zr::ui::qt
