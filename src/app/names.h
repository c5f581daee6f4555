#pragma once

namespace zr::app {

// The program's name: application title, main window caption, the tray hint's start.
inline constexpr const char* kProductName = "Zu Rodidaziz Uzovavu";
// The application icon among the files compiled into the program.
inline constexpr const char* kIconResource = "zodaraziz.ico";

}  // namespace zr::app
