#include "about/memory_text.h"

namespace zr::about {

std::string formatKilobytes(std::uint64_t bytes, const std::string& decimalSeparator) {
    // Tenths of a kilobyte, rounded half up, in integers so that no binary fraction can
    // tip a digit.
    const std::uint64_t tenths = (bytes * 10 + 512) / 1024;
    std::string text = std::to_string(tenths / 10);
    if (const std::uint64_t digit = tenths % 10; digit != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + digit);
    }
    return text + " K";
}

std::string osErrorText(int code, const std::string& text) {
    if (code == 0) {
        return "A call to an OS function failed";
    }
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + text;
}

}  // namespace zr::about
