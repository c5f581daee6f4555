#pragma once

#include <string>
#include <string_view>

// Text that comes from a manifest or a server (names, addresses, reasons) may hold any
// byte. Before the command line writes it, every control character (0x00-0x1F and DEL)
// becomes \xNN with two lower-case hex digits, e.g. ESC -> \x1b, so that nothing of it
// reaches a terminal as a command. Other bytes, UTF-8 included, are written as they are.
namespace zr::cli {

std::string escapeControls(std::string_view text);

// The same, except that line ends (CR LF, CR, LF) become a plain LF: for texts made of
// several lines, such as balloons and message boxes.
std::string escapeControlsKeepLines(std::string_view text);

}  // namespace zr::cli
