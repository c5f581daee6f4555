#pragma once

#include <memory>

namespace zr::app {

// The five windows of the program, created in their fixed order (main window, update
// window, settings window, selection window, about window) and set into their globals;
// destroyed in reverse order, globals cleared. One at a time per process.
class WindowSet {
  public:
    WindowSet();
    ~WindowSet();
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;
};

// Start-up after the application object exists: title, the window set, the main
// window not shown. The caller then runs the loop.
void startUp();

}  // namespace zr::app
