#pragma once

#include <cstdint>
#include <string>

namespace zr::about {

// The memory figure of the about window: bytes / 1024 with the format ".# K", i.e. the
// whole part in full without thousands separator, then the separator and the first
// decimal only when that decimal (after rounding) is not 0, then " K".
// 5,300,000 bytes read "5175.8 K"; 5,242,880 read "5120 K".
std::string formatKilobytes(std::uint64_t bytes, const std::string& decimalSeparator);

// The error box text of a failed memory query: "System Error.  Code: <code>.\r\n<text>",
// or "A call to an OS function failed" when the system gave no code.
std::string osErrorText(int code, const std::string& text);

}  // namespace zr::about
