#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zr::data {

// An integer as settings-style files store it: decimal with an optional sign, or
// hexadecimal after "$", "0x" or "0X" (at least one digit after the prefix); the number
// must lie in the signed 32-bit range. Anything else, blanks included, is no number.
std::optional<std::int32_t> parseInteger(std::string_view text);

}  // namespace zr::data
