// Responsiveness of the desktop program's loop while a check downloads: the program's own
// windows on the Qt backend, a ui timer of 10 ms on the main window, and a check started
// as the update window's preparation starts it. Prints the longest and the typical gap
// between two ticks while the check runs.
//
//   bench_responsiveness --dir APPFOLDER --server HOST:PORT
// (APPFOLDER holds settings.dat selecting the blocklists and the local manifest;
// QT_QPA_PLATFORM=offscreen is enough: no window is shown.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "app/window_set.h"
#include "platform/autostart.h"
#include "ui/application.h"
#include "ui/qt/qt_backend.h"
#include "ui/timer.h"
#include "update/form4.h"

int main(int argc, char** argv) {
    std::string folder;
    std::string server;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--server") == 0)
            server = argv[++i];
    }
    if (folder.empty() || server.empty()) {
        std::fprintf(stderr, "usage: %s --dir APPFOLDER --server HOST:PORT\n", argv[0]);
        return 2;
    }
    if (folder.back() != '/') folder += '/';

    namespace qt = zr::ui::qt;
    qt::prepareRuntimeDir();
    std::unique_ptr<zr::ui::Backend> backend = qt::createQtBackend(argc, argv);
    zr::app::Context& context = zr::app::context();
    context.appFolder = folder;
    context.updateHost = server;
    context.shell = &qt::qtShell();
    context.autostart = &zr::platform::xdgAutostart();

    using Clock = std::chrono::steady_clock;
    std::vector<double> gaps;
    Clock::time_point started;
    Clock::time_point last;
    Clock::time_point ended;
    bool running = false;
    {
        zr::ui::Application application(*backend);
        application.setTitle("Zu Rodidaziz Uzovavu");
        zr::app::WindowSet windows;
        zr::app::MainForm->Timer1.setEnabled(false);
        zr::app::MainForm->Timer2.setEnabled(false);
        zr::update::TForm4& form = *zr::update::Form4;

        zr::ui::Timer tick(*zr::app::MainForm, "BenchTick", 10);
        tick.onTimer = [&] {
            const Clock::time_point now = Clock::now();
            if (running) {
                gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                if (form.lastOutcome != zr::update::TForm4::CheckOutcome::Running) {
                    running = false;
                    ended = now;
                    application.terminate();
                }
            }
            last = now;
        };
        application.dispatch([&] {
            started = Clock::now();
            last = started;
            running = true;
            form.FormShow();
        });
        application.run();
        if (form.lastOutcome != zr::update::TForm4::CheckOutcome::Completed) {
            std::fprintf(stderr, "the check did not complete:\n");
            for (const std::string& line : form.Memo1.lines()) {
                std::fprintf(stderr, "  %s\n", line.c_str());
            }
            return 1;
        }
    }
    if (gaps.empty()) {
        std::fprintf(stderr, "no tick during the check\n");
        return 1;
    }
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("check %.3f s, ticks %zu, longest gap %.1f ms, median %.1f ms, 99th %.1f ms\n",
                std::chrono::duration<double>(ended - started).count(), gaps.size(), sorted.back(),
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100]);
    return 0;
}
