#pragma once

#include <memory>

namespace zr::update {
class TForm4;
}
namespace zr::settings {
class TSettingsForm;
class TDevodazirSet;
}  // namespace zr::settings
namespace zr::about {
class TAboutForm;
}

namespace zr::app {

class TMainForm;

// The five windows of the program, created in their fixed order (main window, update
// window, settings window, selection window, about window) and set into their globals;
// destroyed in reverse order, globals cleared. One at a time per process.
class WindowSet {
  public:
    WindowSet();
    ~WindowSet();
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

  private:
    void destroy() noexcept;

    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<update::TForm4> form4_;
    std::unique_ptr<settings::TSettingsForm> settingsForm_;
    std::unique_ptr<settings::TDevodazirSet> devodazirSet_;
    std::unique_ptr<about::TAboutForm> aboutForm_;
};

// Start-up after the application object exists: title, the window set, the main
// window not shown. The caller then runs the loop. The windows stay until shutDown()
// or the end of the process.
void startUp();
// Destroys the window set that startUp() created (before the application object goes);
// nothing when there is none.
void shutDown();

}  // namespace zr::app
