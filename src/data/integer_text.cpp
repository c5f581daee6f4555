/*
 * Parses stored integer text into a 32-bit value. It tries the hex prefixes first, then an
 * optional sign and decimal digits; any stray character or out-of-range value gives nullopt.
 */
#include "data/integer_text.h"

namespace zr::data {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::int64_t kMax = 2147483647;

std::optional<std::int32_t> parseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
        // Checked after every digit, so the 64-bit value never exceeds 16 × kMax + 15. Hex has no
        // sign, so "$80000000" is refused.
        if (value > kMax) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '$') return parseHex(text.substr(1));
    // Requiring a size above 2 keeps "0x" alone out of this branch; it then fails in the decimal
    // loop at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseHex(text.substr(2));
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The limit is one higher for negatives, which lets -2147483648 through.
    const std::int64_t limit = negative ? kMax + 1 : kMax;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace zr::data
