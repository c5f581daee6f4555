#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "support/fault_server.h"
#include "support/recording_shell.h"
#include "support/temp_app_folder.h"
#include "ui/headless/headless_backend.h"
#include "ui/ui.h"

namespace zr::app::test {

using zr::test::RecordingShell;

// The headless backend, also keeping a log of the changes that show the order of the
// main window's steps: "Label5=<caption>", "ListView1 +<row>", "Memo1 cleared" (the
// update window's preparation), "Timer1 on|off", "BitBtn1=<caption>", "balloon <title>".
class RecordingBackend : public ui::headless::HeadlessBackend {
  public:
    void controlChanged(ui::Control& control, ui::Property property, int index) override;
    void timerChanged(ui::Timer& timer) override;
    bool trayShowBalloon(ui::TrayIcon& icon, const std::string& title, const std::string& text,
                         ui::BalloonIcon kind, unsigned timeoutMs) override;
    // The position of the first entry equal to `entry`; -1 when there is none.
    int position(const std::string& entry) const;
    std::vector<std::string> log;
};

// A fresh application folder, the headless backend, a local update server and the
// program's context pointing at them. start() runs the program's start-up; the window
// set goes before the application object.
class AppTest : public ::testing::Test {
  protected:
    AppTest();
    ~AppTest() override;

    // Start-up as the tray program runs it.
    void start();
    // Ends the window set early (the destructor does it otherwise).
    void stop();

    // A manifest section per name with the given version.
    struct Entry {
        std::string name;
        int version = 0;
    };
    static std::string manifest(const std::vector<Entry>& entries, const std::string& urlBase = "");
    // The manifest with every entry pointing at the server's /files/<name>.
    void serveManifest(const std::vector<Entry>& entries);

    TMainForm& main() const { return *MainForm; }
    std::vector<std::string> tableRows() const;
    bool terminated() const { return ui::Application::instance().terminated(); }
    // Message boxes with this caption shown so far.
    int boxesCaptioned(const std::string& caption) const;

    zr::test::TempAppFolder folder;
    zr::test::FaultServer server;
    RecordingShell shell;
    RecordingBackend backend;
    std::unique_ptr<ui::Application> application;
    bool started = false;
};

}  // namespace zr::app::test
