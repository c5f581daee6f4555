#pragma once

#include <cstdint>
#include <string>

namespace zr::ui {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{255, 255, 255};
inline constexpr Color kRed{255, 0, 0};
inline constexpr Color kGreen{0, 128, 0};  // the platform's "green"
inline constexpr Color kBlue{0, 0, 255};
inline constexpr Color kNavy{0, 0, 128};
}  // namespace colors

// Colours the desktop theme decides; a backend maps them to its palette.
enum class SystemColor { None, ButtonFace, Window, InactiveCaption };

struct Font {
    std::string family = "Tahoma";
    int pixelSize = 11;  // "8 points" on the design's 96 dpi screen
    bool bold = false;
    bool underline = false;
    Color color = colors::kBlack;
    std::string charset;  // e.g. "EASTEUROPE"; empty = default
    friend bool operator==(const Font&, const Font&) = default;
};

enum class Cursor { Default, Hand };

enum class Alignment { Left, Center, Right };

// Values as the platform's modal results; Cancel is what a close box gives.
enum class ModalResult { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

enum class BorderStyle { Sizeable, Single, Dialog, None };

struct BorderIcons {
    bool systemMenu = true;
    bool minimize = true;
    bool maximize = true;
    friend bool operator==(const BorderIcons&, const BorderIcons&) = default;
};

enum class FormPosition { Designed, ScreenCenter, DesktopCenter };

enum class WindowState { Normal, Minimized };

enum class MessageType { Warning, Error, Information, Confirmation };

enum class MessageButton { None, Ok, Cancel, Yes, No };

enum class MessageButtons { Ok, YesNo };

struct MessageBoxSpec {
    std::string caption;
    std::string text;
    MessageType type = MessageType::Information;
    MessageButtons buttons = MessageButtons::Ok;
    MessageButton defaultButton = MessageButton::Ok;
    MessageButton cancelButton = MessageButton::None;  // also taken by Escape
};

enum class BalloonIcon { None, Info, Warning, Error };

// What changed on a control, a form, a timer or the tray icon; backends that keep
// real widgets update only that part. Index-carrying changes pass the row or line.
enum class Property {
    Geometry,
    Caption,
    Font,
    Enabled,
    Visible,
    TabOrder,
    PopupMenu,
    Cursor,
    Color,
    Checked,
    LinesReset,    // Memo: all lines replaced or cleared
    LineAppended,  // Memo: index = new line
    Columns,       // ListView
    ItemsCleared,  // ListView
    ItemInserted,  // ListView: index = display position
    ItemRemoved,   // ListView: index = display position
    ItemChanged,   // ListView: index = display position (caption, sub-items, check)
    Range,         // ProgressBar min/max
    Position,      // ProgressBar position
    Picture,       // Image / Form icon / tray icon
    Menu,          // menu items added, removed or changed
    WindowState,   // Form
    Style,         // border, icons, position rule, other design flags
    Hint,          // TrayIcon
};

}  // namespace zr::ui
