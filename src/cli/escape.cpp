/*
 * Turns control bytes into \x escapes before the command line prints text. One form escapes every
 * control byte; the other first turns each line end into a single LF.
 */
#include "cli/escape.h"

namespace zr::cli {
namespace {

bool isControl(char c) {
    // The cast to unsigned char makes bytes of 0x80 and up compare as large, so UTF-8 bytes are
    // never taken for controls.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

void appendEscaped(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    // High nibble first, then low nibble: byte 0x1b gives '1' then 'b'.
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

}  // namespace

std::string escapeControls(std::string_view text) {
    std::string out;
    // The reserve is only a lower bound, since each escaped byte adds four characters instead of
    // one.
    out.reserve(text.size());
    for (const char c : text) {
        if (isControl(c)) {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string escapeControlsKeepLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A CR directly followed by LF is consumed as one line end, so "a\r\nb" gives "a\nb"
            // and not two newlines.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        } else if (isControl(c)) {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zr::cli
